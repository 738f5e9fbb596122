#pragma once
// The process-wide hub of the receive path: owns the two decoder threads and
// the receiving service, routes screen packets to the mirror decoder (and its
// pictures to every enabled view), camera packets to the camera decoder and
// the receiver's microphone, resampled to 16-bit stereo 44100 Hz, to the
// local consumer on UDP 127.0.0.1:51063. Feeds are taken only from receivers
// the client is connected to or asked to push (see allowPeer).

#include "av/videoframe.h"

#include <QAtomicInt>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QHash>
#include <QString>
#include <QVector>

#include <vector>

class CameraH264Thread;
class QTimer;
class VideoPreviewImpl;
class decoderThread;
struct raop_service;
struct raop_service_config;
struct SwrContext;

class VideoPreviewServer : public QObject {
    Q_OBJECT
public:
    static VideoPreviewServer *instance();
    // Tests: the service is created from this config instead of the settings
    // (set before the first instance() call).
    static void setServiceConfigForTesting(const raop_service_config *config);

    void registerPreview(VideoPreviewImpl *view);
    void unregisterPreview(VideoPreviewImpl *view);
    void setCameraIp(const QString &address);
    void setCameraReady(bool ready);
    bool isCameraReady() const { return cameraReady.loadAcquire() != 0; }
    // The receivers whose screen, camera and microphone are taken. The main
    // window and the local API add the connected receiver, the preview
    // windows the one they asked to push; while the camera is ready its
    // receiver is taken too. Allowances are counted: each allowPeer is undone
    // by one revokePeer, so two holders of one address do not cancel out.
    void allowPeer(const QString &address);
    void revokePeer(const QString &address);
    bool isPeerAllowed(const QString &address);
    // The receiver that feeds a view (empty: none), kept while the view pauses
    // to reconnect: a stop request from that receiver reaches the view.
    void setViewPeer(VideoPreviewImpl *view, const QString &address);

    void onVideoData(const QString &address, const unsigned char *data, int length, int type);
    void onAudioData(const QString &address, const void *data, int length, int type);
    void sendAudio(const unsigned char *data, int length);
    void setCodecParameter(const unsigned char *data, int length);
    void restartService();
    void releaseAudio();
    // A stop request of the receiver at address: the views it feeds hear it.
    void notifyStopped(const QString &address);
    // A mirror-data stream of the receiver began (open) or ended; when its
    // last screen stream ends, the views it feeds hear it.
    void onStream(const QString &address, int kind, bool open);
    // Whether the receiver has a screen stream open on the mirror-data port.
    bool hasScreenStream(const QString &address);

    decoderThread *mirrorDecoder() const { return mirror; }
    CameraH264Thread *cameraDecoder() const { return camera; }
    raop_service *receivingService() const { return service; }
    // The consumer's address; tests move it to a port of their own.
    static void setAudioTargetPortForTesting(quint16 port);
    // Silence watch period and limit (tests shorten them).
    void setSilenceTimingForTesting(int periodMs, int limitMs);

signals:
    void signal_request_byom();
    void signal_camera_ready_change();

public slots:
    void RenderFrame(const av::VideoFrame &frame);
    void slot_request_byom();
    void checkByomLogOutSlot();
    void slotCameraReady();
    void slot_check_camera_frame_timeout();

private:
    VideoPreviewServer();
    bool due(QAtomicInteger<quint32> &stamp);
    void sendAudioLocked(const unsigned char *data, int length); // under audioMutex
    void createService();

    QMutex mutex; // views, camera address, allowed peers
    QVector<VideoPreviewImpl *> views;
    decoderThread *mirror = nullptr;
    CameraH264Thread *camera = nullptr;
    raop_service *service = nullptr;
    // Every audio session's thread delivers here: the resampler, its buffer
    // and the consumer's socket are used under audioMutex only.
    QMutex audioMutex;
    SwrContext *resampler = nullptr;
    std::vector<unsigned char> resampleBuffer;
    QString cameraAddress; // as given; compared in canonical form
    QHash<QString, int> peers;                    // canonical address -> holders
    QHash<VideoPreviewImpl *, QString> viewPeers; // canonical address
    QHash<QString, int> screenStreams;            // canonical address -> open screen streams
    int audioSocket = -1; // under audioMutex
    QAtomicInt byomLogging{0};
    QTimer *byomLogTimer = nullptr;
    QAtomicInteger<quint32> audioStamp{0};
    QAtomicInteger<quint32> videoStamp{0};
    QAtomicInt cameraReady{0};
    QTimer *silenceTimer = nullptr;
    int silenceLimitMs = 10000;
    QElapsedTimer monotonic;
    QAtomicInteger<qint64> cameraActivity{-1};
    QAtomicInteger<qint64> microphoneActivity{-1};
};
