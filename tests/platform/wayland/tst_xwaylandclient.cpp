// The real PalventoClient on the headless Wayland desktop of the test command
// (scripts/wayland-session with XWayland): its windows go through XWayland, and
// where no X server answers it says so in its log and starts on the native Wayland
// platform. The compositor is asked what it shows (swaymsg, grim), not the client.

#include "support/testhome.h"
#include "support/xdesktop.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

namespace {

struct Home
{
    TestHome dir;
    // A saved client name keeps the first start from asking for one.
    bool use() { return dir.writeFile("data/PalventoClient/Palvento.ini", "[General]\nclient_name=Desk PC\n"); }
    QString log() const
    {
        QFile f(dir.path(QStringLiteral("data/PalventoClient/PalventoClientLog/Palvento.txt")));
        return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The compositor's windows of process pid: "shell" (xwayland, xdg_shell) and rect.
QList<QJsonObject> swayWindowsOf(qint64 pid)
{
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {"-r", "-t", "get_tree"});
    if (!tree.waitForFinished(10000))
        return {};
    QList<QJsonObject> out;
    QList<QJsonObject> pending{QJsonDocument::fromJson(tree.readAllStandardOutput()).object()};
    while (!pending.isEmpty()) {
        const QJsonObject node = pending.takeLast();
        if (qint64(node.value(QStringLiteral("pid")).toDouble()) == pid)
            out << node;
        for (const char *children : {"nodes", "floating_nodes"})
            for (const QJsonValue &child : node.value(QLatin1String(children)).toArray())
                pending << child.toObject();
    }
    return out;
}

QRect rectOf(const QJsonObject &node)
{
    const QJsonObject r = node.value(QStringLiteral("rect")).toObject();
    return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                 r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
}

// The desktop as the compositor shows it.
QImage screenshot(const QString &folder)
{
    const QString file = folder + QStringLiteral("/shot.png");
    QProcess grim;
    grim.start(QStringLiteral("grim"), {file});
    if (!grim.waitForFinished(20000) || grim.exitCode() != 0)
        return QImage();
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The window's light surfaces (#F6F8FD, #FFFFFF).
bool light(QRgb c)
{
    return qRed(c) >= 0xF0 && qGreen(c) >= 0xF2 && qBlue(c) >= 0xF8;
}

bool nearColour(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 40 && qAbs(qGreen(a) - qGreen(b)) <= 40 && qAbs(qBlue(a) - qBlue(b)) <= 40;
}

class Client
{
public:
    Client(Home &home, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(home.dir.environment(environment));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(CLIENT_PATH), QStringList());
    }
    ~Client()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // SIGTERM, which the client takes as a request to quit: the local stop request
        // (UDP on loopback) could reach another test's client in the same namespace.
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    QByteArray why(const Home &home)
    {
        return "the client " + QByteArray(m_process.state() == QProcess::Running ? "still runs" : "ended")
               + "\n--- its errors:\n" + m_process.readAllStandardError().right(4000) + "\n--- its log:\n"
               + home.log().right(4000).toUtf8();
    }

private:
    QProcess m_process;
};

} // namespace

class TestXWaylandClient : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowsThroughXWayland();
    void nativeWithoutXServer_data();
    void nativeWithoutXServer();
};

void TestXWaylandClient::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY"))
        QFAIL("needs the Wayland desktop with XWayland (PC_WAYLAND_XWAYLAND=1 scripts/wayland-session)");
}

void TestXWaylandClient::windowsThroughXWayland()
{
    Home home;
    QVERIFY(home.use());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Client client(home, environment);
    QVERIFY(client.process().waitForStarted(10000));
    const qint64 pid = client.process().processId();

    // The main window maps on XWayland's display, and the compositor shows it as an
    // X window.
    XDesktop x;
    QVERIFY(x.ok());
    QList<XDesktop::Window> xWindows;
    QVERIFY2(QTest::qWaitFor([&] { return !(xWindows = x.windowsOf(pid)).isEmpty(); }, 30000),
             client.why(home).constData());
    QList<QJsonObject> shown;
    QVERIFY2(QTest::qWaitFor([&] { return !(shown = swayWindowsOf(pid)).isEmpty(); }, 20000),
             client.why(home).constData());
    for (const QJsonObject &w : shown)
        QCOMPARE(w.value(QStringLiteral("shell")).toString(), QStringLiteral("xwayland"));
    QString log;
    QVERIFY2(QTest::qWaitFor([&] { return (log = home.log()).contains("Qt platform: xcb"); }, 10000),
             client.why(home).constData());
    QVERIFY2(log.contains("the windows run on the X platform (xcb) through XWayland"), qPrintable(log));

    // Drawn: through the compositor, the window's rectangle shows its light surface,
    // which the desktop around it does not.
    const QRect rect = rectOf(shown.first());
    QVERIFY2(rect.width() > 100 && rect.height() > 100,
             qPrintable(QStringLiteral("%1x%2").arg(rect.width()).arg(rect.height())));
    int lightInside = 0, samples = 0;
    QImage shot;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const bool drawn = QTest::qWaitFor(
        [&] {
            shot = screenshot(folder.path());
            if (shot.isNull())
                return false;
            lightInside = samples = 0;
            for (int i = 1; i < 8; ++i)
                for (int j = 1; j < 8; ++j, ++samples)
                    lightInside +=
                        light(shot.pixel(rect.x() + rect.width() * i / 8, rect.y() + rect.height() * j / 8)) ? 1 : 0;
            return lightInside * 2 > samples;
        },
        20000);
    if (!drawn && !shot.isNull())
        shot.save(QStringLiteral("/tmp/tst_xwaylandclient-shot.png"));
    QVERIFY2(drawn, qPrintable(QStringLiteral("%1 of %2 samples light in %3x%4+%5+%6")
                                   .arg(lightInside)
                                   .arg(samples)
                                   .arg(rect.width())
                                   .arg(rect.height())
                                   .arg(rect.x())
                                   .arg(rect.y())));
    if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
        shot.save(qEnvironmentVariable("PC_KEEP_SHOT"));
    // And its primary text and line icons (#455382) are on it.
    int text = 0;
    for (int y = rect.top(); y <= rect.bottom(); y += 2)
        for (int x = rect.left(); x <= rect.right(); x += 2)
            text += nearColour(shot.pixel(x, y), qRgb(0x45, 0x53, 0x82)) ? 1 : 0;
    QVERIFY2(text > 20, qPrintable(QString::number(text)));
}

// As on a Wayland desktop without XWayland: no X server answers at the client's
// DISPLAY (unset, or naming a display nobody serves).
void TestXWaylandClient::nativeWithoutXServer_data()
{
    QTest::addColumn<QString>("display");
    QTest::newRow("no DISPLAY") << QString();
    QTest::newRow("DISPLAY nobody serves") << QStringLiteral(":4099");
}

void TestXWaylandClient::nativeWithoutXServer()
{
    QFETCH(QString, display);
    Home home;
    QVERIFY(home.use());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    if (display.isEmpty())
        environment.remove(QStringLiteral("DISPLAY"));
    else
        environment.insert(QStringLiteral("DISPLAY"), display);
    Client client(home, environment);
    QVERIFY(client.process().waitForStarted(10000));
    const qint64 pid = client.process().processId();

    QString log;
    QVERIFY2(QTest::qWaitFor([&] { return (log = home.log()).contains("Qt platform: wayland"); }, 30000),
             client.why(home).constData());
    QVERIFY2(log.contains("Wayland desktop without an X server (no XWayland at DISPLAY): the windows start on the"
                          " native Wayland platform"),
             qPrintable(log));
    // The compositor shows its main window as a Wayland one.
    QList<QJsonObject> shown;
    QVERIFY2(QTest::qWaitFor([&] { return !(shown = swayWindowsOf(pid)).isEmpty(); }, 30000),
             client.why(home).constData());
    for (const QJsonObject &w : shown)
        QCOMPARE(w.value(QStringLiteral("shell")).toString(), QStringLiteral("xdg_shell"));
    XDesktop x;
    QVERIFY(x.ok());
    QVERIFY(x.windowsOf(pid).isEmpty());
}

QTEST_GUILESS_MAIN(TestXWaylandClient)
#include "tst_xwaylandclient.moc"
