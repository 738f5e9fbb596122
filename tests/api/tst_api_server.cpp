// Transport and protocol of the local control API over real sockets.
#include "api/apicontroller.h"
#include "api/apimessagehandler.h"
#include "api/apimessagehandlers.h"
#include "api/apireply.h"
#include "api/devicesmanager.h"
#include "api/itvmirrorpreview.h"
#include "api/tcpconnectionhandlerpool.h"
#include "api/vornixtcpserver.h"
#include "connect/messengercmdcode.h"
#include "mainwindow/mainwindowsettings.h"
#include "receiving/preview/desktop_preview_control.h"
#include "platform/net/tcpowner.h"
#include "doubles/recordinginputinjector.h"
#include "platform/backends.h"
#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/audio/audiosettings.h"
#include "sender/input/pointercontrl.h"
#include "shell/logging/peerlograte.h"
#include "shell/remoteinputswitch.h"
#include "shell/sendersettings.h"

#include "support/logcapture.h"
#include "support/testhome.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace {

// One connection as a client program would hold it. The received bytes pile up through a readyRead
// handler, so they arrive while this thread's event loop runs: tests wait with the QTRY macros or
// qWait before they look at lines(). The handler captures this, so a Client has to stay at one
// address; lists of them hold pointers.
struct Client
{
    QTcpSocket socket;
    QByteArray received;
    // True means the system completed the connection to the listening socket. The server may still
    // close it afterwards, which is how the limit tests see a refusal: connectTo succeeds and the
    // socket later turns unconnected.
    bool connectTo(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, [this] { received += socket.readAll(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(5000);
    }
    // flush hands the bytes to the system at once instead of waiting for the event loop, so two
    // sends with a pause between them reach the server as separate pieces.
    void send(const QByteArray &bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // Lines received so far.
    QList<QByteArray> lines() const
    {
        // "a\nb\n" splits into "a", "b" and an empty tail, and "a\nb" into "a" and an unfinished
        // "b"; in both cases the last piece is no complete line. With nothing received the split
        // still gives one empty piece, so removeLast has something to take.
        QList<QByteArray> out = received.split('\n');
        out.removeLast(); // after the last line end
        return out;
    }
};

// Stands in for the TV-mirror window and writes down every call.
struct RecordingPreview : ITvMirrorPreview, desktop_preview_control
{
    // Refers to the test class's own list, so tvMirrorCommands can clear it before a step and
    // compare it after, without a pointer to the window the controller was given.
    QStringList &calls;
    // Follows startPreview and stopPreview, so the controller gets a truthful answer from
    // isPreviewing. The expected "stop" before a second start depends on it.
    bool previewing = false;
    explicit RecordingPreview(QStringList &log) : calls(log) {}
    desktop_preview_control *control() override { return this; }
    bool isPreviewing() override { return previewing; }
    void startPreview(QString ip, QString secondIp, bool hideBack, bool hideToolbar) override
    {
        calls << QStringLiteral("start %1|%2|%3|%4").arg(ip, secondIp).arg(hideBack).arg(hideToolbar);
        previewing = true;
    }
    void stopPreview() override
    {
        calls << QStringLiteral("stop");
        previewing = false;
    }
    void resetServerRotation(int rotation) override { calls << QStringLiteral("rotation %1").arg(rotation); }
    void setTouchEnabled(bool enabled) override { calls << QStringLiteral("touch %1").arg(enabled); }
    void setReconnectEnabled(bool enabled) override { calls << QStringLiteral("reconnect %1").arg(enabled); }
    // Worded apart from resetServerRotation's "rotation 90", so the log tells which of the two
    // calls the controller chose.
    void setRotation(int degrees) override { calls << QStringLiteral("set rotation %1").arg(degrees); }
    // Leaves no entry, like the getters, so a call here does not disturb the exact lists the steps
    // compare.
    void setMainWindow(void *) override {}
    void checkTouchPermission() override { calls << QStringLiteral("touch check"); }
    void showPreviewNormal() override { calls << QStringLiteral("show"); }
    WId previewWinId() override { return 0; }
    void setTitle(const QString &title) override { calls << QStringLiteral("title ") + title; }
    void setIconPath(const QString &path) override { calls << QStringLiteral("icon ") + path; }
};

} // namespace

// One server, one handler set and the process-wide controller serve nearly all the tests, and
// settings and switches outlive a test. A test therefore first writes the values it is going to
// check. Qt Test runs the slots in the order they are declared, which the flood test at the end
// relies on.
class tst_api_server : public QObject
{
    Q_OBJECT
    std::unique_ptr<ApiMessageHandlers> m_handlers;
    // Holds a plain pointer to m_handlers. Declared after it, it is also destroyed before it if
    // cleanupTestCase has not already reset both.
    std::unique_ptr<VornixTCPServer> m_server;
    DevicesManager *m_devices = nullptr;
    // Picked by the system in initTestCase, so copies of this program running at the same time do
    // not compete for a port.
    quint16 m_port = 0;
    QStringList m_previewCalls;
    // Counts runs of the preview factory, not starts: it shows that one window is built late and
    // then reused.
    int m_previewsMade = 0;
    // The settings files are this copy's own: another copy of this program (another
    // checkout's run, the other pass of the test command) clears and writes its own
    // at the same time, and under one shared home it cleared these between a write
    // and its check.
    TestHome m_home;
    QProcessEnvironment m_startEnvironment; // as the test command started this copy

private slots:
    // The controller gets its device list, setting writers and preview factory before the server
    // listens, so no command can reach it half set up.
    void initTestCase()
    {
        // Taken before m_home.install(), so a second copy started with it gets none of what the
        // install changes and sets up a home of its own.
        m_startEnvironment = QProcessEnvironment::systemEnvironment();
        QVERIFY(m_home.install());
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("tst_api_server"));
        // An empty device list of our own: no discovery from this test.
        m_devices = new DevicesManager(false, 3600 * 1000, this);
        ApiController *controller = ApiController::instance();
        controller->setDevices(m_devices);
        // Handing in the writers has an effect of its own: settingWritersStore later expects
        // virtual_audio_enable to be 1 without having sent a command for it.
        controller->setSettingWriters({&writeVolumeSetting, &writeExtendScreenEnable, &writeVirtualAudioEnable});
        // Merely registered here. tvMirrorCommands checks that the count is still 0 after stops,
        // bad starts and a stored title, and becomes 1 with the first valid start.
        controller->setPreviewFactory([this] {
            ++m_previewsMade;
            return new RecordingPreview(m_previewCalls);
        });
        m_handlers = std::make_unique<ApiMessageHandlers>();
        m_server = std::make_unique<VornixTCPServer>(m_handlers.get());
        // Port 0 asks the system for a free one, so serverPort() has the real number only after
        // this call succeeds.
        QVERIFY(m_server->listen(0));
        m_port = m_server->serverPort();
        // The server binds to loopback by itself; notReachableOnOtherAddresses tries the same port
        // from the outside.
        QCOMPARE(m_server->serverAddress(), QHostAddress(QHostAddress::LocalHost));
    }
    void cleanupTestCase()
    {
        // The server goes first because it points at the handlers.
        m_server.reset();
        m_handlers.reset();
    }
    // Runs after each test function and each data row. Leftover connections would count against
    // the per-user limit and would also be sent the replies of the next test, since replies go to
    // the other connections too.
    void cleanup()
    {
        // Connections of one test are gone before the next starts.
        QTRY_COMPARE_WITH_TIMEOUT(m_handlers->handlerCount(), 0, 10000);
    }

    void replySerialisation()
    {
        // The reply name becomes a key with the value "N", and the keys come out sorted. The text
        // is indented JSON with its line feeds taken out, which leaves the four spaces before each
        // key and puts the whole reply on one line, with a single line feed as its end.
        QCOMPARE(apiReplyLine(apiReply(QStringLiteral("replyCheckPassword"), QJsonObject{{"result", 1}})),
                 QByteArray("{    \"replyCheckPassword\": \"N\",    \"result\": 1}\n"));
        // An empty array is indented over two lines, so without line feeds it reads "[    ]".
        // Clients that compare text see these spaces, which is why the bytes are fixed here.
        QCOMPARE(apiReplyLine(apiReply(QStringLiteral("replyGetDeviceList"),
                                       QJsonObject{{"length", 0}, {"data", QJsonArray()}})),
                 QByteArray("{    \"data\": [    ],    \"length\": 0,    \"replyGetDeviceList\": \"N\"}\n"));
        // A line feed inside a value stays escaped.
        QCOMPARE(apiReplyLine(apiReply(QStringLiteral("replyGetClientName"), QJsonObject{{"name", "a\nb"}})),
                 QByteArray("{    \"name\": \"a\\nb\",    \"replyGetClientName\": \"N\"}\n"));
    }

    void commandSelection_data()
    {
        // A command is picked by its key having a value other than null; what the value is does
        // not matter, so false and an empty text run it as 1 does.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QStringList>("commands");
        QTest::newRow("null runs nothing") << QByteArray("{\"getDeviceList\":null}") << QStringList();
        QTest::newRow("false runs") << QByteArray("{\"getDeviceList\":false}") << QStringList{"getDeviceList"};
        // The line names stop first, yet start comes out first: the order is not the order of
        // writing. A client that needs an order sends separate lines. IP is an argument, so it is
        // not listed.
        QTest::newRow("list order") << QByteArray("{\"stopShareScreen\":1,\"startShareScreen\":1,\"IP\":\"x\"}")
                                    << QStringList{"startShareScreen", "stopShareScreen"};
        QTest::newRow("case matters") << QByteArray("{\"getdevicelist\":1}") << QStringList();
        QTest::newRow("empty text runs") << QByteArray("{\"getClientName\":\"\"}") << QStringList{"getClientName"};
    }
    void commandSelection()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, commands);
        // Works on the parsed map alone, without a socket or the controller, so no command is
        // carried out here.
        QCOMPARE(ApiMessageHandler::commandsOf(QJsonDocument::fromJson(line).object().toVariantMap()), commands);
    }

    void goldenReplies_data()
    {
        // Whole replies are compared byte for byte, spaces and key order included. The rows use
        // input that is answered without a receiver: values out of range, missing arguments, or
        // commands sent while nothing is cast or connected.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("setClientName empty") << QByteArray("{\"setClientName\":1,\"name\":\"\"}\n")
                                             << QByteArray("{    \"replySetClientName\": \"N\",    \"result\": 0}");
        // 100 is still accepted, while 101 and -5 are refused with 0. The reply is named
        // replyShareScreenVolume, without the "Set" that the touchable and client name replies
        // carry, so the reply name cannot be built from the command name.
        QTest::newRow("volume 100") << QByteArray("{\"setShareScreenVolume\":1,\"volume\":100}\n")
                                    << QByteArray("{    \"replyShareScreenVolume\": \"N\",    \"result\": 1}");
        QTest::newRow("volume 101") << QByteArray("{\"setShareScreenVolume\":1,\"volume\":101}\n")
                                    << QByteArray("{    \"replyShareScreenVolume\": \"N\",    \"result\": 0}");
        QTest::newRow("volume -5") << QByteArray("{\"setShareScreenVolume\":1,\"volume\":-5}\n")
                                   << QByteArray("{    \"replyShareScreenVolume\": \"N\",    \"result\": 0}");
        // A number sent as text is converted before the range is checked, so "40" counts as 40.
        QTest::newRow("volume text 40") << QByteArray("{\"setShareScreenVolume\":1,\"volume\":\"40\"}\n")
                                        << QByteArray("{    \"replyShareScreenVolume\": \"N\",    \"result\": 1}");
        QTest::newRow("touchable missing") << QByteArray("{\"setShareScreenTouchable\":1}\n")
                                           << QByteArray("{    \"replySetShareScreenTouchable\": \"N\",    \"result\": 0}");
        // Result 1 says that the value was taken, not that touch is on: "0" means off, as
        // touchAbleGatesRemoteInput shows. Only a missing touchAble gives 0.
        QTest::newRow("touchable \"0\"") << QByteArray("{\"setShareScreenTouchable\":1,\"touchAble\":\"0\"}\n")
                                          << QByteArray("{    \"replySetShareScreenTouchable\": \"N\",    \"result\": 1}");
        // With no cast to pause the result is -1, apart from the 0 used for bad arguments.
        // Stopping with no cast, by contrast, succeeds with 1, so a client may send stop without
        // asking for the state first.
        QTest::newRow("pause idle") << QByteArray("{\"pauseShareScreen\":1}\n")
                                    << QByteArray("{    \"replyPauseShareScreen\": \"N\",    \"result\": -1}");
        QTest::newRow("resume idle") << QByteArray("{\"resumeShareScreen\":1}\n")
                                     << QByteArray("{    \"replyResumeShareScreen\": \"N\",    \"result\": -1}");
        QTest::newRow("stop") << QByteArray("{\"stopShareScreen\":1}\n")
                              << QByteArray("{    \"replyStopShareScreen\": \"N\",    \"result\": 1}");
        QTest::newRow("start without IP") << QByteArray("{\"startShareScreen\":1}\n")
                                          << QByteArray("{    \"replyStartShareScreen\": \"N\",    \"result\": 0}");
        QTest::newRow("device list empty") << QByteArray("{\"getDeviceList\":1}\n")
                                           << QByteArray("{    \"data\": [    ],    \"length\": 0,    \"replyGetDeviceList\": \"N\"}");
        QTest::newRow("connect without target") << QByteArray("{\"connectDevice\":1}\n")
                                                << QByteArray("{    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}");
        QTest::newRow("connect 7 digits") << QByteArray("{\"connectDevice\":1,\"IP\":\"1234567\"}\n")
                                          << QByteArray("{    \"IP\": \"0.0.0.0\",    \"name\": \"\",    \"replyConnectDevice\": \"N\",    \"result\": 0}");
        QTest::newRow("password no IP") << QByteArray("{\"checkPassword\":1,\"password\":\"1\"}\n")
                                        << QByteArray("{    \"replyCheckPassword\": \"N\",    \"result\": 0}");
        QTest::newRow("extra info bad IP") << QByteArray("{\"getExtraInfo\":1,\"IP\":\"host\"}\n")
                                           << QByteArray("{    \"extraInfo\": \"\",    \"replyGetExtraInfo\": \"N\",    \"result\": 0}");
        // This command reports a bad address as 4, where the others here use 0, so a client cannot
        // treat every result other than 0 as success.
        QTest::newRow("control server bad IP") << QByteArray("{\"startControlServer\":1,\"IP\":\"\"}\n")
                                               << QByteArray("{    \"replyStartControlServer\": \"N\",    \"result\": 4}");
        QTest::newRow("request cast no channel") << QByteArray("{\"controlServerRequestCast\":1,\"type\":9}\n")
                                                 << QByteArray("{    \"replyControlServerRequestCast\": \"N\",    \"result\": -1}");
        QTest::newRow("cancel full screen no channel") << QByteArray("{\"controlServerCancelFullScreen\":1}\n")
                                                       << QByteArray("{    \"replyControlServerCancelFullScreen\": \"N\",    \"result\": -1}");
        QTest::newRow("stop control server") << QByteArray("{\"stopControlServer\":1}\n")
                                             << QByteArray("{    \"replyStopControlServer\": \"N\",    \"result\": 1}");
        QTest::newRow("disconnect") << QByteArray("{\"disconnectDevice\":1}\n")
                                    << QByteArray("{    \"replyDisconnectDevice\": \"N\",    \"result\": 1}");
    }
    void goldenReplies()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        Client c;
        QVERIFY(c.connectTo(m_port));
        c.send(request);
        // Waits for the complete line; lines() leaves out its line feed, so the expected replies
        // in the table have none.
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 1, 10000);
        QCOMPARE(c.lines().first(), reply);
    }

    // The name is read from the settings as they are now: one stored beforehand,
    // and the one a set on the same connection stored.
    void clientNameIsReadBack_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::newRow("stored name") << QByteArray("{\"getClientName\":1}\r\n")
                                     << QList<QByteArray>{"{    \"name\": \"Desk 3\",    \"replyGetClientName\": \"N\"}"};
        // Two commands in one write, one ended by a line feed and the other by CR LF. Both endings
        // work, and the read sees "Desk 7" because the set has been stored by the time it runs.
        QTest::newRow("set, then read")
            << QByteArray("{\"setClientName\":1,\"name\":\"Desk 7\"}\n{\"getClientName\":1}\r\n")
            << QList<QByteArray>{"{    \"replySetClientName\": \"N\",    \"result\": 1}",
                                 "{    \"name\": \"Desk 7\",    \"replyGetClientName\": \"N\"}"};
    }
    void clientNameIsReadBack()
    {
        QFETCH(QByteArray, request);
        QFETCH(QList<QByteArray>, replies);
        // Written straight to the settings, past the API, so the first row can only pass if the
        // reply reads the stored name and not one kept from an earlier command.
        writeClientName(QStringLiteral("Desk 3"));
        Client c;
        QVERIFY(c.connectTo(m_port));
        c.send(request);
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), replies.size(), 10000);
        QCOMPARE(c.lines(), replies);
    }

    // The settings are made and read back over one connection: the lines are carried out in order,
    // so the third reply already reports 37 and false.
    void stateReportsSettings()
    {
        Client c;
        QVERIFY(c.connectTo(m_port));
        c.send("{\"setShareScreenVolume\":1,\"volume\":37}\n{\"setShareScreenTouchable\":1,\"touchAble\":false}\n"
               "{\"getShareScreenState\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 3, 10000);
        const QJsonObject state = QJsonDocument::fromJson(c.lines().at(2)).object();
        QCOMPARE(state.value("replyShareScreenState").toString(), QString("N"));
        QCOMPARE(state.value("volume").toInt(), 37);
        QCOMPARE(state.value("touchAble").toBool(), false);
        QCOMPARE(state.value("sharing").toBool(), false);
        // Only their presence is checked, as the values depend on the machine.
        QVERIFY(state.contains("supportExtendScreen") && state.contains("installExtendScreenDrive"));
        // gTouchAble belongs to the whole process, so it is switched on again here and the test
        // waits until that has happened.
        c.send("{\"setShareScreenTouchable\":1,\"touchAble\":1}\n");
        QTRY_VERIFY_WITH_TIMEOUT(gTouchAble.load(), 10000);
    }

    // The API's touchAble is the switch every cast's remote input obeys.
    void touchAbleGatesRemoteInput_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<bool>("injected");
        QTest::newRow("false") << QByteArray("{\"setShareScreenTouchable\":1,\"touchAble\":false}\n") << false;
        QTest::newRow("\"0\"") << QByteArray("{\"setShareScreenTouchable\":1,\"touchAble\":\"0\"}\n") << false;
        QTest::newRow("true") << QByteArray("{\"setShareScreenTouchable\":1,\"touchAble\":true}\n") << true;
    }
    // Runs the way of a remote click from end to end: the simulated receiver sends a mouse event,
    // pointercontrl reads it, and a recording injector takes the place of the desktop's. The
    // switch is set through the API in between.
    void touchAbleGatesRemoteInput()
    {
        QFETCH(QByteArray, command);
        QFETCH(bool, injected);
        platform::RecordingInputInjector rec;
        // The back-end keeps a bare pointer to this local object, so it has to be taken out again
        // before the function ends.
        platform::updateBackends([&](platform::Backends &b) { b.input = &rec; });
        receiversim::ReceiverSimThread host;
        host.sim()->setPorts(receiversim::SimPorts::ephemeral());
        QVERIFY(host.start());
        PointerControlEndpoints e;
        // The port is known only once the simulator has started and bound it.
        e.remotePort = host.sim()->boundPorts().remoteInput;
        std::unique_ptr<pointercontrl> input(new pointercontrl(QStringLiteral("127.0.0.1"), e));
        // With a fixed area the result does not depend on the screen of the machine: the event at
        // 30,40 has to come out as "move 30,40".
        input->setCastAreaOverride(QRect(0, 0, 1920, 1080));
        // An event sent before the input channel is connected would reach nobody, and the row for
        // false would then pass for the wrong reason.
        QVERIFY(host.sim()->recorder()->waitFor(receiversim::Channel::RemoteInput, QStringLiteral("connected"), 1,
                                                10000));
        Client c;
        QVERIFY(c.connectTo(m_port));
        c.send(command);
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 1, 10000);
        // Can be read without waiting, since the reply is sent after the switch was set.
        QCOMPARE(gTouchAble.load(), injected);
        LogCapture log;
        host.sim()->sendInputEvent(receiversim::inputevents::mouseLE(2, 30, 40));
        // Counts what the simulator has sent, not what arrived; arrival is checked below through
        // the injector or the log.
        QTRY_COMPARE_WITH_TIMEOUT(host.sim()->inputEventsSent(), 1, 10000);
        if (injected) {
            QTRY_COMPARE_WITH_TIMEOUT(rec.calls(), QStringList{"move 30,40"}, 10000);
        } else {
            // Dropped, not forwarded, not counted; the switch back (once the input
            // thread has dropped the first) lets the next one in.
            QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("touch event the gTouchAble is false")), 10000);
            QVERIFY(rec.calls().isEmpty());
            gTouchAble = true;
            // Another position than the first event, so the list holding just "move 50,60" proves
            // that the first was dropped and not merely late.
            host.sim()->sendInputEvent(receiversim::inputevents::mouseLE(2, 50, 60));
            QTRY_COMPARE_WITH_TIMEOUT(rec.calls(), QStringList{"move 50,60"}, 10000);
        }
        // The input object goes first, so nothing is left that could call the injector when the
        // back-end pointer is cleared and rec goes out of scope.
        input.reset();
        platform::updateBackends([](platform::Backends &b) { b.input = nullptr; });
        gTouchAble = true;
    }

    // Also run by itself in a second process by anotherCopyKeepsToItsOwnSettings, so it must not
    // count on an earlier test having run.
    void settingWritersStore()
    {
        // Handing in the writers stores virtual_audio_enable as on.
        QSettings settings(settingsIniPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("virtual_audio_enable").toInt(), 1);
        Client c;
        QVERIFY(c.connectTo(m_port));
        c.send("{\"setShareScreenVolume\":1,\"volume\":64}\n{\"setShareScreenVolume\":1,\"volume\":101}\n");
        // Each reply is sent once its value is stored (or refused).
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 2, 10000);
        QCOMPARE(c.lines(), (QList<QByteArray>{"{    \"replyShareScreenVolume\": \"N\",    \"result\": 1}",
                                               "{    \"replyShareScreenVolume\": \"N\",    \"result\": 0}"}));
        // The settings object was opened before the commands ran, so it has to take in what has
        // been written since.
        settings.sync();
        QCOMPARE(settings.value("/other/volume").toInt(), 64); // the refused 101 left it
        c.send("{\"setClientName\":1,\"name\":\"Lab PC\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 3, 10000);
        QCOMPARE(c.lines().at(2), QByteArray("{    \"replySetClientName\": \"N\",    \"result\": 1}"));
        QCOMPARE(readClientName(), QString("Lab PC"));
    }

    // Another copy of this program, started as the test command started this one,
    // clears and writes its own settings files, never these.
    void anotherCopyKeepsToItsOwnSettings()
    {
        Client c;
        QVERIFY(c.connectTo(m_port));
        // The values differ from those settingWritersStore writes in the other copy, 64 and "Lab
        // PC". With shared files the checks below would find these instead of 23 and "Copy one".
        c.send("{\"setShareScreenVolume\":1,\"volume\":23}\n{\"setClientName\":1,\"name\":\"Copy one\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 2, 10000);
        QProcess other;
        other.setProcessEnvironment(m_startEnvironment);
        other.setProcessChannelMode(QProcess::MergedChannels);
        // Runs this same program with one test function; its initTestCase runs too and gives it
        // its own home and port. A limit of 0 turns off the cap on printed messages, so the output
        // shown after a failure is not cut short by it.
        other.start(QCoreApplication::applicationFilePath(), {"-maxwarnings", "0", "settingWritersStore"});
        // Blocks this thread, so this copy's server stands still meanwhile. That does not matter,
        // as the other copy talks to its own server.
        QVERIFY(other.waitForFinished(60000));
        QVERIFY2(other.exitStatus() == QProcess::NormalExit && other.exitCode() == 0,
                 other.readAll().right(4000).constData());
        QSettings settings(settingsIniPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("/other/volume").toInt(), 23);
        QCOMPARE(readClientName(), QString("Copy one"));
    }

    // The TV-mirror commands drive the window they are given and never reply.
    void tvMirrorCommands()
    {
        Client c;
        QVERIFY(c.connectTo(m_port));
        ApiController *controller = ApiController::instance();
        // Sends one line, then a fence whose reply must be the only one.
        auto step = [&](const QByteArray &line, const QStringList &expected) -> bool {
            // Replies are counted from here, as the connection is kept through all the steps and
            // its list keeps growing.
            const int before = c.lines().size();
            m_previewCalls.clear();
            c.send(line + "\n{\"getClientName\":1}\n");
            if (!QTest::qWaitFor([&] { return c.lines().size() > before; }, 10000))
                return false;
            // The fence shows that the command before it was handled; the short wait afterwards
            // gives a reply that should not exist time to show up.
            QTest::qWait(100);
            const bool onlyFence = c.lines().size() == before + 1
                && QJsonDocument::fromJson(c.lines().last()).object().contains("replyGetClientName");
            if (!onlyFence || m_previewCalls != expected)
                qWarning() << line << "gave" << m_previewCalls << "and replies" << c.lines().mid(before);
            return onlyFence && m_previewCalls == expected;
        };
        auto rotate = [&](short degrees) {
            m_previewCalls.clear();
            // dealCMD is called by name through the meta-object, so both arguments have to be
            // given as short to match. The direct call has finished when it returns, so the list
            // can be compared without waiting.
            QVERIFY(QMetaObject::invokeMethod(controller, "dealCMD", Qt::DirectConnection,
                                              Q_ARG(short, short(MessengerCmdCode::Rotation)), Q_ARG(short, degrees)));
        };

        // None of these three may build a window: there is nothing to stop, "10.213.0" has three
        // parts only, and the last has no address.
        QVERIFY(step("{\"stopTVMirror\":1}", {}));
        QVERIFY(step("{\"startTVMirror\":1,\"IP\":\"10.213.0\"}", {}));
        QVERIFY(step("{\"startTVMirror\":1}", {}));
        QCOMPARE(m_previewsMade, 0);
        // With no window yet, the title and icon are just kept; the first start hands them over
        // before it starts the preview.
        QVERIFY(step("{\"setTVMirrorTitle\":1,\"title\":\"Room A\"}", {}));
        QVERIFY(step("{\"setTVMirrorIcon\":1,\"icon\":\"/srv/icons/room.png\"}", {}));
        QCOMPARE(ApiController::previewTitleOverride, QString("Room A"));
        QCOMPARE(m_previewsMade, 0);

        // The first valid start builds the window, which takes the title and icon set before.
        QVERIFY(step("{\"startTVMirror\":1,\"IP\":\"10.213.0.7\"}",
                     {"title Room A", "icon /srv/icons/room.png", "start 10.213.0.7||0|0"}));
        QCOMPARE(m_previewsMade, 1);
        // A second start while previewing stops first, in the same window.
        QVERIFY(step("{\"startTVMirror\":1,\"IP\":\"10.213.0.8\"}", {"stop", "start 10.213.0.8||0|0"}));
        QVERIFY(step("{\"setTVMirrorTitle\":1,\"title\":\"Room B\"}", {"title Room B"}));
        // A null title is no title: the window is not called and "Room B" stays.
        QVERIFY(step("{\"setTVMirrorTitle\":1,\"title\":null}", {}));
        QCOMPARE(ApiController::previewTitleOverride, QString("Room B"));

        rotate(90);
        QCOMPARE(m_previewCalls, QStringList{"rotation 90"});
        // The same angle again is not passed on, so a receiver repeating itself does not turn the
        // picture anew.
        rotate(90);
        QCOMPARE(m_previewCalls, QStringList());

        QVERIFY(step("{\"stopTVMirror\":1}", {"stop"}));
        QVERIFY(step("{\"stopTVMirror\":1}", {}));
        // A rotation while stopped is only stored.
        rotate(180);
        QCOMPARE(m_previewCalls, QStringList());
        // The window is the one from before, so title and icon are not set again, and the 180
        // stored while stopped is not sent with the start either. The next change, to 270, is
        // passed on.
        QVERIFY(step("{\"startTVMirror\":1,\"IP\":\"10.213.0.7\"}", {"start 10.213.0.7||0|0"}));
        QCOMPARE(m_previewsMade, 1);
        rotate(270);
        QCOMPARE(m_previewCalls, QStringList{"rotation 270"});
        QVERIFY(step("{\"stopTVMirror\":1}", {"stop"}));
    }

    void framing_data()
    {
        // Each row gives the writes as they go out and the replies that have to come back, in
        // order. A line that cannot be used is skipped without a reply and without ending the
        // connection.
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::addColumn<QStringList>("replyKeys");
        QTest::newRow("two lines one write")
            << QList<QByteArray>{"{\"getDeviceList\":1}\n{\"getClientName\":1}\n"}
            << QStringList{"replyGetDeviceList", "replyGetClientName"};
        QTest::newRow("split across writes")
            << QList<QByteArray>{"{\"getCli", "entName\":", "1}\n"} << QStringList{"replyGetClientName"};
        // The length is given because the text would otherwise end at its NUL: 19 bytes for the
        // first object, 1 for the NUL, 19 for the second object and 1 for the line feed make 40.
        QTest::newRow("NUL ends the line, rest of chunk dropped")
            << QList<QByteArray>{QByteArray("{\"getClientName\":1}\0{\"getDeviceList\":1}\n", 40)}
            << QStringList{"replyGetClientName"};
        QTest::newRow("bad lines skipped")
            << QList<QByteArray>{"[1,2]\n{\n{\"getClientName\":1}\n"} << QStringList{"replyGetClientName"};
        QTest::newRow("leading white space") << QList<QByteArray>{" \t{\"getClientName\":1}\n"}
                                             << QStringList{"replyGetClientName"};
        // What looks like HTTP counts against a connection only until a first object has been
        // read; the rows of httpFramedRefused hold the other half of this rule.
        QTest::newRow("header-like line after the first object is only a bad line")
            << QList<QByteArray>{"{\"getClientName\":1}\nHost: x\nGET / HTTP/1.1\n{\"getDeviceList\":1}\n"}
            << QStringList{"replyGetClientName", "replyGetDeviceList"};
        QTest::newRow("empty lines") << QList<QByteArray>{"\n\n\r\n{\"getClientName\":1}\n\n"}
                                     << QStringList{"replyGetClientName"};
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, replyKeys);
        Client c;
        QVERIFY(c.connectTo(m_port));
        for (const QByteArray &w : writes) {
            c.send(w);
            QTest::qWait(100); // separate segments
        }
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), replyKeys.size(), 10000);
        // The wait above ends as soon as the expected number is reached, so a surplus reply would
        // slip by without this pause and the second count.
        QTest::qWait(300); // nothing more follows
        QCOMPARE(c.lines().size(), replyKeys.size());
        for (int i = 0; i < replyKeys.size(); ++i)
            QVERIFY2(QJsonDocument::fromJson(c.lines().at(i)).object().contains(replyKeys.at(i)), c.lines().at(i));
    }

    // A browser page can reach 127.0.0.1 too: anything framed as HTTP is closed
    // before a line of it runs.
    void httpFramedRefused_data()
    {
        // In these rows the HTTP text comes before a valid object, and the body is a command that
        // would change the stored name if it ran.
        QTest::addColumn<QList<QByteArray>>("writes");
        const QByteArray body("{\"setClientName\":1,\"name\":\"From a page\"}\n");
        QTest::newRow("POST with headers and body")
            << QList<QByteArray>{"POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                                 "Content-Length: 44\r\n\r\n" + body};
        // The request line is enough to be refused; the rest comes in a second write, which may
        // find the connection already closed.
        QTest::newRow("request line alone first")
            << QList<QByteArray>{"PUT /api?x=1 HTTP/1.0\r\n", "Origin: http://example.invalid\r\n\r\n" + body};
        QTest::newRow("header line before the first object")
            << QList<QByteArray>{"hello\nX-Requested-With: page\n" + body};
        // A broken object does not count as the first one, so the header line after it still
        // closes the connection. In the framing rows the same "{" without a header is just
        // skipped.
        QTest::newRow("header after a broken object") << QList<QByteArray>{"{\nHost: 127.0.0.1\n" + body};
    }
    void httpFramedRefused()
    {
        QFETCH(QList<QByteArray>, writes);
        writeClientName(QStringLiteral("Before"));
        Client c;
        QVERIFY(c.connectTo(m_port));
        for (const QByteArray &w : writes) {
            c.send(w);
            QTest::qWait(50); // separate segments
        }
        QTRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        // The connection closes without a word: the client gets neither a reply nor an error text.
        QCOMPARE(c.received, QByteArray());
        // A queued command would have run by now: a later connection's reply comes after it.
        Client d;
        QVERIFY(d.connectTo(m_port));
        d.send("{\"getClientName\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(d.lines().size(), 1, 10000);
        QCOMPARE(readClientName(), QString("Before"));
    }

    void overlongLineCloses()
    {
        Client c;
        QVERIFY(c.connectTo(m_port));
        // The connection has already been served once, so what follows shows that the limit also
        // applies to one in good standing.
        c.send("{\"getClientName\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 1, 10000);
        // More than the limit and without a line end, so the server has to give up on what it has
        // gathered so far instead of waiting for the line to finish.
        QByteArray big(ApiMessageHandler::MaxLineBytes + 1024, ' ');
        c.send("{\"name\":\"" + big);
        QTRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        // The server still serves others.
        Client d;
        QVERIFY(d.connectTo(m_port));
        d.send("{\"getClientName\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(d.lines().size(), 1, 10000);
    }

    // A line that is no command is logged short, with passwords and codes masked,
    // whether it parses or not.
    void malformedLineForLog_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("logged");
        // The value of checkPassword is an object here, so it stays readable and only the password
        // inside is masked; the IP remains for whoever reads the log.
        QTest::newRow("broken checkPassword") << QByteArray("{\"checkPassword\":{\"IP\":\"10.0.0.5\",\"password\":\"S3cret\"}")
                                              << "{\"checkPassword\":{\"IP\":\"10.0.0.5\",\"password\":\"***\"}";
        // Here checkPassword has a plain value, which is masked as well because the key contains
        // the word. The password has no closing quote, so it is masked up to the end and a quote
        // is put after it.
        QTest::newRow("unterminated password") << QByteArray("{\"checkPassword\":1,\"password\":\"S3cr")
                                               << "{\"checkPassword\":\"***\",\"password\":\"***\"";
        // The escaped quote does not end the value; stopping there would leave the rest of the
        // password in the log.
        QTest::newRow("escaped quote inside") << QByteArray("{\"password\" : \"a\\\"S3cret\",}")
                                              << "{\"password\" : \"***\",}";
        // Upper and lower case in the key make no difference, and a bare number is replaced by the
        // same quoted stars as a text.
        QTest::newRow("bare number, key in capitals") << QByteArray("{\"PassWord\":123456,,}")
                                                      << "{\"PassWord\":\"***\",,}";
        QTest::newRow("pincode") << QByteArray("{\"connectDevice\":1,\"pincode\":\"ABCDEFGH\"")
                                 << "{\"connectDevice\":1,\"pincode\":\"***\"";
        // The masking looks for a key followed by its value. An array has no keys, so its texts
        // come through unchanged.
        QTest::newRow("not an object") << QByteArray("[\"password\", \"S3cret\"]") << "[\"password\", \"S3cret\"]";
        // A carriage return is written out as an escape, so one received line cannot break up the
        // log entry.
        QTest::newRow("line end inside") << QByteArray("{\"name\":\"a\r\"") << "{\"name\":\"a\\r\"";
        // The line is masked first and cut afterwards. Masked, the part before the padding has 25
        // characters, so LoggedLineBytes - 25 of the p's still fit. The size named at the end is
        // that of the masked line: 1000 + 25, though 1028 bytes came in.
        QTest::newRow("long line") << QByteArray("{\"password\":\"S3cret\",\"pad\":\"") + QByteArray(1000, 'p')
                                   << QString("{\"password\":\"***\",\"pad\":\"" + QString(ApiMessageHandler::LoggedLineBytes - 25, 'p')
                                              + QStringLiteral("... (%1 bytes)").arg(1000 + 25));
    }
    void malformedLineForLog()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, logged);
        QCOMPARE(ApiMessageHandler::lineForLog(line), logged);
    }

    // Through the server: the broken line's password never reaches the log.
    void malformedLineKeepsThePasswordOutOfTheLog()
    {
        LogCapture log;
        Client c;
        QVERIFY(c.connectTo(m_port));
        // One closing brace is missing, so the line fails to parse and takes the way of a
        // malformed line, with the password inside it.
        c.send("{\"checkPassword\":{\"IP\":\"127.0.0.1\",\"password\":\"S3cretWord\"}\n");
        // Waiting for the masked text first gives the last check its meaning: before the line was
        // logged, the password would be missing from the log anyway.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("\"password\":\"***\"")), 10000);
        QVERIFY(log.contains(QStringLiteral("JsonParseError::")));
        QVERIFY2(!log.contains(QStringLiteral("S3cretWord")), qPrintable(log.joined()));
    }

    // The limit holds for a complete line too, not only for an unfinished one.
    void overlongCompleteLineCloses()
    {
        writeClientName(QStringLiteral("Short"));
        Client c;
        QVERIFY(c.connectTo(m_port));
        // The line is valid JSON with its line end, so nothing but its length can be the reason to
        // refuse it. The name staying "Short" shows that the command did not run.
        const QByteArray pad(ApiMessageHandler::MaxLineBytes + 1024, 'x');
        c.send("{\"setClientName\":1,\"name\":\"Long\",\"pad\":\"" + pad + "\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(c.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(c.received, QByteArray());
        Client d;
        QVERIFY(d.connectTo(m_port));
        d.send("{\"getClientName\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(d.lines().size(), 1, 10000);
        QCOMPARE(readClientName(), QString("Short"));
    }

    void repliesGoToEveryConnection()
    {
        Client a, b;
        QVERIFY(a.connectTo(m_port));
        QVERIFY(b.connectTo(m_port));
        // The value 0 is not null, so the command runs and is answered. That first reply tells the
        // test that the server has taken b in.
        b.send("{\"stopControlServer\":0}\n"); // b has a handler now
        QTRY_COMPARE_WITH_TIMEOUT(b.lines().size(), 1, 10000);
        a.send("{\"getClientName\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(a.lines().size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.lines().size(), 2, 10000);
        QCOMPARE(a.lines().at(0), b.lines().at(1));
    }

    void perAddressLimit()
    {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < tcpconnectionhandlerpool::MaxPerUid; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(m_port));
            clients.back()->send("{\"getClientName\":1}\n");
            // Waiting for the reply makes sure this connection has its place before the next one
            // asks, so the one refused below is the extra one.
            QTRY_VERIFY_WITH_TIMEOUT(!clients.back()->lines().isEmpty(), 10000);
        }
        Client extra;
        QVERIFY(extra.connectTo(m_port));
        QTRY_COMPARE_WITH_TIMEOUT(extra.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        for (auto &c : clients)
            QCOMPARE(c->socket.state(), QAbstractSocket::ConnectedState);
        // Room again once one leaves.
        clients.front()->socket.disconnectFromHost();
        // The place is free only after the server has noticed the disconnect. Connecting sooner
        // could still meet the full pool.
        QTRY_COMPARE_WITH_TIMEOUT(m_handlers->handlerCount(), tcpconnectionhandlerpool::MaxPerUid - 1, 10000);
        Client again;
        QVERIFY(again.connectTo(m_port));
        again.send("{\"getClientName\":1}\n");
        QTRY_COMPARE_WITH_TIMEOUT(again.lines().size(), 1, 10000);
    }

    // Every 127.x address is this PC: the limits count per user, and no
    // connection, refused or not, holds up the GUI thread.
    void connectionCapsPerUser()
    {
        // The longest the GUI thread went without its 10 ms tick while the server had
        // work; the test's own blocking connects are not counted.
        QElapsedTimer sinceTick;
        qint64 longestGap = 0;
        bool counting = false;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            const qint64 gap = sinceTick.restart();
            if (counting)
                longestGap = qMax(longestGap, gap);
        });
        sinceTick.start();
        ticker.start();
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 20; ++i) {
            counting = false;
            clients.push_back(std::make_unique<Client>());
            Client &c = *clients.back();
            QVERIFY(c.socket.bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2)), 0));
            QVERIFY(c.connectTo(m_port));
            c.send("{\"getClientName\":1}\n");
            // Each connection is taken by the server on its own, as connections come
            // on a real machine, not twenty in one go.
            sinceTick.restart();
            counting = true;
            QCoreApplication::processEvents();
        }
        int served = 0;
        // Polled until each client has either an answer or a closed socket. Both counts start
        // afresh on each poll, and a client that was answered and then closed would count twice,
        // so the sum fits only once the split is clear.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                served = 0;
                int closed = 0;
                for (auto &c : clients) {
                    served += c->lines().isEmpty() ? 0 : 1;
                    closed += c->socket.state() == QAbstractSocket::UnconnectedState ? 1 : 0;
                }
                return served + closed == int(clients.size());
            }(),
            10000);
        QCOMPARE(served, tcpconnectionhandlerpool::MaxPerUid);
        for (auto &c : clients)
            if (!c->lines().isEmpty())
                QCOMPARE(c->socket.state(), QAbstractSocket::ConnectedState);
        // Drops the time the checks just took; the 100 ms that follow let the ticker report a last
        // gap while counting is still on.
        sinceTick.restart();
        QTest::qWait(100);
        ticker.stop();
        QVERIFY2(longestGap < 500, qPrintable(QString::number(longestGap)));
    }

    // All users together hold at most the pool's total.
    void connectionCapTotal()
    {
        ApiMessageHandlers handlers;
        VornixTCPServer server(&handlers);
        QVERIFY(server.listen(0));
        // 3 connections in total and 10 per user: with five clients of one user the per-user limit
        // is out of reach, so the total alone decides. The server is a local one, so the shared
        // server keeps its limits.
        server.pool()->setLimits(3, 10);
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 5; ++i) {
            clients.push_back(std::make_unique<Client>());
            QVERIFY(clients.back()->connectTo(server.serverPort()));
            clients.back()->send("{\"getClientName\":1}\n");
        }
        int served = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                served = 0;
                int closed = 0;
                for (auto &c : clients) {
                    served += c->lines().isEmpty() ? 0 : 1;
                    closed += c->socket.state() == QAbstractSocket::UnconnectedState ? 1 : 0;
                }
                return served + closed == int(clients.size());
            }(),
            10000);
        QCOMPARE(served, 3);
        // Closes the clients and waits for their handlers to go before the local server and
        // handler set are destroyed.
        clients.clear();
        QTRY_COMPARE_WITH_TIMEOUT(handlers.handlerCount(), 0, 10000);
    }

    void notReachableOnOtherAddresses()
    {
        QHostAddress other;
        for (const QHostAddress &a : QNetworkInterface::allAddresses())
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                other = a;
        if (other.isNull())
            QSKIP("this host has no address besides loopback");
        QTcpSocket s;
        s.connectToHost(other, m_port);
        // A refusal and three seconds without an answer both count as not reachable.
        QVERIFY(!s.waitForConnected(3000));
    }

    void socketOwnerLookup()
    {
        Client c;
        QVERIFY(c.connectTo(m_port));
        // The addresses are given as the client sees the connection, its own end first. That names
        // the client's socket and not the server's end of the same connection.
        const qint64 uid = platform::tcpSocketOwnerUid(c.socket.localAddress(), c.socket.localPort(),
                                                       c.socket.peerAddress(), c.socket.peerPort());
        QCOMPARE(uid, platform::currentUid());
        // No connection runs between these two ports. Not found is -1, which no user has, whereas
        // 0 would mean root.
        QCOMPARE(platform::tcpSocketOwnerUid(QHostAddress::LocalHost, 1, QHostAddress::LocalHost, 2), qint64(-1));
    }

    // A row the kernel keeps after its socket was closed (inode 0, listed as
    // uid 0) belongs to nobody.
    void closedPeerRowHasNoOwner()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
        QVERIFY(client.waitForConnected(5000));
        QVERIFY(listener.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> accepted(listener.nextPendingConnection());
        // Kept before the close, as the socket forgets its address and port with it.
        const QHostAddress local = client.localAddress();
        const quint16 localPort = client.localPort();
        // The same question while the socket is open, to show that the later -1 comes from the
        // close and not from wrong addresses.
        QCOMPARE(platform::tcpSocketOwnerUid(local, localPort, QHostAddress::LocalHost, listener.serverPort()),
                 platform::currentUid());
        client.close(); // FIN sent; the accepted side stays open, so the row lingers in FIN_WAIT2
        // Once the accepted side has seen the end of the connection, the close has gone through
        // and the row can be asked for.
        QTRY_COMPARE_WITH_TIMEOUT(accepted->state(), QAbstractSocket::UnconnectedState, 5000);
        QCOMPARE(platform::tcpSocketOwnerUid(local, localPort, QHostAddress::LocalHost, listener.serverPort()),
                 qint64(-1));
    }

    // Another user's program that writes its line and closes at once: its row
    // is orphaned by the time the client looks, which must never read as root.
    void otherUserSendingAndClosingRefused()
    {
        // Starting a program under another uid takes root, so for other users the test is skipped.
        if (platform::currentUid() != 0)
            QSKIP("needs root to run a helper under a throw-away uid");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        // The system's own: a per-user python (pyenv under /root) is out of the other user's reach.
        const QString python = QStringLiteral("/usr/bin/python3");
        if (setpriv.isEmpty() || !QFile::exists(python))
            QSKIP("setpriv or /usr/bin/python3 missing");
        writeClientName(QStringLiteral("Mine"));
        // 40 connections one after the other, each sending a command and closing without reading.
        // QString fills in %1 with the port and leaves %d to Python, which numbers the names.
        const QString script = QStringLiteral(
            "import socket\n"
            "for i in range(40):\n"
            " s=socket.create_connection(('127.0.0.1',%1),5)\n"
            " s.sendall(b'{\"setClientName\":1,\"name\":\"Other %d\"}\\n' % i)\n"
            " s.close()\n"
            "print('sent')\n").arg(m_port);
        QProcess helper;
        helper.start(setpriv, {"--reuid=47113", "--regid=47113", "--clear-groups", python, "-c", script});
        // Blocks this thread, so the server does not get to the connections while the helper runs;
        // by the time it looks, their other ends are closed, which is the case wanted here.
        QVERIFY(helper.waitForFinished(30000));
        QVERIFY2(QString::fromUtf8(helper.readAllStandardOutput()).trimmed() == QLatin1String("sent"),
                 helper.readAllStandardError().constData());
        // Every connection has ended; a command of theirs would be queued before this fence.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->pool()->handlerCount(), 0, 20000);
        Client fence;
        QVERIFY(fence.connectTo(m_port));
        fence.send("{\"getClientName\":1}\n");
        QTRY_VERIFY_WITH_TIMEOUT(fence.received.contains("replyGetClientName"), 10000);
        // Replies go to the other connections too, so a set carried out after the fence connected
        // would show up here; one carried out earlier would have changed the stored name.
        QCOMPARE(fence.received.count("replySetClientName"), 0); // not one of the 40 ran
        QCOMPARE(readClientName(), QString("Mine"));
    }

    // The same user's program that keeps its connection 200 ms after its line.
    void sameUserHoldingThenClosingCarriedOut()
    {
        writeClientName(QStringLiteral("Before"));
        Client c;
        QVERIFY(c.connectTo(m_port));
        c.send("{\"setClientName\":1,\"name\":\"Held\"}\n");
        QTest::qWait(200); // what the README asks of a program that reads no reply
        c.socket.close();
        // The command is carried out although the client has gone and its reply reaches nobody, so
        // the stored name is what can be checked.
        QTRY_COMPARE_WITH_TIMEOUT(readClientName(), QString("Held"), 10000);
    }

    void otherUserRefused()
    {
        if (platform::currentUid() != 0)
            QSKIP("needs root to start a helper under another user");
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStandardPaths::findExecutable(QStringLiteral("python3"));
        if (setpriv.isEmpty() || python.isEmpty())
            QSKIP("setpriv or python3 missing");
        // A closed connection, an error and five seconds of silence all leave d empty, so
        // "got:b''" means that no reply came.
        const QString script = QStringLiteral(
            "import socket,sys\n"
            "s=socket.create_connection(('127.0.0.1',%1),5)\n"
            "s.sendall(b'{\"getClientName\":1}\\n')\n"
            "s.settimeout(5)\n"
            "try:\n d=s.recv(4096)\nexcept Exception:\n d=b''\n"
            "sys.stdout.write('got:'+repr(d))\n").arg(m_port);
        QProcess helper;
        helper.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", python, "-c", script});
        QVERIFY(helper.waitForStarted(5000));
        // Waits in short steps that keep the event loop running: the server has to deal with the
        // connection while the helper is still there, unlike in the test where the sender is
        // already gone.
        while (helper.state() != QProcess::NotRunning)
            QTest::qWait(50);
        const QString out = QString::fromUtf8(helper.readAllStandardOutput());
        // A helper that could not start its Python says nothing about the server, so this is a
        // skip and not a failure.
        if (helper.exitCode() != 0 || !out.startsWith("got:"))
            QSKIP(qPrintable("helper under uid 65534 could not run: " + helper.readAllStandardError()));
        QCOMPARE(out, QString("got:b''"));
    }

    // Any local program may send lines without end: the broken ones write a few lines
    // and a count, not two lines each. (Last: its flood leaves the rate of this
    // process's lines about the local API spent for a second.)
    void malformedLinesFloodLogsAFew()
    {
        QsLogging::peerLogRate().clear(); // what earlier rows spent of the rate
        LogCapture log;
        Client c;
        QVERIFY(c.connectTo(m_port));
        QByteArray flood;
        // 300 lines such as "{broken 0", none of which parses, sent in one write with a valid
        // request as the last line.
        for (int i = 0; i < 300; ++i)
            flood += "{broken " + QByteArray::number(i) + "\n";
        c.send(flood + "{\"getClientName\":1}\n");
        // The answer comes after every broken line was read.
        QTRY_COMPARE_WITH_TIMEOUT(c.lines().size(), 1, 10000);
        // At least one, so the trouble can be seen in the log at all, and at most 15 for 300
        // lines.
        const int logged = log.lines().filter(QStringLiteral("JsonParseError::")).size();
        QVERIFY2(logged >= 1 && logged <= 15, qPrintable(QString::number(logged)));
    }
};

QTEST_MAIN(tst_api_server)
#include "tst_api_server.moc"
