// The real PalventoClient in the PC host of a test LAN against a hostile receiver in
// the receiver host: one attack a row. Each ends on the client's side with its own
// logged line, and afterwards the window still answers: its local control API gives
// the client's name, and the local stop request ends the program with 0.
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/hostilereceiver.h"
#include "receiver_sim/receiversim.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

using namespace receiversim;

namespace {
constexpr int ApiPort = 8130;
constexpr quint32 Professional = 1u << 8;
constexpr quint32 JsonChannel = 1u << 20;
// The flood's sources: a /23 beside the LAN's own /24, so more senders than the
// device list's 256 rows answer.
const char *kFloodNet = "10.250.0.0/23";
constexpr int FloodSources = 300;
} // namespace

class tst_HostileReceiverProgram : public QObject
{
    Q_OBJECT

    struct Home
    {
        QTemporaryDir dir;
        bool use(const QByteArray &settingsIni)
        {
            if (!dir.isValid())
                return false;
            qputenv("HOME", dir.path().toLocal8Bit());
            qputenv("XDG_DATA_HOME", (dir.path() + "/data").toLocal8Bit());
            qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit());
            qputenv("XDG_RUNTIME_DIR", (dir.path() + "/run").toLocal8Bit());
            QDir().mkpath(dir.path() + "/run");
            QFile::setPermissions(dir.path() + "/run", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QString data = dir.path() + "/data/PalventoClient/";
            QDir().mkpath(data);
            QFile ini(data + "Palvento.ini");
            QFile settings(data + "settings.ini");
            return ini.open(QFile::WriteOnly) && ini.write("[General]\nclient_name=Desk PC\n") > 0
                   && settings.open(QFile::WriteOnly) && settings.write(settingsIni) > 0;
        }
        QString log() const
        {
            QFile f(dir.path() + "/data/PalventoClient/PalventoClientLog/Palvento.txt");
            return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

    // One command through api-cli in the PC host, as the client's own user; the first
    // reply line, parsed (empty when nothing came).
    static QJsonObject ask(testlan::TestLan &lan, const QByteArray &line)
    {
        QByteArray out;
        lan.runClientInHost(lan.pc(), QStringLiteral(API_CLI_PATH),
                            {"--port", QString::number(ApiPort), "--count", "1", "--wait", "5000", QString::fromUtf8(line)},
                            &out, 15000);
        return QJsonDocument::fromJson(out.left(out.indexOf('\n'))).object();
    }

    // The sources of the discovery flood on the receiver host, and the way back to
    // them from the PC host.
    static bool addFloodSources(testlan::TestLan &lan, QList<QHostAddress> *sources)
    {
        QTemporaryFile batch;
        if (!batch.open())
            return false;
        const quint32 first = QHostAddress(QStringLiteral("10.250.0.1")).toIPv4Address();
        for (int i = 0; i < FloodSources; ++i) {
            const QHostAddress a(first + quint32(i));
            *sources << a;
            batch.write(QStringLiteral("addr add %1/23 dev %2\n").arg(a.toString(), lan.receiver(0).interface).toUtf8());
        }
        batch.close();
        return testlan::TestLan::ip({"-n", lan.receiver(0).netns, "-batch", batch.fileName()})
               && testlan::TestLan::ip({"-n", lan.pc().netns, "route", "add", kFloodNet, "dev", lan.pc().interface});
    }

private slots:
    void attack_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::addColumn<QStringList>("startArguments"); // after the receiver's address; "-": no address
        QTest::addColumn<QString>("line");               // a pattern; IP stands for the receiver's address
        QTest::addColumn<QString>("afterStop");          // a pattern the end of the program logs, or empty

        QTest::newRow("endless port-8121 reply")
            << "endless-command" << QStringList{"pin:" + HostileReceiverOptions::code()}
            << R"(port 8121: reply from "?IP"? longer than 65536 bytes; closing the connection; it began)" << "";
        QTest::newRow("endless heartbeat reply")
            << "endless-heartbeat" << QStringList{}
            << R"(HeartBeat reply from "?IP"? unreadable or longer than the limit; closing the connection)" << "";
        QTest::newRow("endless JSON channel line")
            << "endless-json" << QStringList{}
            << R"(SocketOwner: line from "?IP"? exceeds 65536 bytes; closing the connection)" << "";
        QTest::newRow("endless casting-session reply")
            << "endless-session" << QStringList{"ShareScreen"}
            << R"(OPTIONS reply from "?IP"? longer than 16000 bytes; closing the connection)" << "";
        QTest::newRow("start command with Notify me")
            << "start-command" << QStringList{}
            << R"(RequestFlow the receiver asks for the cast: the user is asked)" << "";
        QTest::newRow("input flood and a held key")
            << "input-flood" << QStringList{"ShareScreen"}
            << R"(remote input over its bound of 2000 events a second, dropped \d+)"
            << R"(remote input: releasing 1 keys, buttons and contacts the receiver left down)";
        QTest::newRow("name with markup and control characters")
            << "markup-name" << QStringList{}
            << R"( state: 3)" << "";
        QTest::newRow("discovery flood")
            << "discovery-flood" << QStringList{"-"}
            << R"(device list full \(\s*256\s*rows seen lately\):\s*\d+\s*receivers not listed)" << "";
    }
    void attack()
    {
        QFETCH(QString, attack);
        QFETCH(QStringList, startArguments);
        QFETCH(QString, line);
        QFETCH(QString, afterStop);
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        Home home;
        // "Notify me" for the receiver's invitations; the local API on.
        QVERIFY(home.use("[General]\ninvate_cast_auto_accept=0\n[api]\nport=" + QByteArray::number(ApiPort) + "\n"));

        HostileReceiverOptions options;
        options.attacks = QStringList{attack};
        options.timeoutMs = 60000;
        if (attack == QLatin1String("discovery-flood"))
            QVERIFY(addFloodSources(*lan, &options.discoverySources));
        SimIdentity id;
        id.name = QStringLiteral("Hostile Room");
        id.feature = Professional | JsonChannel;
        testlan::HostedSim host(lan->receiver(0).netns);
        std::unique_ptr<HostileReceiver> role;
        QVERIFY(host.start(id, [&](ReceiverSim *sim) {
            sim->setCastingParams(320, 240, 20, 1);
            sim->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
            role = std::make_unique<HostileReceiver>(sim, options);
            role->prepare();
        }));
        const QString ip = lan->receiver(0).address.toString();
        QStringList args;
        if (startArguments.value(0) != QLatin1String("-"))
            args << ip << startArguments;
        QProcess *client = lan->startClientInHost(lan->pc(), QStringLiteral(CLIENT_PATH), args);
        QVERIFY(client->waitForStarted(5000));

        {
            // The attacks that need the client there; their sockets in the receiver host.
            testlan::NetnsScope inReceiver(lan->receiver(0).netns);
            QVERIFY(inReceiver.ok());
            for (const HostileReceiverOutcome &o : role->run())
                QVERIFY2(o.done, qPrintable(o.attack + QStringLiteral(": ") + o.text));
        }
        const QRegularExpression expected(QString(line).replace(QLatin1String("IP"), QRegularExpression::escape(ip)));
        QTRY_VERIFY2_WITH_TIMEOUT(expected.match(home.log()).hasMatch(),
                                  qPrintable(expected.pattern() + "\n--- the end of the log:\n" + home.log().right(3000)),
                                  60000);

        // What each attack leaves behind.
        ReceiverSim *sim = host.sim;
        if (attack == QLatin1String("start-command")) {
            // Asked once, however often the receiver repeats itself, and nothing cast.
            QTRY_VERIFY_WITH_TIMEOUT(sim->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) >= 5, 20000);
            QCOMPARE(home.log().count(QStringLiteral("the receiver asks for the cast: the user is asked")), 1);
            QCOMPARE(sim->recorder()->count(Channel::Session, QStringLiteral("setup-video")), 0);
        } else if (attack == QLatin1String("markup-name")) {
            // Connected under that name; none of its control characters reached the log.
            QTRY_VERIFY_WITH_TIMEOUT(sim->recorder()->count(Channel::Heartbeat, QStringLiteral("options")) >= 2, 30000);
            QVERIFY(!home.log().contains(QChar(0x1b)));
            QVERIFY(!home.log().contains(QChar(0x202e)));
        }

        // The window still answers.
        QTRY_COMPARE_WITH_TIMEOUT(ask(*lan, "{\"getClientName\":1}").value("name").toString(), QString("Desk PC"), 30000);
        QVERIFY(client->state() == QProcess::Running);
        {
            testlan::NetnsScope inPc(lan->pc().netns);
            QVERIFY(inPc.ok());
            QUdpSocket socket;
            socket.writeDatagram(QByteArray("{\"stopRunning\":\"1\"}\n"), QHostAddress::LocalHost, 48700);
        }
        QVERIFY(client->waitForFinished(20000));
        QCOMPARE(client->exitStatus(), QProcess::NormalExit);
        QCOMPARE(client->exitCode(), 0);
        if (!afterStop.isEmpty())
            QVERIFY2(QRegularExpression(afterStop).match(home.log()).hasMatch(), qPrintable(afterStop));
    }
};

QTEST_GUILESS_MAIN(tst_HostileReceiverProgram)
#include "tst_hostilereceiver_program.moc"
