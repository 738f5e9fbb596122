#pragma once
// The non-visual half of a video view: the renderer, the loading state and
// the camera flag. The router pushes pictures into it from the mirror
// decoder's thread; the renderer's paint scales and converts them (pictures of
// a format it does not take are converted in the decoder's thread).

#include "av/videoframe.h"

#include <QAtomicInt>
#include <QObject>

class QTimer;
class QWidget;
namespace av {
class FrameWidget;
}

class VideoPreviewImpl : public QObject {
    Q_OBJECT
public:
    explicit VideoPreviewImpl(QWidget *preview);
    ~VideoPreviewImpl() override;

    void setPreviewEnabled(bool on);
    bool isPreviewEnabled() const { return previewEnabled.loadAcquire() != 0; }
    bool isCameraEnabled() const { return cameraFlag.loadAcquire() != 0; }
    void setCameraFlag(bool on) { cameraFlag.storeRelease(on ? 1 : 0); }
    void setCameraEnabled(bool on);
    av::FrameWidget *output() const { return out; }
    void emitStatus(int status) { emit VideoLoadingStatus(status); }

signals:
    void VideoLoadingStatus(int status);
    // The receiver's last screen stream into this view ended (any thread).
    void ScreenStreamEnded();
    void signalRenderFrame(const av::VideoFrame &frame);

public slots:
    void RenderFrame(const av::VideoFrame &frame);
    void VideoLoadingTimeout();

private:
    av::FrameWidget *out;
    QTimer *loadingTimer;
    QAtomicInt previewEnabled{0};
    QAtomicInt awaitingFirst{0};
    QAtomicInt cameraFlag{0};
    QAtomicInt loadingGeneration{0}; // a time-out of an older wait is stale
};
