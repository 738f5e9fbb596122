// The X displays the tests run on stay up between their clients. An X server that
// resets when its last client leaves refuses connections for a moment; a test that
// closes its last connection and opens the next one at once (a row that ends the
// client program and the next row's first look at the keyboard) would then find no
// display at all.
#include "sender/capture/privatexserver.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <X11/Xlib.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {
// Opens, uses and closes a connection to `display` `rounds` times; the number of
// times it could not be opened.
int refusedConnections(const QByteArray &display, int rounds)
{
    int refused = 0;
    for (int i = 0; i < rounds; ++i) {
        Display *d = XOpenDisplay(display.constData());
        if (!d) {
            ++refused;
            continue;
        }
        XSync(d, False);
        XCloseDisplay(d);
    }
    return refused;
}
constexpr int Rounds = 400;
} // namespace

class TestTestDisplays : public QObject
{
    Q_OBJECT
private slots:
    // The display of scripts/own-display, whose server options the test command's
    // shared display uses too. This program holds no other connection to it.
    void ownDisplayOutlivesItsClients()
    {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            QSKIP("DISPLAY is not set: run through scripts/own-display");
        QCOMPARE(refusedConnections(display, Rounds), 0);
    }

    // A second scripts/own-display, in a network namespace of its own (as another
    // test command's tests are), that tries this display's number first takes
    // another: the server would have replaced this display's socket file, and a
    // client of this display in yet another namespace (a test's thread in a test
    // LAN host) could no longer reach it. The socket file stays this display's.
    void ownDisplayLeavesOtherNamespacesDisplays()
    {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            QSKIP("DISPLAY is not set: run through scripts/own-display");
        if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("true")}) != 0)
            QSKIP("no network namespace can be made here");
        const QByteArray socketFile = "/tmp/.X11-unix/X" + display.mid(1);
        QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(socketFile)));

        QProcess other;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PC_OWN_DISPLAY_FIRST"), QString::fromLatin1(display.mid(1)));
        other.setProcessEnvironment(env);
        other.start(QStringLiteral("unshare"), {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("bash"),
                                                QStringLiteral(OWN_DISPLAY), QStringLiteral("sh"), QStringLiteral("-c"),
                                                QStringLiteral("echo $DISPLAY")});
        QVERIFY(other.waitForFinished(60000));
        QCOMPARE(other.exitCode(), 0);
        const QByteArray otherDisplay = other.readAllStandardOutput().trimmed();
        QVERIFY(!otherDisplay.isEmpty());
        QVERIFY2(otherDisplay != display, otherDisplay.constData());

        // This display still answers through its socket file.
        QVERIFY(QFileInfo::exists(QString::fromLocal8Bit(socketFile)));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(fd >= 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketFile.constData(), size_t(socketFile.size()));
        const int connected = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::close(fd);
        QCOMPARE(connected, 0);
    }

    // The display a capture test starts for itself.
    void privateServerOutlivesItsClients()
    {
        const QByteArray before = qgetenv("DISPLAY");
        {
            PrivateXServer server(QSize(640, 480));
            QVERIFY(server.isPrivate());
            const QByteArray display = qgetenv("DISPLAY");
            QVERIFY(display != before);
            QCOMPARE(refusedConnections(display, Rounds), 0);
        }
        qputenv("DISPLAY", before);
    }
};

QTEST_GUILESS_MAIN(TestTestDisplays)
#include "tst_testdisplays.moc"
