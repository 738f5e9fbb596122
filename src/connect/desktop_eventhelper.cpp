/*
 * Turns input on a preview widget into receiver commands and writes them over one TCP connection.
 * The public calls build a command and pass it to enqueue(), which holds it in a bounded queue
 * guarded by m_queueMutex; run() takes commands out in order on the worker thread. Commands queued
 * while the connection is being made wait there. A failed connect is final for the object: from
 * then on enqueue() drops what it is given.
 */
#include "connect/desktop_eventhelper.h"

#include "platform/tick.h"
#include "shell/logging/qslog.h"

#include <QMouseEvent>
#include <QTcpSocket>
#include <QThread>
#include <QWidget>

#include <cmath>

namespace {
// One throttle for all senders; touched only from the GUI thread.
bool g_moveClockStarted = false;
quint32 g_lastMoveSent = 0;
} // namespace

desktop_eventhelper::desktop_eventhelper(const QString &address, int port)
    : ip(address)
    , m_port(port)
{
    QLOG_DEBUG() << "desktop_eventhelper::desktop_eventhelper";
}

desktop_eventhelper::~desktop_eventhelper()
{
    // run() uses the queue, its mutex and the address, which are destroyed before the base class
    // destructor begins, so the worker has to be stopped here.
    stop();
}

// Rounds the position to whole widget pixels, then scales with integer division. In a 640 x 360
// widget, (100.4, 50.5) rounds to (100, 51) and gives x = 200, y = 102. Positions outside the
// widget are not clamped, and x and y stay untouched when the result is false.
bool desktop_eventhelper::mapToFrame(const QWidget *widget, const QMouseEvent *event, int &x, int &y)
{
    const int w = widget ? widget->width() : 0;
    const int h = widget ? widget->height() : 0;
    if (w <= 0 || h <= 0 || !event)
        return false;
    const QPointF p = event->localPos();
    const qint64 rx = qint64(std::floor(p.x() + 0.5));
    const qint64 ry = qint64(std::floor(p.y() + 0.5));
    x = int(rx * FrameWidth / w);
    y = int(ry * FrameHeight / h);
    return true;
}

void desktop_eventhelper::enqueue(const QByteArray &command, const char *prefix)
{
    if (m_unreachable.loadAcquire()) {
        QLOG_DEBUG() << "desktop_eventhelper: receiver unreachable, dropped" << command;
        return;
    }
    QMutexLocker lock(&m_queueMutex);
    if (prefix)
        QLOG_DEBUG() << prefix << ":" << command;
    else
        QLOG_DEBUG() << command;
    while (m_queue.size() >= MaxQueued) {
        m_queue.removeFirst();
        if (!m_dropping) {
            m_dropping = true;
            QLOG_WARN() << "desktop_eventhelper: queue full, dropping the oldest commands";
        }
    }
    // Re-arms the warning only once the queue has fallen below 128, so a queue hovering around its
    // limit of 256 logs one warning instead of one per command.
    if (m_queue.size() < MaxQueued / 2)
        m_dropping = false;
    m_queue.append(command);
}

// The result tells an empty queue from an empty command, which takeNext() cannot; out is left as
// it was when nothing is queued.
bool desktop_eventhelper::takeNextInto(QByteArray &out)
{
    QMutexLocker lock(&m_queueMutex);
    if (m_queue.isEmpty())
        return false;
    out = m_queue.takeFirst();
    return true;
}

QByteArray desktop_eventhelper::takeNext()
{
    QByteArray out;
    takeNextInto(out);
    return out;
}

int desktop_eventhelper::queuedCount()
{
    QMutexLocker lock(&m_queueMutex);
    return m_queue.size();
}

void desktop_eventhelper::keySendEvent(int key)
{
    enqueue(Port8121Request::keyEvent(key), "desktop_eventhelper::keySendEvent");
}

void desktop_eventhelper::sendKeyEvent(int key) { enqueue(Port8121Request::keyEventMenu(key)); }

void desktop_eventhelper::queueTouch(QWidget *widget, QMouseEvent *event, int type)
{
    int x = 0, y = 0;
    if (mapToFrame(widget, event, x, y))
        enqueue(Port8121Request::mirrorTouch(type, x, y));
}

void desktop_eventhelper::queuePaint(QWidget *widget, QMouseEvent *event, int type)
{
    int x = 0, y = 0;
    if (mapToFrame(widget, event, x, y))
        enqueue(Port8121Request::paintMsg(type, x, y));
}

void desktop_eventhelper::sendTouchPress(QWidget *widget, QMouseEvent *event) { queueTouch(widget, event, 0); }

void desktop_eventhelper::sendTouchMove(QWidget *widget, QMouseEvent *event)
{
    const quint32 now = platform::tickMs();
    if (!g_moveClockStarted) {
        g_moveClockStarted = true;
        g_lastMoveSent = now;
    }
    // The first move just starts the clock: its difference is 0, so it is dropped. With the clock
    // at 1000, a move at 1015 is dropped and one at 1016 is sent. Dropped moves leave the clock
    // alone, so a steady stream still gets through.
    if (quint32(now - g_lastMoveSent) <= MoveThrottleMs)
        return;
    g_lastMoveSent = now;
    queueTouch(widget, event, 2);
}

void desktop_eventhelper::sendTouchRelease(QWidget *widget, QMouseEvent *event)
{
    // A right-button release becomes a single long press and returns without the ordinary release
    // (type 1), even when the position cannot be mapped.
    if (event && event->button() == Qt::RightButton) {
        int x = 0, y = 0;
        if (mapToFrame(widget, event, x, y))
            enqueue(Port8121Request::longPress(x, y));
        return;
    }
    queueTouch(widget, event, 1);
}

void desktop_eventhelper::sendInputContentEvent(const QString &text)
{
    enqueue(Port8121Request::content(text), "desktop_eventhelper::sendInputContentEvent");
}

void desktop_eventhelper::sendPaintPress(QWidget *widget, QMouseEvent *event) { queuePaint(widget, event, 0); }
void desktop_eventhelper::sendPaintMove(QWidget *widget, QMouseEvent *event) { queuePaint(widget, event, 2); }
void desktop_eventhelper::sendPaintRelease(QWidget *widget, QMouseEvent *event) { queuePaint(widget, event, 1); }
void desktop_eventhelper::sendPenStyle(int color, int width)
{
    enqueue(Port8121Request::penStyle(quint32(color), width));
}
void desktop_eventhelper::sendDrawMode(bool on) { enqueue(Port8121Request::draw(on)); }
void desktop_eventhelper::clearDraw() { enqueue(Port8121Request::clear()); }
void desktop_eventhelper::sendStartTvMirror() { enqueue(Port8121Request::tvMirrorStart()); }

void desktop_eventhelper::sendStopTvMirror()
{
    QLOG_DEBUG() << "desktop_eventhelper::sendStopTvMirror";
    enqueue(Port8121Request::tvMirrorStop());
}

void desktop_eventhelper::run()
{
    QTcpSocket socket;
    socket.connectToHost(ip, quint16(m_port));
    if (!socket.waitForConnected(ConnectWaitMs)) {
        QLOG_DEBUG() << "eventHelper Connect 8121 failed!" << ip << m_port << socket.errorString();
        m_unreachable.storeRelease(1);
    } else {
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QByteArray item;
        // After a stop request the loop goes on until the queue is empty, so a last command such
        // as sendStopTvMirror() is still written.
        while (keepRunning() || queuedCount() > 0) {
            if (!takeNextInto(item)) {
                QThread::msleep(5);
                continue;
            }
            socket.write(item);
            socket.flush();
            // This thread runs no event loop here, so bytes that flush() could not hand over need
            // this wait, at most 100 ms per command.
            socket.waitForBytesWritten(100);
        }
    }
    {
        QMutexLocker lock(&m_queueMutex);
        m_queue.clear();
    }
    socket.close();
    QLOG_DEBUG() << "desktop_event thread exit.";
}
