#include "sender/input/pointercontrl.h"

#include "platform/display/displaydevices.h"
#include "platform/input/onscreenkeyboard.h"
#include "platform/tick.h"
#include "platform/vdisplay/portalmonitordriver.h"
#include "sender/audio/audioutils.h"
#include "sender/isessioncursor.h"
#include "shell/logging/peerlograte.h"
#include "shell/logging/qslog.h"
#include "shell/remoteinputswitch.h"
#include "shell/sendersettings.h"
#include "shell/service_control/qtservicecontroller.h"
#include "shell/socketporttool.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <cstdio>

namespace {
// Key codes the receiver may send besides Latin-1 characters (X keysyms). Others are ignored.
const quint32 kKeyCodes[] = {
    0xFF08, 0xFF09, 0xFF0B, 0xFF0D, 0xFF13, 0xFF1B, 0xFFFF, 0xFF21, 0xFF2E, 0xFF50, 0xFF51, 0xFF52,
    0xFF53, 0xFF54, 0xFF55, 0xFF56, 0xFF57, 0xFFEB, 0xFF60, 0xFF61, 0xFF62, 0xFF63, 0xFF6A, 0xFF6B,
    0xFF80, 0xFF89, 0xFF8D, 0xFF91, 0xFF92, 0xFF93, 0xFF94, 0xFF95, 0xFF96, 0xFF97, 0xFF98, 0xFF99,
    0xFF9A, 0xFF9B, 0xFF9C, 0xFF9D, 0xFF9E, 0xFF9F, 0xFFAA, 0xFFAB, 0xFFAC, 0xFFAD, 0xFFAE, 0xFFAF,
    0xFFB0, 0xFFB1, 0xFFB2, 0xFFB3, 0xFFB4, 0xFFB5, 0xFFB6, 0xFFB7, 0xFFB8, 0xFFB9, 0xFFBE, 0xFFBF,
    0xFFC0, 0xFFC1, 0xFFC2, 0xFFC3, 0xFFC4, 0xFFC5, 0xFFC6, 0xFFC7, 0xFFC8, 0xFFC9, 0xFFCA, 0xFFCB,
    0xFFCC, 0xFFCD, 0xFFCE, 0xFFCF, 0xFFD0, 0xFFD1, 0xFFD2, 0xFFD3, 0xFFD4, 0xFFD5, 0xFFE1, 0xFFE2,
    0xFFE3, 0xFFE4, 0xFFE9, 0xFFEA};
static_assert(sizeof(kKeyCodes) / sizeof(kKeyCodes[0]) == 88, "one entry per key of the table");

constexpr quint32 kKeyDropped = 0xFF08;

enum MouseFlag : quint32 {
    Move = 0x1, LeftDown = 0x2, LeftUp = 0x4, RightDown = 0x8, RightUp = 0x10,
    MiddleDown = 0x20, MiddleUp = 0x40, WheelFlag = 0x800, Absolute = 0x8000,
};

// A wheel or touchpad reports a few notches at a time at most; ten notches (1200, a
// screenful) is far beyond any of them. The 16-bit amount, multiplied, would otherwise turn
// one message into thousands of clicks.
constexpr int kMaxWheelNotches = 10;
constexpr int kWheelNotch = 120;

// The remote-input thread's injector, for the media keys that reach it through the audio
// services' key hook.
thread_local platform::InputInjector *tInjector = nullptr;

// Flags and wheel data of a mouse action (0 flags: ignored).
void mouseAction(bool littleEndian, int action, int amount, quint32 *flags, int *wheel)
{
    *wheel = 0;
    if (!littleEndian) {
        switch (action) {
        case 0: *flags = 0x8005; break;
        case 1: *flags = 0x8002; break;
        case 2: *flags = 0x8060; break;
        case 3: *flags = 0x8001; break;
        case 4: *flags = 0x8018; break;
        case 5: *flags = 0x8006; break;
        case 8: *flags = 0x8800; *wheel = pointercontrl::wheelData(1, amount, 25); break;
        case 16: *flags = 0x8800; *wheel = pointercontrl::wheelData(-1, amount, 25); break;
        default: *flags = 0;
        }
    } else {
        switch (action) {
        case 0: *flags = 0x8003; break;
        case 1: *flags = 0x8005; break;
        case 2: *flags = 0x8001; break;
        case 3: *flags = 0x8801; *wheel = pointercontrl::wheelData(-1, amount, 1); break;
        case 4: *flags = 0x8009; break;
        case 8: *flags = 0x8011; break;
        case 16: *flags = 0x8801; *wheel = pointercontrl::wheelData(1, amount, 1); break;
        default: *flags = 0;
        }
    }
}

void injectMediaKey(const AudioUtils::KeyStroke &k)
{
    // Scan-code strokes name no key on this desktop; virtual keys map to X keysyms.
    if (k.scanCodeFlag) {
        QLOG_DEBUG() << "media key by scan code" << k.scanCode << "has no key here";
        return;
    }
    platform::InputInjector *in = tInjector ? tInjector : platform::inputInjector();
    in->virtualKey(k.virtualKey, !k.keyUp);
}
} // namespace

pointercontrl::pointercontrl(const QString &receiverAddress, const PointerControlEndpoints &endpoints)
    : m_address(receiverAddress), m_endpoints(endpoints), m_contacts(2)
{
    m_held.reset(new HeldInput(platform::inputInjector()));
    AudioUtils::setKeyInjector(&injectMediaKey);
    // Known before the thread runs: its first event already decides between injecting
    // and handing on to the service.
    const bool service = QtServiceController(QStringLiteral("VSystemRemoteService")).isRunning();
    m_serviceRunning.storeRelease(service ? 1 : 0);
    QLOG_DEBUG() << "RemoteControlService is running..." << (service ? "true" : "false");

    // The object and its sockets live in the thread it is.
    moveToThread(this);
    start(QThread::InheritPriority);

    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        auto stale = [this] {
            QLOG_DEBUG() << "desktop widget resize";
            m_areaStale.storeRelease(1);
        };
        connect(gui, &QGuiApplication::screenAdded, this, stale, Qt::DirectConnection);
        connect(gui, &QGuiApplication::screenRemoved, this, stale, Qt::DirectConnection);
        connect(gui, &QGuiApplication::primaryScreenChanged, this, stale, Qt::DirectConnection);
        for (QScreen *s : gui->screens())
            connect(s, &QScreen::geometryChanged, this, stale, Qt::DirectConnection);
    }
}

pointercontrl::~pointercontrl()
{
    quit();
    wait();
    // The cast is over: nothing the receiver pressed stays down.
    m_held->releaseAll();
    QLOG_DEBUG() << "pointercontrl::~pointercontrl";
}

void pointercontrl::setMouse(ISessionCursor *mouse)
{
    QMutexLocker lock(&m_mutex);
    m_mouse = mouse;
}

void pointercontrl::setPause(bool pause)
{
    m_paused.storeRelease(pause ? 1 : 0);
    if (!pause)
        return;
    // In the object's thread, after the message being handled: every later one is dropped.
    QMetaObject::invokeMethod(this, [this] {
        m_gate.clear();
        m_held->releaseAll();
    }, Qt::QueuedConnection);
}

void pointercontrl::setCastAreaOverride(const QRect &area)
{
    QMutexLocker lock(&m_mutex);
    m_areaOverride = area;
    m_areaStale.storeRelease(1);
}

void pointercontrl::run()
{
    QLOG_DEBUG() << "pointcontrl run ....\n";
    tInjector = m_held.get();
    m_floodTimer = new QTimer;
    m_floodTimer->setSingleShot(true);
    m_floodTimer->setInterval(10);
    connect(m_floodTimer, &QTimer::timeout, this, &pointercontrl::releaseKeptMoves, Qt::DirectConnection);
    m_forward = new QUdpSocket;
    m_forward->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_forward->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_connection = new QTcpSocket;
    const int port = m_endpoints.remotePort >= 0 ? m_endpoints.remotePort
                                                 : socketPortTool::getInstance()->getRemoteControlPort();
    connect(m_connection, &QTcpSocket::readyRead, this, &pointercontrl::dataReceived2, Qt::DirectConnection);
    connect(m_connection, &QTcpSocket::connected, this, [this] {
        m_connection->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connection->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        m_connected.storeRelease(1);
    }, Qt::DirectConnection);
    connect(m_connection, &QTcpSocket::disconnected, this, [this] {
        m_connected.storeRelease(0);
        // The receiver can no longer release what it holds: released now, not at the
        // end of the cast.
        m_gate.clear();
        m_held->releaseAll();
    }, Qt::DirectConnection);
    // One attempt; a refused or lost connection simply brings no input.
    m_connection->connectToHost(m_address, quint16(port), QIODevice::ReadWrite);
    exec();
    m_connection->close();
    delete m_connection;
    m_connection = nullptr;
    delete m_forward;
    m_forward = nullptr;
    delete m_floodTimer;
    m_floodTimer = nullptr;
    tInjector = nullptr;
    QLOG_DEBUG() << "pointercontrl run over";
}

void pointercontrl::dataReceived2()
{
    // Every complete message is handled in this pass, including those behind a special
    // key code; a partial one waits for the rest. What the pass reads had arrived by its
    // start: the bound counts it as arriving then, however long the desktop takes to
    // take each event (a slow desktop must not let a flood through a message at a time).
    const quint32 arrived = platform::tickMs();
    while (m_connection && m_connection->bytesAvailable() >= 8) {
        uchar msg[8];
        if (m_connection->read(reinterpret_cast<char *>(msg), 8) != 8)
            return;
        if (!gTouchAble.load()) {
            QLOG_PEER_DEBUG(m_address, "remote input") << "touch event the gTouchAble is false";
            m_gate.clear();
            m_held->releaseAll();
            continue;
        }
        if (m_paused.loadAcquire()) {
            QLOG_PEER_DEBUG(m_address, "remote input") << "touch event have pause mirror";
            continue;
        }
        InputFloodGate::Message m;
        std::copy(msg, msg + 8, m.begin());
        admit(m, arrived);
    }
}

void pointercontrl::admit(const InputFloodGate::Message &m, quint32 arrived)
{
    const int before = m_gate.dropped();
    for (const InputFloodGate::Message &pass : m_gate.admit(m, arrived, m_held->touching()))
        handleMessage(pass.data());
    if (m_gate.dropped() != before)
        m_floodDropped.storeRelease(m_gate.dropped());
    if (m_gate.holdsMoves() && !m_floodTimer->isActive())
        m_floodTimer->start();
}

void pointercontrl::releaseKeptMoves()
{
    if (!gTouchAble.load() || m_paused.loadAcquire()) {
        // What the gate forgets as held is released, so that both agree.
        m_gate.clear();
        m_held->releaseAll();
        return;
    }
    for (const InputFloodGate::Message &m : m_gate.release(platform::tickMs()))
        handleMessage(m.data());
    if (m_gate.holdsMoves())
        m_floodTimer->start();
}

void pointercontrl::handleMessage(const uchar *m)
{
    const int count = m_count.fetchAndAddOrdered(1) + 1;
    if (count % 10 == 0)
        QLOG_DEBUG() << "count " << count << "touch event msg.pe.type  :" << m[0] << " button mask " << m[1];
    const int type = m[0];
    if (type == 4) {
        const quint32 key = qFromBigEndian<quint32>(m + 4);
        if (key == KeyToggleKeyboard) {
            toggleOnScreenKeyboard();
            return;
        }
        if (key == kKeyDropped)
            return;
    }
    if (type == 7) {
        AudioUtils::sendKey(int(qFromBigEndian<quint32>(m + 4)), m[1] != 0);
        return;
    }
    if (extendedMode() || m_serviceRunning.loadAcquire() == 0) {
        switch (type) {
        case 2: injectTouch(m); break;
        case 3: {
            QLOG_PEER_DEBUG(m_address, "remote input") << "unicode";
            const quint16 unit = qFromBigEndian<quint16>(m + 6);
            // Lone surrogate halves are no characters of their own.
            if (!QChar::isSurrogate(unit))
                m_held->typeCharacter(unit);
            break;
        }
        case 4:
            QLOG_PEER_DEBUG(m_address, "remote input") << "keyboard";
            injectKeyboard(m);
            break;
        case 5:
        case 6: injectMouse(m); break;
        default: break;
        }
        return;
    }
    const QByteArray bytes(reinterpret_cast<const char *>(m), 8);
    m_forward->writeDatagram(bytes, m_endpoints.forwardAddress, m_endpoints.forwardPort1);
    m_forward->flush();
    m_forward->writeDatagram(bytes, m_endpoints.forwardAddress, m_endpoints.forwardPort2);
    m_forward->flush();
}

bool pointercontrl::extendedMode() const
{
    // The portal's added monitor always extends the desktop.
    return getExtendScreenEnable() && (platform::extendedScreenStream().node != 0 || !isVirtualMonitorOnPrimary());
}

QRect pointercontrl::castArea()
{
    if (getExtendScreenEnable()) {
        // The desktop portal's added monitor: its input goes to its own stream, in the
        // stream's coordinates (the injector names the stream), not at a place on a
        // desktop the client cannot see. Its size follows the stream's negotiation.
        const platform::ExtendedScreenStream extended = platform::extendedScreenStream();
        if (extended.node != 0 && !extended.size.isEmpty())
            return QRect(QPoint(0, 0), extended.size);
    }
    if (!m_areaStale.loadAcquire() && m_areaCache.isValid())
        return m_areaCache;
    QRect area;
    {
        QMutexLocker lock(&m_mutex);
        area = m_areaOverride;
    }
    if (!area.isValid()) {
        if (extendedMode()) {
            int w = 0, h = 0, l = 0, t = 0;
            getVirtualMonitorGeometry(w, h, l, t);
            area = QRect(l, t, w, h);
        } else {
            for (const platform::DisplayDevice &d : platform::displayDevices())
                if (d.primary)
                    area = QRect(d.left, d.top, d.width, d.height);
        }
        if (!area.isValid())
            area = QRect(0, 0, 1920, 1080);
    }
    m_areaCache = area;
    m_areaStale.storeRelease(0);
    return area;
}

QPoint pointercontrl::mapToArea(int x, int y, const QRect &area)
{
    // The receiver's coordinates are not trusted: the point stays on the cast area.
    const int px = int(float(x * area.width()) / 1920.0f + 0.5f) & 0xFFFF;
    const int py = int(float(y * area.height()) / 1080.0f + 0.5f) & 0xFFFF;
    return QPoint(area.left() + qBound(0, px, area.width() - 1), area.top() + qBound(0, py, area.height() - 1));
}

void pointercontrl::pauseCursor(bool pause)
{
    QMutexLocker lock(&m_mutex);
    if (m_mouse)
        m_mouse->pauseSendMouse(pause);
}

void pointercontrl::injectMouse(const uchar *m)
{
    const bool le = m[0] == 6;
    const int x = le ? qFromLittleEndian<quint16>(m + 2) : qFromBigEndian<quint16>(m + 2);
    const int y = le ? qFromLittleEndian<quint16>(m + 4) : qFromBigEndian<quint16>(m + 4);
    const int amount = le ? qFromLittleEndian<quint16>(m + 6) : qFromBigEndian<quint16>(m + 6);
    quint32 flags = 0;
    int wheel = 0;
    mouseAction(le, m[1], amount, &flags, &wheel);
    if (!flags)
        return;
    if (flags & (LeftDown | RightDown | MiddleDown))
        pauseCursor(true);
    if (flags & (LeftUp | RightUp | MiddleUp))
        pauseCursor(false);
    platform::InputInjector *in = m_held.get();
    const QPoint p = mapToArea(x, y, castArea());
    if (flags & Move)
        in->moveTo(p);
    if (flags & LeftDown)
        in->button(platform::MouseButton::Left, true);
    if (flags & LeftUp)
        in->button(platform::MouseButton::Left, false);
    if (flags & RightDown)
        in->button(platform::MouseButton::Right, true);
    if (flags & RightUp)
        in->button(platform::MouseButton::Right, false);
    if (flags & MiddleDown)
        in->button(platform::MouseButton::Middle, true);
    if (flags & MiddleUp)
        in->button(platform::MouseButton::Middle, false);
    if (flags & WheelFlag)
        in->wheel(wheel);
}

void pointercontrl::injectTouch(const uchar *m)
{
    using namespace platform;
    const QPoint p = mapToArea(qFromBigEndian<quint16>(m + 2), qFromBigEndian<quint16>(m + 4), castArea());
    const quint32 up = TouchUp, down = TouchDown | TouchInRange | TouchInContact,
                  update = TouchUpdate | TouchInRange | TouchInContact;
    auto setUp = [&](int i) {
        TouchContact c;
        c.pointerId = i;
        c.location = p;
        c.contactArea = QRect(QPoint(p.x() - 2, p.y() - 2), QPoint(p.x() + 2, p.y() + 2));
        c.orientation = 90;
        c.pressure = 320;
        m_contacts[i] = c;
    };
    InputInjector *in = m_held.get();
    switch (m[1]) {
    case 0:
        m_contacts[0].pointerFlags = up;
        if (m_secondContact) {
            m_contacts[1].pointerFlags = up;
            in->injectTouch(m_contacts);
            m_secondContact = false;
        } else {
            in->injectTouch({m_contacts[0]});
        }
        setUp(0);
        m_contacts[0].pointerFlags = down;
        in->injectTouch({m_contacts[0]});
        m_contacts[0].pointerFlags = update;
        in->injectTouch({m_contacts[0]});
        break;
    case 1:
        if (m_secondContact) {
            m_secondContact = false;
        } else {
            m_contacts[0].pointerFlags = up;
            in->injectTouch({m_contacts[0]});
        }
        break;
    case 2:
        setUp(1);
        m_contacts[1].pointerFlags = down;
        in->injectTouch(m_contacts);
        m_secondContact = true;
        break;
    case 3:
        m_contacts[0].pointerFlags = up;
        m_contacts[1].pointerFlags = up;
        in->injectTouch(m_contacts);
        break;
    case 4:
        m_contacts[0].location = p;
        if (!m_secondContact) {
            m_contacts[0].pointerFlags = update;
            in->injectTouch({m_contacts[0]});
        }
        break;
    case 5:
        m_contacts[1].location = p;
        m_contacts[0].pointerFlags = update;
        m_contacts[1].pointerFlags = update;
        in->injectTouch(m_contacts);
        break;
    default:
        break;
    }
}

int pointercontrl::wheelData(int sign, int amount, int factor)
{
    // Whole notches are bounded; the part of a notch stays, so that small amounts still
    // add up in the back-end as they did.
    const int total = amount * factor;
    const int notches = qMin(total / kWheelNotch, kMaxWheelNotches);
    return sign * (notches * kWheelNotch + total % kWheelNotch);
}

quint32 pointercontrl::acceptedKeysym(quint32 k)
{
    if ((k >= 32 && k <= 126) || (k >= 160 && k <= 255))
        return k;
    for (quint32 c : kKeyCodes)
        if (c == k)
            return k;
    return 0;
}

void pointercontrl::injectKeyboard(const uchar *m)
{
    const quint32 k = qFromBigEndian<quint32>(m + 4);
    quint32 sym = acceptedKeysym(k);
    if (!sym)
        return;
    // The key itself, without the shift state the character would need.
    if (sym >= 'A' && sym <= 'Z')
        sym += 'a' - 'A';
    m_held->key(sym, m[1] != 0);
}

void pointercontrl::toggleOnScreenKeyboard()
{
    QLOG_DEBUG() << "Show os keyboard.";
    if (platform::OnScreenKeyboard::isShown()) {
        platform::OnScreenKeyboard::close();
        return;
    }
    if (m_keyboardStarted && platform::tickMs() - m_lastKeyboardStart <= 2000)
        return;
    if (platform::OnScreenKeyboard::isRunning()) {
        QLOG_DEBUG() << "the osk is running return running osk";
        return;
    }
    m_lastKeyboardStart = platform::tickMs();
    m_keyboardStarted = true;
    if (!platform::OnScreenKeyboard::start())
        QLOG_DEBUG() << "openOSKeyboard result:" << "no on-screen keyboard";
}
