#pragma once
#include "session/cameraflow.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"

#include <QObject>
#include <QString>

namespace Ui {
class VornixClientMain;
}

// The connected page's looks: the idle and casting bars, the pause button's
// state and tip, the source selector's text, the full-screen
// button, which receiver tools show, the receiver's name, address and shortcut
// tip, the volume button's sheet, and the camera button's image and tip. It shows the state it is told; the
// session controllers decide that state, and the window tells it.
class ConnectedPageLook : public QObject
{
    Q_OBJECT
public:
    // What the source selector casts.
    enum ShareMode {
        ShareScreen = 0,       // the whole desktop
        ShareExtendScreen = 1, // the extended screen
        ShareApp = 2,          // one application window
    };

    ConnectedPageLook(Ui::VornixClientMain *form, float scale, QObject *parent);

    // The page as a session leaves it: idle, its buttons at their size.
    void reset(bool sourceChoice);
    // The volume button as the volume stands and the stop button's hot key tip.
    void showControls(int volume);
    // The casting bar or the idle bar (sourceChoice: the source selector shows).
    void showCasting(bool casting, bool sourceChoice);
    void showPaused(bool paused);
    void showShareMode(ShareMode mode);
    void showFullScreenOffer(CastingController::FullScreenOffer offer);
    void showReceiverControls(const ConnectionController::ReceiverControls &shown);
    // The receiver's name (empty: none) and address in the title.
    void showReceiver(const QString &name, const QString &ip);
    void showReceiverName(const QString &name);
    // The desktop shortcut's tip names the receiver.
    void showShortcutTip(const QString &receiver);
    void showVolume(int volume);
    // The camera button, when the receiver offers one (else it hides): first
    // unusable, with the tip that says so.
    void offerCamera(bool offered);
    void showCamera(CameraFlow::Look look);

protected:
    // The camera button's tip shows only while the button cannot be used.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Ui::VornixClientMain *ui;
    float mScale;
    QString mFullscreenSheet;
    QString mCancelFullscreenSheet;
    QString mVoiceSheet;
    QString mMuteSheet;
    bool mCameraUnavailable = true;
    const QObject *mCameraButton = nullptr; // compared only, never used
};
