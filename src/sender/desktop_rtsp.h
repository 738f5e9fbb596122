#pragma once
#include "platform/windowhandle.h"
#include "sender/sessioncomponentfactory.h"
#include "shell/hardinfomanager.h"
#include "shell/workerowner.h"

#include <QAtomicInt>
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QString>

class IPipelineEnvironment;
class ISessionAudio;
class ISessionCursor;
class ISessionInput;
class QTcpSocket;
class desktop_namager;

// What a casting session reports through notifyStatus.
enum MirroringStatus {
    MIRROR_STATUS_SUCCESS = 0,                // the first frame went out (once per session)
    MIRROR_STATUS_CONNECT_FAILED = 256,       // control connection not made within 3000 ms
    STATUS_ERROR_STREAM_H264 = 259,           // frame stream lost, or control connection lost
    MIRROR_STATUS_STREAM_CONNECT_FAILED = 260, // frame connection not made within 3000 ms
    MIRROR_STATUS_WINDOW_CLOSED = -261,       // the mirrored window is gone
};

// One casting session with one receiver: the RTSP-style control connection on the
// receiver's casting port, the video and audio SETUPs, the frame pipeline and the parts
// beside it, and a 20 ms supervision loop with the OPTIONS keep-alive.
//
// Threads: the creator's thread (the main thread) calls startRTSP, stopRTSP, the pause
// calls and isMirrorPaused; everything else, including all network I/O, runs in the
// session's own thread. Lock order: start mutex, then session mutex.
class desktop_rtsp : public QObject
{
    Q_OBJECT
public:
    static constexpr int ConnectWaitMs = 3000;
    static constexpr int SetupReplyWaitMs = 2000;
    static constexpr int ReplyWaitMs = 1000;
    static constexpr int SupervisionPassMs = 20;
    static constexpr int MaxReplyBody = 4096;
    // OPTIONS and SET_PARAMETER replies, head and body: the SETUP parser's limit.
    static constexpr int MaxShortReplyBytes = 16000;
    static constexpr int ReadBufferBytes = 64 * 1024;

    desktop_rtsp(const QByteArray &receiverAddress, platform::WindowHandle targetWindow, bool noCursorChannel,
                 bool safeMode, QObject *parent = nullptr);
    ~desktop_rtsp() override;

    // Set before startRTSP: the machine the pipeline captures with (null: the real one)
    // and the makers of audio, cursor and input (by default this build's own,
    // defaultSessionComponents(); an empty SessionComponentFactory() for none).
    void setPipelineEnvironment(IPipelineEnvironment *env) { m_env = env; }
    void setComponentFactory(const SessionComponentFactory &factory) { m_factory = factory; }

    void startRTSP();
    void stopRTSP();
    void pauseMirror();
    void resumeMirror();
    bool isMirrorPaused();

    // For the developer tools: frames this session has sent so far, also after its
    // pipeline has ended.
    int framesSent();
    bool isRunning() const { return m_owner.isRunning(); }

    // The video SETUP body with this machine's name and addresses (tests compare it
    // against what a receiver read).
    QByteArray buildSetupVideoBody();

signals:
    void notifyStatus(int status);
    void notifyFPS(QString *log);

public slots:
    void doWork();
    void finished(int status);

private:
    void startMirror();
    void stopMirror();
    bool isDesktopTarget() const;
    bool isPptSlideShow();

    int sendRequestSetupVideo();
    int sendRequestSetupAudio();
    int sendRequestHeartbeat();
    void sendRequestSetParameter();
    void sendRequestTeardown();
    bool writeRequest(const QByteArray &head, const QByteArray &body);
    QByteArray readResponse();
    QByteArray readShortReply(const char *request);
    void handleHeartbeatReply(const QByteArray &data);

    QTcpSocket *m_socket = nullptr;
    desktop_namager *m_pipeline = nullptr;
    ISessionAudio *m_audio = nullptr;
    ISessionCursor *m_cursor = nullptr;
    ISessionInput *m_input = nullptr;
    QString m_address;
    platform::WindowHandle m_target;
    QMutex m_startMutex;
    QMutex m_sessionMutex;
    int m_controlPort;
    int m_dataPort = 0;
    int m_controlPortFromReply = 0;
    int m_mousePort = 0;
    int m_cseq = 0;
    bool m_started = false; // under m_startMutex
    int m_failures = 0;
    int m_framesOfEndedPipelines = 0; // so the count outlives the pipeline (a loss ends it)
    int m_aspectRatio = 0;
    int m_castWidth = 1920;
    int m_castHeight = 1080;
    int m_frameRate = 20;
    int m_feature = 0;
    bool m_noCursorChannel;
    bool m_safeMode;
    HardInfoManager m_identity;
    bool m_extendMode = false;

    IPipelineEnvironment *m_env = nullptr;
    SessionComponentFactory m_factory;
    // Last: the session's thread ends before the members it uses go.
    WorkerOwner m_owner{this};
};
