/*
 * Puts the connected page's widgets into the look that fits a given state. It decides nothing
 * about casting itself: callers pass in the state and the show methods write it straight to the
 * form's widgets. Some widgets are set by more than one method, such as the source selection by
 * showCasting() and showReceiverControls(), so the last call wins. For the camera, offerCamera()
 * installs the event filter, showCamera() notes whether the camera can be used, and eventFilter()
 * uses that to hold back the tooltip.
 */
#include "mainwindow/connectedpagelook.h"

#include "pages/shortcutsettings.h"
#include "ui_vornixclientmain.h"
#include "widgets/plaintext.h"

#include <QCoreApplication>
#include <QEvent>
#include <QToolTip>

namespace {
const char *const CameraOpenImage = "ic_camera_open.png";
const char *const CameraCloseImage = "ic_camera_close.png";
const char *const CameraDisableImage = "ic_camera_disable.png";
} // namespace

// Stores the form without touching its widgets; the methods that go through ui need it already set
// up.
ConnectedPageLook::ConnectedPageLook(Ui::VornixClientMain *form, float scale, QObject *parent)
    : QObject(parent), ui(form), mScale(scale)
{
    // The style sheets the full-screen and volume buttons switch between.
    mCancelFullscreenSheet = QStringLiteral("QPushButton#btn_fullscreen{") + QStringLiteral("background:none;")
                             + QStringLiteral("border-image:url(:/res/ui/connected_control_cancel_full_btn_normal.png);}")
                             + QStringLiteral("QPushButton#btn_fullscreen:hover{")
                             + QStringLiteral("border-image:url(:/res/ui/connected_control_cancel_full_btn_pressed.png);}");
    mFullscreenSheet = QStringLiteral("QPushButton#btn_fullscreen{") + QStringLiteral("background:none;")
                       + QStringLiteral("border-image:url(:/res/ui/connected_control_screen_full_btn_normal.png);}")
                       + QStringLiteral("QPushButton#btn_fullscreen:hover{")
                       + QStringLiteral("border-image:url(:/res/ui/connected_control_screen_full_btn_pressed.png);}");
    mVoiceSheet = QStringLiteral("QPushButton{ background:none; "
                                 "border-image:url(:/res/ui/connected_volume_btn_normal.png);}QPushButton:pressed{"
                                 "border-image:url(:/res/ui/connected_volume_btn_pressed.png);}");
    mMuteSheet = QStringLiteral("QPushButton{background:none; "
                                "border-image:url(:/res/ui/mute_volume_btn_normal.png);}QPushButton:pressed{"
                                "border-image:url(:/res/ui/mute_volume_btn_pressed.png);}");
}

void ConnectedPageLook::reset(bool sourceChoice)
{
    showCasting(false, sourceChoice);
    const int side = int(40 * mScale);
    ui->btn_shortcut->setFixedSize(side, side);
    ui->btn_fullscreen->setFixedSize(side, side);
    ui->btn_disconnect_device->setFixedSize(side, side);
}

void ConnectedPageLook::showControls(int volume)
{
    showVolume(volume);
    // The shortcut is read now and becomes part of the text, so a shortcut changed later needs
    // another call.
    ui->btn_share_stop->setToolTip(QCoreApplication::translate("VornixClientMain", "stop cast (%1)").arg(readCastShortcut()));
}

void ConnectedPageLook::showCasting(bool casting, bool sourceChoice)
{
    ui->widget_connectedPage_main_bottom->setVisible(!casting);
    ui->widget_connectedPage_share_bottom->setVisible(casting);
    // While casting, the source widgets are hidden whatever sourceChoice says.
    if (casting) {
        ui->label_connected_state->setText(QCoreApplication::translate("VornixClientMain", "casting"));
        ui->btn_mirror_select->hide();
        ui->btn_mirror_select_text->hide();
        ui->label_source->hide();
        return;
    }
    // Unchecked here so that the next cast does not start with the button showing a pause.
    ui->btn_share_pause->setChecked(false);
    ui->btn_share_pause->setToolTip(QCoreApplication::translate("VornixClientMain", "pause cast (%1)").arg(readPauseCastShortcut()));
    ui->label_connected_state->setText(QCoreApplication::translate("VornixClientMain", "connected"));
    ui->btn_mirror_select->setVisible(sourceChoice);
    ui->btn_mirror_select_text->setVisible(sourceChoice);
    ui->label_source->setVisible(sourceChoice);
}

// Meant for a running cast: showPaused(false) writes "casting" without checking that one runs.
// setChecked() emits toggled() but not clicked().
void ConnectedPageLook::showPaused(bool paused)
{
    ui->btn_share_pause->setChecked(paused);
    ui->btn_share_pause->setToolTip(
        (paused ? QCoreApplication::translate("VornixClientMain", "resume cast (%1)")
                : QCoreApplication::translate("VornixClientMain", "pause cast (%1)")).arg(readPauseCastShortcut()));
    ui->label_connected_state->setText(paused ? QCoreApplication::translate("VornixClientMain", "has stop mirror")
                                                  : QCoreApplication::translate("VornixClientMain", "casting"));
}

void ConnectedPageLook::showShareMode(ShareMode mode)
{
    // The strings are translation keys as well as fallback text, so changing one here alone loses
    // its translation. A value outside the three leaves the text as it was.
    switch (mode) {
    case ShareScreen:
        ui->btn_mirror_select_text->setText(QCoreApplication::translate("VornixClientMain", "share screen"));
        break;
    case ShareExtendScreen:
        ui->btn_mirror_select_text->setText(QCoreApplication::translate("VornixClientMain", "share extend"));
        break;
    case ShareApp:
        ui->btn_mirror_select_text->setText(QCoreApplication::translate("VornixClientMain", "share appliction"));
        break;
    }
}

// The button shows what a click offers, not the present state: OfferRestore brings the cancel
// image. With NoFullScreen both widgets are hidden and keep their old sheet and text.
void ConnectedPageLook::showFullScreenOffer(CastingController::FullScreenOffer offer)
{
    ui->btn_fullscreen->setVisible(offer != CastingController::NoFullScreen);
    ui->label_fullscreen->setVisible(offer != CastingController::NoFullScreen);
    if (offer == CastingController::OfferRestore) {
        ui->btn_fullscreen->setStyleSheet(mCancelFullscreenSheet);
        ui->label_fullscreen->setText(QCoreApplication::translate("VornixClientMain", "restore"));
    } else if (offer == CastingController::OfferFullScreen) {
        ui->btn_fullscreen->setStyleSheet(mFullscreenSheet);
        ui->label_fullscreen->setText(QCoreApplication::translate("VornixClientMain", "fullscreen"));
    }
}

void ConnectedPageLook::showReceiverControls(const ConnectionController::ReceiverControls &shown)
{
    // The casts give the list one element type, since the widgets' classes differ. The camera
    // button follows shown.camera, the others shown.tools.
    for (QWidget *w : {static_cast<QWidget *>(ui->widget_tv_mirror), static_cast<QWidget *>(ui->btn_doc),
                       static_cast<QWidget *>(ui->btn_draw), static_cast<QWidget *>(ui->btn_camera),
                       static_cast<QWidget *>(ui->label_source), static_cast<QWidget *>(ui->btn_mirror_select_text),
                       static_cast<QWidget *>(ui->btn_mirror_select), static_cast<QWidget *>(ui->btn_shortcut),
                       static_cast<QWidget *>(ui->label_shortcut)})
        w->setVisible(w == ui->btn_camera ? shown.camera : shown.tools);
    // Must follow the loop, which has just set this widget by shown.tools: with tools true and
    // tvMirror false it ends up hidden.
    ui->widget_tv_mirror->setVisible(shown.tvMirror);
    ui->widget_tvmirror_extend->setVisible(shown.tvMirror);
    ui->btn_mirror_select->setFixedWidth(int(23 * mScale));
}

void ConnectedPageLook::showReceiver(const QString &name, const QString &ip)
{
    // A name of blanks counts as none: its label is hidden and the address is centred vertically
    // instead of sitting at the top.
    const bool named = !name.trimmed().isEmpty();
    ui->label_name->setVisible(named);
    ui->label_ip->setAlignment(Qt::AlignLeft | (named ? Qt::AlignTop : Qt::AlignVCenter));
    ui->label_name->setText(name);
    ui->label_ip->setText(ip);
}

// Changes the text only; whether the label shows stays as showReceiver() left it.
void ConnectedPageLook::showReceiverName(const QString &name) { ui->label_name->setText(name); }

void ConnectedPageLook::showShortcutTip(const QString &receiver)
{
    // The receiver names itself: the tip shows the name as it is, never as markup.
    ui->btn_shortcut->setToolTip(
        plaintext::toolTip(QCoreApplication::translate("VornixClientMain", "Add a shortcut to the desktop for %1").arg(receiver)));
}

// Only 0 shows the mute image; 1 already shows the normal one.
void ConnectedPageLook::showVolume(int volume)
{
    ui->btn_voice->setStyleSheet(volume == 0 ? mMuteSheet : mVoiceSheet);
}

// Starts from Unavailable, so the tooltip set here may appear until showCamera() is told
// otherwise. An offer does not make a hidden button visible; showReceiverControls() does that.
void ConnectedPageLook::offerCamera(bool offered)
{
    if (!offered) {
        ui->btn_camera->hide();
        return;
    }
    showCamera(CameraFlow::Unavailable);
    ui->btn_camera->installEventFilter(this);
    mCameraButton = ui->btn_camera;
    ui->btn_camera->setToolTip(QCoreApplication::translate("VornixClientMain", "camera is disable"));
}

void ConnectedPageLook::showCamera(CameraFlow::Look look)
{
    // Anything but Unavailable enables the button: Open gets the open image, other values the
    // closed one.
    const bool usable = look != CameraFlow::Unavailable;
    const char *image = look == CameraFlow::Open ? CameraOpenImage : usable ? CameraCloseImage : CameraDisableImage;
    ui->btn_camera->setStyleSheet(QStringLiteral("QPushButton#btn_camera{background:none;border-radius:0px;"
                                                 "border-image:url(:/res/ui/%1);}")
                                      .arg(QLatin1String(image)));
    ui->btn_camera->setEnabled(usable);
    // The tooltip tells only why the button cannot be used; a report says whether it can.
    if (look == CameraFlow::Available || look == CameraFlow::Unavailable)
        mCameraUnavailable = !usable;
}

bool ConnectedPageLook::eventFilter(QObject *watched, QEvent *event)
{
    // The button is known by the pointer kept at install time: the window's form is
    // gone before its widgets, whose last events still come through here.
    if (watched == mCameraButton && event->type() == QEvent::ToolTip && !mCameraUnavailable) {
        // A tip already on screen is removed, and returning true keeps the event from the button,
        // which would show its text.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
