#pragma once
#include "platform/windowhandle.h"
#include "sender/capture/framechange.h"
#include "sender/encoder/iscreenencoder.h"
#include "sender/frameheader.h"
#include "sender/iframesink.h"
#include "sender/ipipelineenvironment.h"
#include "sender/socketframesink.h"
#include "shell/workerowner.h"

#include <QAtomicInt>
#include <QMutex>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class IScreenGrabber;
class SecureDesktopReader;

// The video half of a casting session: in a thread of its own it captures the target
// at the "/Video/fps" rate, encodes each picture as H.264 and pushes it into its frame
// sink: by default the receiver's frame port (SocketFrameSink), each packet behind a
// FrameHeader.
//
// Thread use: the session calls the setters and reads the state from its thread;
// capture, encoding and sending run only in the pipeline thread. Shared values are
// atomics; new casting parameters count at the next re-initialisation.
class desktop_namager : public QObject
{
    Q_OBJECT
public:
    // Error codes left for the session.
    enum Error {
        ErrorStreamLost = 259,      // frame connection gone, or the encoder cannot work
        ErrorStreamConnect = 260,   // frame connection not made within 3000 ms
        ErrorWindowClosed = -261,   // the mirrored window no longer exists
    };

    static constexpr int EncodeBufferSize = IScreenEncoder::OutputCapacity;
    static constexpr int ChunkSize = SocketFrameSink::ChunkSize;

    // env: null for the machine's own; it must outlive the pipeline.
    explicit desktop_namager(const QString &receiverAddress, IPipelineEnvironment *env = nullptr);
    ~desktop_namager() override;

    // Before startMirror: where the packets go instead of the receiver's frame port.
    void setFrameSink(std::unique_ptr<IFrameSink> sink);
    void setTargetWindow(platform::WindowHandle window);
    void setSafeMode(bool on);
    void setCaptureCursor(bool on);
    void updateCastingParams(int maxWidth, int maxHeight, int fps, float bitrate);
    void setIdrInterval(int ms);
    void requestIdr();
    void pause();
    void resume();
    bool isPaused() const { return m_paused.loadAcquire() != 0; }

    // Returns once the pipeline thread runs. A pipeline is started once.
    void startMirror();
    // Returns once the pipeline thread has released encoder, grabber and sink.
    void stopMirror();

    int error() const { return m_error.loadAcquire(); }
    bool firstFrameSent() const { return m_firstFrameSent.loadAcquire() != 0; }
    bool isShown() const { return m_shown.loadAcquire() != 0; }
    QString *statisticsText() { return &m_statistics; }
    int fps() const { return m_fps.loadAcquire(); }
    int frameRatePeriodMs() const { return 1000 / qMax(1, fps()); }

    // Counters for the developer tools: packets of type frame sent so far, and the
    // most bytes ever waiting in the sink to leave.
    int framesSent() const { return m_framesSent.loadAcquire(); }
    qint64 maxPendingWrite() const { return m_sink->maxPending(); }

    static int findStartCode(const unsigned char *data, int length);
    static bool isIdrNal(const unsigned char *data, int length);

signals:
    void notifyStatus(int status);

public slots:
    void doWork();

private:
    enum class PassResult { Next, Leave };
    // Outcome of one stage of a pass: on to the next stage, end this pass, leave the loop.
    enum class Step { Go, EndPass, Leave };

    bool isDesktop(platform::WindowHandle w) const;
    void frameLoop();
    // One pass of the loop, stage by stage.
    PassResult onePass(quint32 &passStart);
    void pace(quint32 &passStart);
    // The extend-screen layout, the window to follow, the picture size; rebuilds
    // encoder and grabber when they no longer fit.
    Step chooseSource(QSize *size);
    Step followWindow(platform::WindowHandle target);
    Step grabPicture(const QSize &size, unsigned char **picture, int *grabMs);
    Step encodePicture(const unsigned char *picture, int *outLength, int *encodeMs);
    Step frameAndSend(int outLength);
    // 0: sent (or cut short by a stop), -1: the stream is gone.
    int pushPacket(const unsigned char *data, int length, quint16 type);
    void ScreenEncoderInit();
    void ScreenEncoderUninit();
    void ScreenCaptureInit();
    void ScreenCaptureUninit();
    void reportStats(int length, int grabMs, int encodeMs);
    bool stopping() const;

    IPipelineEnvironment *m_env;

    QAtomicInt m_error{0};
    QAtomicInt m_firstFrameSent{0};
    QString m_statistics;
    QAtomicInt m_shown{0};
    QMutex m_mutex;
    std::unique_ptr<unsigned char[]> m_encodeBuffer;
    std::unique_ptr<IScreenGrabber> m_grabber;
    // What changed in the grabber's buffer since the encoder last saw it: pictures
    // grabbed but not encoded (paused, resized) add up here.
    FrameChange m_unencoded;
    std::vector<unsigned char> m_securePicture; // only while the secure desktop is shown
    bool m_afterSecurePicture = false;          // the encoder last saw the secure picture
    CaptureBackend m_grabberKind = CaptureBackend::ScreenCopy;
    IScreenEncoder *m_encoder = nullptr;
    bool m_encoderIsHardware = false;
    std::unique_ptr<IFrameSink> m_sink;
    QAtomicInt m_idrNeeded{1};
    int m_frameCount = 0;
    qint64 m_byteCount = 0;
    quint32 m_statsTime = 0;
    QAtomicInt m_fps{25};
    QAtomicInt m_maxWidth{1920};
    QAtomicInt m_maxHeight{1080};
    QAtomicInt m_bitrate{0};
    QAtomicInt m_idrInterval{0};
    QAtomicInt m_idrRequested{0};
    quint32 m_lastIdrTime = 0;
    QAtomicInt m_captureCursor{0};
    QAtomicInt m_reinitNeeded{0};
    std::unique_ptr<SecureDesktopReader> m_secure;
    QAtomicInt m_paused{0};
    QAtomicInteger<quint64> m_target{0};
    QString m_targetExe;
    platform::WindowHandle m_savedTarget = 0;
    bool m_virtualMonitorOnPrimary = true;
    bool m_encoderFailed = false;
    bool m_virtualMonitorPlugged = false;
    bool m_extendMode = false;
    int m_shownCounter = 0;
    QAtomicInt m_safeMode{0};
    bool m_started = false;

    QAtomicInt m_framesSent{0};
    // Last: the pipeline's thread ends before the members it uses go.
    WorkerOwner m_owner{this};
};
