#pragma once
#include "connect/port8121request.h"
#include "shell/desktop_thread.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

class QMouseEvent;
class QWidget;

// Carries touches, keys, text and drawing from a preview of a receiver's screen back to
// the receiver: each call turns one action into a port-8121 command and queues it; the
// worker keeps one connection and writes the queue in order. Nothing is read back.
class desktop_eventhelper : public desktop_thread
{
    Q_OBJECT
public:
    static constexpr int DefaultPort = Port8121Request::Port;
    static constexpr int ConnectWaitMs = 3000;
    static constexpr int FrameWidth = 1280;
    static constexpr int FrameHeight = 720;
    // Moves closer together than this are dropped.
    static constexpr quint32 MoveThrottleMs = 15;
    // Commands held while the connection is being made or the receiver is slow; the
    // oldest go first when more pile up.
    static constexpr int MaxQueued = 256;

    explicit desktop_eventhelper(const QString &ip, int port = DefaultPort);
    ~desktop_eventhelper() override;

    void keySendEvent(int key);
    void sendKeyEvent(int key);
    void sendTouchPress(QWidget *widget, QMouseEvent *event);
    void sendTouchMove(QWidget *widget, QMouseEvent *event);
    void sendTouchRelease(QWidget *widget, QMouseEvent *event);
    void sendInputContentEvent(const QString &text);
    void sendPaintPress(QWidget *widget, QMouseEvent *event);
    void sendPaintMove(QWidget *widget, QMouseEvent *event);
    void sendPaintRelease(QWidget *widget, QMouseEvent *event);
    void sendPenStyle(int color, int width);
    void sendDrawMode(bool on);
    void sendStartTvMirror();
    void sendStopTvMirror();

    // Oldest queued command, or an empty array.
    QByteArray takeNext();
    int queuedCount();

    // The widget position in the 1280 x 720 frame; false for a widget without area.
    static bool mapToFrame(const QWidget *widget, const QMouseEvent *event, int &x, int &y);

public slots:
    void clearDraw();

protected:
    void run() override;

private:
    void enqueue(const QByteArray &command, const char *prefix = nullptr);
    bool takeNextInto(QByteArray &out);
    void queueTouch(QWidget *widget, QMouseEvent *event, int type);
    void queuePaint(QWidget *widget, QMouseEvent *event, int type);

    const QString ip;
    const int m_port;
    QMutex m_queueMutex;
    QList<QByteArray> m_queue;
    bool m_dropping = false;      // under the queue mutex: a drop was logged
    QAtomicInt m_unreachable{0};  // the connection failed: nothing will ever be written
};
