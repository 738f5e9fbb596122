// The pushed-file server's rules, the content types, the menus and the tray, the
// PC-side routines of the main window (virtual audio, annotation board), and how
// it shows what a receiver calls itself.
#include "annotation/drawsuspendball.h"
#include "connect/messengercmdcode.h"
#include "annotation/remotedrawwindow.h"
#include "platform/backends.h"
#include "connect/testenv.h"
#include "mainwindow/filepushserver.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/pushmimetypes.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogabout.h"
#include "pages/dialogchangename.h"
#include "pages/dialogshortcut.h"
#include "doubles/simulatedaudiobackend.h"
#include "platform/session/sessionevents.h"
#include "receiver_sim/pcfetch.h"
#include "receiver_sim/receiversimthread.h"
#include "session/connectioncontroller.h"
#include "sender/audio/audioutils.h"
#include "sender/audio/audiosettings.h"
#include "shell/sendersettings.h"
#include "support/desktopscope.h"
#include "testparts.h"
#include "windowwidgets.h"
#include "windowpicker/startmirror.h"
#include "widgets/elidedlabel.h"
#include "windowpicker/windowmirror.h"

#include <QAction>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QWidgetAction>
#include <QtTest>

class TstMainWindowIntegration : public QObject
{
    Q_OBJECT
    TestHome home;
    platform::SimulatedSessionEvents session;

    static QString actionKeys(QMenu *menu)
    {
        QStringList keys;
        for (QAction *a : menu->actions())
            keys << (a->isSeparator() ? QStringLiteral("|") : a->text());
        return keys.join(QLatin1Char(','));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home.runtime()));
        writeClientName(QStringLiteral("Desk PC"));
        platform::updateBackends([&](platform::Backends &b) { b.sessionEvents = &session; });
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("type");
        QTest::newRow("PDF upper case") << "PDF" << "application/pdf";
        QTest::newRow("c source") << "c" << "text/plain";
        QTest::newRow("transport stream") << "ts" << "video/mp2ts";
        QTest::newRow("tar") << "tar" << "application/x-tar";
        QTest::newRow("first row of mp2 wins") << "mp2" << "audio/cedara";
        QTest::newRow("first row of m3u8 wins") << "m3u8" << "application/vnd.apple.mpegurl";
        QTest::newRow("mkv") << "mkv" << "video/*";
        QTest::newRow("unknown") << "xyz" << "";
        QTest::newRow("none") << "" << "";
    }
    void mimeTypes()
    {
        QFETCH(QString, suffix);
        QFETCH(QString, type);
        // The type the window announces for a pushed file of that suffix.
        QCOMPARE(pushMimeTypeForSuffix(suffix), type);
    }

    // Taken ports are skipped; only the pushed file, only to its receiver.
    void fileServerRules()
    {
        QTcpServer a, b;
        QVERIFY(a.listen(QHostAddress::Any, 0));
        const int first = a.serverPort();
        if (!b.listen(QHostAddress::Any, quint16(first + 1)))
            QSKIP("the next port is taken already");
        FilePushServer server;
        QVERIFY(server.start(first) >= first + 2);
        const quint16 port = quint16(server.port());
        QCOMPARE(receiversim::httpGet(QHostAddress::LocalHost, port, "/x").status, 403); // nothing pushed yet

        const QString path = home.path() + QStringLiteral("/pushed.txt");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hello receiver");
        f.close();
        QFile other(home.path() + QStringLiteral("/other.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("secret");
        other.close();
        const QByteArray target = "/" + QUrl::toPercentEncoding(path);
        server.setServedFile(path, QStringLiteral("text/plain"), QHostAddress(QStringLiteral("10.9.8.7")));
        QCOMPARE(receiversim::httpGet(QHostAddress::LocalHost, port, target).status, 403); // another peer
        server.setServedFile(path, QStringLiteral("text/plain"), QHostAddress::LocalHost);
        const receiversim::SimFetch ok = receiversim::httpGet(QHostAddress::LocalHost, port, target);
        QCOMPARE(ok.status, 200);
        QCOMPARE(ok.body, QByteArray("hello receiver"));
        for (const QByteArray &bad : {QByteArray("/") + QUrl::toPercentEncoding(other.fileName()),
                                      target + "%2F..%2Fother.txt", QByteArray("/") + QUrl::toPercentEncoding(home.path()),
                                      QByteArray("/%2Fetc%2Fpasswd")})
            QCOMPARE(receiversim::httpGet(QHostAddress::LocalHost, port, bad).status, 403);
    }

    void menusHoldTheirEntries()
    {
        writeSettingsValue(QStringLiteral("DesktopShortcut"), 9);
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        QCOMPARE(actionKeys(windowMenu(w, "SettingsMenu")),
                 QStringLiteral("device_name,str_InviteCast,shortCut,str_virtual_sound,Encode,GetLog,about"));
        QCOMPARE(actionKeys(windowMenu(w, "InviteCastMenu")), QStringLiteral("Auto Accept,need Auth"));
        QVERIFY(windowMenu(w, "InviteCastMenu")->actions().at(0)->isChecked()); // default 1
        QCOMPARE(actionKeys(windowMenu(w, "EncodeMenu")), QStringLiteral("software Encode,hardware Encode"));
        QCOMPARE(actionKeys(windowMenu(w, "ShortcutKindMenu")),
                 QStringLiteral("BYOM Activation,|,Share Screen,|,TV Mirror,|,Share Extended Screen,|,"
                                "Share Application,|,Lossless File Sharing"));
        // A saved kind outside 0..5 checks "Share Screen".
        QVERIFY(windowMenu(w, "ShortcutKindMenu")->actions().at(2)->isChecked());
        QCOMPARE(actionKeys(windowMenu(w, "MirrorContent")),
                 QStringLiteral("share screen,share appliction,share extend"));
        QCOMPARE(actionKeys(windowMenu(w, "TrayMenu")), QStringLiteral("open,|,exit"));
        QCOMPARE(windowChild<QSystemTrayIcon>(w)->contextMenu(), windowMenu(w, "TrayMenu"));

        // Kind and encoding actions write their settings at once.
        windowMenu(w, "ShortcutKindMenu")->actions().at(4)->trigger(); // TV Mirror
        QCOMPARE(readDesktopShortcut(), 4);
        windowMenu(w, "EncodeMenu")->actions().at(0)->trigger();
        QCOMPARE(getHardwareEncode(), 0);
        windowMenu(w, "EncodeMenu")->actions().at(1)->trigger();
        QCOMPARE(getHardwareEncode(), 1);
    }

    // "Name" and "About" open their dialogs; the about dialog's button starts an update
    // check, which without a configured service still closes its busy prompt.
    void nameAndAboutEntriesOpenTheirDialogs()
    {
        writeClientName(QStringLiteral("Desk PC"));
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        writeClientName(QStringLiteral("Meeting Laptop"));
        windowMenu(w, "SettingsMenu")->actions().at(0)->trigger();
        QVERIFY(topLevelOf<DialogChangeName>()->isVisible());
        QVERIFY(topLevelOf<DialogChangeName>()->testAttribute(Qt::WA_ShowModal));
        // Opening reloads the stored name.
        QCOMPARE(topLevelOf<DialogChangeName>()->findChild<QLineEdit *>()->text(), QStringLiteral("Meeting Laptop"));
        topLevelOf<DialogChangeName>()->hide();

        windowMenu(w, "SettingsMenu")->actions().at(6)->trigger();
        QVERIFY(topLevelOf<DialogAbout>()->isVisible());
        QTest::mouseClick(topLevelOf<DialogAbout>()->findChild<QPushButton *>(QStringLiteral("btn_update")), Qt::LeftButton);
        DialogLoading *busy = shownBusy();
        QVERIFY(busy);
        QTRY_VERIFY_WITH_TIMEOUT(!busy->isVisible(), 10000);
    }

    // The source drop-down opens under its button, right edges aligned, 3 px below.
    void sourceButtonOpensTheDropDown()
    {
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QPushButton *btn = windowWidget<QPushButton>(w, "btn_mirror_select");
        w.on_btn_mirror_select_clicked();
        QMenu *menu = windowMenu(w, "MirrorContent");
        QVERIFY(menu->isVisible());
        const QPoint corner = btn->mapToGlobal(QPoint(btn->width() - menu->width(), btn->height() + 3));
        QCOMPARE(menu->pos(), corner);
        QCOMPARE(menu->actions().size(), 3);
        menu->hide();
    }

    // On a Wayland desktop the places where the user looks for what the desktop
    // does not allow say so: the hot-key dialog, the source menu's extended
    // screen and the window picker, whose note stands in for the tiles. On X11
    // none of the notes shows and the choices are as they were.
    void waylandNotesWhereTheUserLooks_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<bool>("wayland");
        for (const char *place : {"hot keys", "source menu", "window picker"}) {
            for (const bool wayland : {true, false})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(place),
                                                                     wayland ? QStringLiteral("Wayland") : QStringLiteral("X11"))))
                    << QString::fromLatin1(place) << wayland;
        }
    }
    void waylandNotesWhereTheUserLooks()
    {
        QFETCH(QString, place);
        QFETCH(bool, wayland);
        // The test command runs everything as an X11 session; the decision reads the session type.
        const QByteArray was = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
        const auto restore = qScopeGuard([&] { qputenv("XDG_SESSION_TYPE", was); });

        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QWidget *root = nullptr;
        QWidget *note = nullptr;
        if (place == QLatin1String("hot keys")) {
            windowMenu(w, "SettingsMenu")->actions().at(2)->trigger(); // shortCut
            root = topLevelOf<DialogShortcut>();
            QVERIFY(root->isVisible());
            note = root->findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
            QVERIFY(note);
        } else if (place == QLatin1String("source menu")) {
            w.on_btn_mirror_select_clicked();
            QMenu *menu = windowMenu(w, "MirrorContent");
            root = menu;
            QVERIFY(menu->isVisible());
            const QList<QAction *> entries = menu->actions();
            QCOMPARE(entries.size(), wayland ? 4 : 3);
            QCOMPARE(entries.at(2)->text(), VornixClientMain::tr("share extend"));
            QCOMPARE(entries.at(2)->isEnabled(), !wayland);
            QVERIFY(entries.at(0)->isEnabled() && entries.at(1)->isEnabled());
            note = menu->findChild<QLabel *>(QStringLiteral("label_wayland_extend_note"));
            QCOMPARE(note != nullptr, wayland);
        } else {
            windowMenu(w, "MirrorContent")->actions().at(1)->trigger(); // one application window
            StartMirror *picker = topLevelOf<StartMirror>();
            QVERIFY(picker);
            root = picker;
            QVERIFY(picker->isVisible());
            QVERIFY(picker->waitForWalks(10000));
            QCOMPARE(picker->windowList()->isVisibleTo(picker), !wayland);
            note = picker->findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
            QVERIFY(note);
            if (wayland) {
                // No tile to choose: the desktop's dialog picks the window after the start.
                QVERIFY(picker->windows().isEmpty());
                QVERIFY(picker->startButton->isEnabled());
            }
            picker->hide();
        }
        if (note)
            QCOMPARE(note->isVisibleTo(root), wayland);
        if (root->isVisible())
            root->hide();
    }

    // The desktop's portals answer after the window is up: the note and the entry
    // where the user looks follow their answer.
    void waylandNotesFollowTheDesktop_data()
    {
        QTest::addColumn<QString>("place");
        for (const char *place : {"hot keys", "source menu", "picker"})
            QTest::newRow(place) << QString::fromLatin1(place);
    }
    void waylandNotesFollowTheDesktop()
    {
        QFETCH(QString, place);
        DesktopScope desktop(true);
        desktop.install([](platform::DesktopCapabilities &c) {
            c.globalKeys = false;
            c.extendedScreen = false;
        });
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto answer = [&desktop] {
            desktop.install([](platform::DesktopCapabilities &c) {
                c.globalKeys = true;
                c.extendedScreen = true;
            });
            emit platform::DesktopProbe::instance()->changed();
        };
        if (place == QLatin1String("hot keys")) {
            windowMenu(w, "SettingsMenu")->actions().at(2)->trigger(); // shortCut
            auto *dialog = topLevelOf<DialogShortcut>();
            QVERIFY(dialog && dialog->isVisible());
            QWidget *note = dialog->findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
            QVERIFY(note && note->isVisibleTo(dialog));
            const int withNote = dialog->height();
            answer();
            QVERIFY(!note->isVisibleTo(dialog));
            QVERIFY2(dialog->height() < withNote, "the dialog loses the note's row");
            dialog->hide();
        } else if (place == QLatin1String("source menu")) {
            QMenu *menu = windowMenu(w, "MirrorContent");
            QAction *extend = menu->actions().at(2);
            QCOMPARE(extend->text(), VornixClientMain::tr("share extend"));
            QVERIFY(!extend->isEnabled());
            QWidgetAction *note = nullptr;
            for (QAction *a : menu->actions())
                if (auto *wa = qobject_cast<QWidgetAction *>(a))
                    if (wa->defaultWidget()
                        && wa->defaultWidget()->objectName() == QLatin1String("label_wayland_extend_note"))
                        note = wa;
            QVERIFY(note && note->isVisible());
            answer();
            QVERIFY(extend->isEnabled());
            QVERIFY(!note->isVisible());
        } else {
            windowMenu(w, "MirrorContent")->actions().at(1)->trigger(); // one application window
            StartMirror *picker = topLevelOf<StartMirror>();
            QVERIFY(picker && picker->isVisible());
            QWidget *extended = picker->findChild<QWidget *>(QStringLiteral("widget_expand_screen"));
            // Its screen choices are folded away while a window is asked for: the
            // tile's own state is what shows when they unfold.
            QVERIFY(extended && extended->isHidden());
            answer();
            QVERIFY(!extended->isHidden());
            picker->hide();
        }
    }

    // What a receiver calls itself (its name at the connect, then its deviceName
    // on the JSON channel) is shown as it is: the connected page's label and the
    // invitation show plain text, the shortcut's tip escapes it, and a long name
    // is elided so the window keeps its design width.
    void receiverNamesShowAsPlainText_data()
    {
        const QString image = home.path() + QStringLiteral("/wide.png");
        QImage wide(1600, 40, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(image));
        QString hostile = QStringLiteral("<div style=\"background:red\"><b>Board</b><img src=\"file://%1\">").arg(image);
        while (hostile.size() < 120)
            hostile += QStringLiteral(" Room");
        hostile.truncate(120);
        QTest::addColumn<QString>("atConnect");
        QTest::addColumn<QString>("deviceName"); // empty: none sent
        QTest::addColumn<bool>("elided");
        QTest::newRow("120 characters of markup at the connect") << hostile << QString() << true;
        QTest::newRow("120 characters of markup as deviceName") << QStringLiteral("Hall") << hostile << true;
        QTest::newRow("a short name that looks like markup") << QStringLiteral("<i>Hall</i>") << QString() << false;
        QTest::newRow("a short plain name") << QStringLiteral("Board Room") << QString() << false;
    }
    void receiverNamesShowAsPlainText()
    {
        QFETCH(QString, atConnect);
        QFETCH(QString, deviceName);
        QFETCH(bool, elided);
        receiversim::ReceiverSimThread host;
        host.sim()->setPorts(receiversim::SimPorts::ephemeral());
        receiversim::SimIdentity id;
        id.name = atConnect;
        host.sim()->setIdentity(id);
        QVERIFY(host.start());
        auto parts = std::make_unique<TestParts>();
        parts->dialHost = QStringLiteral("127.0.0.1");
        parts->jsonPort = host.sim()->boundPorts().json;
        parts->heartbeatPort = host.sim()->boundPorts().heartbeat;
        VornixClientMain w(std::move(parts), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const int designWidth = w.width();
        w.on_clicked_connect_device(QStringLiteral("127.0.0.1"), true, atConnect, false, false, false, true, QString(),
                                    false, false, 0);
        QTRY_COMPARE_WITH_TIMEOUT(shownPage(w), VornixClientMain::PageConnected, 15000);
        QString name = atConnect;
        if (!deviceName.isEmpty()) {
            host.sim()->pushJson(QJsonObject{{QStringLiteral("deviceName"), deviceName}});
            QTRY_COMPARE_WITH_TIMEOUT(windowWidget<QLabel>(w, "label_name")->text(), deviceName, 10000);
            name = deviceName;
        }
        // The layouts settle before the window's width is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QLayout *layout = w.layout())
            layout->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

        auto *label = static_cast<ElidedLabel *>(windowWidget<QLabel>(w, "label_name"));
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), name);
        QCOMPARE(label->shownText() != name, elided);
        if (elided)
            QVERIFY(label->shownText().endsWith(QChar(0x2026)));
        QCOMPARE(w.width(), designWidth);
        QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->shownText()) <= label->contentsRect().width());

        // The tip reads as the text with the name in it, whatever the name holds.
        const QString tip = windowWidget<QPushButton>(w, "btn_shortcut")->toolTip();
        QTextDocument shownTip;
        if (Qt::mightBeRichText(tip))
            shownTip.setHtml(tip);
        else
            shownTip.setPlainText(tip);
        QCOMPARE(shownTip.toPlainText(), VornixClientMain::tr("Add a shortcut to the desktop for %1").arg(name));

        // The receiver's invitation names it on one line of the prompt.
        writeInviteCastAutoAccept(0);
        const int promptWidth = DialogPublic().width(); // as every prompt comes up
        w.dealCMD(short(MessengerCmdCode::InviteCast), name);
        QTRY_VERIFY(shownInvitation());
        DialogPublic *prompt = shownInvitation();
        auto *invite = prompt->findChild<QLabel *>(QStringLiteral("label_msg"));
        QVERIFY(invite);
        QCOMPARE(invite->textFormat(), Qt::PlainText);
        QCOMPARE(invite->text().contains(name), !elided);
        QVERIFY(invite->text().endsWith(VornixClientMain::tr("%1,invite cast").arg(QString())));
        QCOMPARE(prompt->width(), promptWidth);
        w.updateLayoutStatus(STATUS_INVITE_CANCEL);
        writeInviteCastAutoAccept(1);
        host.sim()->stop();
    }

    void trayClicksAndOpen()
    {
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.systemTrayIconActivated(QSystemTrayIcon::Trigger);
        QVERIFY(w.isHidden());
        w.systemTrayIconActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w.isHidden());
        w.systemTrayIconActivated(QSystemTrayIcon::DoubleClick);
        QVERIFY(!w.isHidden());
        w.hide();
        windowMenu(w, "TrayMenu")->actions().at(0)->trigger(); // Open
        QVERIFY(!w.isHidden());
    }

    // Lock and suspend end a session on the connected page and leave the
    // device list as it is.
    void lockOrSuspend_data()
    {
        QTest::addColumn<bool>("suspend");
        QTest::addColumn<bool>("connected");
        QTest::newRow("lock on the device list") << false << false;
        QTest::newRow("suspend on the device list") << true << false;
        QTest::newRow("lock on the connected page") << false << true;
        QTest::newRow("suspend on the connected page") << true << true;
    }
    void lockOrSuspend()
    {
        QFETCH(bool, suspend);
        QFETCH(bool, connected);
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        if (connected)
            w.updateLayoutStatus(STATUS_CONNECTED);
        QCOMPARE(shownPage(w), connected ? VornixClientMain::PageConnected : VornixClientMain::PageNoDevice);
        LogCapture log; // the state machine's codes from here on
        if (suspend)
            session.simulateSuspend();
        else
            session.simulateLock();
        QCOMPARE(shownPage(w), VornixClientMain::PageNoDevice);
        QCOMPARE(lastLoggedLayoutCode(log), connected ? int(STATUS_DISCONNECT) : -1);
    }

    // The Voze Zozuv entry flips its setting at every trigger and adds the
    // virtual device once when it is missing.
    void virtualSoundFlipsAndAddsTheDeviceOnce()
    {
        platform::SimulatedAudioBackend audio;
        audio.addEndpoint(platform::AudioFlow::Playback, QStringLiteral("speakers"), QStringLiteral("Speakers"), {},
                          true);
        platform::updateBackends([&](platform::Backends &b) { b.audio = &audio; });
        AudioUtils::instance()->setWaitSchedule(1, 10);
        {
            VornixClientMain w(std::make_unique<TestParts>(), nullptr);
            QAction *entry = windowMenu(w, "SettingsMenu")->actions().at(3);
            QCOMPARE(getVirtualAudioEnable(), 1);
            entry->trigger();
            QCOMPARE(getVirtualAudioEnable(), 0);
            QVERIFY(!entry->isChecked());
            QVERIFY(AudioUtils::findVornixAudio());
            QVERIFY(AudioUtils::instance()->waitDefaultAudioDone(5000));
            entry->trigger();
            QCOMPARE(getVirtualAudioEnable(), 1);
            QVERIFY(entry->isChecked());
            int virtualSinks = 0;
            for (const platform::AudioEndpoint &e : audio.endpoints(platform::AudioFlow::Playback))
                virtualSinks += e.name == QLatin1String("Vornix Audio");
            QCOMPARE(virtualSinks, 1);
        }
        platform::updateBackends([&](platform::Backends &b) { b.audio = nullptr; });
    }

    // The draw button opens the annotation board; pressed again it puts the
    // pen ball away, and the press after that opens the board anew.
    void drawButtonOpensThenEndsTheBoard()
    {
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        RemoteDrawWindow *board = RemoteDrawWindow::instance();
        DrawSuspendBall *ball = DrawSuspendBall::instance();
        board->hide();
        ball->hide();
        w.on_btn_draw_clicked();
        QVERIFY(board->isVisible());
        // Closing the board brings the ball up; the second press puts it away
        // and opens nothing.
        board->hide();
        ball->show();
        w.on_btn_draw_clicked();
        QVERIFY(!ball->isVisible());
        QVERIFY(!board->isVisible());
        w.on_btn_draw_clicked();
        QVERIFY(board->isVisible());
        board->hide();
    }
};

QTEST_MAIN(TstMainWindowIntegration)
#include "tst_mainwindow_integration.moc"
