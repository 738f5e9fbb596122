/*
 * Checks that one copy of the program becomes the primary and that later copies pass it their
 * start arguments and end. The test process is itself a primary, made in main, so the record tests
 * connect a raw socket to its own server and watch its signals. The tests with several processes
 * start the helper program through Copy, in a temporary runtime folder per test row, and read what
 * the copies print. There the first copy must report PRIMARY before another starts, or the roles
 * could come out swapped.
 */
#include "platform/folders/runtimedir.h"
#include "platform/sharedmem/sharedsegment.h"
#include "shell/single_instance/instancelock.h"
#include "shell/single_instance/instanceprotocol.h"
#include "shell/single_instance/logredaction.h"
#include "shell/single_instance/singleapplication.h"

#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace instanceprotocol;

namespace {
const QString ExpectedName = QStringLiteral("cwIACz5aFfeHRWW+P+MvVa6ImX3l8ee5XCdDzhn9Hoo=");

QString siApp()
{
    return QStringLiteral(SI_APP_PATH);
}

// One copy of the test program with its own output buffer.
class Copy
{
public:
    explicit Copy(const QString &runtime, bool stay = false)
    {
        // Copies given the same runtime folder meet each other. The inherited XDG_RUNTIME_DIR has
        // to be replaced, because it names the folder where this test process is already the
        // primary.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (stay)
            env.insert(QStringLiteral("SI_STAY"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        // Keeps stderr out of output, so log text cannot be taken for a PRIMARY or MSG line.
        process.setProcessChannelMode(QProcess::SeparateChannels);
    }
    ~Copy()
    {
        // Copies are declared after their QTemporaryDir and so destroyed before it: the process is
        // gone by the time its folder is deleted.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    void start(const QStringList &args = {}) { process.start(siApp(), args); }
    // Waits (generously) until the output holds a line starting with prefix.
    QString waitLine(const QString &prefix, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Matched lines stay in output, so a second call with the same prefix returns the same
            // first match, and a call with another prefix still finds lines that came earlier.
            output += QString::fromUtf8(process.readAllStandardOutput());
            for (const QString &line : output.split(QLatin1Char('\n')))
                if (line.startsWith(prefix))
                    return line;
            // A copy that has ended prints nothing more, so the wait stops early. The search after
            // the loop covers what this last read brings in.
            if (process.state() == QProcess::NotRunning && !process.bytesAvailable()) {
                output += QString::fromUtf8(process.readAllStandardOutput());
                break;
            }
            process.waitForReadyRead(100);
        }
        for (const QString &line : output.split(QLatin1Char('\n')))
            if (line.startsWith(prefix))
                return line;
        return QString();
    }
    QProcess process;
    QString output;
};

// Gives the exit code of a copy run to its end. -1000 means it was still running after 15 s and
// cannot be mistaken for an exit code of 0 to 255; leaving the function then kills the copy.
int runSecond(const QString &runtime, const QStringList &args)
{
    Copy second(runtime);
    second.start(args);
    if (!second.process.waitForFinished(15000))
        return -1000;
    return second.process.exitCode();
}
} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void blockNameIsFixed()
    {
        // The expected name is written out, not computed, so a change in how blockName builds it
        // fails here. It is also the file name of the server's socket, so copies that disagree on
        // it would not meet.
        QCOMPARE(blockName(), ExpectedName);
        QCOMPARE(blockName().size(), NameLength);
    }

    // 0x906E is the well-known check value of CRC-16/X-25 for this input.
    void crcCheckValue() { QCOMPARE(crc16x25("123456789"), quint16(0x906E)); }

    void checksumText_data()
    {
        QTest::addColumn<int>("crc");
        QTest::addColumn<QByteArray>("text");
        // The checksum is written in base 256, high digit first. A digit below 10 is added to '0',
        // a larger one to 87 ('a' minus 10), and the sum is kept to one byte. 0x906E has the
        // digits 144 and 110: 144 + 87 = 231 = 0xE7, 110 + 87 = 197 = 0xC5.
        QTest::newRow("two digits wrap") << 0x906E << QByteArray("\xE7\xC5");
        QTest::newRow("single digit") << 0x0005 << QByteArray("5");
        QTest::newRow("zero low digit") << 0x0100 << QByteArray("10");
        QTest::newRow("letter digit") << 0x000A << QByteArray("a");
        // A leading zero digit is dropped, but the value zero still gives one character.
        QTest::newRow("zero") << 0x0000 << QByteArray("0");
        // 255 + 87 = 342, and 342 - 256 = 86 = 0x56.
        QTest::newRow("max digit wraps") << 0x00FF << QByteArray("\x56");
    }
    void checksumText()
    {
        QFETCH(int, crc);
        QFETCH(QByteArray, text);
        QCOMPARE(instanceprotocol::checksumText(quint16(crc)), text);
    }

    void pinsHiddenInLogText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The value is hidden up to the next && or space, or to the end of the text. The key keeps
        // its letter case.
        QTest::newRow("message") << "startArg&&10.0.0.5&&pin:s3cr3t&&tvmirror"
                                 << "startArg&&10.0.0.5&&pin:***&&tvmirror";
        QTest::newRow("upper case at end") << "startArg&&10.0.0.5&&PIN:1234" << "startArg&&10.0.0.5&&PIN:***";
        QTest::newRow("command line") << "10.0.0.2 TVMirror Pin:1234 Shortcut"
                                      << "10.0.0.2 TVMirror Pin:*** Shortcut";
        QTest::newRow("empty pin") << "pin:" << "pin:***";
        QTest::newRow("none") << "startArg&&10.0.0.5" << "startArg&&10.0.0.5";
    }
    void pinsHiddenInLogText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(redactedForLog(text), shown);
    }

    void thisProcessIsPrimary()
    {
        auto *app = qobject_cast<SingleApplication *>(qApp);
        QVERIFY(app->isPrimary());
        QVERIFY(!app->isSecondary());
        QCOMPARE(app->instanceId(), 0u);
        QVERIFY(!app->sendMessage("restore", 100));
    }

    // Raw connections to this process's own server.
    void connectionRecords_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("messages");
        // The id and payload are compared only in rows that expect a message; the other rows just
        // fill the columns.
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("started");
        const QString n = blockName();
        QTest::newRow("reconnect with payload, third secondary")
            << initialRecord(n, 'R', 3) + "startArg&&10.0.0.5" << 1 << 3u
            << QByteArray("startArg&&10.0.0.5") << 0;
        // 300 is 1 * 256 + 44, so a number cut to one byte would arrive as 44 and fail this row.
        QTest::newRow("number 300") << initialRecord(n, 'R', 300) + "restore" << 1 << 300u
                                    << QByteArray("restore") << 0;
        QTest::newRow("new instance announces") << initialRecord(n, 'N', 1) << 0 << 0u
                                                << QByteArray() << 1;
        QByteArray wrongName = initialRecord(n, 'R', 1) + "restore";
        wrongName[0] = wrongName[0] == 'x' ? 'y' : 'x';
        QTest::newRow("wrong name") << wrongName << 0 << 0u << QByteArray() << 0;
        QTest::newRow("unknown type") << initialRecord(n, 'X', 1) + "restore" << 0 << 0u
                                      << QByteArray() << 0;
        QByteArray badSum = initialRecord(n, 'R', 2);
        // Flipping the lowest bit makes the last byte differ from the right one, whatever that is.
        badSum[badSum.size() - 1] = char(badSum.at(badSum.size() - 1) ^ 1);
        QTest::newRow("bad checksum") << badSum + "restore" << 0 << 0u << QByteArray() << 0;
        // 20 bytes are fewer than the 44 characters of the name alone.
        QTest::newRow("too short") << n.toLatin1().left(20) << 0 << 0u << QByteArray() << 0;
    }
    void connectionRecords()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, messages);
        QFETCH(uint, id);
        QFETCH(QByteArray, payload);
        QFETCH(int, started);
        auto *app = qobject_cast<SingleApplication *>(qApp);
        // The application is shared by all rows, but the spies are new in each, so their counts
        // start at 0. They must exist before the bytes are sent.
        QSignalSpy received(app, &SingleApplication::receivedMessage);
        QSignalSpy instances(app, &SingleApplication::instanceStarted);

        QLocalSocket socket;
        socket.connectToServer(platform::runtimeDir() + QLatin1Char('/') + blockName());
        QVERIFY(socket.waitForConnected(5000));
        socket.write(bytes);
        QVERIFY(socket.flush());
        if (messages > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(received.size(), messages, 10000);
            QCOMPARE(received.at(0).at(0).toUInt(), id);
            QCOMPARE(received.at(0).at(1).toByteArray(), payload);
        } else if (started > 0) {
            QTRY_COMPARE_WITH_TIMEOUT(instances.size(), started, 10000);
        } else {
            // A refused record ends with the server closing the connection.
            QTRY_VERIFY_WITH_TIMEOUT(socket.state() == QLocalSocket::UnconnectedState, 10000);
            // Checked after the disconnect, when the server is done with the record: an empty spy
            // then means refused, not merely late.
            QCOMPARE(received.size(), 0);
            QCOMPARE(instances.size(), 0);
        }
    }

    void instanceLockOncePerHolder()
    {
        QTemporaryDir dir;
        platform::setRuntimeDirOverride(dir.path());
        QCOMPARE(createInstanceLock("test.lock.once"), 0);
        // The second try fails even though the same process holds the lock.
        QCOMPARE(createInstanceLock("test.lock.once"), -1);
        platform::SharedSegment other(QStringLiteral("test.lock.once"));
        QVERIFY(!other.create(1));
        QCOMPARE(other.error(), platform::SharedSegment::AlreadyExists);
        QVERIFY(other.attach());
        platform::setRuntimeDirOverride(QString());
    }

    void segmentOutlivesOnlyItsHolders()
    {
        QTemporaryDir dir;
        platform::setRuntimeDirOverride(dir.path());
        {
            // Byte 3 written through a is read through b, so both see the same memory. The end of
            // this block releases both holders.
            platform::SharedSegment a(QStringLiteral("seg"));
            QVERIFY(a.create(8));
            static_cast<char *>(a.data())[3] = 42;
            platform::SharedSegment b(QStringLiteral("seg"));
            QVERIFY(b.attach());
            QCOMPARE(static_cast<char *>(b.data())[3], char(42));
        }
        // Nobody holds it any more: attach fails, create starts afresh.
        platform::SharedSegment c(QStringLiteral("seg"));
        QVERIFY(!c.attach());
        QCOMPARE(c.error(), platform::SharedSegment::NotFound);
        // The object whose attach failed can still create. Byte 3 is then 0, not 42: nothing of
        // the old content is left.
        QVERIFY(c.create(8));
        QCOMPARE(static_cast<char *>(c.data())[3], char(0));
        platform::setRuntimeDirOverride(QString());
    }

    void secondStartPassesArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("address and mode") << QStringList{"10.0.0.5", "tvmirror"}
                                          << QStringLiteral("startArg&&10.0.0.5&&tvmirror");
        QTest::newRow("no arguments") << QStringList{} << QStringLiteral("restore");
        // Without an address the mode is dropped, and the message is the same as for no arguments.
        QTest::newRow("mode without address") << QStringList{"sharescreen"}
                                              << QStringLiteral("restore");
    }
    void secondStartPassesArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir runtime;
        Copy first(runtime.path());
        first.start();
        QVERIFY(!first.waitLine(QStringLiteral("PRIMARY 0 primary=1")).isEmpty());
        // An exit status keeps the low 8 bits, so -1 arrives as 255.
        QCOMPARE(runSecond(runtime.path(), args), 255); // -1
        const QString line = first.waitLine(QStringLiteral("MSG "));
        QCOMPARE(line, QStringLiteral("MSG 1 ") + message);
    }

    void secondCopyIsNumberedSecondary()
    {
        QTemporaryDir runtime;
        Copy first(runtime.path());
        first.start();
        QVERIFY(!first.waitLine(QStringLiteral("PRIMARY")).isEmpty());
        // Each copy has ended before the next one starts, yet the second gets number 2: a number
        // is not given out again when its secondary leaves.
        for (int n = 1; n <= 2; ++n) {
            Copy second(runtime.path());
            second.start({QStringLiteral("restore")});
            QCOMPARE(second.waitLine(QStringLiteral("SECONDARY")),
                     QStringLiteral("SECONDARY %1 primary=0").arg(n));
            QVERIFY(second.process.waitForFinished(15000));
        }
    }

    void killedPrimaryDoesNotLockOut_data()
    {
        QTest::addColumn<bool>("witness");
        QTest::newRow("alone") << false;
        // A secondary that keeps the block alive while the primary dies.
        QTest::newRow("secondary keeps block") << true;
    }
    void killedPrimaryDoesNotLockOut()
    {
        QFETCH(bool, witness);
        QTemporaryDir runtime;
        Copy first(runtime.path());
        first.start();
        QVERIFY(!first.waitLine(QStringLiteral("PRIMARY")).isEmpty());
        // In the row without a witness this copy is not started, and its destructor has nothing to
        // kill.
        Copy keeper(runtime.path(), true);
        if (witness) {
            keeper.start();
            QVERIFY(!keeper.waitLine(QStringLiteral("SECONDARY")).isEmpty());
        }
        ::kill(pid_t(first.process.processId()), SIGKILL);
        // SIGKILL gives the primary no chance to clean up. It must be gone before the next copy
        // starts, or that copy would rightly become a secondary.
        QVERIFY(first.process.waitForFinished(15000));

        Copy next(runtime.path());
        next.start();
        QVERIFY(!next.waitLine(QStringLiteral("PRIMARY")).isEmpty());
        // And it serves the channel.
        QCOMPARE(runSecond(runtime.path(), {"10.0.0.5", "tvmirror"}), 255);
        // The number after MSG is left open, since the keeper may have taken one before.
        QVERIFY(next.waitLine(QStringLiteral("MSG ")).endsWith(
            QStringLiteral("startArg&&10.0.0.5&&tvmirror")));
    }
};

int main(int argc, char **argv)
{
    // This process is itself a primary, in a runtime folder of its own.
    QTemporaryDir runtime;
    // Both variables must be set before the application is built: Qt picks its platform plugin in
    // the constructor, and the server's socket belongs in this folder.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    SingleApplication app(argc, argv, true, SingleApplication::UserOnly, 100);
    TestSingleInstance tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_singleinstance.moc"
