/*
 * Carries a view from waiting for its first picture to showing it, or to a time-out, and hands
 * pictures to its renderer. Turning the preview on arms awaitingFirst and a 10-second timer; the
 * first picture clears the flag and reports 2, while a time-out that still finds it set reports 0.
 * Pictures can arrive outside the timer's thread, hence the atomic flags.
 */
#include "receiving/media/videopreviewimpl.h"

#include "av/framewidget.h"
#include "receiving/media/cameramanager.h"
#include "receiving/media/videopreviewserver.h"
#include "shell/logging/qslog.h"

#include <QMetaObject>
#include <QTimer>

VideoPreviewImpl::VideoPreviewImpl(QWidget *preview) : QObject(nullptr)
{
    qRegisterMetaType<av::VideoFrame>("av::VideoFrame");
    previewEnabled.storeRelease(1);
    out = new av::FrameWidget(preview);
    loadingTimer = new QTimer;
    loadingTimer->setSingleShot(true);
    connect(loadingTimer, &QTimer::timeout, this, &VideoPreviewImpl::VideoLoadingTimeout);
    connect(this, &VideoPreviewImpl::signalRenderFrame, this, &VideoPreviewImpl::RenderFrame, Qt::DirectConnection);
}

VideoPreviewImpl::~VideoPreviewImpl() { delete loadingTimer; }

void VideoPreviewImpl::RenderFrame(const av::VideoFrame &frame)
{
    // The swap from 1 to 0 succeeds once per wait, so later pictures skip the report; the time-out
    // leaves the flag set, so a late first picture still reports 2.
    if (awaitingFirst.testAndSetOrdered(1, 0)) {
        emit VideoLoadingStatus(2);
        // A QTimer may only be stopped in its own thread, so the stop is queued there.
        QMetaObject::invokeMethod(loadingTimer, "stop", Qt::QueuedConnection);
    }
    // The decoder's pictures go as they are: the view's paint scales and converts them.
    if (av::FrameWidget::isSupported(frame.pixelFormat())) {
        out->receive(frame);
        return;
    }
    // Other formats are converted to the view's size here, in the decoder's thread.
    const QImage image = frame.toImage(out->targetSize());
    if (!image.isNull())
        out->receive(image);
}

void VideoPreviewImpl::setPreviewEnabled(bool on)
{
    previewEnabled.storeRelease(on ? 1 : 0);
    // A wait still open is closed with 2 before the new state is reported.
    if (awaitingFirst.loadAcquire())
        emit VideoLoadingStatus(2);
    awaitingFirst.storeRelease(on ? 1 : 0);
    loadingTimer->stop();
    if (on) {
        emit VideoLoadingStatus(1);
        loadingTimer->start(10000);
    } else {
        emit VideoLoadingStatus(3);
    }
}

void VideoPreviewImpl::VideoLoadingTimeout()
{
    // A picture that arrived just before the time-out already ended the wait.
    if (!awaitingFirst.loadAcquire())
        return;
    QLOG_ERROR() << "Video Loading Timeout.";
    emit VideoLoadingStatus(0);
}

void VideoPreviewImpl::setCameraEnabled(bool on)
{
    cameraFlag.storeRelease(on ? 1 : 0);
    if (on)
        CameraManager::instance()->open();
    else
        CameraManager::instance()->close();
}
