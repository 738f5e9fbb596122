// The real PalventoClient on the headless Wayland desktop of the test command
// (scripts/wayland-session with XWayland): its windows go through XWayland, and
// where no X server answers it says so in its log and starts on the native Wayland
// platform. The compositor is asked what it shows (swaymsg, grim), not the client.
// With a receiver: the desktop has a network namespace of its own (loopback and
// one wired link), the simulated receiver is 127.0.0.2 on the receivers' own
// ports and the client's receiving service listens on 127.0.0.1. The client
// connects, casts the whole screen through the ScreenCast portal, opens the
// annotation overlay when its pen button is clicked through the compositor's
// virtual pointer, and shows the TV mirror the receiver pushes in a window of its own,
// filling the half of the output the tiling desktop gives that window.

#include "platform/input/wlrootsinputinjector.h"
#include "receiver_sim/receiversimthread.h"
#include "support/receivingkey.h"
#include "support/testhome.h"
#include "support/xdesktop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace receiversim;

constexpr quint32 Professional = 1u << 8;
constexpr quint32 JsonChannel = 1u << 20;
constexpr quint32 PreviewV2 = 1u << 21;
const char *kHardwareAddress = "02:50:41:4c:56:44";
const QRect kOutput(0, 0, 1920, 1080);

struct Home
{
    TestHome dir;
    // A saved client name keeps the first start from asking for one; extra lines go
    // to the same settings file.
    bool use(const QByteArray &extra = QByteArray())
    {
        return dir.writeFile("data/PalventoClient/Palvento.ini", "[General]\nclient_name=Desk PC\n" + extra);
    }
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

QString swayMessage(const QStringList &command)
{
    QProcess sway;
    sway.start(QStringLiteral("swaymsg"), command);
    if (!sway.waitForFinished(10000))
        return QStringLiteral("swaymsg did not answer");
    const QByteArray out = sway.readAllStandardOutput();
    return sway.exitCode() == 0 ? QString() : QString::fromUtf8(out + sway.readAllStandardError());
}

// The desktop's background: swaybg paints the output in one colour.
QString setBackground(QRgb c)
{
    return swayMessage({"output", "HEADLESS-1", "bg",
                        QStringLiteral("#%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0')), "solid_color"});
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

int difference(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// Where the icon (an image with transparency, as the window draws it at the given
// size) shows in the area of the shot (RGB32): the top-left corner of the best
// match, or a null point when nothing comes close. Each opaque pixel of the icon
// must be near the shot's, each clear one near the background around the candidate;
// a few of its dark pixels first, which rule out most places at once.
QPoint findIcon(const QImage &shot, const QRect &area, const QImage &icon)
{
    struct Pixel
    {
        QPoint at;
        QRgb colour;
        bool opaque;
    };
    QList<Pixel> pixels, dark;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb c = icon.pixel(x, y);
            if (qAlpha(c) >= 230 || qAlpha(c) == 0)
                pixels.append({QPoint(x, y), c, qAlpha(c) != 0});
            if (qAlpha(c) >= 230 && qGray(c) < 128)
                dark.append({QPoint(x, y), c, true});
        }
    QList<Pixel> probes;
    for (int i = 0; i < dark.size(); i += qMax(1, dark.size() / 12))
        probes.append(dark.at(i));
    const auto seen = [&shot](int x, int y) { return reinterpret_cast<const QRgb *>(shot.constScanLine(y))[x]; };
    const int allowed = 36 * pixels.size(); // a mean difference of 12 a channel
    QPoint best;
    int bestError = allowed;
    const QRect within = area.intersected(shot.rect());
    for (int y = within.top(); y + icon.height() <= within.bottom(); ++y)
        for (int x = within.left() + 1; x + icon.width() <= within.right(); ++x) {
            bool likely = true;
            for (const Pixel &p : probes)
                if (difference(seen(x + p.at.x(), y + p.at.y()), p.colour) > 200) {
                    likely = false;
                    break;
                }
            if (!likely)
                continue;
            const QRgb ground = seen(x - 1, y);
            int error = 0;
            for (const Pixel &p : pixels) {
                error += difference(seen(x + p.at.x(), y + p.at.y()), p.opaque ? p.colour : ground);
                if (error >= bestError)
                    break;
            }
            if (error < bestError) {
                bestError = error;
                best = QPoint(x, y);
            }
        }
    return best;
}

// A 32-pixel button drawn from the image in the file (scaled down, smoothly or not),
// found in the area of the shot; a null point when it is not there.
QPoint findButton(const QImage &shot, const QRect &area, const QString &file)
{
    const QImage image(file);
    for (Qt::TransformationMode mode : {Qt::SmoothTransformation, Qt::FastTransformation}) {
        const QPoint at =
            findIcon(shot, area, image.scaled(32, 32, Qt::IgnoreAspectRatio, mode).convertToFormat(QImage::Format_ARGB32));
        if (!at.isNull())
            return at;
    }
    return QPoint();
}

// The share of a grid of points where the cast picture shows what the screenshot
// of the desktop does (in percent).
int agreement(const QImage &picture, const QImage &shot)
{
    int same = 0, points = 0;
    for (int j = 0; j < 9; ++j)
        for (int i = 0; i < 16; ++i, ++points) {
            const QPointF share((i + 0.5) / 16, (j + 0.5) / 9);
            const QRgb a = picture.pixel(int(share.x() * picture.width()), int(share.y() * picture.height()));
            const QRgb b = shot.pixel(int(share.x() * shot.width()), int(share.y() * shot.height()));
            same += nearColour(a, b) ? 1 : 0;
        }
    return 100 * same / points;
}

// Red ink (the pen's first colour) along a row between two columns, in percent.
int inkAlong(const QImage &image, int y, int x0, int x1)
{
    int red = 0, samples = 0;
    for (int x = x0; x <= x1; ++x, ++samples) {
        bool found = false;
        for (int dy = -3; dy <= 3 && !found; ++dy) {
            const QRgb c = image.pixel(x, qBound(0, y + dy, image.height() - 1));
            found = qRed(c) > 200 && qGreen(c) < 70 && qBlue(c) < 70;
        }
        red += found ? 1 : 0;
    }
    return samples ? 100 * red / samples : 0;
}

// What of the pushed picture (a moving diagonal ramp in shades of blue) a part of
// the shot shows: shares of bright, dark and blue samples.
struct Ramp
{
    int samples = 0, blue = 0, bright = 0, dark = 0;
    bool shown() const { return samples && blue * 10 > samples && bright * 10 > samples && dark * 10 > samples; }
    QString describe() const
    {
        return QStringLiteral("of %1 samples %2 blue, %3 bright, %4 dark").arg(samples).arg(blue).arg(bright).arg(dark);
    }
};

Ramp rampIn(const QImage &shot, const QRect &area)
{
    Ramp ramp;
    const QRect r = area.intersected(shot.rect());
    for (int y = r.top() + 2; y < r.bottom(); y += 6)
        for (int x = r.left() + 2; x < r.right(); x += 6, ++ramp.samples) {
            const QRgb c = shot.pixel(x, y);
            ramp.bright += qGray(c) > 170 ? 1 : 0;
            ramp.dark += qGray(c) < 40 ? 1 : 0;
            ramp.blue += qGray(c) >= 40 && qGray(c) <= 170 && qBlue(c) > qRed(c) + 30 ? 1 : 0;
        }
    return ramp;
}

// The rows of the area that show something other than black: the first and the
// last with a bright pixel, or (-1, -1) when none has one.
QPair<int, int> litRows(const QImage &shot, const QRect &area)
{
    int first = -1, last = -1;
    const QRect within = area.intersected(shot.rect());
    for (int y = within.top(); y <= within.bottom(); ++y)
        for (int x = within.left(); x <= within.right(); x += 2)
            if (qGray(shot.pixel(x, y)) > 170) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// The size the client last laid its preview out for, from its log; invalid when none.
QSize lastPreviewResize(const QString &log)
{
    static const QRegularExpression line(QStringLiteral("Resize event\\.\\.\\. QSize\\((\\d+), (\\d+)\\)"));
    QSize size;
    for (QRegularExpressionMatchIterator i = line.globalMatch(log); i.hasNext();) {
        const QRegularExpressionMatch m = i.next();
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return size;
}

class Client
{
public:
    Client(Home &home, const QProcessEnvironment &environment, const QStringList &arguments = QStringList())
    {
        m_process.setProcessEnvironment(home.dir.environment(environment));
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(QStringLiteral(CLIENT_PATH), arguments);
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
    void castAndAnnotate();
    void tvMirrorPreview();

private:
    static QProcessEnvironment clientEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        return environment;
    }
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

// Connected to the receiver, the client casts the whole screen through the portal:
// the receiver decodes pictures of the desktop (its background where the client's
// window is not, following it when it changes, and what a screenshot shows). The
// pen button on the connected page opens the annotation overlay over the desktop,
// and what is drawn on it shows on the desktop and in the cast.
void TestXWaylandClient::castAndAnnotate()
{
    QVERIFY2(qEnvironmentVariable("PC_WAYLAND_NETWORK") == QLatin1String("made"),
             "needs the desktop's own network (PC_WAYLAND_NETWORK=own scripts/wayland-session)");
    QElapsedTimer clock;
    clock.start();
    const QRgb first = qRgb(200, 30, 160), second = qRgb(20, 180, 60);
    QCOMPARE(setBackground(first), QString());
    ReceiverSimThread host;
    SimIdentity id;
    id.name = QStringLiteral("Wayland Room");
    id.feature = Professional | JsonChannel;
    host.sim()->setIdentity(id);
    host.sim()->setCastingParams(640, 360, 20, 1);
    host.sim()->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
    QVERIFY2(host.start(QHostAddress(QStringLiteral("127.0.0.2"))), qPrintable(host.sim()->lastError()));
    Home home;
    QVERIFY(home.use("[receiver]\nlistenAddress=127.0.0.1\n"));
    Client client(home, clientEnvironment(), {QStringLiteral("127.0.0.2"), QStringLiteral("ShareScreen")});
    QVERIFY(client.process().waitForStarted(10000));
    const qint64 pid = client.process().processId();
    ReceiverSim *sim = host.sim();

    // Connected: the receiver hears the PC's name on its JSON channel, and the beat.
    auto saidHello = [sim] {
        for (const QJsonObject &o : sim->jsonReceived())
            if (o.value(QStringLiteral("clientName")).toString() == QLatin1String("Desk PC"))
                return true;
        return false;
    };
    QVERIFY2(sim->recorder()->waitUntil(saidHello, 30000), client.why(home).constData());
    QVERIFY2(sim->recorder()->waitUntil([sim] { return sim->connectionCount(Channel::Json) == 1; }, 10000),
             client.why(home).constData());

    // The cast: pictures of the size the receiver asked for, decoded.
    QVERIFY2(sim->recorder()->waitUntil([sim] { return sim->videoFramesDecoded() > 3; }, 40000),
             client.why(home).constData());
    qInfo("start to the first decoded pictures: %lld ms", qint64(clock.elapsed()));
    QCOMPARE(sim->videoFrameSize(), QSize(640, 360));
    // The windows are X ones, the screen comes from the portal's stream of the whole output.
    const QString log = home.log();
    QVERIFY(log.contains(QStringLiteral("Qt platform: xcb")));
    QVERIFY2(log.contains(QStringLiteral("asking the desktop portal for the screen"))
                 && log.contains(QStringLiteral("screen-cast session started: node"))
                 && log.contains(QStringLiteral("QSize(1920, 1080)"))
                 && log.contains(QStringLiteral("the desktop portal's screen-cast stream is open")),
             qPrintable(log.right(4000)));
    // A corner of the desktop, away from the client's window: the background.
    QTRY_VERIFY_WITH_TIMEOUT(nearColour(sim->lastPicture().pixel(8, 352), first), 10000);
    // The picture follows the desktop.
    QCOMPARE(setBackground(second), QString());
    QTRY_VERIFY_WITH_TIMEOUT(nearColour(sim->lastPicture().pixel(8, 352), second), 10000);
    QVERIFY(nearColour(sim->lastPicture().pixel(632, 352), second));
    // And it is the desktop: where the client's window is too, as the compositor shows it.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage shot;
    int same = 0;
    const bool agrees = QTest::qWaitFor(
        [&] {
            shot = screenshot(folder.path());
            return !shot.isNull() && (same = agreement(sim->lastPicture(), shot)) >= 85;
        },
        10000);
    if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT")) {
        shot.save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-casting.png"));
        sim->lastPicture().save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-picture.png"));
    }
    QVERIFY2(agrees, qPrintable(QStringLiteral("%1 % of the picture as the screenshot").arg(same)));

    // The connected page, as the compositor shows it: the pen button is one of its tools.
    const QList<QJsonObject> before = swayWindowsOf(pid);
    QVERIFY(!before.isEmpty());
    QList<QJsonValue> known;
    for (const QJsonObject &w : before)
        known << w.value(QStringLiteral("id"));
    QPoint penAt;
    for (const QJsonObject &w : before)
        if (penAt.isNull())
            penAt = findButton(shot, rectOf(w), QStringLiteral(PEN_ICON));
    QVERIFY2(!penAt.isNull(), "no pen button on the client's windows");
    qInfo("the pen button at %d,%d", penAt.x(), penAt.y());

    // Clicked through the compositor's virtual pointer, it opens the overlay: a
    // window of the client's floating over the desktop and covering the output.
    // The pointer is on the button once the button shows its hover look; it goes to
    // the button's lower right corner, so that the cursor, which the compositor
    // draws into the output, hides little of it.
    platform::WlrootsInputInjector hand;
    hand.setDesktopArea(kOutput);
    int nudge = 0;
    const bool hovered = QTest::qWaitFor(
        [&] {
            hand.moveTo(penAt + QPoint(27 + (nudge++ % 2), 27));
            shot = screenshot(folder.path());
            return !shot.isNull()
                   && !findButton(shot, QRect(penAt - QPoint(4, 4), QSize(40, 40)), QStringLiteral(PEN_HOVER_ICON))
                           .isNull();
        },
        10000);
    if (!hovered && !qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
        shot.save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-hover.png"));
    QVERIFY2(hovered, "the pen button does not show the pointer over it");
    QVERIFY(hand.button(platform::MouseButton::Left, true));
    QVERIFY(hand.button(platform::MouseButton::Left, false));
    QJsonObject overlay;
    QStringList opened;
    const bool overlayShown = QTest::qWaitFor(
        [&] {
            opened.clear();
            for (const QJsonObject &w : swayWindowsOf(pid)) {
                if (known.contains(w.value(QStringLiteral("id"))))
                    continue;
                const QRect r = rectOf(w);
                opened << QStringLiteral("%1 %2 %3x%4+%5+%6")
                              .arg(w.value(QStringLiteral("type")).toString(), w.value(QStringLiteral("shell")).toString())
                              .arg(r.width())
                              .arg(r.height())
                              .arg(r.x())
                              .arg(r.y());
                if (w.value(QStringLiteral("type")).toString() == QLatin1String("floating_con") && r == kOutput)
                    overlay = w;
            }
            return !overlay.isEmpty();
        },
        15000);
    QVERIFY2(overlayShown, qPrintable(QStringLiteral("new windows: %1; %2")
                                          .arg(opened.join(QStringLiteral(", ")), QString::fromUtf8(client.why(home)))));
    QCOMPARE(overlay.value(QStringLiteral("shell")).toString(), QStringLiteral("xwayland"));

    // Ink drawn with the pen over the desktop's background, below the client's page.
    const int row = 1000;
    QVERIFY(hand.moveTo(QPoint(300, row)));
    QVERIFY(hand.button(platform::MouseButton::Left, true));
    for (int x = 320; x <= 900; x += 20)
        QVERIFY(hand.moveTo(QPoint(x, row)));
    QVERIFY(hand.button(platform::MouseButton::Left, false));
    int inked = 0;
    const bool drawn = QTest::qWaitFor(
        [&] {
            shot = screenshot(folder.path());
            return !shot.isNull() && (inked = inkAlong(shot, row, 350, 850)) >= 90;
        },
        10000);
    if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
        shot.save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-overlay.png"));
    QVERIFY2(drawn, qPrintable(QStringLiteral("%1 % of the stroke red on the desktop").arg(inked)));
    // Outside the ink the desktop shows through the overlay.
    QVERIFY(nearColour(shot.pixel(8, 1072), second));
    // The receiver sees the ink too.
    QTRY_VERIFY_WITH_TIMEOUT(inkAlong(sim->lastPicture(), row / 3, 350 / 3, 850 / 3) >= 80, 10000);
    if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
        sim->lastPicture().save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-inked-picture.png"));
    qInfo("pictures decoded: %d in %lld ms", sim->videoFramesDecoded(), qint64(clock.elapsed()));
}

// TV mirror from the start argument: the receiver pushes its screen to the PC's
// receiving service, and the preview window maps on the desktop showing the
// moving picture.
void TestXWaylandClient::tvMirrorPreview()
{
    QVERIFY2(qEnvironmentVariable("PC_WAYLAND_NETWORK") == QLatin1String("made"),
             "needs the desktop's own network (PC_WAYLAND_NETWORK=own scripts/wayland-session)");
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(setBackground(qRgb(90, 90, 90)), QString());
    Home home;
    const QString key = home.dir.path(QStringLiteral("receiving-key.pem"));
    const QString pub = home.dir.path(QStringLiteral("receiving-key.pub"));
    QVERIFY(home.use(QStringLiteral("[receiver]\nlistenAddress=127.0.0.1\nrsaKeyFile=%1\nhardwareAddress=%2\n")
                         .arg(key, QLatin1String(kHardwareAddress))
                         .toUtf8()));
    QVERIFY(makeReceivingKey(key, pub));

    QProcess receiver;
    receiver.setProcessChannelMode(QProcess::SeparateChannels);
    receiver.start(QStringLiteral(RECEIVER_SIM_PATH),
                   {"--headless", "--bind", "127.0.0.2", "--name", "Mirror Room", "--feature",
                    QString::number(Professional | JsonChannel | PreviewV2, 16), "--modes", "1,1",
                    "--push-on-tvmirror", "--push-key", pub, "--push-hwaddr", kHardwareAddress, "--push-size",
                    "640x360@30", "--quit-after", "120"});
    QVERIFY(receiver.waitForStarted(5000));
    const auto stopReceiver = qScopeGuard([&receiver] {
        receiver.terminate();
        if (!receiver.waitForFinished(10000))
            receiver.kill();
        receiver.waitForFinished(5000);
    });
    QByteArray said;
    QVERIFY(QTest::qWaitFor(
        [&] {
            said += receiver.readAllStandardOutput();
            return said.contains("remote-input") || receiver.state() != QProcess::Running;
        },
        15000));
    QVERIFY2(receiver.state() == QProcess::Running, (said + receiver.readAllStandardError()).constData());

    Client client(home, clientEnvironment(), {QStringLiteral("127.0.0.2"), QStringLiteral("TVMirror")});
    QVERIFY(client.process().waitForStarted(10000));
    const qint64 pid = client.process().processId();
    // The main window shows first; the preview is a window of its own.
    QList<QJsonValue> mainWindows;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (const QJsonObject &w : swayWindowsOf(pid))
                         mainWindows << w.value(QStringLiteral("id"));
                     return !mainWindows.isEmpty();
                 },
                 30000),
             client.why(home).constData());
    // The push starts once the PC's answer to the challenge verifies against its key.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     said += receiver.readAllStandardOutput();
                     return said.contains("receiver-sim: pushing screen 640x360 at 30 fps to 127.0.0.1");
                 },
                 40000),
             (said + receiver.readAllStandardError() + client.why(home)).constData());

    // The preview: a window of the client's next to the main window that shows the
    // pushed picture (a moving diagonal ramp in shades of blue).
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QImage shot;
    QRect preview;
    Ramp seen;
    auto look = [&] {
        QList<QJsonObject> shown;
        for (const QJsonObject &w : swayWindowsOf(pid))
            if (!mainWindows.contains(w.value(QStringLiteral("id"))))
                shown << w;
        if (shown.isEmpty())
            return false;
        shot = screenshot(folder.path());
        if (shot.isNull())
            return false;
        for (const QJsonObject &w : shown) {
            const QRect r = rectOf(w).intersected(shot.rect());
            if ((seen = rampIn(shot, r)).shown()) {
                preview = r;
                return true;
            }
        }
        return false;
    };
    const bool showsPicture = QTest::qWaitFor(look, 20000);
    if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
        shot.save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-tvmirror.png"));
    QVERIFY2(showsPicture, qPrintable(seen.describe() + QStringLiteral("; ") + QString::fromUtf8(client.why(home))));
    // It moves: the ramp shifts from frame to frame.
    const QImage before = shot.copy(preview);
    QVERIFY(QTest::qWaitFor(
        [&] {
            const QImage now = screenshot(folder.path());
            return !now.isNull() && now.copy(preview) != before;
        },
        5000));

    // It fills the window the desktop gave it (on this tiling desktop a half of the
    // output, not the size the client asks for): the client lays the preview out for
    // the window's real size, and the picture, stretched over the window as everywhere,
    // shows from its top row to its bottom one, its lowest quarter too, with nothing
    // stale there. The controls at the right edge are left out.
    const QRect tile = preview;
    const QRect picture = tile.adjusted(8, 0, -60, 0);
    const QRect lowest(picture.left(), tile.top() + tile.height() * 3 / 4, picture.width(), tile.height() / 4);
    QPair<int, int> rows;
    QSize laidOut;
    Ramp below;
    const bool fills = QTest::qWaitFor(
        [&] {
            shot = screenshot(folder.path());
            if (shot.isNull())
                return false;
            rows = litRows(shot, picture);
            laidOut = lastPreviewResize(home.log());
            below = rampIn(shot, lowest);
            return laidOut == tile.size() && rows.first <= tile.top() + 4 && rows.second >= tile.bottom() - 4
                   && below.shown();
        },
        5000);
    if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
        shot.save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-tvmirror-filled.png"));
    QVERIFY2(fills, qPrintable(QStringLiteral("the window %1x%2+%3+%4, laid out for %5x%6; picture rows %7 to %8; "
                                              "its lowest quarter %9")
                                   .arg(tile.width())
                                   .arg(tile.height())
                                   .arg(tile.x())
                                   .arg(tile.y())
                                   .arg(laidOut.width())
                                   .arg(laidOut.height())
                                   .arg(rows.first)
                                   .arg(rows.second)
                                   .arg(below.describe())));
    said += receiver.readAllStandardOutput();
    QVERIFY2(!said.contains("closed the mirror-data connection"), said.constData());
    qInfo("TV mirror preview shown in %lld ms", qint64(clock.elapsed()));
}

QTEST_GUILESS_MAIN(TestXWaylandClient)
#include "tst_xwaylandclient.moc"
