// The connection helper, the JSON control channel and the heartbeat with their
// built-in endpoints and waits, against a simulated receiver on the receivers'
// real ports in a host of its own on a test LAN. Nothing here is shortened.
#include "connect/connectserverhelper.h"
#include "connect/desktop_heartbeat.h"
#include "connect/messenger.h"
#include "connectrecorder.h"
#include "lan/hostedsim.h"
#include "lan/netnsthread.h"
#include "lan/testlan.h"
#include "receiver_sim/receiversim.h"
#include "shell/socketporttool.h"
#include "support/testhome.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace receiversim;
using testlan::HostedSim;
using testlan::NetnsScope;
using testlan::NetnsThread;

namespace {
enum Arg { Ip, Tessmor, Name };

SimIdentity identity()
{
    SimIdentity id;
    id.name = QStringLiteral("Lan Room");
    id.feature = (1u << 8) | (1u << 20);
    return id;
}

QList<qint64> timesOf(const QVector<SimEvent> &events, const std::function<bool(const SimEvent &)> &pick)
{
    QList<qint64> out;
    for (const SimEvent &e : events)
        if (pick(e))
            out << e.timeMs;
    return out;
}

double meanGap(const QList<qint64> &t)
{
    return t.size() < 2 ? 0 : double(t.last() - t.first()) / (t.size() - 1);
}
} // namespace

class TestDefaultsLan : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(home.install());
        QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/Palvento.ini",
                    QSettings::IniFormat);
        s.setValue("client_name", "Lan PC");
    }
    void init() { socketPortTool::getInstance()->resetPorts(); }

    // Typed address on port 8121 with the 2000 ms waits: a receiver that keeps
    // quiet about the password gets the next question 2000 ms later.
    void helperTypedAddress()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        QVERIFY(r.start(identity()));
        r.sim->setCommandReply(QStringLiteral("GETPASSWORDCONFIG"), QByteArray());
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        ConnectServerHelper helper; // default endpoints
        ConnectRecorder rec(&helper);
        helper.on_btn_enter_clicked(lan->receiver(0).address.toString());
        QTRY_VERIFY_WITH_TIMEOUT(rec.has("finish"), 15000);
        QCOMPARE(rec.names(), (QStringList{"connecting", "connect", "finish"}));
        QCOMPARE(rec.connectArgs().value(Name).toString(), QStringLiteral("Lan Room"));
        const QList<SimCommand> commands = r.sim->commands();
        QCOMPARE(commands.size(), 2);
        QCOMPARE(commands[0].name, QStringLiteral("GETPASSWORDCONFIG"));
        QCOMPARE(commands[1].name, QStringLiteral("getServerInfo"));
        const qint64 wait = commands[1].timeMs - commands[0].timeMs;
        QVERIFY2(wait >= 1900 && wait < 2900, qPrintable(QString::number(wait)));
    }

    // The control channel on port 57395: the receiver answers, heartbeats go
    // out once a second.
    void jsonChannelUp()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        QVERIFY(r.start(identity()));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        Messenger m(lan->receiver(0).address.toString());
        QCOMPARE(m.port(), 57395);
        QList<int> codes;
        connect(&m, QOverload<short>::of(&Messenger::signalCmd), this, [&codes](short c) { codes << c; });
        QTRY_VERIFY_WITH_TIMEOUT(codes.contains(int(MessengerCmdCode::ReplyClientInfo)), 10000);
        QVERIFY(r.sim->recorder()->waitUntil(
            [&] {
                int n = 0;
                for (const QJsonObject &o : r.sim->jsonReceived())
                    n += o.contains("heartbeat") ? 1 : 0;
                return n >= 5;
            },
            15000));
        const QList<qint64> beats = timesOf(r.sim->recorder()->events(Channel::Json, "json"),
                                            [](const SimEvent &e) { return e.data.contains("\"heartbeat\""); });
        const double gap = meanGap(beats.mid(1)); // the first one goes out at once with the answer
        QVERIFY2(gap >= 900 && gap < 1300, qPrintable(QString::number(gap)));
        QCOMPARE(r.sim->jsonReceived().first().value("clientName").toString(), QStringLiteral("Lan PC"));
        m.dealDisconnect();
    }

    // Unanswered: the client info goes again 3000 and 6000 ms after the
    // connection, and the channel is given up (ConnectFailed) 9000 ms after it was
    // made (a coarse timer, which may fire up to 5 % early). The first info is
    // sent at once, so a slow first delivery shortens only the first gap: the
    // second resend is measured from the first.
    void jsonChannelUnanswered()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        QVERIFY(r.start(identity()));
        r.sim->setJsonAutoReply(false);
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        QElapsedTimer t;
        t.start();
        Messenger m(lan->receiver(0).address.toString());
        qint64 failedAt = -1;
        connect(&m, QOverload<short>::of(&Messenger::signalCmd), this, [&](short c) {
            if (MessengerCmdCode(c) == MessengerCmdCode::ConnectFailed && failedAt < 0)
                failedAt = t.elapsed();
        });
        QTRY_VERIFY_WITH_TIMEOUT(failedAt >= 0, 20000);
        QVERIFY2(failedAt >= 8500 && failedAt < 10000, qPrintable(QString::number(failedAt)));
        const QList<qint64> infos = timesOf(r.sim->recorder()->events(Channel::Json, "json"),
                                            [](const SimEvent &e) { return e.data.contains("reportClientInfo"); });
        QCOMPARE(infos.size(), 3);
        const qint64 second = infos[1] - infos[0], third = infos[2] - infos[1];
        QVERIFY2(second >= 2500 && second < 3600, qPrintable(QString::number(second)));
        QVERIFY2(third >= 2700 && third < 3600, qPrintable(QString::number(third)));
        m.dealDisconnect();
    }

    // The heartbeat on port 51060: at least 500 ms apart, and a receiver that
    // stops answering is given up after exactly six unanswered requests.
    void heartbeat()
    {
        TESTLAN_CREATE_OR_SKIP(lan, 1);
        HostedSim r(lan->receiver(0).netns);
        QVERIFY(r.start(identity()));
        NetnsScope inPc(lan->pc().netns);
        QVERIFY2(inPc.ok(), qPrintable(inPc.error()));
        const QByteArray ip = lan->receiver(0).address.toString().toLatin1();
        desktop_heartbeat hb(ip.constData());
        hb.start();
        SimRecorder *rec = r.sim->recorder();
        QVERIFY(rec->waitFor(Channel::Heartbeat, "options", 9, 15000));
        const QList<qint64> t = timesOf(rec->events(Channel::Heartbeat, "options"), [](const SimEvent &) { return true; });
        for (int i = 1; i < t.size(); ++i)
            QVERIFY2(t[i] - t[i - 1] >= 400, qPrintable(QString::number(t[i] - t[i - 1])));
        const double gap = meanGap(t);
        QVERIFY2(gap >= 480 && gap < 800, qPrintable(QString::number(gap)));

        const QString firstPeer = rec->last(Channel::Heartbeat, "options").peer;
        r.sim->setFault(Channel::Heartbeat, Fault::Silence);
        // Wait for the request of the next connection.
        QVERIFY(rec->waitUntil([&] { return rec->last(Channel::Heartbeat, "options").peer != firstPeer; }, 30000));
        hb.stop();
        // Counted by the answers the receiver held back, not by the requests after the
        // fault: the request in flight when it began may be answered or not.
        int silent = 0;
        for (const SimEvent &e : rec->events(Channel::Heartbeat, "withheld"))
            silent += e.peer == firstPeer ? 1 : 0;
        QCOMPARE(silent, 6);
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestDefaultsLan)
#include "tst_defaults_lan.moc"
