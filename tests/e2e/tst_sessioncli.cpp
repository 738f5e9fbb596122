// connect-cli session against the receiver simulator: the session comes up, the
// receiver's reports are printed and typed requests reach the receiver.
#include "sim/simfixture.h"
#include "connect/testenv.h"

#include <QProcess>
#include <QtTest>

using namespace receiversim;

// Runs connect-cli as a child process against a simulator owned by the test and judges both ends:
// the text the tool prints and what the simulator received. Each case builds its own fixture and
// passes the command port that fixture reports, so the fixture must have started before the tool
// does. The tool's two output channels are merged, so one search covers them both.
class TestSessionCli : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(useTemporaryHome(home)); }

    void sessionWithControlChannel()
    {
        SimFixture f;
        SimIdentity id;
        id.name = "Sim Room";
        id.dynamicPorts = true; // the port table carries the simulator's ports
        f.sim->setIdentity(id);
        f.sim->setCastRequestAnswer(1);
        QVERIFY(f.start());
        QProcess cli;
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(CONNECT_CLI, {"session", "127.0.0.1", "30", "--port", QString::number(f.ports().command)});
        QVERIFY(cli.waitForStarted());
        QByteArray output;
        // Output piles up across calls, so a text that arrived together with an earlier one is
        // still found. It also means that a text already printed satisfies a later wait at once,
        // so every awaited text has to be a new one.
        auto seen = [&](const QByteArray &text) {
            return f.sim->recorder()->waitUntil(
                [&] {
                    output += cli.readAll();
                    return output.contains(text);
                },
                8000);
        };
        QVERIFY2(seen("messenger code=0"), output.constData());
        cli.write("cast\n");
        QVERIFY2(seen("messenger code=6 value=1"), output.constData());
        f.sim->queueHeartbeatCommand(768);
        QVERIFY2(seen("heartbeat code=34"), output.constData());
        f.sim->sendStopMirror();
        QVERIFY2(seen("mirror-state mirroring=0"), output.constData());
        cli.write("disconnect\n");
        QVERIFY(cli.waitForFinished(10000));
        // Takes what was printed after the last seen(), which nothing has read yet; "session
        // ended" is searched for in it.
        output += cli.readAll();
        QCOMPARE(cli.exitCode(), 0);
        QVERIFY(output.contains("session ended"));
        bool requested = false, bye = false;
        for (const QJsonObject &o : f.sim->jsonReceived()) {
            // The flags are or-ed because a later message without the key must not clear them. A
            // missing key reads as 0, never 7.
            requested |= o.value("requestCast").toInt() == 7;
            bye |= o.contains("disconnect");
        }
        QVERIFY(requested);
        QVERIFY(bye);
    }

    void sessionWithLegacyKeepAlive()
    {
        SimFixture f;
        SimIdentity id;
        id.feature = 1u << 8; // no JSON control channel
        id.dynamicPorts = true;
        f.sim->setIdentity(id);
        QVERIFY(f.start());
        QProcess cli;
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(CONNECT_CLI, {"session", "127.0.0.1", "2", "--port", QString::number(f.ports().command)});
        // Nothing is typed here: the session has to end by itself, after the 2 given as its
        // length.
        QVERIFY(cli.waitForFinished(30000));
        const QByteArray output = cli.readAll();
        QVERIFY2(output.contains("keepalive code=0") && output.contains("keepalive code=1"), output.constData());
        QVERIFY(!output.contains("messenger"));
    }

    // Without a code constant an 8-letter code is refused and the tool says why;
    // the receiver is never contacted.
    void eightLetterCodeNeedsTheConstant()
    {
        SimFixture f;
        QVERIFY(f.start());
        QProcess cli;
        cli.setProcessChannelMode(QProcess::MergedChannels);
        cli.start(CONNECT_CLI, {"connect", "AAAAAAAA", "--port", QString::number(f.ports().command)});
        QVERIFY(cli.waitForFinished(30000));
        const QByteArray output = cli.readAll();
        QVERIFY2(output.contains("no 8-letter code constant"), output.constData());
        QVERIFY2(output.contains("--k"), output.constData());
        QCOMPARE(cli.exitCode(), 2);
        // The simulator was up and its port was given, so zero commands means the tool stopped
        // before connecting, not that it failed to connect.
        QCOMPARE(f.sim->commands().size(), 0);
    }

private:
    TestHome home;
};

QTEST_GUILESS_MAIN(TestSessionCli)
#include "tst_sessioncli.moc"
