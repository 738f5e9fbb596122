// The hot keys on a Wayland desktop whose portal binds global shortcuts: the real
// xdg-desktop-portal front-end on the test's private session bus (scripts/private-bus)
// in front of a GlobalShortcuts back-end of the test's own that records what reaches
// it. The process says it runs on Wayland, so the hot keys choose the portal as they
// would on such a desktop; the hot-key dialog's presses, triggers and rebinding go
// through it.
#include "pages/dialoggetshorcut.h"
#include "pages/dialogshortcut.h"
#include "pages/shortcutsettings.h"
#include "platform/desktopcapabilities.h"
#include "platform/hotkeys/globalhotkeys.h"
#include "platform/hotkeys/globalshortcutsportal.h"
#include "platform/hotkeys/globalshortcutsprobe.h"
#include "portal/portalfrontend.h"
#include "portal/recordingbackend.h"
#include "qtlogcapture.h"
#include "shell/hot_keys/qxtglobalshortcut.h"
#include "support/testhome.h"

#include <QApplication>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

#include <cstdio>

using portaltest::Answer;
using portaltest::GlobalShortcutsBackEnd;
using portaltest::PortalFrontEnd;
using portaltest::RecordingBackEnd;
using Grant = GlobalShortcutsBackEnd::Grant;

namespace {
const QString kDesktop = QStringLiteral("org.freedesktop.portal.Desktop");
// A failure row's answer where the front-end itself hangs (no reply to any call).
constexpr int kFrontEndHung = 100;

// The desktop's words for a trigger: "CTRL+SHIFT+j" as "Ctrl + Shift + J".
QString words(const QString &preferred)
{
    QStringList parts = preferred.split(QLatin1Char('+'));
    for (QString &p : parts)
        p = p.size() == 1 ? p.toUpper() : p.left(1) + p.mid(1).toLower();
    return parts.join(QLatin1String(" + "));
}

// One call of the GlobalShortcuts back-end, as the front-end passed it on.
struct ShortcutCall
{
    QString method; // "CreateSession", "BindShortcuts", "ListShortcuts"
    QString request; // the request's object, named after the client's token
    QString session;
    QList<QPair<QString, QVariantMap>> shortcuts; // BindShortcuts' (id, properties)
    QString parentWindow;
};

QList<ShortcutCall> shortcutCalls(const RecordingBackEnd &b)
{
    QList<ShortcutCall> out;
    for (const portaltest::Call &c : b.calls()) {
        if (!c.method.startsWith(QLatin1String("GlobalShortcuts.")))
            continue;
        ShortcutCall call{c.method.mid(16), c.arg(0), c.arg(1), {}, {}};
        if (call.method == QLatin1String("BindShortcuts")) {
            for (const QVariant &e : c.args.value(2).toList())
                call.shortcuts << qMakePair(e.toList().value(0).toString(), e.toList().value(1).toMap());
            call.parentWindow = c.arg(3);
        }
        out << call;
    }
    return out;
}

// The sessions the back-end opened (granted CreateSession) and those of them closed
// through it (the front-end also closes one whose CreateSession the back-end refused).
QStringList createdIn(const RecordingBackEnd &b)
{
    QStringList out;
    for (const portaltest::Call &c : b.calls(QStringLiteral("GlobalShortcuts.CreateSession")))
        if (c.response == 0)
            out << c.arg(1);
    return out;
}
QStringList closedIn(const RecordingBackEnd &b)
{
    const QStringList opened = createdIn(b);
    QStringList out;
    for (const portaltest::Call &c : b.calls(QStringLiteral("Session.Close")))
        if (opened.contains(c.path))
            out << c.path;
    return out;
}

// The id the client bound for a preferred trigger in the session's last bind.
QString idFor(const RecordingBackEnd &b, const QString &session, const QString &preferred)
{
    const QList<ShortcutCall> calls = shortcutCalls(b);
    for (int i = calls.size() - 1; i >= 0; --i)
        if (calls.at(i).method == QLatin1String("BindShortcuts") && calls.at(i).session == session)
            for (const auto &s : calls.at(i).shortcuts)
                if (s.second.value(QStringLiteral("preferred_trigger")).toString() == preferred)
                    return s.first;
    return QString();
}

// A desktop of its own for one row: the session's front-end stopped while it lives,
// a front-end of the row's in front of a back-end of the row's, and the session's
// started again after it.
class RowDesktop
{
public:
    RowDesktop(PortalFrontEnd *session, const QString &name) : m_session(session), backEnd(name)
    {
        m_session->stop();
    }
    ~RowDesktop()
    {
        frontEnd.reset();
        if (!m_session->start(&m_why))
            qWarning("the session's portal did not come back: %s", qPrintable(m_why));
    }
    // Starts the back-end and a front-end in front of it.
    bool start(QString *why)
    {
        if (!backEnd.start(why))
            return false;
        frontEnd = std::make_unique<PortalFrontEnd>();
        frontEnd->addBackEnd(backEnd);
        return frontEnd->start(why);
    }

private:
    PortalFrontEnd *m_session;
    QString m_why;

public:
    RecordingBackEnd backEnd;
    std::unique_ptr<PortalFrontEnd> frontEnd;
};
} // namespace

class TestPortalHotKeys : public QObject
{
    Q_OBJECT
    TestHome m_home;
    QTranslator m_tr;
    std::unique_ptr<RecordingBackEnd> m_backEnd; // the session's desktop
    std::unique_ptr<PortalFrontEnd> m_frontEnd;

    QString button(DialogShortcut &d, const char *name) { return d.findChild<QPushButton *>(name)->text(); }
    QList<ShortcutCall> calls() { return shortcutCalls(*m_backEnd); }
    QStringList created() { return createdIn(*m_backEnd); }
    QStringList closed() { return closedIn(*m_backEnd); }
    int count(const QString &method) { return m_backEnd->count(QStringLiteral("GlobalShortcuts.") + method); }
    void send(const QString &signal, const QString &session, const QString &id)
    {
        m_backEnd->emitSignal(QStringLiteral("GlobalShortcuts"), signal,
                              {QVariant::fromValue(QDBusObjectPath(session)), id, qulonglong(1234), QVariantMap()});
    }
    void setShortcutsBackEnd(const std::function<void(GlobalShortcutsBackEnd *)> &f)
    {
        GlobalShortcutsBackEnd *g = m_backEnd->globalShortcuts();
        m_backEnd->edit([&] { f(g); });
    }
    static bool requestFromClient(const QString &path)
    {
        return path.section(QLatin1Char('/'), -1).startsWith(QLatin1String("palvento_keys"));
    }

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no private session bus (scripts/private-bus)");
        QVERIFY(m_home.keepHome().config(QStringLiteral(".")).data(QStringLiteral(".")).install());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tr.load(QStringLiteral(":/lang/en.qm")));
        qApp->installTranslator(&m_tr);
        m_backEnd = std::make_unique<RecordingBackEnd>(QStringLiteral("pctest"));
        m_backEnd->globalShortcuts()->describe = [](const QString &, const QString &preferred) {
            return words(preferred);
        };
        QString why;
        QVERIFY2(m_backEnd->start(&why), qPrintable(why));
        m_frontEnd = std::make_unique<PortalFrontEnd>();
        m_frontEnd->addBackEnd(*m_backEnd);
        QVERIFY2(m_frontEnd->start(&why), qPrintable(why));
    }
    void cleanupTestCase()
    {
        m_frontEnd.reset();
        m_backEnd.reset();
    }

    void init()
    {
        m_backEnd->clearCalls();
        m_backEnd->clearAnswers();
        setShortcutsBackEnd([](GlobalShortcutsBackEnd *g) {
            g->triggerDescriptions.clear();
            g->grant = Grant::All;
            g->grantedIds.clear();
        });
        writeCastShortcut(QStringLiteral("Ctrl+Shift+J"));
        writePauseCastShortcut(QStringLiteral("Ctrl+P"));
        writeMuteShortcut(QStringLiteral("NONE"));
    }
    // With the dialog gone, its session is closed: the next test starts with none.
    void cleanup()
    {
        if (m_backEnd)
            QTRY_COMPARE_WITH_TIMEOUT(closed(), created(), 10000);
    }

    // What the desktop's portal offers decides: the interface with a back-end that
    // opens a session, else nothing (another portal's interface only, nobody at the
    // name, no answer in time, a back-end that opens no session). The version is the
    // front-end's own, whatever its back-end reports.
    void probe_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("backEndVersion");
        QTest::addColumn<uint>("version");
        QTest::newRow("GlobalShortcuts version 1") << "shortcuts" << 1u << 1u;
        QTest::newRow("GlobalShortcuts version 2") << "shortcuts" << 2u << 1u;
        QTest::newRow("GlobalShortcuts version 0") << "shortcuts" << 0u << 1u;
        QTest::newRow("ScreenCast only") << "screencast" << 0u << 0u;
        QTest::newRow("nobody at the name") << "nobody" << 0u << 0u;
        QTest::newRow("never answers") << "silent" << 1u << 0u;
        QTest::newRow("session refused") << "no session" << 1u << 0u;
        QTest::newRow("session cancelled") << "cancelled session" << 1u << 0u;
        QTest::newRow("session never answered") << "unanswered session" << 1u << 0u;
    }
    void probe()
    {
        QFETCH(QString, kind);
        QFETCH(uint, backEndVersion);
        QFETCH(uint, version);
        static int row = 0;
        RowDesktop desktop(m_frontEnd.get(), QStringLiteral("probe%1").arg(++row));
        if (kind == "screencast") {
            desktop.backEnd.screenCast();
        } else if (kind != "nobody") {
            desktop.backEnd.globalShortcuts()->version = backEndVersion;
            const QString create = QStringLiteral("GlobalShortcuts.CreateSession");
            if (kind == "no session")
                desktop.backEnd.setAnswer(create, Answer::failed());
            else if (kind == "cancelled session")
                desktop.backEnd.setAnswer(create, Answer::cancelled());
            else if (kind == "unanswered session")
                desktop.backEnd.setAnswer(create, Answer::never());
        }
        if (kind != "nobody") {
            QString why;
            QVERIFY2(desktop.start(&why), qPrintable(why));
        }
        if (kind == "silent")
            desktop.frontEnd->freeze();
        QElapsedTimer t;
        t.start();
        const uint answered = platform::askGlobalShortcutsVersion(kDesktop, 800);
        const qint64 took = t.elapsed();
        QCOMPARE(answered, version);
        QVERIFY2(took < 4000, qPrintable(QStringLiteral("the probe took %1 ms").arg(took)));
        // A session the probe opened is closed again at once.
        if (kind == "shortcuts")
            QTRY_COMPARE_WITH_TIMEOUT(closedIn(desktop.backEnd), createdIn(desktop.backEnd), 5000);
    }

    // The capability the desktop's probe reports, and where the hot keys then go:
    // GlobalShortcuts only where its back-end opens a session, though the front-end
    // reports its version 1 whatever the back-end does. The probe asks once a process:
    // each row asks in a process of its own (this program, as askCapability()).
    void capabilityNeedsASession_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("globalKeys");
        QTest::newRow("session opens") << "shortcuts" << true;
        QTest::newRow("session refused") << "no session" << false;
        QTest::newRow("session cancelled") << "cancelled session" << false;
    }
    void capabilityNeedsASession()
    {
        QFETCH(QString, kind);
        QFETCH(bool, globalKeys);
        static int row = 0;
        RowDesktop desktop(m_frontEnd.get(), QStringLiteral("capability%1").arg(++row));
        desktop.backEnd.globalShortcuts()->version = 1;
        const QString create = QStringLiteral("GlobalShortcuts.CreateSession");
        if (kind == "no session")
            desktop.backEnd.setAnswer(create, Answer::failed());
        else if (kind == "cancelled session")
            desktop.backEnd.setAnswer(create, Answer::cancelled());
        QString why;
        QVERIFY2(desktop.start(&why), qPrintable(why));
        QProcess asker;
        asker.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PC_ASK_CAPABILITY"), QStringLiteral("1"));
        asker.setProcessEnvironment(env);
        asker.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(asker.waitForFinished(30000));
        QCOMPARE(asker.exitStatus(), QProcess::NormalExit);
        QCOMPARE(asker.exitCode(), 0);
        const QString said = QString::fromUtf8(asker.readAllStandardOutput()).trimmed();
        const auto expectedBackEnd = globalKeys ? platform::globalhotkeys::Backend::Portal
                                                : platform::globalhotkeys::Backend::None;
        // The hot key asked for before the answer is refused where the portal is not
        // chosen (bound otherwise: tst_portalasync follows that).
        QCOMPARE(said, QStringLiteral("globalKeys %1 backend %2 registered 1 refused %3")
                           .arg(int(globalKeys))
                           .arg(int(expectedBackEnd))
                           .arg(int(!globalKeys)));
        // A session the probe opened is closed again at once.
        const auto probes = [](const QStringList &sessions) {
            return sessions.filter(QStringLiteral("palvento_probe"));
        };
        QTRY_COMPARE_WITH_TIMEOUT(probes(closedIn(desktop.backEnd)), probes(createdIn(desktop.backEnd)), 5000);
        QCOMPARE(probes(createdIn(desktop.backEnd)).size(), int(globalKeys));
    }

    // The session's portal offers the interface: the capability says so, the hot keys
    // go through it, and the dialog leaves out its note.
    void capabilityFollowsPortal()
    {
        QCOMPARE(platform::globalShortcutsVersion(), 1u);
        QTRY_VERIFY(platform::sessionCapabilities(true).globalKeys);
        QVERIFY(platform::desktopCapabilities().globalKeys);
        QCOMPARE(platform::globalhotkeys::backend(), platform::globalhotkeys::Backend::Portal);
        DialogShortcut d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(!d.findChild<QWidget *>(QStringLiteral("widget_wayland_note"))->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(count("BindShortcuts"), 1, 10000);
    }

    // The dialog's registrations make one session with one bind: each shortcut with its
    // description and preferred trigger; the buttons show the triggers the desktop gave.
    void bindFromDialog()
    {
        DialogShortcut d;
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Ctrl + Shift + J"), 10000);
        QCOMPARE(button(d, "btn_pause_resume"), QString("Ctrl + P"));
        QCOMPARE(button(d, "btn_mute"), QString("None"));
        const QList<ShortcutCall> asked = calls();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).method, QString("CreateSession"));
        // The request and session objects are named after the client's own tokens.
        QVERIFY2(requestFromClient(asked.at(0).request), qPrintable(asked.at(0).request));
        QVERIFY2(requestFromClient(asked.at(0).session), qPrintable(asked.at(0).session));
        QCOMPARE(asked.at(1).method, QString("BindShortcuts"));
        QCOMPARE(asked.at(1).session, created().last());
        QCOMPARE(asked.at(1).parentWindow, QString());
        QVERIFY2(requestFromClient(asked.at(1).request), qPrintable(asked.at(1).request));
        QMap<QString, QString> bound; // preferred trigger -> description
        QSet<QString> ids;
        for (const auto &s : asked.at(1).shortcuts) {
            bound.insert(s.second.value("preferred_trigger").toString(), s.second.value("description").toString());
            ids.insert(s.first);
        }
        const QMap<QString, QString> expected{{"CTRL+SHIFT+j", "Start/Stop Sharing"},
                                              {"CTRL+p", "Pause/Restore Sharing"}};
        QCOMPARE(bound, expected);
        QCOMPARE(ids.size(), 2);
    }

    // The desktop's Activated for our session reaches the dialog's signals as a key
    // press does on X; its release, another session's activation and an id we never
    // bound do nothing.
    void activatedReachesHandler()
    {
        DialogShortcut d;
        QSignalSpy start(&d, &DialogShortcut::signal_start_cast);
        QSignalSpy pause(&d, &DialogShortcut::signal_pause_cast);
        QSignalSpy mute(&d, &DialogShortcut::signal_mute);
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Ctrl + Shift + J"), 10000);
        const QString session = created().last();
        const QString startId = idFor(*m_backEnd, session, "CTRL+SHIFT+j");
        const QString pauseId = idFor(*m_backEnd, session, "CTRL+p");
        QVERIFY(!startId.isEmpty() && !pauseId.isEmpty());
        send("Activated", session, startId);
        QTRY_COMPARE_WITH_TIMEOUT(start.count(), 1, 10000);
        send("Deactivated", session, startId);
        send("Activated", QStringLiteral("/org/freedesktop/portal/desktop/session/1_1/other"), startId);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("activated a shortcut we did not bind: \"nobody\""));
        send("Activated", session, QStringLiteral("nobody"));
        // The pause as a marker: everything sent before it has been handled.
        send("Activated", session, pauseId);
        QTRY_COMPARE_WITH_TIMEOUT(pause.count(), 1, 10000);
        QCOMPARE(start.count(), 1);
        QCOMPARE(mute.count(), 0);
        // Disabled, the press is ignored, as on X.
        d.registration(0)->setDisabled();
        send("Activated", session, startId);
        send("Activated", session, pauseId);
        QTRY_COMPARE_WITH_TIMEOUT(pause.count(), 2, 10000);
        QCOMPARE(start.count(), 1);
    }

    // A chord changed in the dialog: the old session closed, a new one bound with the
    // new preferred trigger (never ConfigureShortcuts); presses of the new session act,
    // the old session's no longer.
    void rebindAfterDialog()
    {
        DialogShortcut d;
        QSignalSpy start(&d, &DialogShortcut::signal_start_cast);
        QSignalSpy pause(&d, &DialogShortcut::signal_pause_cast);
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Ctrl + Shift + J"), 10000);
        const QString first = created().last();
        const QString oldId = idFor(*m_backEnd, first, "CTRL+SHIFT+j");
        d.show();
        QTest::mouseClick(d.findChild<QPushButton *>("btn_start_end"), Qt::LeftButton);
        DialogGetShorCut *c = d.captureDialog();
        QTest::keyClick(c, Qt::Key_K, Qt::ControlModifier);
        QTest::mouseClick(c->findChild<QPushButton *>("btn_ok"), Qt::LeftButton);
        QCOMPARE(readCastShortcut(), QString("Ctrl+K"));
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Ctrl + K"), 10000);
        QCOMPARE(button(d, "btn_pause_resume"), QString("Ctrl + P"));
        const QString second = created().last();
        QVERIFY(second != first);
        QVERIFY(closed().contains(first));
        QCOMPARE(count("CreateSession"), 2);
        QCOMPARE(count("BindShortcuts"), 2); // the three registrations anew make one bind
        const QList<ShortcutCall> asked = calls();
        QCOMPARE(asked.last().session, second);
        QStringList preferred;
        for (const auto &s : asked.last().shortcuts)
            preferred << s.second.value("preferred_trigger").toString();
        preferred.sort();
        QCOMPARE(preferred, QStringList({"CTRL+k", "CTRL+p"}));

        send("Activated", first, oldId);
        send("Activated", second, idFor(*m_backEnd, second, "CTRL+k"));
        send("Activated", second, idFor(*m_backEnd, second, "CTRL+p"));
        QTRY_COMPARE_WITH_TIMEOUT(pause.count(), 1, 10000);
        QCOMPARE(start.count(), 1);
    }

    // The trigger shown is the desktop's, whichever it gave: in the bind's answer or,
    // where that has none, from ListShortcuts; and later, when the user changes it in
    // the desktop's settings.
    void dialogShowsDesktopTrigger_data()
    {
        QTest::addColumn<bool>("inBind");
        QTest::newRow("from the bind's answer") << true;
        QTest::newRow("from ListShortcuts") << false;
    }
    void dialogShowsDesktopTrigger()
    {
        QFETCH(bool, inBind);
        QHash<QString, QString> assigned{{"CTRL+SHIFT+j", "Logo+F9"}};
        const auto assign = [&assigned](const QString &, const QString &preferred) {
            return assigned.value(preferred, words(preferred));
        };
        setShortcutsBackEnd([&](GlobalShortcutsBackEnd *g) {
            g->grant = inBind ? Grant::All : Grant::Omitted;
            g->describe = assign;
        });
        const auto plainWords = qScopeGuard([this] {
            setShortcutsBackEnd([](GlobalShortcutsBackEnd *g) {
                g->describe = [](const QString &, const QString &preferred) { return words(preferred); };
            });
        });
        DialogShortcut d;
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Logo+F9"), 10000);
        QCOMPARE(button(d, "btn_pause_resume"), QString("Ctrl + P"));
        QCOMPARE(count("ListShortcuts"), inBind ? 0 : 1);
        QCOMPARE(d.registration(0)->systemTrigger(), QString("Logo+F9"));
        const QString session = created().last();
        setShortcutsBackEnd([&](GlobalShortcutsBackEnd *g) {
            assigned.insert("CTRL+SHIFT+j", "Alt+F2");
            g->describe = assign;
        });
        m_backEnd->emitShortcutsChanged(session);
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Alt+F2"), 10000);
        QCOMPARE(readCastShortcut(), QString("Ctrl+Shift+J")); // the stored chord stays
    }

    // The user refuses the shortcuts: logged, the session closed, the dialog shows the
    // stored chords and a press of the refused session does nothing; restoring the
    // defaults asks again, and what the desktop then grants acts.
    void dialogAfterRefusal()
    {
        m_backEnd->setAnswer(QStringLiteral("GlobalShortcuts.BindShortcuts"), Answer::cancelled());
        const auto answerAgain = qScopeGuard([this] { m_backEnd->clearAnswers(); });
        QTest::ignoreMessage(QtWarningMsg, "the desktop portal's global shortcuts failed: the user declined "
                                           "BindShortcuts; the hot keys do not act");
        DialogShortcut d;
        QSignalSpy start(&d, &DialogShortcut::signal_start_cast);
        QTRY_COMPARE_WITH_TIMEOUT(count("BindShortcuts"), 1, 10000);
        const QString refused = created().last();
        QTRY_VERIFY_WITH_TIMEOUT(closed().contains(refused), 10000);
        QCOMPARE(button(d, "btn_start_end"), QString("Ctrl+Shift+J"));
        QCOMPARE(button(d, "btn_pause_resume"), QString("Ctrl+P"));
        QVERIFY(d.registration(0)->systemTrigger().isEmpty());
        const QString refusedId = idFor(*m_backEnd, refused, "CTRL+SHIFT+j");
        send("Activated", refused, refusedId);

        m_backEnd->clearAnswers();
        QMetaObject::invokeMethod(&d, "toDefault");
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Ctrl + E"), 10000);
        QCOMPARE(button(d, "btn_mute"), QString("Ctrl + Alt + M"));
        QCOMPARE(start.count(), 0);
        send("Activated", created().last(), idFor(*m_backEnd, created().last(), "CTRL+e"));
        QTRY_COMPARE_WITH_TIMEOUT(start.count(), 1, 10000);
    }

    // A portal that never replies, a back-end that fails, never answers a request,
    // refuses, or ends the session: a bounded, logged failure that binds nothing and
    // closes what it opened; the next change binds again once the portal answers. A
    // back-end's error reply reaches the client as the front-end's response 2.
    void failure_data()
    {
        QTest::addColumn<int>("createAnswer");
        QTest::addColumn<uint>("createCode");
        QTest::addColumn<int>("bindAnswer");
        QTest::addColumn<uint>("bindCode");
        QTest::addColumn<bool>("inBind");
        QTest::addColumn<int>("listAnswer");
        QTest::addColumn<bool>("desktopCloses");
        QTest::addColumn<QString>("logged");
        const int respond = int(Answer::Respond), silent = int(Answer::Never), error = int(Answer::Error),
                  noReply = kFrontEndHung;
        QTest::newRow("CreateSession not replied")
            << noReply << 0u << respond << 0u << true << respond << false << "CreateSession: ";
        QTest::newRow("CreateSession error reply")
            << error << 0u << respond << 0u << true << respond << false << "the portal answered 2 to CreateSession";
        QTest::newRow("CreateSession no answer")
            << silent << 0u << respond << 0u << true << respond << false << "CreateSession had no answer in time";
        QTest::newRow("CreateSession failed")
            << respond << 2u << respond << 0u << true << respond << false << "the portal answered 2 to CreateSession";
        QTest::newRow("BindShortcuts no answer")
            << respond << 0u << silent << 0u << true << respond << false << "BindShortcuts had no answer in time";
        QTest::newRow("BindShortcuts declined")
            << respond << 0u << respond << 1u << true << respond << false << "the user declined BindShortcuts";
        QTest::newRow("BindShortcuts error reply")
            << respond << 0u << error << 0u << true << respond << false << "the portal answered 2 to BindShortcuts";
        QTest::newRow("ListShortcuts no answer")
            << respond << 0u << respond << 0u << false << silent << false << "ListShortcuts had no answer in time";
        QTest::newRow("session closed by the desktop")
            << respond << 0u << respond << 0u << true << respond << true << "the desktop closed the session";
    }
    void failure()
    {
        QFETCH(int, createAnswer);
        QFETCH(uint, createCode);
        QFETCH(int, bindAnswer);
        QFETCH(uint, bindCode);
        QFETCH(bool, inBind);
        QFETCH(int, listAnswer);
        QFETCH(bool, desktopCloses);
        QFETCH(QString, logged);
        static int row = 0;
        RowDesktop desktop(m_frontEnd.get(), QStringLiteral("failing%1").arg(++row));
        RecordingBackEnd &b = desktop.backEnd;
        b.globalShortcuts()->grant = inBind ? Grant::All : Grant::Omitted;
        b.globalShortcuts()->describe = [](const QString &, const QString &preferred) { return words(preferred); };
        const auto answer = [](int kind, uint code) {
            return kind == int(Answer::Respond) ? Answer{Answer::Respond, code, 0, {}}
                                                : Answer{Answer::Kind(kind), 0, 0, {}};
        };
        if (createAnswer != kFrontEndHung)
            b.setAnswer(QStringLiteral("GlobalShortcuts.CreateSession"), answer(createAnswer, createCode));
        b.setAnswer(QStringLiteral("GlobalShortcuts.BindShortcuts"), answer(bindAnswer, bindCode));
        b.setAnswer(QStringLiteral("GlobalShortcuts.ListShortcuts"), answer(listAnswer, 0));
        QString why;
        QVERIFY2(desktop.start(&why), qPrintable(why));
        if (createAnswer == kFrontEndHung)
            desktop.frontEnd->freeze();

        platform::GlobalShortcutsPortal client(kDesktop);
        client.setTimeouts(1000, 1000, 1000);
        QSignalSpy failed(&client, &platform::GlobalShortcutsPortal::failed);
        QSignalSpy bound(&client, &platform::GlobalShortcutsPortal::bound);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^the desktop portal's global shortcuts failed: %1.*; "
                                                               "the hot keys do not act$")
                                                    .arg(QRegularExpression::escape(logged))));
        QElapsedTimer t;
        t.start();
        client.setShortcuts(
            {{QStringLiteral("hotkey-45-2"), QStringLiteral("Start/Stop Sharing"), QStringLiteral("CTRL+e")}});
        if (desktopCloses) {
            QVERIFY(bound.wait(10000));
            QCOMPARE(client.trigger(QString("hotkey-45-2")), QString("Ctrl + E"));
            const QString session = client.sessionHandle();
            b.closeSession(session);
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
        // Bounded by the time-outs given (1 s each, the call's and the answer's), with
        // room for a loaded machine.
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!client.isBound());
        QVERIFY(client.trigger(QStringLiteral("hotkey-45-2")).isEmpty());
        QVERIFY(client.sessionHandle().isEmpty());
        desktop.frontEnd->thaw();
        // A session the portal created is closed by us, unless the desktop ended it.
        if (!desktopCloses)
            QTRY_COMPARE_WITH_TIMEOUT(closedIn(b), createdIn(b), 5000);
        else
            QCOMPARE(closedIn(b), QStringList());

        // Answering again, the next change binds.
        b.clearAnswers();
        GlobalShortcutsBackEnd *g = b.globalShortcuts();
        b.edit([g] { g->grant = Grant::All; });
        client.setShortcuts(
            {{QStringLiteral("hotkey-4b-2"), QStringLiteral("Start/Stop Sharing"), QStringLiteral("CTRL+k")}});
        QTRY_VERIFY_WITH_TIMEOUT(client.isBound(), 10000);
        QCOMPARE(client.trigger(QString("hotkey-4b-2")), QString("Ctrl + K"));
        QCOMPARE(failed.count(), 1);
    }

    // What the desktop grants is what is bound: a chord it leaves out is a failed
    // registration, logged as one; a grant of none, or a refusal, binds nothing, logs
    // no success and leaves the dialog's note that the chords act only in the
    // desktop's own windows.
    void grants_data()
    {
        QTest::addColumn<int>("grant");
        QTest::addColumn<uint>("bindCode");
        QTest::addColumn<QStringList>("refused"); // the chords warned of
        QTest::addColumn<QString>("startButton");
        QTest::addColumn<QString>("pauseButton");
        QTest::addColumn<bool>("note");
        QTest::newRow("everything granted") << int(Grant::All) << 0u << QStringList{} << "Ctrl + Shift + J"
                                            << "Ctrl + P" << false;
        QTest::newRow("empty grant") << int(Grant::None) << 0u << QStringList{"Ctrl+Shift+J", "Ctrl+P"}
                                     << "Ctrl+Shift+J" << "Ctrl+P" << true;
        QTest::newRow("partial grant") << int(Grant::Some) << 0u << QStringList{"Ctrl+Shift+J"} << "Ctrl+Shift+J"
                                       << "Ctrl + P" << false;
        QTest::newRow("refused") << int(Grant::All) << 1u << QStringList{"Ctrl+Shift+J", "Ctrl+P"} << "Ctrl+Shift+J"
                                 << "Ctrl+P" << true;
    }
    void grants()
    {
        QFETCH(int, grant);
        QFETCH(uint, bindCode);
        QFETCH(QStringList, refused);
        QFETCH(QString, startButton);
        QFETCH(QString, pauseButton);
        QFETCH(bool, note);
        setShortcutsBackEnd([&](GlobalShortcutsBackEnd *g) {
            g->grant = Grant(grant);
            g->grantedIds.clear();
        });
        if (bindCode)
            m_backEnd->setAnswer(QStringLiteral("GlobalShortcuts.BindShortcuts"), Answer{Answer::Respond, bindCode, 0, {}});
        // The pause chord's id, known before the bind: the hot keys name it after the
        // chord (virtual key 0x50, Control).
        const QString pauseId = QStringLiteral("hotkey-50-2");
        setShortcutsBackEnd([&](GlobalShortcutsBackEnd *g) { g->grantedIds = QStringList{pauseId}; });
        for (const QString &chord : refused)
            QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("QxtGlobalShortcut failed to register: \"%1\"")
                                                              .arg(chord)));
        if (note)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^the desktop portal's global shortcuts failed: "));
        QtLogCapture log;
        DialogShortcut d;
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QTRY_COMPARE_WITH_TIMEOUT(count("BindShortcuts"), 1, 10000);
        QWidget *waylandNote = d.findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
        QTRY_COMPARE_WITH_TIMEOUT(waylandNote->isVisible(), note, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_pause_resume"), pauseButton, 10000);
        QCOMPARE(button(d, "btn_start_end"), startButton);
        QCOMPARE(log.contains(QStringLiteral("failed to register")), !refused.isEmpty());
        QCOMPARE(log.count(QStringLiteral("failed to register")), refused.size());
        // A success is logged with what was granted, and only then.
        QCOMPARE(log.contains(QStringLiteral("hot keys bound through the desktop portal:")), !note);
        if (Grant(grant) == Grant::Some)
            QVERIFY(log.contains(QStringLiteral("hot keys bound through the desktop portal: %1 (Ctrl + P)").arg(pauseId)));
    }

    // The portal's own signals: bound() where something was granted (and which),
    // failed() where nothing was.
    void grantSignals_data()
    {
        QTest::addColumn<int>("grant");
        QTest::addColumn<int>("bound");
        QTest::addColumn<QStringList>("granted");
        QTest::newRow("all") << int(Grant::All) << 1 << QStringList{"hotkey-45-2", "hotkey-50-2"};
        QTest::newRow("partial") << int(Grant::Some) << 1 << QStringList{"hotkey-50-2"};
        QTest::newRow("none") << int(Grant::None) << 0 << QStringList{};
    }
    void grantSignals()
    {
        QFETCH(int, grant);
        QFETCH(int, bound);
        QFETCH(QStringList, granted);
        setShortcutsBackEnd([&](GlobalShortcutsBackEnd *g) {
            g->grant = Grant(grant);
            g->grantedIds = QStringList{QStringLiteral("hotkey-50-2")};
        });
        if (!bound)
            QTest::ignoreMessage(QtWarningMsg, "the desktop portal's global shortcuts failed: the desktop granted none "
                                               "of the 2 shortcuts; the hot keys do not act");
        platform::GlobalShortcutsPortal client(kDesktop);
        QSignalSpy boundSpy(&client, &platform::GlobalShortcutsPortal::bound);
        QSignalSpy failedSpy(&client, &platform::GlobalShortcutsPortal::failed);
        client.setShortcuts({{QStringLiteral("hotkey-45-2"), QStringLiteral("Start"), QStringLiteral("CTRL+e")},
                             {QStringLiteral("hotkey-50-2"), QStringLiteral("Pause"), QStringLiteral("CTRL+p")}});
        QTRY_COMPARE_WITH_TIMEOUT(boundSpy.count() + failedSpy.count(), 1, 10000);
        QCOMPARE(boundSpy.count(), bound);
        QCOMPARE(failedSpy.count(), 1 - bound);
        QCOMPARE(client.isBound(), bound == 1);
        QCOMPARE(client.grantedNone(), bound == 0);
        for (const QString &id : {QStringLiteral("hotkey-45-2"), QStringLiteral("hotkey-50-2")})
            QCOMPARE(client.isGranted(id), granted.contains(id));
    }
};

// A row's question in a process of its own: what the desktop's probe says of global
// shortcuts once it is settled, and where the hot keys then go, on stdout.
int askCapability(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    namespace hotkeys = platform::globalhotkeys;
    int refused = 0;
    hotkeys::setRefusalHandler([&refused](quint32, quint32) { ++refused; });
    // Ctrl+Shift+J, as the main window registers it at start-up.
    const bool registered = hotkeys::registerHotKey(0x4A, hotkeys::ModControl | hotkeys::ModShift);
    QElapsedTimer waited;
    waited.start();
    while (!platform::DesktopProbe::instance()->settled()) {
        if (waited.elapsed() > 20000) {
            qWarning("the desktop's probe did not settle");
            return 1;
        }
        QTest::qWait(50);
    }
    std::printf("globalKeys %d backend %d registered %d refused %d\n",
                int(platform::sessionCapabilities(true).globalKeys), int(hotkeys::backend()), int(registered),
                refused);
    return 0;
}

int main(int argc, char **argv)
{
    // This process is on a Wayland desktop, as far as the hot keys ask; its windows
    // need no display.
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsSet("PC_ASK_CAPABILITY"))
        return askCapability(argc, argv);
    QApplication app(argc, argv);
    TestPortalHotKeys tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_portalhotkeys.moc"
