/*
 * Drives the receiver's camera and microphone with text commands from the one thread that uses the
 * socket. Callers leave a request in an atomic word; the loop in run picks it up, sends the
 * command pair and waits for each reply. Between requests it asks about camera availability about
 * every 1500 ms and reports changes by signal. When the connection drops, run connects again and,
 * if the camera was on, queues a restart for the new connection.
 */
#include "receiving/media/camerepromonitor.h"

#include "shell/logging/qslog.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

namespace {

constexpr int kConnectWaitMs = 6000;
constexpr int kReplyWaitMs = 2000;
constexpr int kReplyMaxBytes = 256; // "1", "0" or a short result text
constexpr int kReplyLogBytes = 64;
constexpr int kPollMs = 1500;
constexpr int kLoopPauseMs = 100;
constexpr int kRetryPauseMs = 100;

// Packs a request into one int so that a single atomic exchange takes it whole: a pending start is
// 3, a pending stop is 1, and a value without bit 0 is ignored by the loop.
int encode(bool pending, bool start) { return (pending ? 1 : 0) | (start ? 2 : 0); }

} // namespace

CamereProMonitor::CamereProMonitor(const QString &addr) : desktop_thread(nullptr), address(addr) {}

CamereProMonitor::~CamereProMonitor() = default;

// The latest request wins: a stop stored before the loop has taken a start replaces it, and just
// the stop is sent.
void CamereProMonitor::setCameraSwitch(bool pending, bool start) { switchRequest.storeRelease(encode(pending, start)); }

void CamereProMonitor::setCameraRestart(bool pending, bool start)
{
    restartRequest.storeRelease(encode(pending, start));
}

QByteArray CamereProMonitor::sendCommand(const QByteArray &command, const char *sendText, const char *resultText,
                                         bool *replied)
{
    const qint64 written = socket->write(command);
    socket->flush();
    QLOG_DEBUG() << sendText << written;
    QByteArray reply;
    *replied = false;
    // Bytes already in the buffer are checked first, because waitForReadyRead waits for new data
    // and could time out on a reply that has arrived.
    if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(kReplyWaitMs)) {
        // A reply is a few characters; more is read and dropped, never kept.
        reply = socket->read(kReplyMaxBytes);
        char drop[1024];
        while (socket->bytesAvailable() > 0 && socket->read(drop, sizeof drop) > 0) {
        }
        const int zero = reply.indexOf('\0');
        if (zero >= 0)
            reply.truncate(zero);
        *replied = true;
        if (resultText)
            QLOG_DEBUG() << resultText << reply.left(kReplyLogBytes);
    }
    return reply;
}

void CamereProMonitor::sendPair(bool start, bool restart)
{
    bool replied = false;
    if (start) {
        sendCommand(QByteArrayLiteral("CameraStart\n1280x720"),
                    restart ? "send restart camera size: " : "send start camera size: ",
                    restart ? "restart camera result: " : "start camera result: ", &replied);
        sendCommand(QByteArrayLiteral("MicrophoneStart"),
                    restart ? "send restart microphone size: " : "send start microphone size: ",
                    restart ? "restart microphone result: " : "start microphone result: ", &replied);
        cameraStarted = true;
    } else {
        sendCommand(QByteArrayLiteral("CameraStop\r\n"), restart ? "send restop camera size: " : "send stop camera size: ",
                    restart ? "restop camera result: " : "stop camera result: ", &replied);
        sendCommand(QByteArrayLiteral("MicrophoneStop"),
                    restart ? "send restop microphone size: " : "send stop microphone size: ",
                    restart ? "restop microphone result: " : "stop microphone result: ", &replied);
        cameraStarted = false;
        // A stop sent as part of a restart request does not report a disconnect.
        if (!restart)
            emit report_disconnect_signal();
    }
}

void CamereProMonitor::availabilityPoll(bool first)
{
    bool replied = false;
    const QByteArray reply =
        sendCommand(QByteArrayLiteral("CameraAvailabilityCheck"), "send camera availability check size: ", nullptr,
                    &replied);
    if (!replied)
        return;
    // The first answer is reported whatever it is, which gives listeners a starting value; later
    // ones are reported on a change.
    if (first) {
        QLOG_DEBUG() << "CameraAvailability first check result:" << reply.left(kReplyLogBytes);
        available = reply.contains('1');
        emit report_camera_support_signal(available);
        return;
    }
    QLOG_DEBUG() << "CameraAvailability zzzzzz:" << reply.left(kReplyLogBytes);
    // A 1 anywhere in the reply wins over a 0; a reply with neither leaves the state alone.
    if (reply.contains('1')) {
        if (!available) {
            available = true;
            emit report_camera_support_signal(true);
            QLOG_DEBUG() << "cameraAvailability change to:" << "true";
        }
    } else if (reply.contains('0')) {
        if (available) {
            available = false;
            emit report_camera_support_signal(false);
            QLOG_DEBUG() << "cameraAvailability change to:" << "false";
        }
    } else {
        QLOG_DEBUG() << "Camera availability receive:" << reply.left(kReplyLogBytes);
    }
}

void CamereProMonitor::run()
{
    while (keepRunning()) {
        delete socket;
        // Created in run so that the socket belongs to the thread that blocks on it.
        socket = new QTcpSocket;
        socket->setReadBufferSize(kReplyMaxBytes * 4); // Qt's buffer would grow without bound
        socket->connectToHost(address, port());
        if (!socket->waitForConnected(kConnectWaitMs)) {
            QLOG_ERROR() << "camera monitor socket connect error" << socket->errorString() << connectFailures;
            // A successful connect does not reset the counter: the first four failures find it at
            // 0 to 3 and retry, the fifth finds 4 and ends the loop.
            if (connectFailures > 3)
                break;
            ++connectFailures;
            if (cameraStarted)
                setCameraRestart(true, true);
            QThread::msleep(kRetryPauseMs);
            continue;
        }
        QElapsedTimer poll;
        poll.start();
        for (;;) {
            if (firstCheckPending) {
                availabilityPoll(true);
                firstCheckPending = false;
            }
            // Swapping in 0 takes a request exactly once; one stored after the swap waits for the
            // next pass.
            const int sw = switchRequest.fetchAndStoreOrdered(0);
            if (sw & 1)
                sendPair((sw & 2) != 0, false);
            const int rs = restartRequest.fetchAndStoreOrdered(0);
            if (rs & 1)
                sendPair((rs & 2) != 0, true);
            // A stop or a lost connection is looked at when the poll is due, so leaving can take
            // 1500 ms plus the reply waits.
            if (poll.elapsed() >= kPollMs) {
                if (!keepRunning())
                    break;
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    QLOG_ERROR() << "camera sokcet is disconnect, begin connect....";
                    reconnect = true;
                    break;
                }
                availabilityPoll(false);
                poll.restart();
            } else {
                QThread::msleep(kLoopPauseMs);
            }
        }
        if (!reconnect) {
            QLOG_DEBUG() << "camera monitor ready to exit";
            break;
        }
        QLOG_DEBUG() << "camera monitor reconnect";
        reconnect = false;
        // The new connection has had no start command yet, so one is queued here and sent on the
        // first pass of the inner loop.
        if (cameraStarted)
            setCameraRestart(true, true);
    }
    if (socket) {
        socket->deleteLater();
        socket = nullptr;
    }
    emit report_disconnect_signal();
    QLOG_DEBUG() << "camera monitor has been exit.......";
}
