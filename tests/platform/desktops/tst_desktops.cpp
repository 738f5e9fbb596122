// The real PalventoClient on the desktops people run, each with its own portal
// back-end behind the installed xdg-desktop-portal: headless GNOME (mutter and
// xdg-desktop-portal-gnome), KDE Plasma (KWin and xdg-desktop-portal-kde) and sway
// (xdg-desktop-portal-wlr), started by scripts/desktop-session. The simulated
// receiver is 127.0.0.2 on the desktop's own network. The client casts the whole
// screen: the receiver's pictures show what a client of the test's paints, and a
// second consumer of the same PipeWire stream says whether the desktop delivers
// frames at all. Then the receiver types and clicks: a Wayland client of the test's
// records what the compositor delivers (every character and click, in order), and
// whatever the receiver still holds when the cast ends - stopped by the receiver (its
// notice and the end of the session's connection, or its stop command), by the loss of
// the input connection, by the client quitting, or by the user (a local stop request) -
// is released.
// On GNOME a mutter remote-desktop session of the test's stands in for the seat's own
// keyboard and mouse, and clicks the portal's consent dialog.

#include "receiver_sim/inputevents.h"
#include "receiver_sim/receiversimthread.h"
#include "support/testhome.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

namespace {

using namespace receiversim;
namespace ie = receiversim::inputevents;

constexpr quint32 Professional = 1u << 8;
constexpr quint32 JsonChannel = 1u << 20;
constexpr int BtnLeft = 272; // evdev

QString desktopName()
{
    const QString d = qEnvironmentVariable("PC_DESKTOP");
    return d.isEmpty() ? QStringLiteral("sway") : d;
}

bool nearColour(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 40 && qAbs(qGreen(a) - qGreen(b)) <= 40 && qAbs(qBlue(a) - qBlue(b)) <= 40;
}

QString hex(QRgb c)
{
    return QStringLiteral("%1").arg(c & 0xffffff, 6, 16, QLatin1Char('0'));
}

// Asks the process to end, then kills it after graceMs.
void end(QProcess &p, int graceMs)
{
    if (p.state() == QProcess::NotRunning)
        return;
    p.terminate();
    if (!p.waitForFinished(graceMs)) {
        p.kill();
        p.waitForFinished(5000);
    }
}

// A program of the test's on the desktop, read line by line.
class Helper
{
public:
    Helper(const QString &program, const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(program, arguments);
    }
    ~Helper() { end(m_process, 5000); }
    QStringList lines()
    {
        m_out += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    bool said(const QString &prefix, int timeoutMs)
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &l : lines())
                    if (l.startsWith(prefix))
                        return true;
                return false;
            },
            timeoutMs);
    }
    QProcess &process() { return m_process; }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArray m_out;
};

// What the recorder saw of the receiver's keys and pointer.
struct Recorded
{
    QString typed;
    int clicks = 0;              // left-button presses
    int releasesBeforePress = 0; // a release of a key or button not held at the time
    int pressesWhileHeld = 0;    // a press of a key or button already down (its release came first)
    int clicksMisplaced = 0;     // released elsewhere than pressed (the press came before its move)
    QStringList held;            // keys and buttons down at the end

    static Recorded of(const QStringList &lines)
    {
        Recorded r;
        QSet<QString> down;
        QPoint pointer(-1, -1), pressedAt;
        const QString left = QStringLiteral("button %1").arg(BtnLeft);
        for (const QString &l : lines) {
            const QStringList f = l.split(QLatin1Char(' '));
            if (f.value(0) == QLatin1String("text")) {
                r.typed += l.mid(5);
            } else if ((f.value(0) == QLatin1String("motion") || f.value(0) == QLatin1String("pointer-enter"))
                       && f.size() >= 3) {
                pointer = QPoint(f.at(1).toInt(), f.at(2).toInt());
            } else if ((f.value(0) == QLatin1String("key") || f.value(0) == QLatin1String("button")) && f.size() >= 3) {
                // A key's symbol carries the modifiers in force: its last word is the state.
                const bool pressed = f.last() == QLatin1String("1");
                const QString what = f.at(0) + QLatin1Char(' ')
                                     + (f.at(0) == QLatin1String("key") ? f.at(1).section(QLatin1Char('+'), -1) : f.at(1));
                if (pressed) {
                    if (down.contains(what))
                        ++r.pressesWhileHeld;
                    down.insert(what);
                    if (what == left) {
                        pressedAt = pointer;
                        ++r.clicks;
                    }
                } else if (!down.remove(what)) {
                    ++r.releasesBeforePress;
                } else if (what == left && (pointer - pressedAt).manhattanLength() > 2) {
                    ++r.clicksMisplaced;
                }
            }
        }
        r.held = down.values();
        r.held.sort();
        return r;
    }
};

// A mutter remote-desktop session of the test's own: the seat's keyboard and mouse
// (GNOME has none without one), and the hand that answers the consent dialog.
class MutterSeat
{
public:
    bool open(QString *why)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusInterface rd(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                          QStringLiteral("org.gnome.Mutter.RemoteDesktop"), bus);
        const QDBusReply<QDBusObjectPath> session = rd.call(QStringLiteral("CreateSession"));
        if (!session.isValid())
            return fail(why, QStringLiteral("RemoteDesktop.CreateSession: ") + session.error().message());
        m_session.reset(new QDBusInterface(QStringLiteral("org.gnome.Mutter.RemoteDesktop"), session.value().path(),
                                           QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session"), bus));
        const QString id = m_session->property("SessionId").toString();
        QDBusInterface sc(QStringLiteral("org.gnome.Mutter.ScreenCast"), QStringLiteral("/org/gnome/Mutter/ScreenCast"),
                          QStringLiteral("org.gnome.Mutter.ScreenCast"), bus);
        const QDBusReply<QDBusObjectPath> cast =
            sc.call(QStringLiteral("CreateSession"), QVariantMap{{QStringLiteral("remote-desktop-session-id"), id}});
        if (!cast.isValid())
            return fail(why, QStringLiteral("ScreenCast.CreateSession: ") + cast.error().message());
        QDBusInterface castSession(QStringLiteral("org.gnome.Mutter.ScreenCast"), cast.value().path(),
                                   QStringLiteral("org.gnome.Mutter.ScreenCast.Session"), bus);
        // Absolute pointer positions are given on a stream of the monitor.
        const QDBusReply<QDBusObjectPath> stream = castSession.call(QStringLiteral("RecordMonitor"), QString(), QVariantMap());
        if (!stream.isValid())
            return fail(why, QStringLiteral("RecordMonitor: ") + stream.error().message());
        m_stream = stream.value();
        const QDBusMessage started = m_session->call(QStringLiteral("Start"));
        if (started.type() == QDBusMessage::ErrorMessage)
            return fail(why, QStringLiteral("Start: ") + started.errorMessage());
        return true;
    }
    void key(quint32 keysym)
    {
        for (bool down : {true, false})
            m_session->call(QStringLiteral("NotifyKeyboardKeysym"), keysym, down);
    }
    void click(const QPoint &at)
    {
        m_session->call(QStringLiteral("NotifyPointerMotionAbsolute"), m_stream.path(), double(at.x()), double(at.y()));
        QTest::qWait(100);
        for (bool down : {true, false}) {
            m_session->call(QStringLiteral("NotifyPointerButton"), BtnLeft, down);
            QTest::qWait(50);
        }
    }

private:
    static bool fail(QString *why, const QString &message)
    {
        *why = message;
        return false;
    }
    std::unique_ptr<QDBusInterface> m_session;
    QDBusObjectPath m_stream;
};

// The shell's screenshot answers only the owner of org.gnome.Screenshot.
QImage gnomeScreenshot(const QString &file)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.registerService(QStringLiteral("org.gnome.Screenshot"));
    QDBusInterface shot(QStringLiteral("org.gnome.Shell.Screenshot"), QStringLiteral("/org/gnome/Shell/Screenshot"),
                        QStringLiteral("org.gnome.Shell.Screenshot"), bus);
    const QDBusMessage reply = shot.call(QStringLiteral("Screenshot"), false, false, file);
    return reply.type() == QDBusMessage::ReplyMessage ? QImage(file) : QImage();
}

// The PipeWire node that feeds the node of the process pid: the desktop's stream.
int sourceNodeOf(qint64 pid)
{
    QProcess dump;
    dump.start(QStringLiteral("pw-dump"), QStringList());
    if (!dump.waitForFinished(10000))
        return -1;
    const QJsonArray objects = QJsonDocument::fromJson(dump.readAllStandardOutput()).array();
    QSet<int> clientsOfPid, nodesOfPid;
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject();
        const QJsonObject props = o.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (o.value(QStringLiteral("type")).toString().endsWith(QLatin1String("Client"))
            && props.value(QStringLiteral("application.process.id")).toVariant().toLongLong() == pid)
            clientsOfPid.insert(o.value(QStringLiteral("id")).toInt());
    }
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject();
        const QJsonObject props = o.value(QStringLiteral("info")).toObject().value(QStringLiteral("props")).toObject();
        if (o.value(QStringLiteral("type")).toString().endsWith(QLatin1String("Node"))
            && clientsOfPid.contains(props.value(QStringLiteral("client.id")).toVariant().toInt()))
            nodesOfPid.insert(o.value(QStringLiteral("id")).toInt());
    }
    for (const QJsonValue &v : objects) {
        const QJsonObject o = v.toObject();
        const QJsonObject info = o.value(QStringLiteral("info")).toObject();
        if (o.value(QStringLiteral("type")).toString().endsWith(QLatin1String("Link"))
            && nodesOfPid.contains(info.value(QStringLiteral("input-node-id")).toInt()))
            return info.value(QStringLiteral("output-node-id")).toInt();
    }
    return -1;
}

struct Home
{
    TestHome dir;
    bool use()
    {
        return dir.writeFile("data/PalventoClient/Palvento.ini",
                             "[General]\nclient_name=Desk PC\n[receiver]\nlistenAddress=127.0.0.1\n");
    }
    QString log() const
    {
        QFile f(dir.path(QStringLiteral("data/PalventoClient/PalventoClientLog/Palvento.txt")));
        return f.open(QFile::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
};

// The receiver's script: typed text (key down and up of each character's keysym)
// and clicks (the pointer moves, the left button goes down, then up there), taking
// turns. Mouse messages of type 5: action 3 moves, 1 presses, 0 moves and releases.
const QString kText = QStringLiteral("palvento types this line on the desktop 0123456789 and clicks x");

QList<QPoint> clickPlaces(int n)
{
    QList<QPoint> out;
    for (int i = 0; i < n; ++i)
        out << QPoint(200 + (i * 97) % 1500, 150 + (i * 61) % 800);
    return out;
}

} // namespace

// QVERIFY2 with the client's log written out (by why()) only when the check fails.
// What failed is said before the log too: a CI page that shows only the start of a
// long output still names it.
#define VERIFY_LOGGED(condition, what)                                                                                   \
    do {                                                                                                                 \
        const bool ok_ = (condition);                                                                                    \
        if (!ok_) {                                                                                                      \
            const QString what_ = (what);                                                                                \
            qWarning("--- failed: %s", qPrintable(what_));                                                               \
            QVERIFY2(ok_, qPrintable(what_ + QStringLiteral("; ") + QString::fromUtf8(why())));                          \
        }                                                                                                                \
    } while (false)

class TestDesktops : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cast_data();
    void cast();

private:
    bool consent(Home &home, QProcess &client, QString *why);
    std::unique_ptr<MutterSeat> m_seat;
    QTemporaryDir m_shots;
};

void TestDesktops::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        QFAIL("needs a desktop (scripts/desktop-session gnome|kde|sway)");
    QVERIFY2(qEnvironmentVariable("PC_WAYLAND_NETWORK") == QLatin1String("made"),
             "needs the desktop's own network (PC_WAYLAND_NETWORK=own)");
    QVERIFY(m_shots.isValid());
    if (desktopName() == QLatin1String("gnome")) {
        m_seat.reset(new MutterSeat);
        QString why;
        QVERIFY2(m_seat->open(&why), qPrintable(why));
        // The shell starts in the overview.
        QTest::qWait(500);
        m_seat->key(0xff1b);
    }
}

// The consent dialog of xdg-desktop-portal-gnome: the switch that allows remote
// interaction (off by default), then "Share".
bool TestDesktops::consent(Home &home, QProcess &client, QString *why)
{
    if (!m_seat)
        return true;
    if (!QTest::qWaitFor([&] { return home.log().contains(QStringLiteral("asking the desktop portal for the screen")); },
                         30000)) {
        *why = QStringLiteral("the client never asked for the screen");
        return false;
    }
    // Where xdg-desktop-portal-gnome 43 puts them on the 1920x1080 monitor; the
    // screenshot says whether they are there (both blue: GNOME's accent colour).
    // The switch is blue along its track when on, grey and white when off.
    const QPoint share(1166, 430), shareGround(1140, 420), toggle(1139, 630);
    const auto blue = [](QRgb c) { return qBlue(c) > 180 && qRed(c) < 120 && qGreen(c) > 90; };
    const auto on = [&](const QImage &image) {
        int n = 0;
        for (int x = toggle.x() - 25; x <= toggle.x() + 45; ++x)
            n += blue(image.pixel(x, toggle.y())) ? 1 : 0;
        return n >= 10;
    };
    QImage shot;
    const auto look = [&] {
        shot = gnomeScreenshot(m_shots.filePath(QStringLiteral("consent.png")));
        if (!qEnvironmentVariableIsEmpty("PC_KEEP_SHOT"))
            shot.save(qEnvironmentVariable("PC_KEEP_SHOT") + QStringLiteral("-consent.png"));
        return !shot.isNull();
    };
    if (!QTest::qWaitFor([&] { return look() && blue(shot.pixel(shareGround)); }, 15000)) {
        *why = QStringLiteral("no consent dialog with its Share button at %1,%2 (PC_KEEP_SHOT keeps the screenshot)")
                   .arg(share.x())
                   .arg(share.y());
        return false;
    }
    // The dialog opens with an animation: clicks during it were seen to leave the
    // receiver's pointer without effect.
    QTest::qWait(1500);
    (void)look();
    // Remote interaction is off by default.
    for (int attempt = 0; attempt < 2 && !on(shot); ++attempt) {
        m_seat->click(toggle);
        (void)QTest::qWaitFor([&] { return look() && on(shot); }, 3000);
    }
    if (!on(shot)) {
        *why = QStringLiteral("the switch that allows remote interaction did not go on");
        return false;
    }
    m_seat->click(share);
    if (QTest::qWaitFor([&] { return home.log().contains(QStringLiteral("screen-cast session started")); }, 10000))
        return true;
    *why = client.state() == QProcess::Running ? QStringLiteral("no screen-cast session after Share")
                                               : QStringLiteral("the client ended");
    return false;
}

void TestDesktops::cast_data()
{
    QTest::addColumn<QString>("stop");
    QTest::newRow("stopped by the receiver") << QStringLiteral("receiver");
    QTest::newRow("stopped by the receiver's command") << QStringLiteral("command");
    QTest::newRow("input connection lost") << QStringLiteral("input");
    QTest::newRow("client quits") << QStringLiteral("quit");
    QTest::newRow("stopped by the user") << QStringLiteral("user");
}

void TestDesktops::cast()
{
    QFETCH(QString, stop);
    const QString desktop = desktopName();
    QElapsedTimer clock;
    clock.start();
    // Two colours in turn: the desktop keeps changing, so frames keep coming.
    const QRgb first = qRgb(200, 30, 160), second = qRgb(20, 180, 60);
    Helper paint(QStringLiteral(WAYLAND_PAINT), {hex(first), hex(second), QStringLiteral("400")});
    QVERIFY2(paint.said(QStringLiteral("painted"), 20000), paint.errors().constData());

    ReceiverSimThread host;
    SimIdentity id;
    id.name = QStringLiteral("Desktop Room");
    id.feature = Professional | JsonChannel;
    host.sim()->setIdentity(id);
    host.sim()->setCastingParams(640, 360, 20, 1);
    host.sim()->setJsonGreeting({QJsonObject{{QStringLiteral("castMode"), 1}}});
    QVERIFY2(host.start(QHostAddress(QStringLiteral("127.0.0.2"))), qPrintable(host.sim()->lastError()));
    ReceiverSim *sim = host.sim();

    Home home;
    QVERIFY(home.use());
    QProcess client;
    QProcessEnvironment environment = home.dir.environment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    client.setProcessEnvironment(environment);
    client.setProcessChannelMode(QProcess::SeparateChannels);
    client.start(QStringLiteral(CLIENT_PATH), {QStringLiteral("127.0.0.2"), QStringLiteral("ShareScreen")});
    QVERIFY(client.waitForStarted(10000));
    // The client's log lines of the desktop, its portals and its cast, where a check fails.
    const auto why = [&] {
        QStringList lines;
        for (const QString &l : home.log().split(QLatin1Char('\n')))
            if (l.contains(QLatin1String("portal")) || l.contains(QLatin1String("screen")) || l.contains(QLatin1String("Wayland"))
                || l.contains(QLatin1String("input")) || l.contains(QLatin1String("mirror")))
                lines << l.left(300);
        // A test's message is cut short: the log goes to the output.
        qWarning("--- the client's log:\n%s\n--- the end of it:\n%s",
                 qPrintable(lines.mid(qMax(0, lines.size() - 40)).join(QLatin1Char('\n'))), qPrintable(home.log().right(6000)));
        return QByteArray("the client's log is above");
    };
    // SIGTERM, which the client takes as a request to quit.
    const auto ender = qScopeGuard([&client] { end(client, 15000); });

    QString refused;
    VERIFY_LOGGED(consent(home, client, &refused), refused);
    VERIFY_LOGGED(QTest::qWaitFor(
                      [&] { return home.log().contains(QStringLiteral("the desktop portal's screen-cast stream is open")); },
                      30000),
                  QStringLiteral("no screen-cast stream"));

    // A second consumer of the same stream: what the desktop delivers to anybody.
    int node = -1;
    QVERIFY2(QTest::qWaitFor([&] { return (node = sourceNodeOf(client.processId())) >= 0; }, 10000),
             "no PipeWire node feeds the client's");
    Helper probe(QStringLiteral(PIPEWIRE_PROBE), {QString::number(node), QStringLiteral("4")});
    QVERIFY(probe.process().waitForFinished(15000));
    // "frames N of M buffers": M counts every buffer the desktop queued, empty or not.
    int probeFrames = -1, probeBuffers = -1;
    for (const QString &l : probe.lines())
        if (l.startsWith(QLatin1String("frames "))) {
            probeFrames = l.section(QLatin1Char(' '), 1, 1).toInt();
            probeBuffers = l.section(QLatin1Char(' '), 3, 3).toInt();
        }
    QVERIFY2(probeFrames >= 0, probe.errors().constData());

    // Pictures of the desktop's content: the painted colours, in turn.
    sim->recorder()->waitUntil([sim] { return sim->videoFramesDecoded() > 3; }, 20000);
    const int decoded = sim->videoFramesDecoded();
    qInfo("%s: the client's pictures decoded %d; a second consumer of node %d got %d frames in %d buffers in 4 s",
          qPrintable(desktop), decoded, node, probeFrames, probeBuffers);
    if (probeFrames == 0 && decoded == 0)
        QEXPECT_FAIL("", "the desktop delivers no frame to any consumer of its stream", Continue);
    QVERIFY2(decoded > 3, qPrintable(QStringLiteral("%1 pictures decoded").arg(decoded)));
    if (decoded > 0) {
        QCOMPARE(sim->videoFrameSize(), QSize(640, 360));
        for (QRgb colour : {first, second})
            QVERIFY2(QTest::qWaitFor([&] { return nearColour(sim->lastPicture().pixel(8, 352), colour); }, 10000),
                     qPrintable(QStringLiteral("never %1, last %2").arg(hex(colour), hex(sim->lastPicture().pixel(8, 352)))));
    }

    // The receiver types and clicks into a client of the test's, on top and focused.
    VERIFY_LOGGED(sim->recorder()->waitUntil([sim] { return sim->connectionCount(Channel::RemoteInput) == 1; }, 20000),
                  QStringLiteral("no remote-input connection"));
    Helper recorder(QStringLiteral(WAYLAND_INPUT_RECORDER), {});
    QVERIFY2(recorder.said(QStringLiteral("ready"), 20000), recorder.errors().constData());
    const QList<QPoint> places = clickPlaces(kText.size() - 1);
    // The first event sets the client's devices up where the compositor makes them
    // for it (wlroots): the pointer enters the window, the keyboard reaches it.
    // "ready" means the window is configured, not yet on the screen: a move before the
    // compositor shows it finds no window, so the move goes again, as a receiver's
    // pointer keeps moving, until the window has the pointer.
    QElapsedTimer entering;
    entering.start();
    for (int n = 0; entering.elapsed() < 10000; ++n) {
        sim->sendInputEvent(ie::mouseBE(3, quint16(960 + 2 * (n % 2)), quint16(540 + 2 * (n % 2))));
        if (recorder.said(QStringLiteral("pointer-enter"), 300))
            break;
    }
    VERIFY_LOGGED(recorder.said(QStringLiteral("pointer-enter"), 0), QStringLiteral("the recorder never got the pointer; it saw: ") + recorder.lines().join(QLatin1Char('|')));
    qInfo("%s: the window had the pointer %lld ms after the recorder's ready", qPrintable(desktop),
          qint64(entering.elapsed()));
    VERIFY_LOGGED(recorder.said(QStringLiteral("keyboard-enter"), 10000), QStringLiteral("the recorder never got the keyboard; it saw: ") + recorder.lines().join(QLatin1Char('|')));
    // As a receiver sends them: a key's press and release in one write, a click's
    // three messages in one, a write every 20 ms.
    for (int i = 0; i < kText.size(); ++i) {
        const quint32 keysym = kText.at(i).unicode(); // letters, digits and space: keysym = Latin-1
        sim->sendInputEvent(ie::key(true, keysym) + ie::key(false, keysym));
        QTest::qWait(20);
        if (i < places.size()) {
            const quint16 x = quint16(places.at(i).x()), y = quint16(places.at(i).y());
            // move; left down; move and left up
            sim->sendInputEvent(ie::mouseBE(3, x, y) + ie::mouseBE(1, x, y) + ie::mouseBE(0, x, y));
            QTest::qWait(20);
        }
    }
    // Whatever has not come by then counts as lost.
    (void)QTest::qWaitFor(
        [&] {
            const Recorded r = Recorded::of(recorder.lines());
            return r.typed.size() >= kText.size() && r.clicks >= places.size();
        },
        10000);
    QTest::qWait(500);
    const Recorded script = Recorded::of(recorder.lines());

    // Held when the cast ends: a key and the left button.
    const QPoint holdAt(960, 700);
    sim->sendInputEvent(ie::key(true, 'q'));
    QTest::qWait(15);
    sim->sendInputEvent(ie::mouseBE(3, quint16(holdAt.x()), quint16(holdAt.y())));
    QTest::qWait(15);
    sim->sendInputEvent(ie::mouseBE(1, quint16(holdAt.x()), quint16(holdAt.y())));
    const bool holding =
        QTest::qWaitFor([&] { return Recorded::of(recorder.lines()).held.size() >= script.held.size() + 2; }, 5000);
    if (stop == QLatin1String("receiver")) {
        // As a receiver whose user ends the cast: its notice, then the end of the
        // session's connection (the notice alone ends nothing). The input connection
        // stays: what is held is the stop's to release, not the loss's.
        sim->sendStopMirror();
        VERIFY_LOGGED(QTest::qWaitFor([&] { return home.log().contains(QStringLiteral("STOP_MIRROR")); }, 5000),
                      QStringLiteral("the receiver's stop notice never reached the client"));
        sim->setFault(Channel::Session, Fault::CloseMidStream, 0);
    } else if (stop == QLatin1String("command")) {
        // The receiver's stop command, in its next heartbeat reply.
        sim->queueHeartbeatCommand(769);
    } else if (stop == QLatin1String("input")) {
        sim->setFault(Channel::RemoteInput, Fault::CloseMidStream, 0);
        sim->sendInputEvent(ie::mouseBE(3, quint16(holdAt.x()), quint16(holdAt.y())));
    } else if (stop == QLatin1String("user")) {
        // The user's stop as another program of this PC hands it on to the client's
        // local stop listener: the way of the window's own close button (the recorder
        // lies over the window, so no click reaches it).
        QUdpSocket local;
        QCOMPARE(local.writeDatagram(QByteArray("{\"stopRunning\":true}\n"), QHostAddress::LocalHost, 48700), qint64(21));
        VERIFY_LOGGED(client.waitForFinished(20000), QStringLiteral("the client did not end at the local stop request"));
    } else {
        client.terminate();
        QVERIFY(client.waitForFinished(20000));
    }
    (void)QTest::qWaitFor([&] { return Recorded::of(recorder.lines()).held.isEmpty(); }, 5000);
    const Recorded end = Recorded::of(recorder.lines());
    qInfo("%s, %s: frames %d, characters %d of %d, clicks %d of %d (%d released elsewhere than pressed), releases "
          "before presses %d, presses of what was held %d, held at the end %d (%s)",
          qPrintable(desktop), qPrintable(stop), decoded, int(script.typed.size()), int(kText.size()), script.clicks,
          int(places.size()), script.clicksMisplaced, end.releasesBeforePress, end.pressesWhileHeld, int(end.held.size()),
          qPrintable(end.held.join(QStringLiteral(", "))));

    // Every fault at once: the order of the input and what the end of the cast
    // leaves held are separate faults.
    QStringList faults;
    if (script.typed != kText)
        faults << QStringLiteral("typed \"%1\", not \"%2\"").arg(script.typed, kText);
    if (script.clicks != places.size())
        faults << QStringLiteral("%1 of %2 clicks").arg(script.clicks).arg(places.size());
    if (script.clicksMisplaced)
        faults << QStringLiteral("%1 clicks released elsewhere than pressed").arg(script.clicksMisplaced);
    if (end.releasesBeforePress || end.pressesWhileHeld)
        faults << QStringLiteral("%1 releases before their press, %2 presses of what was held")
                      .arg(end.releasesBeforePress)
                      .arg(end.pressesWhileHeld);
    if (!holding)
        faults << QStringLiteral("the key and the button held before the end never arrived");
    if (!end.held.isEmpty())
        faults << QStringLiteral("still held after the cast ended: ") + end.held.join(QStringLiteral(", "));
    VERIFY_LOGGED(faults.isEmpty(), faults.join(QStringLiteral("; ")));
    qInfo("%s, %s: done in %lld ms", qPrintable(desktop), qPrintable(stop), qint64(clock.elapsed()));
}

QTEST_GUILESS_MAIN(TestDesktops)
#include "tst_desktops.moc"
