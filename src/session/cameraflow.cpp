/*
 * Turns button clicks and the camera link's reports into switches on the link and calls to the
 * virtual camera, and signals the resulting looks and notices. Switching on takes two steps:
 * setButton shows Open and starts a timer, then startDue opens the virtual camera and, if that
 * worked, switches the link's camera on. Whether the camera runs is not stored here but asked of
 * the virtual camera each time.
 */
#include "session/cameraflow.h"

#include "session/connectioncontroller.h"
#include "shell/logging/qslog.h"

#include <QTimer>

CameraFlow::CameraFlow(ConnectionController *link, QObject *parent)
    : QObject(parent), mLink(link), mStartTimer(new QTimer(this)), mRestartTimer(new QTimer(this))
{
    mStartTimer->setSingleShot(true);
    mStartTimer->setInterval(StartDelayMs);
    connect(mStartTimer, &QTimer::timeout, this, &CameraFlow::startDue);
    mRestartTimer->setSingleShot(true);
    mRestartTimer->setInterval(RestartDelayMs);
    connect(mRestartTimer, &QTimer::timeout, this, &CameraFlow::restartDue);
    connect(mLink, &ConnectionController::cameraLinkLost, this, &CameraFlow::linkLost);
    connect(mLink, &ConnectionController::cameraSupportReported, this, &CameraFlow::supportReported);
}

// False until setCamera is called. That sets both callbacks together, so a true result also means
// mSetReady can be called, which linkLost and stop rely on.
bool CameraFlow::isRunning() const { return mIsReady && mIsReady(); }

void CameraFlow::click()
{
    switch (mLink->cameraClick(isRunning())) {
    case ConnectionController::CameraNotSupported:
        emit notSupported();
        break;
    case ConnectionController::StopCamera:
        setButton(false);
        QLOG_DEBUG() << "btn_camera clicked false";
        break;
    case ConnectionController::StartCamera:
        setButton(true);
        QLOG_DEBUG() << "btn_camera clicked true";
        break;
    }
}

void CameraFlow::setButton(bool on)
{
    if (on) {
        emit lookChanged(Open);
        // Starting a timer that already runs begins its wait anew, so quick repeats lead to one
        // startDue.
        mStartTimer->start();
        return;
    }
    mLink->switchCamera(false);
    emit lookChanged(Off);
}

void CameraFlow::startDue()
{
    // The address is read when the wait ends, not at the click. Having no virtual camera counts as
    // a failed open.
    const bool opened = mSetReady && mSetReady(mLink->session().serverIp, true);
    QLOG_DEBUG() << "set camera ready:true";
    if (opened) {
        mLink->switchCamera(true);
        return;
    }
    QLOG_DEBUG() << "camera open fail";
    emit openFailed();
    mLink->switchCamera(false);
    emit lookChanged(Off);
}

void CameraFlow::linkLost()
{
    if (isRunning()) {
        mSetReady(QString(), false);
        QLOG_DEBUG() << "set camera ready:false";
    } else {
        QLOG_DEBUG() << "camera no running,do nothing";
    }
}

void CameraFlow::supportReported(bool support)
{
    if (support) {
        QLOG_DEBUG() << "camera is support";
        emit lookChanged(Available);
        return;
    }
    if (isRunning()) {
        setButton(false);
        QLOG_DEBUG() << "camera disable, stop camera";
    }
    QLOG_DEBUG() << "camera is unsupport";
    // Emitted after the Off from setButton, so Unavailable is the look that stays.
    emit lookChanged(Unavailable);
}

void CameraFlow::requestAgain()
{
    QLOG_DEBUG() << "Byom command request again";
    mLink->restartCamera(false);
    // A repeated request restarts the wait: requests at 0 and 400 ms give one restart at about
    // 1400 ms.
    mRestartTimer->start();
}

void CameraFlow::restartDue()
{
    QLOG_DEBUG() << "Byom command request again slot";
    mLink->restartCamera(true);
}

void CameraFlow::startLink() { mLink->startCameraLink(); }

void CameraFlow::stop()
{
    if (!isRunning())
        return;
    // The link is told first, while it still runs; the virtual camera lets go of the stream after
    // that.
    setButton(false);
    QLOG_INFO() << "disconnect to stop camera";
    mSetReady(QString(), false);
}
