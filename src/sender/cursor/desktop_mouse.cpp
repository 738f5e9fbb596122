#include "sender/cursor/desktop_mouse.h"

#include "platform/capture/cursorsource.h"
#include "platform/desktopcapabilities.h"
#include "platform/display/displaydevices.h"
#include "platform/screencast/activestream.h"
#include "platform/tick.h"
#include "sender/cursor/cursorpacket.h"
#include "shell/common.h"
#include "shell/sendersettings.h"

#include <QThread>
#include <QUdpSocket>

namespace {
QSize primaryScreenSize()
{
    // On a Wayland desktop the receiver shows the portal stream's picture, whose
    // coordinates the pointer's metadata uses.
    if (platform::desktopCapabilities().screen == platform::ScreenSource::Portal) {
        const QSize picture = platform::activeStreamSize();
        if (!picture.isEmpty())
            return picture;
    }
    const QList<platform::DisplayDevice> devices = platform::displayDevices();
    for (const platform::DisplayDevice &d : devices)
        if (d.primary)
            return QSize(d.width, d.height);
    return devices.isEmpty() ? QSize(1920, 1080) : QSize(devices.first().width, devices.first().height);
}
} // namespace

desktop_mouse::desktop_mouse(const QString &receiverAddress, quint16 port, QObject *parent)
    : QObject(parent), m_address(receiverAddress), m_port(port)
{
}

desktop_mouse::~desktop_mouse()
{
    stopSendMouse();
}

void desktop_mouse::startSendMouse()
{
    QMutexLocker lock(&m_mutex);
    debugPrintf("desktop_mouse startSendMouse begin \n");
    if (m_thread) {
        // An earlier run's thread has ended (stop waited for it); each start gets a new one.
        delete m_thread;
        m_thread = nullptr;
    }
    // The loop runs in a thread of its own while the object stays with its owner: a
    // direct connection calls doWork in the new thread, and every socket the loop uses
    // is made there. (Moving the object would strand it once that thread is gone.)
    m_thread = new QThread;
    connect(m_thread, &QThread::started, this, &desktop_mouse::doWork, Qt::DirectConnection);
    m_stopRequest.storeRelease(0);
    m_thread->start(QThread::InheritPriority);
    while (m_running.loadAcquire() == 0) {
        debugPrintf("desktop_mouse wait thread start");
        QThread::msleep(20);
    }
    debugPrintf("desktop_mouse startSendMouse over \n");
}

void desktop_mouse::stopSendMouse()
{
    QMutexLocker lock(&m_mutex);
    debugPrintf("desktop_mouse stopSendMouse begin\n");
    if (m_running.loadAcquire()) {
        m_stopRequest.storeRelease(1);
        while (m_stopRequest.loadAcquire())
            QThread::msleep(20);
        m_running.storeRelease(0);
    }
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
    debugPrintf("desktop_mouse stopSendMouse over  \n");
}

void desktop_mouse::pauseSendMouse(bool flag)
{
    m_paused.storeRelease(flag ? 1 : 0);
}

void desktop_mouse::doWork()
{
    m_running.storeRelease(1);
    {
        QUdpSocket socket;
        socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 0x80000);
        const QHostAddress target(m_address);
        platform::CursorSource source;
        const quint32 started = platform::tickMs();
        quint32 lastSend = started - IntervalMs;
        quint32 lastScreen = 0;
        QSize screen = primaryScreenSize();
        while (m_running.loadAcquire() && !m_stopRequest.loadAcquire()) {
            const quint32 since = platform::tickMs() - lastSend;
            if (since < quint32(IntervalMs))
                QThread::msleep(IntervalMs - since);
            if (getExtendScreenEnable()) {
                lastSend = platform::tickMs();
                continue;
            }
            // The screen size is asked anew once a second, not for every datagram.
            if (platform::tickMs() - lastScreen >= 1000) {
                screen = primaryScreenSize();
                lastScreen = platform::tickMs();
            }
            platform::CursorImage cursor;
            QByteArray datagram;
            // A blank shape is how programs hide the pointer: it counts as hidden.
            if (source.current(&cursor) && CursorPacket::isVisible(cursor.image)) {
                QPoint pos = cursor.position;
                source.pointerPosition(&pos);
                const QPoint topLeft =
                    CursorPacket::scaleToReceiver(pos - cursor.hotSpot, screen.width(), screen.height());
                const QByteArray png = CursorPacket::encodePng(cursor.image);
                datagram = CursorPacket::header(true, topLeft.x(), topLeft.y(), quint32(png.size())) + png;
            } else {
                datagram = CursorPacket::header(false, 0, 0, 0);
            }
            if (!m_paused.loadAcquire() && !target.isNull()) {
                socket.writeDatagram(datagram, target, m_port);
                socket.flush();
            }
            lastSend = platform::tickMs();
        }
        if (platform::tickMs() - started < 100)
            QThread::msleep(50);
    }
    m_stopRequest.storeRelease(0);
}
