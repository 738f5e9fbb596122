// The portal fixture: what a client asks of the real front-end reaches the test's
// back-end in order, and the back-end's scripted answers reach the client as the
// front-end passes them on.

#include "portal/portalfrontend.h"
#include "portal/portalrequest.h"
#include "portal/recordingbackend.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QtTest>

using namespace portaltest;

// Runs the real portal front-end against a scripted back-end and checks both directions of the
// traffic. Each test brings up a new pair through bringUp(), makes portal calls as a client on the
// session bus, then compares the replies it got with the calls the back-end recorded. Requests
// that end in a response code go through PortalRequest::call, while plain method calls are built
// as QDBusMessage. The shortcut struct and its stream operators let a shortcut list travel as a
// D-Bus argument, and need registering before the first such call. The free helpers unpack the
// nested results back into plain Qt values.
struct AskedShortcut
{
    QString id;
    QVariantMap props;
};
Q_DECLARE_METATYPE(AskedShortcut)
Q_DECLARE_METATYPE(QList<AskedShortcut>)
QDBusArgument &operator<<(QDBusArgument &a, const AskedShortcut &s)
{
    // The structure brackets make each shortcut one (sa{sv}) value, so the list goes out as
    // a(sa{sv}). Without them the id and the map would be two loose values. The field order is the
    // wire order and must match the reading operator below.
    a.beginStructure();
    a << s.id << s.props;
    a.endStructure();
    return a;
}
// qDBusRegisterMetaType needs this operator as well as the writing one, although the tests
// themselves unpack shortcuts by hand in shortcutIds().
const QDBusArgument &operator>>(const QDBusArgument &a, AskedShortcut &s)
{
    a.beginStructure();
    a >> s.id >> s.props;
    a.endStructure();
    return a;
}

namespace {

// Returns an empty string when the results carry no handle. Callers wrap the string in a
// QDBusObjectPath again, because the portal's methods take the session as an object path and not
// as a string.
QString sessionOf(const PortalResponse &r)
{
    return r.results.value(QStringLiteral("session_handle")).toString();
}

// Start's streams as the client gets them: node, width, height (0 where none).
QList<QList<int>> streamsOf(const QVariantMap &results)
{
    QList<QList<int>> out;
    // Kept const on purpose: beginStructure() on a non-const QDBusArgument is the overload for
    // writing. The reads below must follow the wire layout a(ua{sv}) exactly, node first and then
    // its properties.
    const QDBusArgument arg = results.value(QStringLiteral("streams")).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        uint node = 0;
        QVariantMap props;
        arg.beginStructure();
        arg >> node >> props;
        arg.endStructure();
        int w = 0, h = 0;
        // The size is a structure inside a variant, so it arrives as a QDBusArgument of its own
        // and is opened separately. A stream sent without one keeps 0, 0.
        if (props.contains(QStringLiteral("size"))) {
            const QDBusArgument size = props.value(QStringLiteral("size")).value<QDBusArgument>();
            size.beginStructure();
            size >> w >> h;
            size.endStructure();
        }
        out << QList<int>{int(node), w, h};
    }
    arg.endArray();
    return out;
}

// Gives the ids in the order received. An absent "shortcuts" entry and an empty list both come out
// empty, so a test that cares about the difference must look for the key itself.
QStringList shortcutIds(const QVariantMap &results)
{
    QStringList out;
    if (!results.contains(QStringLiteral("shortcuts")))
        return out;
    const QDBusArgument arg = results.value(QStringLiteral("shortcuts")).value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        QString id;
        QVariantMap props;
        arg.beginStructure();
        arg >> id >> props;
        arg.endStructure();
        out << id;
    }
    arg.endArray();
    return out;
}

} // namespace

// QtTest runs the private slots as tests, once for each row where a matching _data slot exists,
// with cleanup() after each run. No back-end or front-end is therefore shared between tests or
// rows.
class tst_PortalFixture : public QObject
{
    Q_OBJECT
private:
    std::unique_ptr<RecordingBackEnd> m_backEnd;
    // Declared after the back-end so that it is also destroyed before it, the same order cleanup()
    // uses.
    std::unique_ptr<PortalFrontEnd> m_frontEnd;

    // Starts a fresh pair, with setUp choosing the back-end's interfaces and answers. The order is
    // fixed: settings first, then the back-end takes its bus name, and only then does the
    // front-end start, since it reads the interfaces and their properties once as it comes up.
    void bringUp(const std::function<void(RecordingBackEnd &)> &setUp)
    {
        m_frontEnd.reset();
        m_backEnd = std::make_unique<RecordingBackEnd>();
        setUp(*m_backEnd);
        QString why;
        QVERIFY2(m_backEnd->start(&why), qPrintable(why));
        m_frontEnd = std::make_unique<PortalFrontEnd>();
        m_frontEnd->addBackEnd(*m_backEnd);
        QVERIFY2(m_frontEnd->start(&why), qPrintable(why));
    }

private slots:
    void initTestCase()
    {
        // Both types are registered, as marshalling the list relies on its element type being
        // known too. Without this a QVariant holding the list could not be sent over D-Bus.
        qDBusRegisterMetaType<AskedShortcut>();
        qDBusRegisterMetaType<QList<AskedShortcut>>();
    }
    void cleanup()
    {
        // The front-end goes first so that it never runs with its back-end already gone.
        m_frontEnd.reset();
        m_backEnd.reset();
    }

    // A whole screen cast: each step reaches the back-end in order, with the
    // options the client gave, and Start's streams come back as the back-end named them.
    void screenCastInOrder()
    {
        bringUp([](RecordingBackEnd &b) {
            // QSize() is invalid, so the back-end leaves the second stream's size out and
            // streamsOf() reports it as 43, 0, 0. The first comes back as 42, 800, 600.
            b.screenCast()->streams = {Stream{42, QSize(800, 600)}, Stream{43, QSize()}};
        });
        const PortalResponse created = PortalRequest::call(
            QStringLiteral("ScreenCast"), QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("s1")}});
        QVERIFY2(created.answered, qPrintable(created.error + m_frontEnd->log()));
        QCOMPARE(created.code, 0u);
        const QString session = sessionOf(created);
        QVERIFY(!session.isEmpty());
        const PortalResponse selected = PortalRequest::call(
            QStringLiteral("ScreenCast"), QStringLiteral("SelectSources"),
            {QVariant::fromValue(QDBusObjectPath(session))}, {{QStringLiteral("types"), 1u}});
        QCOMPARE(selected.code, 0u);
        const PortalResponse started =
            PortalRequest::call(QStringLiteral("ScreenCast"), QStringLiteral("Start"),
                                {QVariant::fromValue(QDBusObjectPath(session)), QString()}, {});
        QCOMPARE(started.code, 0u);
        QCOMPARE(streamsOf(started.results), (QList<QList<int>>{{42, 800, 600}, {43, 0, 0}}));

        // The back-end also records calls on request and session objects, such as Request.Close,
        // so only the interface's own calls are compared.
        QStringList asked;
        for (const QString &m : m_backEnd->methods())
            if (m.startsWith(QLatin1String("ScreenCast.")))
                asked << m;
        QCOMPARE(asked, (QStringList{QStringLiteral("ScreenCast.CreateSession"),
                                     QStringLiteral("ScreenCast.SelectSources"), QStringLiteral("ScreenCast.Start")}));
        // On the back-end's side the arguments start with the request's path, then the session's,
        // and the options are the last map. That is why the session is argument 1 here, though it
        // was the client's first.
        const QList<Call> select = m_backEnd->calls(QStringLiteral("ScreenCast.SelectSources"));
        QCOMPARE(select.first().options().value(QStringLiteral("types")).toUInt(), 1u);
        // The session the front-end hands the back-end is the client's.
        QCOMPARE(select.first().arg(1), session);
        // Equal times are accepted, because two calls can arrive within the same millisecond.
        QVERIFY(m_backEnd->calls(QStringLiteral("ScreenCast.Start")).first().atMs
                >= select.first().atMs);
    }

    // The back-end's scripted answers as the client sees them.
    void answers_data()
    {
        // The enum travels through the table as an int and is cast back to Answer::Kind in the
        // test.
        QTest::addColumn<int>("kind");
        QTest::addColumn<uint>("response");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<uint>("expected");
        QTest::newRow("granted") << int(Answer::Respond) << 0u << 0 << 0u;
        QTest::newRow("cancelled") << int(Answer::Respond) << 1u << 0 << 1u;
        QTest::newRow("failed") << int(Answer::Respond) << 2u << 0 << 2u;
        // The response column plays no part for an Error answer. The front-end turns the
        // back-end's D-Bus error into response code 2, so the client sees the same as for
        // "failed".
        QTest::newRow("error") << int(Answer::Error) << 0u << 0 << 2u;
        QTest::newRow("late") << int(Answer::Respond) << 0u << 1500 << 0u;
    }
    void answers()
    {
        QFETCH(int, kind);
        QFETCH(uint, response);
        QFETCH(int, delayMs);
        QFETCH(uint, expected);
        bringUp([&](RecordingBackEnd &b) {
            // The call is made for its effect: an interface is added on first use, and without it
            // the back-end would not serve ScreenCast at all.
            b.screenCast();
            b.setAnswer(QStringLiteral("ScreenCast.CreateSession"), Answer{Answer::Kind(kind), response, delayMs, {}});
        });
        const PortalResponse r = PortalRequest::call(
            QStringLiteral("ScreenCast"), QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("s2")}}, 8000);
        QVERIFY2(r.answered, qPrintable(r.error + m_frontEnd->log()));
        QCOMPARE(r.code, expected);
        // Shows that the delay really held the answer back: the "late" row must take at least 1500
        // ms, while for the others the bound is 0.
        QVERIFY2(r.afterMs >= delayMs, qPrintable(QString::number(r.afterMs)));
    }

    // A back-end that never answers: the client gets no Response, and closing the
    // request reaches the back-end as the request object's Close.
    void neverAnswered()
    {
        bringUp([](RecordingBackEnd &b) {
            b.screenCast();
            b.setAnswer(QStringLiteral("ScreenCast.CreateSession"), Answer::never());
        });
        const PortalResponse r = PortalRequest::call(
            QStringLiteral("ScreenCast"), QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("s3")}}, 1000);
        // An empty error together with no answer means the call itself was accepted and only the
        // response stayed away. A refused call would not show the silence this test is about.
        QVERIFY(r.error.isEmpty());
        QVERIFY(!r.answered);
        const Call asked = m_backEnd->calls(QStringLiteral("ScreenCast.CreateSession")).value(0);
        QVERIFY(asked.arg(0).startsWith(QLatin1String("/org/freedesktop/portal/desktop/request/")));
        // Close goes to the front-end's request object, not to the back-end. The path comes from
        // the back-end's record, as both sides use the same one for a request.
        QDBusMessage close = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                            asked.arg(0), QStringLiteral("org.freedesktop.portal.Request"),
                                                            QStringLiteral("Close"));
        QDBusConnection::sessionBus().call(close, QDBus::Block, 3000);
        // The back-end runs on its own thread, so the test waits for the call to be recorded
        // before it looks at its path.
        QVERIFY(m_backEnd->waitForCall(QStringLiteral("Request.Close")));
        QCOMPARE(m_backEnd->calls(QStringLiteral("Request.Close")).first().path, asked.arg(0));
    }

    // What the desktop grants of the shortcuts asked for reaches the client as is.
    void shortcutGrants_data()
    {
        QTest::addColumn<int>("grant");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("listed");
        QTest::newRow("all") << int(GlobalShortcutsBackEnd::Grant::All) << QStringList{"a", "b", "c"} << true;
        // This row and "omitted" both expect no ids. They differ in the last column: here the
        // results hold an empty "shortcuts" list, there the key is missing.
        QTest::newRow("empty") << int(GlobalShortcutsBackEnd::Grant::None) << QStringList{} << true;
        QTest::newRow("partial") << int(GlobalShortcutsBackEnd::Grant::Some) << QStringList{"b"} << true;
        QTest::newRow("omitted") << int(GlobalShortcutsBackEnd::Grant::Omitted) << QStringList{} << false;
    }
    void shortcutGrants()
    {
        QFETCH(int, grant);
        QFETCH(QStringList, expected);
        QFETCH(bool, listed);
        bringUp([&](RecordingBackEnd &b) {
            b.globalShortcuts()->grant = GlobalShortcutsBackEnd::Grant(grant);
            // Set for all rows but used only by Grant::Some, which then grants "b" out of a, b and
            // c. Writing the settings directly, without edit(), is fine here because the back-end
            // has not been started yet.
            b.globalShortcuts()->grantedIds = QStringList{QStringLiteral("b")};
        });
        const PortalResponse created = PortalRequest::call(
            QStringLiteral("GlobalShortcuts"), QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("g1")}});
        QVERIFY2(created.answered, qPrintable(created.error + m_frontEnd->log()));
        QCOMPARE(created.code, 0u);
        QList<AskedShortcut> wire;
        for (const char *id : {"a", "b", "c"})
            wire << AskedShortcut{QString::fromLatin1(id),
                                  {{QStringLiteral("description"), QStringLiteral("d")},
                                   {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+SHIFT+j")}}};
        const PortalResponse bound = PortalRequest::call(
            QStringLiteral("GlobalShortcuts"), QStringLiteral("BindShortcuts"),
            {QVariant::fromValue(QDBusObjectPath(sessionOf(created))), QVariant::fromValue(wire), QString()}, {});
        QVERIFY2(bound.answered, qPrintable(bound.error + m_frontEnd->log()));
        QCOMPARE(bound.code, 0u);
        QCOMPARE(bound.results.contains(QStringLiteral("shortcuts")), listed);
        QCOMPARE(shortcutIds(bound.results), expected);
        const Call asked = m_backEnd->calls(QStringLiteral("GlobalShortcuts.BindShortcuts")).value(0);
        // Argument 2 is the shortcut list, after the request and the session. All three must
        // arrive in every row, so a shorter result comes from the grant and not from the front-end
        // dropping some on the way.
        QCOMPARE(asked.args.value(2).toList().size(), 3);
    }

    // A remote-desktop session: the devices granted and each input call, with its
    // arguments, reach the back-end; a call the front-end refuses does not.
    void remoteDesktopInput()
    {
        bringUp([](RecordingBackEnd &b) {
            // The client asks for 7 below, which is keyboard 1, pointer 2 and touchscreen 4, but
            // Start reports 3. Left at -1, the grant would follow the request and touch would be
            // allowed.
            b.remoteDesktop()->grantedDevices = 3; // keyboard, pointer
            b.remoteDesktop()->streams = {Stream(50, QSize(1920, 1080))};
        });
        const PortalResponse created = PortalRequest::call(
            QStringLiteral("RemoteDesktop"), QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QStringLiteral("r1")}});
        QVERIFY2(created.answered, qPrintable(created.error + m_frontEnd->log()));
        const QVariant session = QVariant::fromValue(QDBusObjectPath(sessionOf(created)));
        QCOMPARE(PortalRequest::call(QStringLiteral("RemoteDesktop"), QStringLiteral("SelectDevices"), {session},
                                     {{QStringLiteral("types"), 7u}})
                     .code,
                 0u);
        const PortalResponse started =
            PortalRequest::call(QStringLiteral("RemoteDesktop"), QStringLiteral("Start"), {session, QString()}, {});
        QCOMPARE(started.code, 0u);
        QCOMPARE(started.results.value(QStringLiteral("devices")).toUInt(), 3u);
        // Input calls have no request object and no response code, so they are sent as plain
        // method calls and judged by the type of the reply. Each starts with the session and an
        // empty options map, then its own arguments.
        const auto notify = [&](const QString &method, const QVariantList &args) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
                QStringLiteral("org.freedesktop.portal.RemoteDesktop"), method);
            m.setArguments(QVariantList{session, QVariantMap()} + args);
            return QDBusConnection::sessionBus().call(m, QDBus::Block, 3000);
        };
        // The C++ types decide the D-Bus signature: 30 goes out as a signed int, 1u as unsigned,
        // and the pointer's 10.0 and 20.0 below as doubles. A literal of another type would not
        // match the method.
        QCOMPARE(notify(QStringLiteral("NotifyKeyboardKeycode"), {30, 1u}).type(), QDBusMessage::ReplyMessage);
        // 50 is the node of the stream configured above, and 10, 20 lies inside its 1920 by 1080.
        QCOMPARE(notify(QStringLiteral("NotifyPointerMotionAbsolute"), {50u, 10.0, 20.0}).type(),
                 QDBusMessage::ReplyMessage);
        // Touch was not granted: the front-end refuses it and the back-end never hears of it.
        QCOMPARE(notify(QStringLiteral("NotifyTouchUp"), {0u}).type(), QDBusMessage::ErrorMessage);
        QVERIFY(m_backEnd->waitForCall(QStringLiteral("RemoteDesktop.NotifyPointerMotionAbsolute")));
        const Call key = m_backEnd->calls(QStringLiteral("RemoteDesktop.NotifyKeyboardKeycode")).value(0);
        // Skips the session and the options, leaving what notify() was given as args.
        QCOMPARE(key.args.mid(2), (QVariantList{30, 1u}));
        const Call move = m_backEnd->calls(QStringLiteral("RemoteDesktop.NotifyPointerMotionAbsolute")).value(0);
        QCOMPARE(move.args.mid(2), (QVariantList{50u, 10.0, 20.0}));
        QCOMPARE(m_backEnd->count(QStringLiteral("RemoteDesktop.NotifyTouchUp")), 0);
    }

    // Only the back-ends the test named: an interface its back-end lacks is not offered.
    void onlyTheNamedBackEnds()
    {
        bringUp([](RecordingBackEnd &b) { b.screenCast(); });
        QDBusMessage get = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.portal.GlobalShortcuts") << QStringLiteral("version");
        const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 3000);
        QCOMPARE(reply.type(), QDBusMessage::ErrorMessage);
        // The same message is sent again with new arguments. Its success shows that the front-end
        // is up and answers property reads, so the error above is down to the interface not being
        // offered.
        get.setArguments({QStringLiteral("org.freedesktop.portal.ScreenCast"), QStringLiteral("version")});
        QCOMPARE(QDBusConnection::sessionBus().call(get, QDBus::Block, 3000).type(), QDBusMessage::ReplyMessage);
    }
};

// Gives the tests a QCoreApplication, whose event loop Qt's D-Bus code needs, without requiring a
// display.
QTEST_GUILESS_MAIN(tst_PortalFixture)
#include "tst_portalfixture.moc"
