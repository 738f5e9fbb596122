// This PC's side of the start-up port check, without a window: another
// program on the receiving service's ports marks them busy, one on the
// client's other ports does not, and the family's receiver software is seen
// by the segment it holds.
#include "platform/sharedmem/sharedsegment.h"
#include "session/localportcheck.h"
#include "session/receivingports.h"
#include "support/testhome.h"

#include <QProcess>
#include <QTcpServer>
#include <QtTest>

#include <cstdio>

namespace {
// A second program of this user: it listens on port (0: none) and, when asked,
// holds the receiver software's segment, then says "ready".
struct Holder
{
    QProcess process;
    bool start(int port, bool segment)
    {
        QStringList args{QStringLiteral("--hold"), QString::number(port)};
        if (segment)
            args << QStringLiteral("--segment");
        process.start(QCoreApplication::applicationFilePath(), args);
        return process.waitForReadyRead(10000) && process.readLine().trimmed() == "ready";
    }
    ~Holder()
    {
        process.kill();
        process.waitForFinished();
    }
};

ReceivingPorts::Service idleService()
{
    return {[] { return true; }, [] {}};
}
} // namespace

class TstSessionLocalPorts : public QObject
{
    Q_OBJECT
    TestHome home;

private slots:
    // The segment lives in the runtime folder: one of the test's own, so that
    // the windows of tests beside it do not take the holder for the receiver
    // software.
    void initTestCase()
    {
        QVERIFY(home.runtime().install());
        QVERIFY(platform::SharedSegment(QStringLiteral("com.vornix.server.pc")).filePath().startsWith(home.path()));
    }

    void checkLocalPorts_data()
    {
        QTest::addColumn<int>("heldPort");
        QTest::addColumn<bool>("segment");
        QTest::addColumn<bool>("busy");
        QTest::addColumn<bool>("running");
        QTest::newRow("nothing held") << 0 << false << false << false;
        QTest::newRow("the mirror port") << 51040 << false << true << false;
        QTest::newRow("the RTSP port") << 51030 << false << true << false;
        QTest::newRow("the command port") << 8121 << false << false << false;
        QTest::newRow("the preview port") << 52020 << false << false << false;
        QTest::newRow("the receiver software, its ports free") << 0 << true << false << true;
        QTest::newRow("the receiver software on the mirror port") << 51040 << true << true << true;
    }
    void checkLocalPorts()
    {
        QFETCH(int, heldPort);
        QFETCH(bool, segment);
        QFETCH(bool, busy);
        QFETCH(bool, running);
        Holder holder;
        QVERIFY(holder.start(heldPort, segment));
        ReceivingPorts ports(idleService());
        QCOMPARE(LocalPortCheck::checkLocalPorts(ports), running);
        QCOMPARE(ports.isBusy(), busy);
        QCOMPARE(LocalPortCheck::isLocalServerRunning(), running);
    }

    // The check leaves no segment behind: once the receiver software is gone
    // the next check finds it gone too.
    void receiverSoftwareGone()
    {
        {
            Holder holder;
            QVERIFY(holder.start(0, true));
            QVERIFY(LocalPortCheck::isLocalServerRunning());
        }
        QVERIFY(!LocalPortCheck::isLocalServerRunning());
        QVERIFY(!LocalPortCheck::isLocalServerRunning());
    }
};

int main(int argc, char **argv)
{
    if (argc > 2 && qstrcmp(argv[1], "--hold") == 0) {
        QCoreApplication app(argc, argv);
        QTcpServer server;
        const int port = QByteArray(argv[2]).toInt();
        if (port > 0 && !server.listen(QHostAddress::LocalHost, quint16(port)))
            return 1;
        platform::SharedSegment segment(QStringLiteral("com.vornix.server.pc"));
        if (argc > 3 && qstrcmp(argv[3], "--segment") == 0 && !segment.create(1))
            return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    QCoreApplication app(argc, argv);
    TstSessionLocalPorts t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_session_localports.moc"
