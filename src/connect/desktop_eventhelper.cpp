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

QByteArray num(int v) { return QByteArray::number(v); }
} // namespace

desktop_eventhelper::desktop_eventhelper(const QString &address, int port)
    : ip(address)
    , m_port(port)
{
    QLOG_DEBUG() << "desktop_eventhelper::desktop_eventhelper";
}

desktop_eventhelper::~desktop_eventhelper()
{
    stop();
}

QByteArray desktop_eventhelper::keyCommand(int key) { return "KEYEVENT\r\n" + num(key) + "\r\n\r\n"; }
QByteArray desktop_eventhelper::menuKeyCommand(int key) { return "KEYEVENT\r\n" + num(key) + "\r\n"; }

QByteArray desktop_eventhelper::touchCommand(int type, int x, int y)
{
    return "MIRRORTOUCHEVENT\r\n" + num(type) + "\r\n{" + num(x) + "," + num(y) + "}\r\n";
}

QByteArray desktop_eventhelper::longPressCommand(int x, int y)
{
    return "SWICHEVENT\r\n1\r\n\r\nTOUCHLOGNPRESS\r\n{" + num(x) + "," + num(y) + "}\r\n";
}

QByteArray desktop_eventhelper::paintCommand(int type, int x, int y)
{
    return "PAINT_MSG\r\n" + num(type) + " " + num(x) + " " + num(y) + "\r\n\r\n";
}

QByteArray desktop_eventhelper::penStyleCommand(int color, int width)
{
    return "PEN_STYLE\r\n" + num(color) + "\r\n" + num(width) + "\r\n\r\n";
}

QByteArray desktop_eventhelper::drawCommand(bool on) { return "DRAW\r\n" + num(on ? 1 : 0) + "\r\n\r\n"; }
QByteArray desktop_eventhelper::clearCommand() { return "CLEAR\r\ntrue\r\n\r\n"; }

QByteArray desktop_eventhelper::contentCommand(const QString &text)
{
    // A line break in the text would end the command early: it travels as a blank.
    QString line = text;
    line.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return "CONTENT\r\n1\r\n" + num(line.size()) + " " + line.toUtf8() + "\r\n\r\n";
}

QByteArray desktop_eventhelper::tvMirrorStartCommand() { return "TVMirrorStart\r\n0\r\n"; }
QByteArray desktop_eventhelper::tvMirrorStopCommand() { return "TVMirrorStop\r\n0\r\n"; }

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
    if (m_queue.size() < MaxQueued / 2)
        m_dropping = false;
    m_queue.append(command);
}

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
    enqueue(keyCommand(key), "desktop_eventhelper::keySendEvent");
}

void desktop_eventhelper::sendKeyEvent(int key) { enqueue(menuKeyCommand(key)); }

void desktop_eventhelper::queueTouch(QWidget *widget, QMouseEvent *event, int type)
{
    int x = 0, y = 0;
    if (mapToFrame(widget, event, x, y))
        enqueue(touchCommand(type, x, y));
}

void desktop_eventhelper::queuePaint(QWidget *widget, QMouseEvent *event, int type)
{
    int x = 0, y = 0;
    if (mapToFrame(widget, event, x, y))
        enqueue(paintCommand(type, x, y));
}

void desktop_eventhelper::sendTouchPress(QWidget *widget, QMouseEvent *event) { queueTouch(widget, event, 0); }

void desktop_eventhelper::sendTouchMove(QWidget *widget, QMouseEvent *event)
{
    const quint32 now = platform::tickMs();
    if (!g_moveClockStarted) {
        g_moveClockStarted = true;
        g_lastMoveSent = now;
    }
    if (quint32(now - g_lastMoveSent) <= MoveThrottleMs)
        return;
    g_lastMoveSent = now;
    queueTouch(widget, event, 2);
}

void desktop_eventhelper::sendTouchRelease(QWidget *widget, QMouseEvent *event)
{
    if (event && event->button() == Qt::RightButton) {
        int x = 0, y = 0;
        if (mapToFrame(widget, event, x, y))
            enqueue(longPressCommand(x, y));
        return;
    }
    queueTouch(widget, event, 1);
}

void desktop_eventhelper::sendInputContentEvent(const QString &text)
{
    enqueue(contentCommand(text), "desktop_eventhelper::sendInputContentEvent");
}

void desktop_eventhelper::sendPaintPress(QWidget *widget, QMouseEvent *event) { queuePaint(widget, event, 0); }
void desktop_eventhelper::sendPaintMove(QWidget *widget, QMouseEvent *event) { queuePaint(widget, event, 2); }
void desktop_eventhelper::sendPaintRelease(QWidget *widget, QMouseEvent *event) { queuePaint(widget, event, 1); }
void desktop_eventhelper::sendPenStyle(int color, int width) { enqueue(penStyleCommand(color, width)); }
void desktop_eventhelper::sendDrawMode(bool on) { enqueue(drawCommand(on)); }
void desktop_eventhelper::clearDraw() { enqueue(clearCommand()); }
void desktop_eventhelper::sendStartTvMirror() { enqueue(tvMirrorStartCommand()); }

void desktop_eventhelper::sendStopTvMirror()
{
    QLOG_DEBUG() << "desktop_eventhelper::sendStopTvMirror";
    enqueue(tvMirrorStopCommand());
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
        while (keepRunning() || queuedCount() > 0) {
            if (!takeNextInto(item)) {
                QThread::msleep(5);
                continue;
            }
            socket.write(item);
            socket.flush();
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
