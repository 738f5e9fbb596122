#include "sender/desktop_rtsp.h"

#include "platform/tick.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/desktop_namager.h"
#include "sender/isessionaudio.h"
#include "sender/isessioncursor.h"
#include "sender/isessioninput.h"
#include "shell/common.h"
#include "shell/crash/crashhandler.h"
#include "shell/httprequest.h"
#include "shell/jsonvalue.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/socketporttool.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>

namespace {
const char *const kUserAgent = "User-Agent: Vornix (Vornix 1.0)\r\n";

// A plist tree released on every path.
struct PlistHolder
{
    plist_t node = nullptr;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

QByteArray toBinary(plist_t root)
{
    char *bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bin, &length);
    QByteArray out;
    if (bin) {
        out = QByteArray(bin, int(length));
        std::free(bin);
    }
    return out;
}

plist_t fromBinary(const QByteArray &data)
{
    if (data.size() < 8 || !data.startsWith("bplist00"))
        return nullptr;
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    return root;
}

// A text value holding a decimal number; anything else counts as 0. The text is read
// with its length: a receiver's string may hold a zero byte, on which libplist's
// copying reader asserts (and ends the process).
int decimalString(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return 0;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(node, &length);
    if (!text || length > 64 || std::memchr(text, 0, size_t(length)))
        return 0;
    return QByteArray(text, int(length)).trimmed().toInt();
}

bool integerValue(plist_t node, int *out)
{
    if (!node || plist_get_node_type(node) != PLIST_UINT)
        return false;
    uint64_t v = 0;
    plist_get_uint_val(node, &v);
    *out = int(v);
    return true;
}

} // namespace

desktop_rtsp::desktop_rtsp(const QByteArray &receiverAddress, platform::WindowHandle targetWindow,
                           bool noCursorChannel, bool safeMode, QObject *parent)
    : QObject(parent)
    , m_address(QString::fromLatin1(receiverAddress))
    , m_target(targetWindow)
    , m_controlPort(socketPortTool::getInstance()->getRtspPort())
    , m_noCursorChannel(noCursorChannel)
    , m_safeMode(safeMode)
    , m_identity(this)
{
}

desktop_rtsp::~desktop_rtsp()
{
    QLOG_DEBUG() << "~desktop_rtsp";
    stopRTSP();
}

void desktop_rtsp::startRTSP()
{
    QLOG_DEBUG() << "startRTSP start";
    QMutexLocker lock(&m_startMutex);
    if (m_thread) {
        QLOG_WARN() << "a session is started once only";
        return;
    }
    // The session moves into its thread, so the thread cannot be its child; stopRTSP
    // ends it and deletes it.
    m_thread = new QThread;
    moveToThread(m_thread);
    connect(m_thread, &QThread::started, this, &desktop_rtsp::doWork);
    m_stopRequested.storeRelease(0);
    m_thread->start(QThread::InheritPriority);
    // doWork may already be over (connection refused) when we first look: wait for
    // its start, not for it still running.
    while (m_entered.loadAcquire() == 0)
        QThread::msleep(20);
    QLOG_DEBUG() << "startRTSP over--";
}

void desktop_rtsp::stopRTSP()
{
    QLOG_DEBUG() << "stopRTSP begin";
    QMutexLocker lock(&m_startMutex);
    if (m_running.loadAcquire() == 1) {
        m_stopRequested.storeRelease(1);
        while (m_stopRequested.loadAcquire() == 1)
            QThread::msleep(20);
    }
    if (m_thread) {
        QThread *thread = m_thread;
        m_thread = nullptr;
        thread->quit();
        thread->wait();
        delete thread;
    }
    QLOG_DEBUG() << "stopRTSP over";
}

void desktop_rtsp::pauseMirror()
{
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
    return m_pipeline && m_pipeline->isPaused();
}

int desktop_rtsp::framesSent()
{
    QMutexLocker lock(&m_sessionMutex);
    return m_framesOfEndedPipelines + (m_pipeline ? m_pipeline->framesSent() : 0);
}

void desktop_rtsp::finished(int status)
{
    QLOG_INFO() << "desktop_rtsp finished" << status;
    emit notifyStatus(status);
}

bool desktop_rtsp::isDesktopTarget() const
{
    IPipelineEnvironment *env = m_env ? m_env : DefaultPipelineEnvironment::instance();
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
    // A stack overflow in this thread must still reach the crash handler.
    prepareCrashHandlingForThread();
    debugPrintf("desktop_rtsp doWork start");
    m_running.storeRelease(1);
    m_entered.storeRelease(1);
    m_aspectRatio = readAspectRatio();
    m_extendMode = getExtendScreenEnable() != 0;
    if (m_factory.keepAwake)
        m_factory.keepAwake(true);

    m_socket = new QTcpSocket;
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
        while (m_running.loadAcquire() == 1 && m_stopRequested.loadAcquire() == 0) {
            pipelineError = m_pipeline ? m_pipeline->error() : 0;
            if (pipelineError != 0) {
                emit notifyStatus(pipelineError);
                break;
            }
            if (!successSent && m_pipeline && m_pipeline->firstFrameSent()) {
                QLOG_INFO() << "isConnectSuccess true";
                successSent = true;
                emit notifyStatus(MIRROR_STATUS_SUCCESS);
            }
            QThread::msleep(SupervisionPassMs);

            const int aspect = readAspectRatio();
            if (aspect != m_aspectRatio) {
                m_aspectRatio = aspect;
                sendRequestSetParameter();
            }
            if (firstOptions || quint32(platform::tickMs() - lastOptions) > 999) {
                firstOptions = false;
                lastOptions = platform::tickMs();
                if (sendRequestHeartbeat() < 0)
                    ++m_failures;
                else
                    m_failures = 0;
            }
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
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
        pipelineError = m_pipeline ? m_pipeline->error() : 0;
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
    m_running.storeRelease(0);
    m_stopRequested.storeRelease(0);
    debugPrintf("rtsp thread out");
}

void desktop_rtsp::startMirror()
{
    QMutexLocker lock(&m_sessionMutex);
    sendRequestSetupVideo();

    m_pipeline = new desktop_namager(m_address, m_env);
    m_pipeline->setTargetWindow(m_target);
    m_pipeline->setSafeMode(m_safeMode);
    if ((m_feature & 1) || m_extendMode)
        m_pipeline->updateCastingParams(m_castWidth, m_castHeight, m_frameRate, 0);
    m_pipeline->startMirror();
    connect(m_pipeline, &desktop_namager::notifyStatus, this, &desktop_rtsp::finished);

    sendRequestSetupAudio();

    if (m_dataPort > 0 && m_factory.createAudio) {
        m_audio = m_factory.createAudio(m_address, m_dataPort);
        if (m_audio)
            m_audio->startRecorder();
    }
    const int mousePort = m_noCursorChannel ? 0 : m_mousePort;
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
    if (m_pipeline) {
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
    if (m_input) {
        m_input->setMouse(nullptr);
        delete m_input;
        m_input = nullptr;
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
    if (name.isEmpty())
        name = m_identity.getHostName();
    const QByteArray nameBytes = name.toUtf8();
    const QByteArray ip = m_identity.getLocalIp().toLatin1();
    const QByteArray mac = m_identity.getMacAddress().toLatin1();
    debugPrintf("IP: %s, Name: %s Mac:%s", ip.constData(), nameBytes.constData(), mac.constData());

    PlistHolder root;
    root.node = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t stream = plist_new_dict();
    plist_dict_set_item(stream, "type", plist_new_uint(110));
    plist_dict_set_item(stream, "windowStream", plist_new_bool(1));
    // The desktop this client runs on is of the newer generation.
    plist_dict_set_item(stream, "window8upVersion", plist_new_bool(1));
    if (getExtendScreenEnable() != 0)
        plist_dict_set_item(stream, "extend_screen", plist_new_bool(1));
    plist_dict_set_item(stream, "machine_name", plist_new_data(nameBytes.constData(), uint64_t(nameBytes.size())));
    plist_dict_set_item(stream, "machine_ip", plist_new_data(ip.constData(), uint64_t(ip.size())));
    plist_dict_set_item(stream, "machine_mac_address", plist_new_data(mac.constData(), uint64_t(mac.size())));
    plist_dict_set_item(stream, "showKeyboardMenu", plist_new_bool(1));
    plist_dict_set_item(stream, "allkeyboard", plist_new_bool(1));
    plist_array_append_item(streams, stream);
    plist_dict_set_item(root.node, "streams", streams);
    return toBinary(root.node);
}

QByteArray desktop_rtsp::buildSetupAudioBody()
{
    PlistHolder root;
    root.node = plist_new_dict();
    plist_t streams = plist_new_array();
    plist_t stream = plist_new_dict();
    plist_dict_set_item(stream, "type", plist_new_uint(96));
    plist_dict_set_item(stream, "audioFormat", plist_new_uint(16777216));
    plist_array_append_item(streams, stream);
    plist_dict_set_item(root.node, "streams", streams);
    return toBinary(root.node);
}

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
        while (parser.getStatus() != HttpRequest::complete && parser.getStatus() != HttpRequest::abort
               && m_socket->bytesAvailable() > 0)
            parser.readFromSocket(m_socket);
        if (parser.getStatus() == HttpRequest::complete || parser.getStatus() == HttpRequest::abort)
            break;
        if (deadline.hasExpired() || m_socket->state() != QAbstractSocket::ConnectedState
            || !m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
    }
    if (parser.getStatus() != HttpRequest::complete) {
        if (parser.getStatus() == HttpRequest::abort)
            QLOG_WARN() << "SETUP reply malformed, ignored";
        else if (parser.getStatus() != HttpRequest::waitForRequest)
            QLOG_WARN() << "SETUP reply incomplete after" << SetupReplyWaitMs << "ms, ignored";
        return QByteArray();
    }
    return parser.getBody().left(MaxReplyBody);
}

int desktop_rtsp::sendRequestSetupVideo()
{
    const QByteArray body = buildSetupVideoBody();
    const QByteArray head = QStringLiteral("SETUP rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(m_address).arg(m_cseq++).toLatin1()
                            + kUserAgent
                            + QStringLiteral("AspectRatio: %1\r\nContent-Length: %2\r\n\r\n")
                                  .arg(m_aspectRatio)
                                  .arg(body.size())
                                  .toLatin1();
    if (!writeRequest(head, body)) {
        QLOG_INFO() << "RTSP video SETUP failed " << m_socket->errorString();
        return -1;
    }
    const VideoSetupReply r = parseVideoSetupReply(readResponse());
    if (!r.readable) {
        QLOG_INFO() << "video SETUP reply unreadable, keeping" << m_castWidth << m_castHeight << m_frameRate;
        return 0;
    }
    if (r.complete) {
        m_castWidth = r.width;
        m_castHeight = r.height;
        m_frameRate = r.frameRate;
        m_feature = r.feature;
        QLOG_INFO() << "casting" << m_castWidth << "x" << m_castHeight << "@" << m_frameRate << "feature" << m_feature;
    }
    return 0;
}

desktop_rtsp::VideoSetupReply desktop_rtsp::parseVideoSetupReply(const QByteArray &reply)
{
    VideoSetupReply r;
    PlistHolder root;
    root.node = fromBinary(reply);
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT)
        return r;
    r.readable = true;
    plist_t w = plist_dict_get_item(root.node, "casting_win_width");
    plist_t h = plist_dict_get_item(root.node, "casting_win_height");
    plist_t f = plist_dict_get_item(root.node, "Framerate");
    plist_t feat = plist_dict_get_item(root.node, "feature");
    if (w && h && f && feat) {
        r.complete = true;
        r.width = decimalString(w);
        r.height = decimalString(h);
        r.frameRate = decimalString(f);
        r.feature = decimalString(feat);
    }
    return r;
}

int desktop_rtsp::sendRequestSetupAudio()
{
    const QByteArray body = buildSetupAudioBody();
    const QByteArray head = QStringLiteral("SETUP rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(m_address).arg(m_cseq++).toLatin1()
                            + kUserAgent + QStringLiteral("Content-Length: %1\r\n\r\n").arg(body.size()).toLatin1();
    m_dataPort = 0;
    m_controlPortFromReply = 0;
    if (!writeRequest(head, body)) {
        QLOG_INFO() << "RTSP audio SETUP failed " << m_socket->errorString();
        return -1;
    }
    const AudioSetupReply r = parseAudioSetupReply(readResponse());
    m_dataPort = r.dataPort;
    m_controlPortFromReply = r.controlPort;
    if (r.hasMousePort) {
        m_mousePort = r.mousePort;
        QLOG_INFO() << "Mouse port: " << r.mousePort;
    }
    return 0;
}

desktop_rtsp::AudioSetupReply desktop_rtsp::parseAudioSetupReply(const QByteArray &reply)
{
    AudioSetupReply r;
    PlistHolder root;
    root.node = fromBinary(reply);
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT)
        return r;
    plist_t streams = plist_dict_get_item(root.node, "streams");
    if (!streams || plist_get_node_type(streams) != PLIST_ARRAY || plist_array_get_size(streams) < 1)
        return r;
    plist_t first = plist_array_get_item(streams, 0);
    if (!first || plist_get_node_type(first) != PLIST_DICT)
        return r;
    integerValue(plist_dict_get_item(first, "dataPort"), &r.dataPort);
    integerValue(plist_dict_get_item(first, "controlPort"), &r.controlPort);
    r.hasMousePort = integerValue(plist_dict_get_item(first, "mousePort"), &r.mousePort);
    return r;
}

int desktop_rtsp::sendRequestHeartbeat()
{
    const int slideShow = isPptSlideShow() ? 1 : 0;
    const int windowPause = (m_pipeline && !m_pipeline->isShown()) ? 1 : 0;
    const int cseq = m_cseq++;
    const QByteArray head = (QStringLiteral("OPTIONS rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(m_address).arg(cseq)
                             + QLatin1String(kUserAgent)
                             + QStringLiteral("PPTSlideShow: %1\r\nWindowSharePause: %2\r\nContent-Length: 0\r\n\r\n")
                                   .arg(slideShow)
                                   .arg(windowPause))
                                .toLatin1();
    if (!writeRequest(head, QByteArray())) {
        QLOG_INFO() << "RTSP Send Heart beat failed " << m_socket->errorString();
        return -1;
    }
    // One wait for the whole reply, which may come in several segments.
    QDeadlineTimer deadline(ReplyWaitMs);
    QByteArray data = m_socket->readAll();
    while (!heartbeatReplyComplete(data) && !deadline.hasExpired()
           && m_socket->state() == QAbstractSocket::ConnectedState
           && m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        data += m_socket->readAll();
    handleHeartbeatReply(data);
    QLOG_INFO() << "(" << cseq << ")" << "HeartBeat: " << m_failures;
    return data.isEmpty() ? -1 : 0;
}

// A keep-alive reply is whole once its header block has ended and as many body bytes
// as its "Content-Length: " names have followed (none named: the header block alone).
bool desktop_rtsp::heartbeatReplyComplete(const QByteArray &data)
{
    const int end = data.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    const int cl = data.indexOf("Content-Length: ");
    if (cl < 0 || cl > end)
        return true;
    const int lineEnd = data.indexOf("\r\n", cl);
    bool ok = false;
    const int length = data.mid(cl + 16, lineEnd - cl - 16).trimmed().toInt(&ok);
    if (!ok || length <= 0)
        return true;
    return data.size() - (end + 4) >= length;
}

desktop_rtsp::HeartbeatReply desktop_rtsp::parseHeartbeatReply(const QByteArray &data)
{
    HeartbeatReply r;
    const int end = data.indexOf("\r\n\r\n");
    const int cl = data.indexOf("Content-Length: ");
    if (end < 0 || cl < 0 || cl > end)
        return r;
    const int lineEnd = data.indexOf("\r\n", cl);
    const int length = data.mid(cl + 16, lineEnd - cl - 16).trimmed().toInt();
    if (length == 0)
        return r;
    QJsonParseError error;
    const QJsonDocument doc = jsonFromNetwork(data.mid(end + 4), &error);
    if (!doc.isObject()) {
        r.error = error.errorString();
        return r;
    }
    const QJsonObject o = doc.object();
    if (!o.contains(QLatin1String("casting_win_width")) || !o.contains(QLatin1String("casting_win_height"))
        || !o.contains(QLatin1String("Framerate")) || !o.contains(QLatin1String("feature")))
        return r;
    r.castingParams = true;
    r.width = jsonToInt(o.value(QLatin1String("casting_win_width")));
    r.height = jsonToInt(o.value(QLatin1String("casting_win_height")));
    r.frameRate = jsonToInt(o.value(QLatin1String("Framerate")));
    r.feature = jsonToInt(o.value(QLatin1String("feature")));
    if (r.frameRate < 1)
        r.frameRate = 20;
    r.bitrate = o.contains(QLatin1String("bitrate")) ? jsonToInt(o.value(QLatin1String("bitrate"))) : 0;
    r.hasIdrInterval = o.contains(QLatin1String("i-interval"));
    if (r.hasIdrInterval)
        r.idrInterval = jsonToInt(o.value(QLatin1String("i-interval")));
    r.idrRequest = o.contains(QLatin1String("idr_req")) && jsonToInt(o.value(QLatin1String("idr_req"))) > 0;
    return r;
}

void desktop_rtsp::handleHeartbeatReply(const QByteArray &data)
{
    const HeartbeatReply r = parseHeartbeatReply(data);
    if (!r.error.isEmpty()) {
        QLOG_WARN() << "OPTIONS reply body is no JSON object:" << r.error;
        return;
    }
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
    const QByteArray head = (QStringLiteral("SET_PARAMETER rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(m_address).arg(m_cseq++)
                             + QLatin1String(kUserAgent)
                             + QStringLiteral("Content-Length: 0\r\nAspectRatio: %1\r\n\r\n").arg(m_aspectRatio))
                                .toLatin1();
    if (!writeRequest(head, QByteArray())) {
        QLOG_INFO() << "RTSP SetParameter failed " << m_socket->errorString();
        return;
    }
    if (m_socket->waitForReadyRead(ReplyWaitMs) || m_socket->bytesAvailable() > 0)
        m_socket->readAll();
}

void desktop_rtsp::sendRequestTeardown()
{
    QLOG_INFO() << "desktop_rtsp sendRequestTeardown";
    const QByteArray body = buildSetupVideoBody();
    const QByteArray head = QStringLiteral("TEARDOWN rtsp://%1 RTSP/1.0\r\nCSeq: %2\r\n").arg(m_address).arg(m_cseq++).toLatin1()
                            + kUserAgent + QStringLiteral("Content-Length: %1\r\n\r\n").arg(body.size()).toLatin1();
    writeRequest(head, body);
}
