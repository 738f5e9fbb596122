// cast-cli against a receiver that goes away mid-cast: its report keeps the frames
// that were sent and never shows a negative rate.

#include "receiver_sim/receiversimthread.h"
#include "sender/frameheader.h"
#include "support/testhome.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace receiversim;

class tst_CastCli : public QObject
{
    Q_OBJECT
private slots:
    void lossKeepsTheFrameCount()
    {
        TestHome work;
        QVERIFY(work.isValid());
        ReceiverSimThread host;
        host.sim()->setPorts(SimPorts::ephemeral());
        QVERIFY(host.start());
        const SimPorts p = host.sim()->boundPorts();

        QProcess cli;
        cli.setWorkingDirectory(work.path());
        cli.setProcessEnvironment(work.environment());
        cli.setProcessChannelMode(QProcess::SeparateChannels);
        cli.start(QStringLiteral(CAST_CLI),
                  {"--receiver", "127.0.0.1", "--seconds", "60", "--rtsp-port", QString::number(p.session),
                   "--video-port", QString::number(p.frames), "--fps", "10"});
        QVERIFY(cli.waitForStarted(10000));
        QVERIFY(host.sim()->recorder()->waitUntil(
            [&] { return host.sim()->framePackets(STREAM_TYPE_FRAME) >= 5; }, 30000));
        // Let at least one rate line report frames, then take the receiver away.
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += cli.readAllStandardOutput()).contains("(frames "), 10000);
        host.sim()->stop();
        QVERIFY(cli.waitForFinished(30000));
        out += cli.readAllStandardOutput();
        const QString text = QString::fromUtf8(out);
        // The client's log (stderr) goes with any failure: it says why a session ended.
        const QByteArray log = cli.readAllStandardError();
        const QByteArray shown = (text + QLatin1String("\n--- cast-cli log:\n") + QString::fromUtf8(log)).toLocal8Bit();

        QVERIFY2(text.contains("status 259"), shown.constData());
        QVERIFY2(!text.contains("fps -"), shown.constData());
        const QRegularExpressionMatch last = QRegularExpression("stopped, last status 259, frames (\\d+)").match(text);
        QVERIFY2(last.hasMatch(), shown.constData());
        QVERIFY2(last.captured(1).toInt() > 0, shown.constData());
        // Every rate line's total is at least the one before it.
        int previous = 0;
        const auto lines = QRegularExpression("\\(frames (\\d+)\\)").globalMatch(text);
        for (auto it = lines; it.hasNext();) {
            const int n = it.next().captured(1).toInt();
            QVERIFY2(n >= previous, shown.constData());
            previous = n;
        }
        QCOMPARE(last.captured(1).toInt(), previous);
        QVERIFY2(!log.contains("pointercontrl::~pointercontrl"), "stray destructor line");
    }
};

QTEST_GUILESS_MAIN(tst_CastCli)
#include "tst_castcli.moc"
