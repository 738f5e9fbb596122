/*
 * Ties one preview widget to the shared preview server and the shared camera. The constructor
 * registers the renderer with the server and forwards signals of both; the destructor takes the
 * renderer out again. The feed address and camera readiness go to the server, and switching
 * readiness also opens or closes the virtual camera.
 */
#include "receiving/media/videopreview.h"

#include "av/framewidget.h"
#include "receiving/media/cameramanager.h"
#include "receiving/media/videopreviewimpl.h"
#include "receiving/media/videopreviewserver.h"

#include <QVBoxLayout>

VideoPreview::VideoPreview(QWidget *parent) : QWidget(parent), view(new VideoPreviewImpl(this))
{
    VideoPreviewServer *server = VideoPreviewServer::instance();
    server->registerPreview(view);
    connect(server, &VideoPreviewServer::signal_request_byom, this, &VideoPreview::SLOT_RequestByom);
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view->output());
    connect(view, &VideoPreviewImpl::VideoLoadingStatus, this, &VideoPreview::SLOT_VideoLoadingStatus);
    // Queued, so the signal goes out from this widget's event loop and not inside the emitter's
    // call.
    connect(view, &VideoPreviewImpl::ScreenStreamEnded, this, &VideoPreview::ScreenStreamEnded,
            Qt::QueuedConnection);
}

VideoPreview::~VideoPreview()
{
    // Out of the router's list (under its lock) before the renderer goes.
    VideoPreviewServer::instance()->unregisterPreview(view);
    delete view;
}

void VideoPreview::setPreviewEnabled(bool on) { view->setPreviewEnabled(on); }

bool VideoPreview::isPreviewEnabled() const { return view->isPreviewEnabled(); }

bool VideoPreview::isCameraReady() const { return view->isCameraEnabled(); }

void VideoPreview::setFeedPeer(const QString &address) { VideoPreviewServer::instance()->setViewPeer(view, address); }

bool VideoPreview::setCameraReady(const QString &address, bool ready)
{
    VideoPreviewServer *server = VideoPreviewServer::instance();
    // The address is passed on only when turning on; turning off sends the server just the flag.
    if (ready)
        server->setCameraIp(address);
    server->setCameraReady(ready);
    view->setCameraFlag(ready);
    // open returns 0 for a fresh and for an already open camera alike; its -1 and -2 become false.
    if (ready)
        return CameraManager::instance()->open() >= 0;
    CameraManager::instance()->close();
    return true;
}

void VideoPreview::SLOT_VideoLoadingStatus(int status) { emit VideoLoadingStatus(status); }

void VideoPreview::SLOT_RequestByom() { emit ByomRequestAgain(); }
