/*
 * Runs the control side of a casting session on a worker thread: it connects to the receiver,
 * negotiates video and audio with SETUP requests, then supervises the session until it is stopped
 * or fails. startRTSP launches doWork, which calls startMirror to build the picture pipeline and
 * the audio, cursor and input helpers, polls them in a loop, and calls stopMirror to take them
 * down. Requests and replies pass over one socket in strict turn, with the message texts built and
 * parsed by castprotocol. Reply values land in members that startMirror reads, so the video SETUP
 * precedes the pipeline and the audio SETUP precedes the helpers. The session mutex guards the
 * pipeline and helper pointers against pause, resume and counter calls from other threads.
 */
#include "sender/desktop_rtsp.h"

#include "platform/tick.h"
#include "sender/castprotocol.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/defaultsessioncomponents.h"
#include "sender/desktop_namager.h"
#include "sender/isessionaudio.h"
#include "sender/isessioncursor.h"
#include "sender/isessioninput.h"
#include "shell/common.h"
#include "shell/httprequest.h"
#include "shell/logging/logtext.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/socketporttool.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QThread>

// Stores the target and options and looks up the control port; no socket or thread exists until
// startRTSP.
desktop_rtsp::desktop_rtsp(const QByteArray &receiverAddress, platform::WindowHandle targetWindow,
                           bool noCursorChannel, bool safeMode, QObject *parent)
    : QObject(parent)
    , m_address(QString::fromLatin1(receiverAddress))
    , m_target(targetWindow)
    , m_controlPort(socketPortTool::getInstance()->getRtspPort())
    , m_noCursorChannel(noCursorChannel)
    , m_safeMode(safeMode)
    , m_identity(this)
    , m_factory(defaultSessionComponents())
{
}

desktop_rtsp::~desktop_rtsp()
{
    QLOG_DEBUG() << "~desktop_rtsp";
    // The worker uses this object's members, so it has to be over before they are destroyed.
    stopRTSP();
}

void desktop_rtsp::startRTSP()
{
    QLOG_DEBUG() << "startRTSP start";
    QMutexLocker lock(&m_startMutex);
    // The flag is not cleared by stopRTSP, so a stopped session cannot be started again; a new
    // cast needs a new object.
    if (m_started) {
        QLOG_WARN() << "a session is started once only";
        return;
    }
    m_started = true;
    // Returns once doWork has begun: it may already be over (connection refused).
    m_owner.start([this] { doWork(); });
    QLOG_DEBUG() << "startRTSP over--";
}

void desktop_rtsp::stopRTSP()
{
    QLOG_DEBUG() << "stopRTSP begin";
    // Held while the thread ends, so a startRTSP from another thread waits here instead of
    // overlapping with the shutdown.
    QMutexLocker lock(&m_startMutex);
    m_owner.endThread();
    QLOG_DEBUG() << "stopRTSP over";
}

void desktop_rtsp::pauseMirror()
{
    // Each helper is optional, hence the separate null checks: audio needs a data port, while
    // cursor and input depend on the target. Before startMirror and after stopMirror all of them
    // are null and the call does nothing.
    QMutexLocker lock(&m_sessionMutex);
    if (m_pipeline)
        m_pipeline->pause();
    if (m_audio)
        m_audio->pauseEncoder();
    if (m_cursor)
        m_cursor->pauseSendMouse(true);
    if (m_input)
        m_input->setPause(true);
}

void desktop_rtsp::resumeMirror()
{
    QMutexLocker lock(&m_sessionMutex);
    if (m_pipeline)
        m_pipeline->resume();
    if (m_audio)
        m_audio->resumeEncoder();
    if (m_cursor)
        m_cursor->pauseSendMouse(false);
    if (m_input)
        m_input->setPause(false);
}

bool desktop_rtsp::isMirrorPaused()
{
    QMutexLocker lock(&m_sessionMutex);
    // Without a pipeline the answer is false, even if pauseMirror was called earlier.
    return m_pipeline && m_pipeline->isPaused();
}

int desktop_rtsp::framesSent()
{
    QMutexLocker lock(&m_sessionMutex);
    // Adds the live pipeline's count to the total kept by stopMirror: with 300 frames from an
    // ended pipeline and 20 from the present one, the result is 320. Both parts change hands under
    // the mutex, so no frame is counted twice.
    return m_framesOfEndedPipelines + (m_pipeline ? m_pipeline->framesSent() : 0);
}

// Passes the pipeline's own status signal on to the session's listeners; startMirror makes the
// connection.
void desktop_rtsp::finished(int status)
{
    QLOG_INFO() << "desktop_rtsp finished" << status;
    emit notifyStatus(status);
}

bool desktop_rtsp::isDesktopTarget() const
{
    IPipelineEnvironment *env = m_env ? m_env : DefaultPipelineEnvironment::instance();
    // A target of 0 means the desktop just as the real desktop window handle does; cursor and
    // input forwarding depend on this answer.
    return m_target == 0 || m_target == env->desktopWindow();
}

bool desktop_rtsp::isPptSlideShow()
{
    IPipelineEnvironment *env = m_env ? m_env : DefaultPipelineEnvironment::instance();
    if (env->findSlideShowWindow() == 0)
        return false;
    QLOG_DEBUG() << "fullscreen";
    return true;
}

void desktop_rtsp::doWork()
{
    debugPrintf("desktop_rtsp doWork start");
    // Both settings are read before startMirror, which needs the aspect ratio for the SETUP head
    // and the extend mode to choose parameters and cursor handling.
    m_aspectRatio = readAspectRatio();
    m_extendMode = getExtendScreenEnable() != 0;
    if (m_factory.keepAwake)
        m_factory.keepAwake(true);

    // Created here and not in the constructor, because a Qt socket belongs to the thread that
    // creates it; it is deleted at the end of this method for the same reason.
    m_socket = new QTcpSocket;
    // What waits unread stays small whatever the receiver sends (every reply read
    // here is far shorter).
    m_socket->setReadBufferSize(ReadBufferBytes);
    m_socket->connectToHost(m_address, quint16(m_controlPort), QIODevice::ReadWrite);
    if (!m_socket->waitForConnected(ConnectWaitMs)) {
        QLOG_INFO() << "control connection to" << m_address << m_controlPort << "failed:" << m_socket->errorString();
        QThread::msleep(40);
        emit notifyStatus(MIRROR_STATUS_CONNECT_FAILED);
    } else {
        startMirror();
        m_failures = 0;
        bool successSent = false;
        bool firstOptions = true;
        quint32 lastOptions = 0;
        quint32 lastFps = platform::tickMs();
        int pipelineError = 0;
        // The stop request is looked at once per pass, so a pass that is waiting for a reply
        // finishes that wait first.
        while (m_owner.keepRunning()) {
            pipelineError = m_pipeline ? m_pipeline->error() : 0;
            // A first frame that went out before the error is reported first: a pass
            // can come late enough to see both, and a session that cast something is
            // not a start that failed.
            if (!successSent && m_pipeline && m_pipeline->firstFrameSent()) {
                QLOG_INFO() << "isConnectSuccess true";
                successSent = true;
                emit notifyStatus(MIRROR_STATUS_SUCCESS);
            }
            if (pipelineError != 0) {
                emit notifyStatus(pipelineError);
                break;
            }
            QThread::msleep(SupervisionPassMs);

            // The setting is polled, so a change made during the cast reaches the receiver with
            // one SET_PARAMETER, not one per pass.
            const int aspect = readAspectRatio();
            if (aspect != m_aspectRatio) {
                m_aspectRatio = aspect;
                sendRequestSetParameter();
            }
            // The first pass sends a heartbeat at once, later ones about a second apart. The
            // unsigned difference survives the tick counter's wrap: from 0xFFFFFF00 to 0x00000300
            // it gives 0x400, or 1024 ms, which is above 999.
            if (firstOptions || quint32(platform::tickMs() - lastOptions) > 999) {
                firstOptions = false;
                lastOptions = platform::tickMs();
                // Counts failures in a row, since one answered heartbeat sets the count back to 0.
                // The value is used after the loop to decide about the teardown.
                if (sendRequestHeartbeat() < 0)
                    ++m_failures;
                else
                    m_failures = 0;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                // Setting 4 makes the check after the loop skip the teardown, which could not be
                // sent over a lost connection.
                m_failures = 4;
                emit notifyStatus(STATUS_ERROR_STREAM_H264);
                QLOG_INFO() << "Rtsp socket exit with socket state: " << int(m_socket->state());
                break;
            }
            if (quint32(platform::tickMs() - lastFps) >= 1001) {
                lastFps = platform::tickMs();
                emit notifyFPS(m_pipeline ? m_pipeline->statisticsText() : nullptr);
            }
        }
        // Read again because the loop can also end through a stop request, after an error that the
        // last pass had not yet seen.
        pipelineError = m_pipeline ? m_pipeline->error() : 0;
        // Positive pipeline errors such as 259 or 260 mean the frame stream is gone, and no
        // teardown is sent. A closed window gives -261, which is below 1, so the receiver is still
        // told that the session ends.
        if (m_failures < 4 && pipelineError < 1) {
            QLOG_INFO() << "Rtsp send Teardown server ui...";
            sendRequestTeardown();
        } else {
            QLOG_INFO() << "Rtsp exit and begin reconnecting " << " heartBeatTimeout " << m_failures
                        << "statusErrorCode " << pipelineError;
        }
        stopMirror();
    }

    if (m_factory.keepAwake)
        m_factory.keepAwake(false);
    delete m_socket;
    m_socket = nullptr;
    debugPrintf("rtsp thread out");
}

void desktop_rtsp::startMirror()
{
    // Held across both SETUP exchanges, so pauseMirror, framesSent and the like may wait for the
    // receiver's replies before they get through.
    QMutexLocker lock(&m_sessionMutex);
    // Has to come first: the reply may replace the size, frame rate and feature bits used just
    // below. If it fails, the members keep their present values and the pipeline is started all
    // the same.
    sendRequestSetupVideo();

    m_pipeline = new desktop_namager(m_address, m_env);
    m_pipeline->setTargetWindow(m_target);
    m_pipeline->setSafeMode(m_safeMode);
    // Bit 0 of the feature value says the receiver sets casting parameters. Without it, and
    // outside extend mode, the pipeline keeps its own defaults of 1920 x 1080 at 25 fps.
    if ((m_feature & 1) || m_extendMode)
        m_pipeline->updateCastingParams(m_castWidth, m_castHeight, m_frameRate, 0);
    m_pipeline->startMirror();
    connect(m_pipeline, &desktop_namager::notifyStatus, this, &desktop_rtsp::finished);

    // Fills in the data port and possibly the mouse port, which decide below whether audio and a
    // cursor sender are created.
    sendRequestSetupAudio();

    if (m_dataPort > 0 && m_factory.createAudio) {
        m_audio = m_factory.createAudio(m_address, m_dataPort);
        if (m_audio)
            m_audio->startRecorder();
    }
    const int mousePort = m_noCursorChannel ? 0 : m_mousePort;
    // The pointer is drawn into the picture when it cannot travel separately: no mouse port,
    // extend mode, a single window as target, or no cursor factory.
    if (mousePort <= 0 || m_extendMode || !isDesktopTarget() || !m_factory.createCursor) {
        m_pipeline->setCaptureCursor(true);
        QLOG_INFO() << " mirror capture mouse true";
    } else {
        m_cursor = m_factory.createCursor(m_address);
        if (m_cursor)
            m_cursor->startSendMouse();
        // Without a cursor sender the pointer still has to be seen: draw it in.
        m_pipeline->setCaptureCursor(m_cursor == nullptr);
        QLOG_INFO() << (m_cursor ? " mirror capture mouse false" : " mirror capture mouse true");
    }
    // Input is set up for a desktop target alone. The cursor sender handed over may be null.
    if (isDesktopTarget() && m_factory.createInput) {
        m_input = m_factory.createInput(m_address);
        if (m_input)
            m_input->setMouse(m_cursor);
    }
}

void desktop_rtsp::stopMirror()
{
    QMutexLocker lock(&m_sessionMutex);
    debugPrintf("desktop_rtsp stopMirror begin");
    // The input first: it releases what the receiver holds while the desktop's
    // remote-desktop session (the extended screen's ends with the pipeline) is still there.
    if (m_input) {
        // The input object holds a pointer to the cursor sender, so it is detached before either
        // of them is deleted.
        m_input->setMouse(nullptr);
        delete m_input;
        m_input = nullptr;
    }
    if (m_pipeline) {
        // Returns when the pipeline thread has released its parts, so the frame count read next is
        // final and the deletion cannot pull members from under a running pass.
        m_pipeline->stopMirror();
        m_framesOfEndedPipelines += m_pipeline->framesSent();
        delete m_pipeline;
        m_pipeline = nullptr;
    }
    if (m_audio) {
        m_audio->stopRecorder();
        delete m_audio;
        m_audio = nullptr;
    }
    if (m_cursor) {
        m_cursor->stopSendMouse();
        delete m_cursor;
        m_cursor = nullptr;
    }
    debugPrintf("desktop_rtsp stopMirror over");
}

QByteArray desktop_rtsp::buildSetupVideoBody()
{
    QString name = readClientName();
    // The configured client name wins; the machine's host name stands in when none is set.
    if (name.isEmpty())
        name = m_identity.getHostName();
    // The name may hold characters outside Latin-1, so it goes as UTF-8. The body size in the
    // request head is taken from the encoded bytes, not from the character count.
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray ip = m_identity.getLocalIp().toLatin1();
    const QByteArray mac = m_identity.getMacAddress().toLatin1();
    debugPrintf("IP: %s, Name: %s Mac:%s", ip.constData(), nameBytes.constData(), mac.constData());

    return castprotocol::setupVideoBody(nameBytes, ip, mac, getExtendScreenEnable() != 0);
}

// Sends head and body, then blocks until the socket's buffer drains, a wait fails or the
// connection drops. True means that the connection still stands afterwards, not that the receiver
// has answered.
bool desktop_rtsp::writeRequest(const QByteArray &head, const QByteArray &body)
{
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (m_socket->write(head) != head.size())
        return false;
    m_socket->flush();
    if (!body.isEmpty()) {
        if (m_socket->write(body) != body.size())
            return false;
        m_socket->flush();
    }
    // The write is done when the bytes have left our buffer.
    while (m_socket->bytesToWrite() > 0 && m_socket->state() == QAbstractSocket::ConnectedState) {
        // doWork does not return to an event loop while the session runs, so the blocking wait is
        // what moves the bytes out.
        if (!m_socket->waitForBytesWritten(ReplyWaitMs))
            break;
    }
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

QByteArray desktop_rtsp::readResponse()
{
    // One wait for the whole reply: a reply split over several segments is read on
    // until the parser has all of it (headers and Content-Length bytes).
    QDeadlineTimer deadline(SetupReplyWaitMs);
    HttpRequest parser;
    for (;;) {
        // Keeps parsing as long as bytes are buffered, because waitForReadyRead reports new
        // arrivals and would not wake for data already here.
        while (parser.getStatus() != HttpRequest::complete && parser.getStatus() != HttpRequest::abort
               && m_socket->bytesAvailable() > 0)
            parser.readFromSocket(m_socket);
        if (parser.getStatus() == HttpRequest::complete || parser.getStatus() == HttpRequest::abort)
            break;
        // The deadline can pass between the check and the call, leaving 0 ms; the wait is then 1
        // ms, and the next round ends the loop.
        if (deadline.hasExpired() || m_socket->state() != QAbstractSocket::ConnectedState
            || !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (parser.getStatus() != HttpRequest::complete) {
        // A malformed and a cut-off reply are logged; when nothing at all arrived, the parser is
        // still in its waiting state and no warning is written. The caller gets an empty body in
        // all three cases.
        if (parser.getStatus() == HttpRequest::abort)
            QLOG_WARN() << "SETUP reply malformed, ignored";
        else if (parser.getStatus() != HttpRequest::waitForRequest)
            QLOG_WARN() << "SETUP reply incomplete after" << SetupReplyWaitMs << "ms, ignored";
        return QByteArray();
    }
    return parser.getBody().left(MaxReplyBody);
}

// Returns -1 when the request could not be sent. A missing or unreadable reply still returns 0,
// and casting goes on with the values already held.
int desktop_rtsp::sendRequestSetupVideo()
{
    const QByteArray body = buildSetupVideoBody();
    const QByteArray head = castprotocol::setupVideoHead(m_address, m_cseq++, m_aspectRatio, body.size());
    if (!writeRequest(head, body)) {
        QLOG_INFO() << "RTSP video SETUP failed " << m_socket->errorString();
        return -1;
    }
    const castprotocol::VideoSetupReply r = castprotocol::parseVideoSetupReply(readResponse());
    if (!r.readable) {
        QLOG_INFO() << "video SETUP reply unreadable, keeping" << m_castWidth << m_castHeight << m_frameRate;
        return 0;
    }
    // The four values are taken together or not at all, so a partial reply cannot mix a new width
    // with an old height.
    if (r.complete) {
        m_castWidth = r.width;
        m_castHeight = r.height;
        m_frameRate = r.frameRate;
        m_feature = r.feature;
        QLOG_INFO() << "casting" << m_castWidth << "x" << m_castHeight << "@" << m_frameRate << "feature" << m_feature;
    }
    return 0;
}

int desktop_rtsp::sendRequestSetupAudio()
{
    const QByteArray body = castprotocol::setupAudioBody();
    const QByteArray head = castprotocol::setupAudioHead(m_address, m_cseq++, body.size());
    // Cleared before sending, so a failed request leaves data port 0 and startMirror creates no
    // audio. The mouse port is not cleared; it changes when a reply carries one.
    m_dataPort = 0;
    m_controlPortFromReply = 0;
    if (!writeRequest(head, body)) {
        QLOG_INFO() << "RTSP audio SETUP failed " << m_socket->errorString();
        return -1;
    }
    const castprotocol::AudioSetupReply r = castprotocol::parseAudioSetupReply(readResponse());
    m_dataPort = r.dataPort;
    m_controlPortFromReply = r.controlPort;
    if (r.hasMousePort) {
        m_mousePort = r.mousePort;
        QLOG_INFO() << "Mouse port: " << r.mousePort;
    }
    return 0;
}

int desktop_rtsp::sendRequestHeartbeat()
{
    const bool slideShow = isPptSlideShow();
    // Tells the receiver that the mirrored window is not being shown. The pointer is read without
    // the session mutex because doWork sets and clears it on this same thread, through startMirror
    // and stopMirror.
    const bool windowPause = m_pipeline && !m_pipeline->isShown();
    // Kept in a local because the member has already moved on when the log line below names this
    // request's number.
    const int cseq = m_cseq++;
    const QByteArray head = castprotocol::optionsHead(m_address, cseq, slideShow, windowPause);
    if (!writeRequest(head, QByteArray())) {
        QLOG_INFO() << "RTSP Send Heart beat failed " << m_socket->errorString();
        return -1;
    }
    const QByteArray data = readShortReply("OPTIONS");
    handleHeartbeatReply(data);
    QLOG_INFO() << "(" << cseq << ")" << "HeartBeat: " << m_failures;
    // A heartbeat counts as answered once some bytes came back, even if the reply stayed
    // incomplete; silence until the deadline counts as a failure.
    return data.isEmpty() ? -1 : 0;
}

void desktop_rtsp::handleHeartbeatReply(const QByteArray &data)
{
    const castprotocol::HeartbeatReply r = castprotocol::parseHeartbeatReply(data);
    if (!r.error.isEmpty()) {
        QLOG_WARN() << "OPTIONS reply body is no JSON object:" << r.error;
        return;
    }
    // Needs both casting parameters and feature bit 0: a feature of 3 passes, 2 does not. When
    // this check fails, a key frame request or interval in the same reply is ignored too.
    if (!r.castingParams || !(r.feature & 1) || !m_pipeline)
        return;
    m_pipeline->updateCastingParams(r.width, r.height, r.frameRate, float(r.bitrate));
    if (r.hasIdrInterval)
        m_pipeline->setIdrInterval(r.idrInterval);
    if (r.idrRequest)
        m_pipeline->requestIdr();
}

void desktop_rtsp::sendRequestSetParameter()
{
    const QByteArray head = castprotocol::setParameterHead(m_address, m_cseq++, m_aspectRatio);
    if (!writeRequest(head, QByteArray())) {
        QLOG_INFO() << "RTSP SetParameter failed " << m_socket->errorString();
        return;
    }
    // The content is not used, but it has to be taken off the socket, or the next heartbeat would
    // read it as its own reply.
    readShortReply("SET_PARAMETER");
}

// One wait for the whole reply, which may come in several segments. A keep-alive or
// SET_PARAMETER reply is a status line, a few headers and a JSON body of a few hundred
// bytes at most: one longer than the SETUP parser's whole-message limit is no reply,
// and what follows it could not be told from the next one, so the connection closes
// (the session then ends as for a lost control connection).
QByteArray desktop_rtsp::readShortReply(const char *request)
{
    QDeadlineTimer deadline(ReplyWaitMs);
    QByteArray data;
    for (;;) {
        // Asks for up to one byte more than the limit, so that an overlong reply shows itself.
        // With a limit of 100 and 100 bytes held, 1 more is requested, and getting it proves the
        // reply too long.
        data += m_socket->read(MaxShortReplyBytes + 1 - data.size());
        if (data.size() > MaxShortReplyBytes) {
            QLOG_WARN() << request << "reply from" << qUtf8Printable(m_address) << "longer than" << MaxShortReplyBytes
                        << "bytes; closing the connection; it began" << qUtf8Printable(boundedForLog(data, 64));
            // Leaves the socket unconnected, which the state check in doWork notices in the same
            // pass and ends the session.
            m_socket->abort();
            return QByteArray();
        }
        // Stops at a complete reply, the deadline or a lost connection, and waits for more when
        // nothing is buffered. What has arrived by then is returned, complete or not.
        if (castprotocol::heartbeatReplyComplete(data) || deadline.hasExpired()
            || m_socket->state() != QAbstractSocket::ConnectedState
            || (m_socket->bytesAvailable() == 0
                && !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))))
            break;
    }
    return data;
}

// Sends the same identity body as the video SETUP and reads no reply, since doWork goes on to stop
// the mirror and delete the socket.
void desktop_rtsp::sendRequestTeardown()
{
    QLOG_INFO() << "desktop_rtsp sendRequestTeardown";
    const QByteArray body = buildSetupVideoBody();
    const QByteArray head = castprotocol::teardownHead(m_address, m_cseq++, body.size());
    writeRequest(head, body);
}
