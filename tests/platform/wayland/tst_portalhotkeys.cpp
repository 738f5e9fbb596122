// The hot keys on a Wayland desktop whose portal binds global shortcuts: against a
// stand-in GlobalShortcuts portal on the test's private session bus (the test runs
// under dbus-run-session), as the session's own portal at the well-known name. The
// process says it runs on Wayland, so the hot keys choose the portal as they would on
// such a desktop; the hot-key dialog's presses, triggers and rebinding go through it.
#include "pages/dialoggetshorcut.h"
#include "pages/dialogshortcut.h"
#include "pages/shortcutsettings.h"
#include "platform/desktopcapabilities.h"
#include "platform/hotkeys/globalhotkeys.h"
#include "platform/hotkeys/globalshortcutsportal.h"
#include "platform/hotkeys/globalshortcutsprobe.h"
#include "shell/hot_keys/qxtglobalshortcut.h"
#include "standinglobalshortcuts.h"
#include "standinportal.h"
#include "support/testhome.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTranslator>

namespace {
const QString kDesktop = QStringLiteral("org.freedesktop.portal.Desktop");
using Answer = StandInGlobalShortcuts::Answer;
using Portal = StandInThread<StandInGlobalShortcuts>;

// The id the client bound for a preferred trigger in the session's last bind.
QString idFor(Portal &portal, const QString &session, const QString &preferred)
{
    return portal.on([&](StandInGlobalShortcuts *p) {
        for (const StandInShortcut &s : p->boundIn(session))
            for (const StandInGlobalShortcuts::Call &c : qAsConst(p->calls))
                for (const StandInShortcut &asked : c.shortcuts)
                    if (asked.id == s.id && asked.props.value("preferred_trigger").toString() == preferred)
                        return s.id;
        return QString();
    });
}
} // namespace

class TestPortalHotKeys : public QObject
{
    Q_OBJECT
    TestHome m_home;
    QTranslator m_tr;
    Portal *m_desktop = nullptr; // the session's portal

    QString button(DialogShortcut &d, const char *name) { return d.findChild<QPushButton *>(name)->text(); }
    QList<StandInGlobalShortcuts::Call> calls()
    {
        return m_desktop->on([](StandInGlobalShortcuts *p) { return p->calls; });
    }
    QStringList created()
    {
        return m_desktop->on([](StandInGlobalShortcuts *p) { return p->created; });
    }
    QStringList closed()
    {
        return m_desktop->on([](StandInGlobalShortcuts *p) { return p->closed; });
    }
    int count(const QString &method)
    {
        return m_desktop->on([&](StandInGlobalShortcuts *p) { return p->count(method); });
    }
    void send(const QString &signal, const QString &session, const QString &id)
    {
        m_desktop->on([&](StandInGlobalShortcuts *p) { p->sendActivation(signal, session, id); });
    }

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no private session bus (dbus-run-session)");
        QVERIFY(m_home.keepHome().config(QStringLiteral(".")).data(QStringLiteral(".")).install());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_tr.load(QStringLiteral(":/lang/en.qm")));
        qApp->installTranslator(&m_tr);
        m_desktop = new Portal(kDesktop, QStringLiteral("desktop-standin"));
        QVERIFY(m_desktop->object()->registered());
    }
    void cleanupTestCase() { delete m_desktop; }

    void init()
    {
        m_desktop->on([](StandInGlobalShortcuts *p) {
            p->calls.clear();
            p->assigned.clear();
            p->bindGivesShortcuts = true;
        });
        writeCastShortcut(QStringLiteral("Ctrl+Shift+J"));
        writePauseCastShortcut(QStringLiteral("Ctrl+P"));
        writeMuteShortcut(QStringLiteral("NONE"));
    }
    // With the dialog gone, its session is closed: the next test starts with none.
    void cleanup()
    {
        if (m_desktop)
            QTRY_COMPARE_WITH_TIMEOUT(closed(), created(), 10000);
    }

    // What the portal object reports decides: the interface with its version, else
    // nothing (another portal's interface only, nobody at the name, no answer in time).
    void probe_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<uint>("version");
        QTest::newRow("GlobalShortcuts version 1") << "shortcuts" << 1u;
        QTest::newRow("GlobalShortcuts version 2") << "shortcuts" << 2u;
        QTest::newRow("GlobalShortcuts version 0") << "shortcuts" << 0u;
        QTest::newRow("ScreenCast only") << "screencast" << 0u;
        QTest::newRow("nobody at the name") << "nobody" << 0u;
        QTest::newRow("never answers") << "silent" << 0u;
    }
    void probe()
    {
        QFETCH(QString, kind);
        QFETCH(uint, version);
        static int row = 0;
        const QString name = QStringLiteral("org.palvento.test.Probe%1").arg(++row);
        std::unique_ptr<Portal> shortcuts;
        std::unique_ptr<StandInThread<StandInPortal>> screencast;
        QSemaphore release;
        if (kind == "shortcuts" || kind == "silent") {
            shortcuts = std::make_unique<Portal>(name, QStringLiteral("probe-") + name);
            QVERIFY(shortcuts->object()->registered());
            shortcuts->on([version](StandInGlobalShortcuts *p) { p->portalVersion = version; });
            if (kind == "silent") // its thread busy: the bus holds the question
                QMetaObject::invokeMethod(shortcuts->object(), [&release] { release.acquire(); });
        } else if (kind == "screencast") {
            screencast = std::make_unique<StandInThread<StandInPortal>>(name, QStringLiteral("probe-") + name);
            QVERIFY(screencast->object()->registered());
        }
        QElapsedTimer t;
        t.start();
        const uint answered = platform::askGlobalShortcutsVersion(name, 800);
        const qint64 took = t.elapsed();
        release.release();
        QCOMPARE(answered, version);
        QVERIFY2(took < 4000, qPrintable(QStringLiteral("the probe took %1 ms").arg(took)));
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
        const QList<StandInGlobalShortcuts::Call> asked = calls();
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.at(0).method, QString("CreateSession"));
        QVERIFY(!asked.at(0).options.value("handle_token").toString().isEmpty());
        QVERIFY(!asked.at(0).options.value("session_handle_token").toString().isEmpty());
        QCOMPARE(asked.at(1).method, QString("BindShortcuts"));
        QCOMPARE(asked.at(1).session, created().last());
        QCOMPARE(asked.at(1).parentWindow, QString());
        QVERIFY(!asked.at(1).options.value("handle_token").toString().isEmpty());
        QMap<QString, QString> bound; // preferred trigger -> description
        QSet<QString> ids;
        for (const StandInShortcut &s : asked.at(1).shortcuts) {
            bound.insert(s.props.value("preferred_trigger").toString(), s.props.value("description").toString());
            ids.insert(s.id);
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
        const QString startId = idFor(*m_desktop, session, "CTRL+SHIFT+j");
        const QString pauseId = idFor(*m_desktop, session, "CTRL+p");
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
        const QString oldId = idFor(*m_desktop, first, "CTRL+SHIFT+j");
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
        const QList<StandInGlobalShortcuts::Call> asked = calls();
        QCOMPARE(asked.last().session, second);
        QStringList preferred;
        for (const StandInShortcut &s : asked.last().shortcuts)
            preferred << s.props.value("preferred_trigger").toString();
        preferred.sort();
        QCOMPARE(preferred, QStringList({"CTRL+k", "CTRL+p"}));

        send("Activated", first, oldId);
        send("Activated", second, idFor(*m_desktop, second, "CTRL+k"));
        send("Activated", second, idFor(*m_desktop, second, "CTRL+p"));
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
        m_desktop->on([inBind](StandInGlobalShortcuts *p) {
            p->bindGivesShortcuts = inBind;
            p->assigned.insert("CTRL+SHIFT+j", "Logo+F9");
        });
        DialogShortcut d;
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Logo+F9"), 10000);
        QCOMPARE(button(d, "btn_pause_resume"), QString("Ctrl + P"));
        QCOMPARE(count("ListShortcuts"), inBind ? 0 : 1);
        QCOMPARE(d.registration(0)->systemTrigger(), QString("Logo+F9"));
        const QString session = created().last();
        m_desktop->on([&](StandInGlobalShortcuts *p) {
            p->assigned.insert("CTRL+SHIFT+j", "Alt+F2");
            p->sendShortcutsChanged(session);
        });
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Alt+F2"), 10000);
        QCOMPARE(readCastShortcut(), QString("Ctrl+Shift+J")); // the stored chord stays
    }

    // The user refuses the shortcuts: logged, the session closed, the dialog shows the
    // stored chords and a press of the refused session does nothing; restoring the
    // defaults asks again, and what the desktop then grants acts.
    void dialogAfterRefusal()
    {
        m_desktop->on([](StandInGlobalShortcuts *p) { p->bindCode = 1; });
        const auto answerAgain =
            qScopeGuard([this] { m_desktop->on([](StandInGlobalShortcuts *p) { p->bindCode = 0; }); });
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
        const QString refusedId = idFor(*m_desktop, refused, "CTRL+SHIFT+j");
        send("Activated", refused, refusedId);

        m_desktop->on([](StandInGlobalShortcuts *p) { p->bindCode = 0; });
        QMetaObject::invokeMethod(&d, "toDefault");
        QTRY_COMPARE_WITH_TIMEOUT(button(d, "btn_start_end"), QString("Ctrl + E"), 10000);
        QCOMPARE(button(d, "btn_mute"), QString("Ctrl + Alt + M"));
        QCOMPARE(start.count(), 0);
        send("Activated", created().last(), idFor(*m_desktop, created().last(), "CTRL+e"));
        QTRY_COMPARE_WITH_TIMEOUT(start.count(), 1, 10000);
    }

    // A portal that never replies, replies with an error, never answers a request,
    // refuses, or ends the session: a bounded, logged failure that binds nothing and
    // closes what it opened; the next change binds again once the portal answers.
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
        const int respond = int(Answer::Respond), silent = int(Answer::NoResponse), noReply = int(Answer::NoReply),
                  error = int(Answer::Error);
        QTest::newRow("CreateSession not replied")
            << noReply << 0u << respond << 0u << true << respond << false << "CreateSession: ";
        QTest::newRow("CreateSession error reply")
            << error << 0u << respond << 0u << true << respond << false << "CreateSession: stand-in refuses";
        QTest::newRow("CreateSession no answer")
            << silent << 0u << respond << 0u << true << respond << false << "CreateSession had no answer in time";
        QTest::newRow("CreateSession failed")
            << respond << 2u << respond << 0u << true << respond << false << "the portal answered 2 to CreateSession";
        QTest::newRow("BindShortcuts no answer")
            << respond << 0u << silent << 0u << true << respond << false << "BindShortcuts had no answer in time";
        QTest::newRow("BindShortcuts declined")
            << respond << 0u << respond << 1u << true << respond << false << "the user declined BindShortcuts";
        QTest::newRow("BindShortcuts error reply")
            << respond << 0u << error << 0u << true << respond << false << "BindShortcuts: stand-in refuses";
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
        const QString service = QStringLiteral("org.palvento.test.Failing%1").arg(++row);
        Portal portal(service, QStringLiteral("failing-%1").arg(row));
        QVERIFY(portal.object()->registered());
        portal.on([&](StandInGlobalShortcuts *p) {
            p->createAnswer = Answer(createAnswer);
            p->createCode = createCode;
            p->bindAnswer = Answer(bindAnswer);
            p->bindCode = bindCode;
            p->bindGivesShortcuts = inBind;
            p->listAnswer = Answer(listAnswer);
        });
        platform::GlobalShortcutsPortal client(service);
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
            portal.on([&](StandInGlobalShortcuts *p) { p->closeFromDesktop(session); });
        }
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 15000);
        // Bounded by the time-outs given (1 s each, the call's and the answer's), with
        // room for a loaded machine.
        QVERIFY2(t.elapsed() < 8000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(!client.isBound());
        QVERIFY(client.trigger(QStringLiteral("hotkey-45-2")).isEmpty());
        QVERIFY(client.sessionHandle().isEmpty());
        // A session the portal created is closed by us, unless the desktop ended it.
        const QStringList created = portal.on([](StandInGlobalShortcuts *p) { return p->created; });
        if (!desktopCloses)
            QTRY_COMPARE_WITH_TIMEOUT(portal.on([](StandInGlobalShortcuts *p) { return p->closed; }), created, 5000);
        else
            QCOMPARE(portal.on([](StandInGlobalShortcuts *p) { return p->closed; }), QStringList());

        // Answering again, the next change binds.
        portal.on([](StandInGlobalShortcuts *p) {
            p->createAnswer = p->bindAnswer = p->listAnswer = Answer::Respond;
            p->createCode = p->bindCode = 0;
        });
        client.setShortcuts(
            {{QStringLiteral("hotkey-4b-2"), QStringLiteral("Start/Stop Sharing"), QStringLiteral("CTRL+k")}});
        QTRY_VERIFY_WITH_TIMEOUT(client.isBound(), 10000);
        QCOMPARE(client.trigger(QString("hotkey-4b-2")), QString("Ctrl + K"));
        QCOMPARE(failed.count(), 1);
    }
};

int main(int argc, char **argv)
{
    // This process is on a Wayland desktop, as far as the hot keys ask; its windows
    // need no display.
    qputenv("XDG_SESSION_TYPE", "wayland");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestPortalHotKeys tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_portalhotkeys.moc"
