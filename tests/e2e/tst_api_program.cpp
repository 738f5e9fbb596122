// The real PalventoClient in the PC host of a test LAN, driven through its local
// control API with tools/api-cli: the listener runs only when settings.ini names
// a port, serves the device list from its own discovery, shows a receiver's
// screen in its own TV-mirror window, and "stopRunning" ends the program with 0.
#include "lan/hostedsim.h"
#include "lan/testlan.h"
#include "support/receivingkey.h"
#include "support/testhome.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

class tst_api_program : public QObject
{
    Q_OBJECT

    static constexpr int ApiPort = 8130;

    struct Home
    {
        TestHome dir;
        // A saved client name keeps the first start from asking for one; extra
        // goes to the same file (the receiving service's settings).
        bool use(const QByteArray &settingsIni, const QByteArray &extra = QByteArray())
        {
            if (!dir.runtime().install() || !QDir().mkpath(dir.path("data/PalventoClient")))
                return false;
            const QString data = dir.path() + "/data/PalventoClient/";
            QFile ini(data + "Palvento.ini");
            QFile settings(data + "settings.ini");
            QFile snapshot(data + "snapshot.jpg");
            // As an older version left them: readable by others.
            const QFile::Permissions open644 =
                QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
            return ini.open(QFile::WriteOnly) && ini.write("[General]\nclient_name=Desk PC\n" + extra) > 0
                && settings.open(QFile::WriteOnly) && settings.write(settingsIni) >= 0
                && snapshot.open(QFile::WriteOnly) && snapshot.write("jpeg") > 0 && ini.setPermissions(open644)
                && settings.setPermissions(open644) && snapshot.setPermissions(open644);
        }
        // The rights of a file in the client's data folder, as a mode (0 when missing).
        uint mode(const QString &name) const
        {
            const QFileInfo info(dir.path() + "/data/PalventoClient/" + name);
            if (!info.exists())
                return 0;
            const QFile::Permissions p = info.permissions();
            return (p & QFile::ReadOwner ? 0400 : 0) | (p & QFile::WriteOwner ? 0200 : 0)
                   | (p & QFile::ReadGroup ? 040 : 0) | (p & QFile::WriteGroup ? 020 : 0)
                   | (p & QFile::ReadOther ? 04 : 0) | (p & QFile::WriteOther ? 02 : 0);
        }
        QString log() const
        {
            QFile f(dir.path() + "/data/PalventoClient/PalventoClientLog/Palvento.txt");
            return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

    // One command through api-cli in the PC host; the first reply line, parsed
    // (empty when api-cli could not connect or nothing came).
    static QJsonObject ask(testlan::TestLan &lan, const QByteArray &line, int *exitCode = nullptr)
    {
        QByteArray out;
        // The API answers its own user only: api-cli runs as the client does.
        const int rc = lan.runClientInHost(lan.pc(), QStringLiteral(API_CLI_PATH),
                                     {"--port", QString::number(ApiPort), "--count", "1", "--wait", "5000",
                                      QString::fromUtf8(line)},
                                     &out, 15000);
        if (exitCode)
            *exitCode = rc;
        return QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    }

private slots:
    void apiRunsWhenAPortIsSet()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        receiversim::SimIdentity id;
        id.name = QStringLiteral("Api room");
        testlan::HostedSim receiver(lan->receiver(0).netns);
        QVERIFY(receiver.start(id));
        Home home;
        QVERIFY(home.use("[api]\nport=" + QByteArray::number(ApiPort) + "\n"));
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH), {});
        QVERIFY(client->waitForStarted(5000));

        QTRY_COMPARE_WITH_TIMEOUT(ask(*lan, "{\"getClientName\":1}").value("name").toString(), QString("Desk PC"),
                                  30000);
        // The API's own discovery finds the receiver.
        QJsonObject list;
        QTRY_VERIFY_WITH_TIMEOUT((list = ask(*lan, "{\"getDeviceList\":1}")).value("length").toInt() == 1, 30000);
        const QJsonObject entry = list.value("data").toArray().at(0).toObject();
        QCOMPARE(entry.value("name").toString(), QString("Api room"));
        QCOMPARE(entry.value("ip").toString(), lan->receiver(0).address.toString());

        // No reply; the program ends with 0.
        int rc = -1;
        ask(*lan, "{\"stopRunning\":1}", &rc);
        QCOMPARE(rc, 0);
        QVERIFY(client->waitForFinished(15000));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
    }

    // "startTVMirror" asks the receiver for its screen and lets it push to the PC;
    // "stopTVMirror" ends the push: the receiver is told, and no longer let in.
    void tvMirrorThroughTheApi()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        const QString key = home.dir.path(QStringLiteral("receiving-key.pem"));
        const QString pub = home.dir.path(QStringLiteral("receiving-key.pub"));
        const char *hardwareAddress = "02:50:41:4c:56:45";
        QVERIFY(home.use("[api]\nport=" + QByteArray::number(ApiPort) + "\n",
                         QStringLiteral("[receiver]\nrsaKeyFile=%1\nhardwareAddress=%2\n")
                             .arg(key, QLatin1String(hardwareAddress))
                             .toUtf8()));
        QVERIFY(makeReceivingKey(key, pub));
        const quint32 jsonChannelAndPreviewV2 = (1u << 20) | (1u << 21);
        QProcess *receiver = lan->startInHost(
            lan->receiver(0), QStringLiteral(RECEIVER_SIM_PATH),
            {"--headless", "--name", "Api Mirror Room", "--feature", QString::number(jsonChannelAndPreviewV2, 16),
             "--push-on-tvmirror", "--push-key", pub, "--push-hwaddr", hardwareAddress, "--push-size", "320x240@15"});
        QVERIFY(receiver->waitForStarted(5000));
        QByteArray said, complained;
        auto hear = [&] {
            said += receiver->readAllStandardOutput();
            complained += receiver->readAllStandardError();
        };
        QVERIFY(QTest::qWaitFor([&] {
            hear();
            return said.contains("remote-input") || receiver->state() != QProcess::Running;
        }, 15000));
        QVERIFY2(receiver->state() == QProcess::Running, (said + complained).constData());
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH), {});
        QVERIFY(client->waitForStarted(5000));
        QTRY_COMPARE_WITH_TIMEOUT(ask(*lan, "{\"getClientName\":1}").value("name").toString(), QString("Desk PC"),
                                  30000);

        // The TV-mirror commands have no reply.
        const QByteArray ip = lan->receiver(0).address.toString().toUtf8();
        QVERIFY(ask(*lan, "{\"startTVMirror\":1,\"IP\":\"" + ip + "\"}").isEmpty());
        const QByteArray pushing = "receiver-sim: pushing screen 320x240 at 15 fps to " + lan->pc().address.toString().toUtf8();
        QVERIFY2(QTest::qWaitFor([&] {
            hear();
            return said.contains(pushing) || complained.contains("SETUP failed");
        }, 40000), (said + complained).constData());
        QVERIFY2(said.contains(pushing), (said + complained).constData());
        QVERIFY(ask(*lan, "{\"stopTVMirror\":1}").isEmpty());
        QVERIFY2(QTest::qWaitFor([&] {
            hear();
            return said.contains("receiver-sim: pushed ") || complained.contains("closed the mirror-data connection");
        }, 15000), (said + complained).constData());

        int rc = -1;
        ask(*lan, "{\"stopRunning\":1}", &rc);
        QCOMPARE(rc, 0);
        QVERIFY(client->waitForFinished(15000));
        QCOMPARE(client->exitCode(), 0);
    }

    void noListenerWithoutAPort()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 0);
        Home home;
        QVERIFY(home.use("[other]\nvolume=50\n"));
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH), {});
        QVERIFY(client->waitForStarted(5000));
        // The auto-connect single shot runs 2 s after the window is built, in the event loop.
        QTRY_VERIFY_WITH_TIMEOUT(home.log().contains(QStringLiteral("VornixClientMain::startupAutoConnect")), 30000);
        // The settings and the history an older version left readable are the user's
        // alone after the start; the user's own file there is left as it was.
        QCOMPARE(home.mode("settings.ini"), 0600u);
        QCOMPARE(home.mode("Palvento.ini"), 0600u);
        QCOMPARE(home.mode("Vornix.ini"), 0600u);
        QCOMPARE(home.mode("snapshot.jpg"), 0644u);
        QCOMPARE(home.mode("PalventoClientLog/Palvento.txt"), 0600u);
        int rc = -1;
        QVERIFY(ask(*lan, "{\"getClientName\":1}", &rc).isEmpty());
        QCOMPARE(rc, 1); // could not connect
        {
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        QVERIFY(client->waitForFinished(15000));
        QCOMPARE(client->exitCode(), 0);
    }
};

QTEST_MAIN(tst_api_program)
#include "tst_api_program.moc"
