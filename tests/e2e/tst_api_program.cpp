// The real PalventoClient in the PC host of a test LAN, driven through its local
// control API with tools/api-cli: the listener runs only when settings.ini names
// a port, serves the device list from its own discovery, and "stopRunning" ends
// the program with 0.
#include "lan/hostedsim.h"
#include "lan/testlan.h"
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
        // A saved client name keeps the first start from asking for one.
        bool use(const QByteArray &settingsIni)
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
            return ini.open(QFile::WriteOnly) && ini.write("[General]\nclient_name=Desk PC\n") > 0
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
