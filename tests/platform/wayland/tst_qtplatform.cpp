// The Qt platform the client's windows start on: through XWayland on a Wayland
// desktop where an X server answers, the native Wayland platform where none does,
// and whatever the user set in QT_QPA_PLATFORM left as it is.

#include "platform/qtenv/clientqtenvironment.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using platform::QtPlatformChoice;
Q_DECLARE_METATYPE(platform::QtPlatformChoice)

namespace {

// Restores an environment variable when it goes.
class SavedVariable
{
public:
    explicit SavedVariable(const char *name)
        : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name))
    {
    }
    ~SavedVariable()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_set;
    QByteArray m_value;
};

void setOrUnset(const char *name, const QByteArray &value)
{
    if (value.isNull())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// An X display number no server of this machine listens on, with a listening
// abstract socket of the test's own at it (libxcb's way to reach a local server).
class FakeXServer
{
public:
    FakeXServer()
    {
        for (int number = 4000; number < 4100 && m_fd < 0; ++number) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address;
            std::memset(&address, 0, sizeof address);
            address.sun_family = AF_UNIX;
            const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
            std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
            const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
            if (::bind(fd, reinterpret_cast<sockaddr *>(&address), length) == 0 && ::listen(fd, 4) == 0) {
                m_fd = fd;
                m_number = number;
            } else {
                ::close(fd);
            }
        }
    }
    ~FakeXServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int number() const { return m_number; }
    void stop()
    {
        ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_number = -1;
};

} // namespace

class TestQtPlatform : public QObject
{
    Q_OBJECT
private slots:
    void rule_data();
    void rule();
    void xServerAnswers();
    void applied_data();
    void applied();
    void decidedOnce();
};

void TestQtPlatform::rule_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("xAnswers");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QtPlatformChoice>("expected");
    QTest::newRow("wayland, XWayland, no choice") << true << true << QByteArray() << QtPlatformChoice::XWayland;
    QTest::newRow("wayland, XWayland, empty choice") << true << true << QByteArray("") << QtPlatformChoice::XWayland;
    QTest::newRow("wayland, no X server") << true << false << QByteArray() << QtPlatformChoice::NativeWayland;
    QTest::newRow("wayland, XWayland, user wayland")
        << true << true << QByteArray("wayland") << QtPlatformChoice::Unchanged;
    QTest::newRow("wayland, no X server, user xcb")
        << true << false << QByteArray("xcb") << QtPlatformChoice::Unchanged;
    QTest::newRow("wayland, XWayland, user offscreen")
        << true << true << QByteArray("offscreen") << QtPlatformChoice::Unchanged;
    QTest::newRow("x11, X server") << false << true << QByteArray() << QtPlatformChoice::Unchanged;
    QTest::newRow("x11, no X server") << false << false << QByteArray() << QtPlatformChoice::Unchanged;
    QTest::newRow("x11, user wayland") << false << true << QByteArray("wayland") << QtPlatformChoice::Unchanged;
}

void TestQtPlatform::rule()
{
    QFETCH(bool, wayland);
    QFETCH(bool, xAnswers);
    QFETCH(QByteArray, user);
    QFETCH(QtPlatformChoice, expected);
    QCOMPARE(platform::chooseClientQtPlatform(wayland, xAnswers, user.isNull() ? nullptr : user.constData()), expected);
    QCOMPARE(platform::clientQtPlatformNote(expected) != nullptr, expected != QtPlatformChoice::Unchanged);
}

void TestQtPlatform::xServerAnswers()
{
    FakeXServer server;
    QVERIFY(server.number() > 0);
    const QByteArray display = ":" + QByteArray::number(server.number());
    QVERIFY(platform::xServerAnswers(display.constData()));
    QVERIFY(platform::xServerAnswers((display + ".0").constData()));
    QVERIFY(platform::xServerAnswers(("unix" + display).constData()));
    QVERIFY(!platform::xServerAnswers(nullptr));
    QVERIFY(!platform::xServerAnswers(""));
    QVERIFY(!platform::xServerAnswers("no-colon"));
    QVERIFY(!platform::xServerAnswers(":x"));
    // A display on a host is left to Qt: no network connection is opened here.
    QVERIFY(platform::xServerAnswers("localhost:10.0"));
    server.stop();
    QVERIFY(!platform::xServerAnswers(display.constData()));
}

// The whole start-up step on this process's environment: what QT_QPA_PLATFORM
// becomes and whether the client has a line to log.
void TestQtPlatform::applied_data()
{
    QTest::addColumn<QByteArray>("sessionType");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<bool>("xServer");
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("platform");
    QTest::addColumn<QByteArray>("note");
    QTest::newRow("wayland with XWayland") << QByteArray("wayland") << QByteArray("wayland-1") << true << QByteArray()
                                           << QByteArray("xcb") << QByteArray("through XWayland");
    QTest::newRow("wayland display only, XWayland") << QByteArray() << QByteArray("wayland-1") << true << QByteArray()
                                                    << QByteArray("xcb") << QByteArray("through XWayland");
    QTest::newRow("wayland without X") << QByteArray("wayland") << QByteArray("wayland-1") << false << QByteArray()
                                       << QByteArray("wayland") << QByteArray("native Wayland platform");
    QTest::newRow("wayland, user's choice") << QByteArray("wayland") << QByteArray("wayland-1") << true
                                            << QByteArray("wayland") << QByteArray("wayland") << QByteArray();
    QTest::newRow("x11 session with a Wayland display")
        << QByteArray("x11") << QByteArray("wayland-1") << true << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("x11") << QByteArray("x11") << QByteArray() << true << QByteArray() << QByteArray() << QByteArray();
}

void TestQtPlatform::applied()
{
    QFETCH(QByteArray, sessionType);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(bool, xServer);
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, platform);
    QFETCH(QByteArray, note);
    const SavedVariable saved[] = {SavedVariable("XDG_SESSION_TYPE"), SavedVariable("WAYLAND_DISPLAY"),
                                   SavedVariable("DISPLAY"), SavedVariable("QT_QPA_PLATFORM")};
    FakeXServer server;
    QVERIFY(server.number() > 0);
    setOrUnset("XDG_SESSION_TYPE", sessionType.isEmpty() ? QByteArray() : sessionType);
    setOrUnset("WAYLAND_DISPLAY", waylandDisplay.isEmpty() ? QByteArray() : waylandDisplay);
    // No server: a display number whose socket was just closed.
    if (!xServer)
        server.stop();
    qputenv("DISPLAY", ":" + QByteArray::number(server.number()));
    setOrUnset("QT_QPA_PLATFORM", user.isEmpty() ? QByteArray() : user);

    const char *said = platform::clientQtPlatformNote(platform::setClientQtPlatform());
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), platform);
    if (note.isEmpty())
        QCOMPARE(said, static_cast<const char *>(nullptr));
    else
        QVERIFY2(said && QByteArray(said).contains(note), said);
}

// The before-main initializer decided first; the client's own call in main() (which
// would now find QT_QPA_PLATFORM set) gives the same answer, so its log line is not lost.
void TestQtPlatform::decidedOnce()
{
    const SavedVariable saved("QT_QPA_PLATFORM");
    const char *first = platform::applyClientQtEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCOMPARE(platform::applyClientQtEnvironment(), first);
}

QTEST_GUILESS_MAIN(TestQtPlatform)
#include "tst_qtplatform.moc"
