// The camera control channel against a scripted peer on 127.0.0.1:8600:
// the bytes, their order and the replies it waits for.

#include "receiving/media/camerepromonitor.h"
#include "shell/logging/qslog.h"
#include "shell/logging/qslogdest.h"

#include <QMutex>
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

// The monitor reports from its own thread; the spies count in this one, so
// the reports cross to it queued, as they reach the main window.
class Reports : public QObject {
    Q_OBJECT
public:
    explicit Reports(CamereProMonitor *m)
    {
        // Signal is joined to signal with the default connection type, which compares threads at
        // each emission. A report from the monitor's thread is therefore delivered only while the
        // test runs its event loop, as the QTRY_ macros do.
        connect(m, &CamereProMonitor::report_camera_support_signal, this, &Reports::support);
        connect(m, &CamereProMonitor::report_disconnect_signal, this, &Reports::disconnected);
    }
signals:
    void support(bool available);
    void disconnected();
};

// The peer lives in the test's thread, so its handlers run only while a test waits in the event
// loop. That is why the tests read and change its fields without a lock.
class ScriptedPeer : public QObject {
    Q_OBJECT
public:
    QTcpServer server;
    // The newest connection, null until one is accepted. The server owns the socket, so it is not
    // deleted here.
    QTcpSocket *conn = nullptr;
    QByteArray received;
    QList<QByteArray> chunks; // one per read burst
    // Read afresh for each reply, so a test can change the answer between two polls. A zero byte
    // and more text follow it on the wire: "1" goes out as six bytes, and the monitor must still
    // take it as yes.
    QByteArray availability = "1";
    int connections = 0;

    // The port is fixed, so two peers cannot listen at once; each must be gone before the next
    // test starts its own.
    bool listen() { return server.listen(QHostAddress::LocalHost, CamereProMonitor::port()); }
    ScriptedPeer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            conn = server.nextPendingConnection();
            ++connections;
            // The socket is captured by value because conn moves on to a later connection, while
            // the reply must go to the one that asked.
            connect(conn, &QTcpSocket::readyRead, this, [this, c = conn] {
                const QByteArray b = c->readAll();
                received += b;
                chunks << b;
                // Answer each command; the availability check gets the scripted text.
                if (b.contains("CameraAvailabilityCheck"))
                    c->write(availability + QByteArray(1, '\0') + "junk");
                else
                    c->write("ok");
            });
        });
    }
};

namespace {
// Guards gLog, which the sink may fill from the monitor's thread while a test reads it.
QMutex gLogMutex;
QStringList gLog;
void logSink(const QString &message, QsLogging::Level)
{
    QMutexLocker l(&gLogMutex);
    gLog << message;
}
} // namespace

class TstCameraPro : public QObject {
    Q_OBJECT
private slots:
    // A reply of any length is read up to a bound and logged cut short.
    void longReplyBoundedInLog()
    {
        QsLogging::DestinationPtr dest = QsLogging::DestinationFactory::createFunctorDestination(logSink);
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(dest);
        ScriptedPeer peer;
        // The reply still begins with "1", so it must be reported as available despite its 300006
        // bytes.
        peer.availability = "1" + QByteArray(300000, 'x');
        QVERIFY(peer.listen());
        CamereProMonitor m(QStringLiteral("127.0.0.1"));
        Reports reports(&m);
        QSignalSpy support(&reports, &Reports::support);
        m.start();
        QTRY_COMPARE_WITH_TIMEOUT(support.count(), 1, 10000);
        QCOMPARE(support.at(0).at(0).toBool(), true);
        m.stop();
        // The sink is detached before the lock is taken, since the lock is then held to the end of
        // the test and would block a thread that logs.
        QsLogging::Logger::instance().removeDestination(dest);
        QMutexLocker l(&gLogMutex);
        bool logged = false;
        for (const QString &line : gLog) {
            // The bound applies to every captured line, not just to the one that quotes the reply.
            QVERIFY2(line.size() < 400, qPrintable(QStringLiteral("a log line of %1 characters").arg(line.size())));
            logged = logged || (line.contains(QLatin1String("CameraAvailability first check result:")) && line.contains(QLatin1String("1xxx")));
        }
        QVERIFY(logged);
    }

    void firstCheckStartStop()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        CamereProMonitor m(QStringLiteral("127.0.0.1"));
        qRegisterMetaType<bool>();
        Reports reports(&m);
        QSignalSpy support(&reports, &Reports::support);
        QSignalSpy disc(&reports, &Reports::disconnected);
        m.start();
        QTRY_COMPARE_WITH_TIMEOUT(support.count(), 1, 10000);
        QCOMPARE(support.at(0).at(0).toBool(), true);
        m.setCameraSwitch(true, true);
        // The microphone command is the last of the pair, so once it is here the camera command
        // can be looked up without waiting.
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.contains("MicrophoneStart"), 10000);
        const QByteArray start = "CameraStart\n1280x720";
        // 11 letters, a newline and 8 characters of size make 20, the offset used below to find
        // what follows directly.
        QCOMPARE(start.size(), 20);
        const int at = peer.received.indexOf(start);
        // Above 0, not just found: the availability check has to come first.
        QVERIFY(at > 0);
        QCOMPARE(peer.received.mid(at + 20, 15), QByteArray("MicrophoneStart"));
        QVERIFY(peer.chunks.contains(start)); // written alone, the reply awaited before the next

        m.setCameraSwitch(true, false);
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.contains("MicrophoneStop"), 10000);
        const int stopAt = peer.received.indexOf("CameraStop\r\n");
        QVERIFY(stopAt > at);
        // "CameraStop" and its CR LF are 12 bytes, so the microphone command must begin right at
        // stopAt + 12.
        QCOMPARE(peer.received.mid(stopAt + 12, 14), QByteArray("MicrophoneStop"));
        QTRY_COMPARE(disc.count(), 1);
        // Later polls answering "1" again report nothing more.
        const int checks = peer.received.count("CameraAvailabilityCheck");
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.count("CameraAvailabilityCheck") >= checks + 1, 10000);
        QCOMPARE(support.count(), 1);
        m.stop();
        QTRY_COMPARE(disc.count(), 2); // the end of the worker reports too
    }

    void availabilityChangeReported()
    {
        ScriptedPeer peer;
        peer.availability = "0";
        QVERIFY(peer.listen());
        CamereProMonitor m(QStringLiteral("127.0.0.1"));
        Reports reports(&m);
        QSignalSpy support(&reports, &Reports::support);
        m.start();
        QTRY_COMPARE_WITH_TIMEOUT(support.count(), 1, 10000);
        // The first answer is reported even when it is no; after that only a change is.
        QCOMPARE(support.at(0).at(0).toBool(), false);
        peer.availability = "1";
        QTRY_COMPARE_WITH_TIMEOUT(support.count(), 2, 10000);
        QCOMPARE(support.at(1).at(0).toBool(), true);
        peer.availability = "x";
        const int checks = peer.received.count("CameraAvailabilityCheck");
        // Two more checks, because the second is sent only after the reply to the first was
        // awaited, so at least one "x" has been handled by then. It is neither yes nor no and must
        // leave the last state as it is.
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.count("CameraAvailabilityCheck") >= checks + 2, 10000);
        QCOMPARE(support.count(), 2);
        m.stop();
    }

    void reconnectRestartsCamera()
    {
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        CamereProMonitor m(QStringLiteral("127.0.0.1"));
        m.start();
        // Asked for without waiting for the connection, so the monitor has to keep the request
        // until it can send it.
        m.setCameraSwitch(true, true);
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.contains("MicrophoneStart"), 10000);
        // Emptied before the connection is cut, with no event loop in between, so whatever is
        // found below came over the second connection.
        peer.received.clear();
        peer.conn->abort();
        QTRY_COMPARE_WITH_TIMEOUT(peer.connections, 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(peer.received.contains("MicrophoneStart"), 10000);
        const int at = peer.received.indexOf("CameraStart\n1280x720");
        QVERIFY(at >= 0);
        QVERIFY(peer.received.indexOf("MicrophoneStart") > at);
        m.stop();
    }

    void unreachableEndsAfterFiveAttempts()
    {
        // Nothing listens: each connect is refused at once.
        QsLogging::DestinationPtr dest = QsLogging::DestinationFactory::createFunctorDestination(logSink);
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(dest);
        {
            // Earlier tests leave their lines in gLog. The inner scope gives the lock back before
            // the monitor starts to log.
            QMutexLocker l(&gLogMutex);
            gLog.clear();
        }
        CamereProMonitor m(QStringLiteral("127.0.0.1"));
        Reports reports(&m);
        QSignalSpy disc(&reports, &Reports::disconnected);
        m.start();
        QTRY_COMPARE_WITH_TIMEOUT(disc.count(), 1, 40000);
        // Checked before stop() is called: the monitor has to give up by itself.
        QTRY_VERIFY(!m.keepRunning());
        m.stop();
        QsLogging::Logger::instance().removeDestination(dest);
        // Each attempt logs its failure with the failures before it: 0 to 4.
        QStringList attempts;
        {
            // The count is the last word of the line; trimming first keeps a trailing blank from
            // yielding an empty word.
            QMutexLocker l(&gLogMutex);
            for (const QString &line : gLog)
                if (line.contains(QLatin1String("camera monitor socket connect error")))
                    attempts << line.trimmed().section(QLatin1Char(' '), -1);
        }
        // The whole list is compared, so a sixth attempt or a count that starts again fails as
        // well.
        QCOMPARE(attempts, (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                        QStringLiteral("3"), QStringLiteral("4")}));
        QCOMPARE(disc.count(), 1);
    }
};

// No display is needed, but the sockets and the queued reports need the event loop of the core
// application made here.
QTEST_GUILESS_MAIN(TstCameraPro)
#include "tst_camerapro.moc"
