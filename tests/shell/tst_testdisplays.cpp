// The X displays the tests run on stay up between their clients. An X server that
// resets when its last client leaves refuses connections for a moment; a test that
// closes its last connection and opens the next one at once (a row that ends the
// client program and the next row's first look at the keyboard) would then find no
// display at all.
#include "sender/capture/privatexserver.h"
#include "support/xdesktop.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <atomic>
#include <thread>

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

// Two connections of this program are used from two threads below.
const bool gThreadedX = XInitThreads() != 0;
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

    // The tests' look at a program's windows (XDesktop) while that program opens and
    // closes windows: a window that goes between the list of the root's children and
    // the look at it is left out; it may not end the test program with an X error.
    void windowListWhileWindowsGo()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            QSKIP("DISPLAY is not set: run through scripts/own-display");
        QVERIFY(gThreadedX);
        XDesktop desktop;
        QVERIFY(desktop.ok());
        std::atomic<bool> done{false};
        std::atomic<unsigned long> made{0};
        std::thread maker([&] {
            Display *d = XOpenDisplay(nullptr);
            if (!d)
                return;
            const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
            const unsigned long pid = static_cast<unsigned long>(getpid());
            for (int i = 0; i < 3000 && !done; ++i) {
                ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 40, 30, 0, 0, 0);
                XChangeProperty(d, w, pidAtom, XA_CARDINAL, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char *>(&pid), 1);
                XMapWindow(d, w);
                XSync(d, False);
                ++made;
                XDestroyWindow(d, w);
                XSync(d, False);
            }
            XCloseDisplay(d);
        });
        int listings = 0, seen = 0;
        for (; listings < 3000 && made < 3000; ++listings) {
            const QList<XDesktop::Window> windows = desktop.windowsOf(getpid());
            seen += windows.size();
            for (const XDesktop::Window &w : windows)
                QCOMPARE(w.geometry.size(), QSize(40, 30)); // only the maker's
        }
        done = true;
        maker.join();
        QVERIFY2(made > 0, "no window was made");
        QVERIFY2(seen > 0, qPrintable(QStringLiteral("%1 listings saw none of %2 windows").arg(listings).arg(made)));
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
