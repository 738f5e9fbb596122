#pragma once
// The BYOM camera as a session drives it: what a click on the camera button
// means, the short wait before the PC's virtual camera takes the receiver's
// stream and the wait before a restart it asked for, and what the camera
// link's reports (gone, a camera or none) do to a running camera. The link to
// the receiver's camera service is the connection's, which owns this flow; the
// virtual camera is a window it is given (not owned). The window shows the
// button's look and the notices this flow asks for.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class ConnectionController;
class QTimer;

class CameraFlow : public QObject
{
    Q_OBJECT
public:
    static constexpr int StartDelayMs = 50;
    static constexpr int RestartDelayMs = 1000;

    // How the camera button looks: on, off, off after the receiver reported
    // its camera, and unusable (no camera reported, or the report said none).
    enum Look { Open, Off, Available, Unavailable };
    Q_ENUM(Look)

    // link: the session whose camera link carries the switches (the owner).
    explicit CameraFlow(ConnectionController *link, QObject *parent = nullptr);

    // The PC's virtual camera (not owned; forgotten when it goes): anything
    // with isCameraReady() and setCameraReady(ip, on), which says whether the
    // camera opened.
    template <class Camera>
    void setCamera(Camera *camera)
    {
        const QPointer<Camera> c(camera);
        mIsReady = [c] { return c && c->isCameraReady(); };
        mSetReady = [c](const QString &ip, bool on) { return c && c->setCameraReady(ip, on); };
    }
    // The PC's virtual camera takes the receiver's stream.
    bool isRunning() const;

    // A click on the camera button.
    void click();
    // The camera on (after the start wait) or off.
    void setButton(bool on);
    // The start wait is over: the virtual camera takes the session's receiver.
    void startDue();
    // The camera link is gone.
    void linkLost();
    void supportReported(bool support);
    // The virtual camera lost the stream and asks for it again: off now, on
    // again after the restart wait.
    void requestAgain();
    void restartDue();
    // The camera link to the connected receiver, where the camera is offered.
    void startLink();
    // The camera goes off while the session's camera link still runs (the
    // connection ends the link after this).
    void stop();

signals:
    void lookChanged(CameraFlow::Look look);
    // A click for a receiver without a camera to give.
    void notSupported();
    // The virtual camera could not take the stream.
    void openFailed();

private:
    ConnectionController *mLink;
    std::function<bool()> mIsReady;
    std::function<bool(const QString &, bool)> mSetReady;
    QTimer *mStartTimer;
    QTimer *mRestartTimer;
};
