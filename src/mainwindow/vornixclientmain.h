#pragma once
#include "mainwindow/connectedpagelook.h"
#include "mainwindow/layoutstatus.h"
#include "mainwindow/mainwindowpages.h"
#include "session/cameraflow.h"
#include "session/castingcontroller.h"
#include "session/fileofferflow.h"
#include "session/localportcheck.h"
#include "session/receiversession.h"
#include "session/receivingports.h"
#include "session/requestflow.h"
#include "platform/windowhandle.h"
#include "update/updatemanager.h"
#include "widgets/lazywidget.h"

#include <QMainWindow>
#include <QPoint>
#include <QSystemTrayIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <memory>

class ConnectionController;
class SessionControllers;
class ConnectServerHelper;
class DialogAbout;
class DialogChangeName;
class DialogReconnect;
class DialogShortcut;
class MirrorStateManager;
class widget_voice;
class LocalConmunicationReceiver;
class MainWindowFrame;
class MainWindowParts;
class HistoryPanel;
class StartMirror;
class QThread;
class QTimer;
class DiscoveryFeed;
class DialogCheckPort;
class DialogSaveFile;
class FilePushServer;
class LogBundle;
class MainWindowMenus;
class QTcpSocket;
class desktop_preview;
class desktop_preview_v2;
class TvMirrorController;
struct SessionTeardown;

namespace Ui {
class VornixClientMain;
}

// The client's only main window: it hosts the pages, dialogs, menus and the
// tray, owns the discovery threads, and turns every report into a code of its
// state machine (updateLayoutStatus). The receiver session, the cast and the
// permission requests are the session controllers' (src/session); the window
// shows what they ask for. Its frame (size, scale, shape, shadow, drag and
// placement) is MainWindowFrame's, the connected page's looks ConnectedPageLook's.
class VornixClientMain : public QMainWindow, private RequestPrompts, private FileOfferPrompt
{
    Q_OBJECT
public:
    // The pages of the window's page stack (stackedWidget), in the form's order.
    enum Page {
        PageNoDevice = 0,  // page_not_find_device: no receiver listed
        PageDevices = 1,   // page_devices: the device list
        PageConnected = 2, // page_connected: a receiver is connected
        PageLoading = 3,   // page_loading: a connection is being made
    };

    explicit VornixClientMain(QWidget *parent = nullptr);
    // parts: where the workers and channels come from (null: the client's own).
    VornixClientMain(std::unique_ptr<MainWindowParts> parts, QWidget *parent);
    ~VornixClientMain() override;

    // ---- start commands
    // The command line of the first start (argv[0] is the program).
    void dealStartCmd(int argc, char **argv);
    // The whole start-argument message of a second start ("startArg&&...").
    void dealCmdRunning(QString message);

    // ---- placement
    // Top-left point that centres w over the window's panel.
    QPoint centerPosFor(QWidget *w) const;
    void bringToFront();
    void centerOnPrimaryScreen();

    // ---- casting and files
    // Starts the active preview on the connected receiver (also when a TV-mirror request is allowed).
    void startTvMirrorPreview();
    // The about dialog whose update button starts a check; it is hidden when a
    // new version is offered (null: none).
    void setUpdateAboutDialog(DialogAbout *about);

public slots:
    // ---- discovery and connection
    void deviceAvailibleList(void *data);
    void on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                   bool isPreviewV2Version, bool isProVersion, QString pincode, bool byCmd,
                                   bool isWindows, int product_type);
    void on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                   bool isPreviewV2Version, bool isProVersion, QString pincode, bool byCmd,
                                   bool isWindows);
    void checkNetwork();
    // The channel's reports, handed to the connection.
    void dealCMD(short code, short value);
    void dealCMD(short code, QString value);
    void dealCMD(short code);
    void disconnectServer();
    void doSayByebye();

    // ---- the state machine and the pages
    void updateLayoutStatus(int state);
    void connectManagerUpdateUI(int state);
    void showEmptyEvent();
    void showIPConnectHistoryEvent(QString name);
    void hideIPConnectHistoryEvent();
    void ipHistoryItemClickEvent(QString ip);
    void devicesWidgetConnecttingEvent();
    void dismissLoadingDialogEvent();

    // ---- the window's buttons
    void exitApp();
    void on_btn_voice_clicked();
    void on_btn_settings_3_clicked();
    void on_btn_disconnect_device_clicked();
    void on_btn_mirror_select_clicked();
    void on_btn_draw_clicked();

    // ---- casting, permission requests and invitations, hot keys and volume
    void startMirror();
    void mirroringStatus(int code);
    void cancelReconnectEvent();
    void shortCutKeyPressedCtrlE();
    void shortCutKeyPressedCtrlP();
    void shortCutKeyMute();

    // ---- file push, receiver files, logs, menus, tray and the PC's own services
    void playFile();
    void showSettingsMenu(QWidget *btn);
    void systemTrayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void showLogDir();

    // ---- the settings menu's name and about dialogs (vornixclientmain_dialogs.cpp)
    void showAboutDialog();

private slots:
    // Only the window itself calls these (its form, its dialogs, its timers).

    // ---- discovery and connection
    void crossDeviceAvailibleList(void *data);
    void saveConnectData(QString ip, bool isPro, QString name, bool havePassword, bool byIp);
    void startConnectDevices(QString ip, bool isPro, QString name, bool havePassword, bool isPreviewV2Version,
                             QString password, bool isWindows);

    // ---- the state machine and the pages
    void updateLoading(QString name);
    void enterIPErrorEvent();
    void showHistoryEvent(bool show);

    // ---- the window's buttons
    void on_btn_settings_clicked();
    void on_btn_close_clicked();
    void on_btn_min_clicked();
    void on_btn_settings_2_clicked();
    void on_btn_screen_share_clicked();
    void on_btn_tv_mirror_clicked();
    void on_btn_share_stop_clicked();
    void on_btn_share_pause_clicked(bool checked);
    void on_btn_fullscreen_clicked();
    void on_btn_mirror_select_text_clicked();
    void on_btn_shortcut_clicked();
    void on_btn_doc_clicked();
    void on_btn_camera_clicked();
    void on_btn_shortcut_select_clicked();

    // ---- the cast's source
    void OnWindowMirrorSelected(platform::WindowHandle winId);
    void updateFullScreenUI();
    void showMirrorSelect();
    void castWindowSelect(int tool);
    void setMirrorScreen();
    void setAppScreen();
    void setExtendScreen();

    // ---- casting, permission requests and invitations, hot keys and volume
    void stopMirror(bool stopVirtualMonitor = true);
    void requestTimeoutEvent();
    void cancelRequestEvent();
    void allowInviteCastEvent();
    void denyInviteCastEvent();
    void requestInviteCastTimoutEvent();
    void inviteCastAcceptEvent();
    void inviteCastNeedAuthEvent();
    void shortCutSetting();
    void dealVolume(int value);

    // ---- file push, receiver files, logs, menus, tray and the PC's own services
    void doPlayFile();
    void restoreMainWindow();
    void enableVirtualSound();
    void openDrawBoard(bool state);

    // ---- TV mirror, previews and BYOM camera (vornixclientmain_tvmirror.cpp)
    void dealServerStopPreview();
    void dealPreviewClosed();
    void setCameraButton(bool on);
    void camera_connected_slot();
    void camera_disconnect_slot();
    void camera_support_slot(bool support);
    void dealByomRequestAgain();
    void camera_restart_slot();

    // ---- self-update (vornixclientmain_update.cpp)
    void checkUpdateEvent();
    void alreadyNewestVerson();
    void updaterNetworkErrorEvent();
    void newVersionEvent();

    // ---- the settings menu's name and about dialogs (vornixclientmain_dialogs.cpp)
    void showChangeNameDialog();
    void changeNameEvent();

signals:
    void signalNotifyStatus(int state);
    void report_connected_signal();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // What the source selector casts (setShareMode).
    using ShareMode = ConnectedPageLook::ShareMode;
    static constexpr ShareMode ShareScreen = ConnectedPageLook::ShareScreen;
    static constexpr ShareMode ShareExtendScreen = ConnectedPageLook::ShareExtendScreen;
    static constexpr ShareMode ShareApp = ConnectedPageLook::ShareApp;
    // castWindowSelect's tool beside the picker's MirrorTool values: the picker
    // opened with its whole configuration.
    static constexpr int PickerFullConfig = 6;

    // ---- construction, frame and form (vornixclientmain.cpp)
    void construct();
    void initPages();
    void resetConnectedPage();
    void initConnections();
    void initDiscovery();
    // A list came in: the device page replaces the empty one.
    void showFoundDevices();
    void initConnectionEvents();
    void initConnectDialogs();
    void initHistoryPanel();
    void initControlLooks();
    void initClientName();
    void initMenus();
    void initSessionEvents();
    // The form; only the window itself reaches its widgets.
    Ui::VornixClientMain *form() const { return ui; }
    // The window's size over its design size (the frame's).
    float scale() const;

    // ---- pages and what they show
    Page currentPage() const;
    void setPage(Page page);
    void connectedPage();
    void setCastingUI(bool casting);
    void setShareMode(ShareMode mode);
    void updateTVMirrorUI();
    void updateShortcutTip();
    void updateVoiceLook();
    void showMessage(const QString &title, const QString &msg);

    // ---- the session and start commands
    void startupAutoConnect();
    void resetSession();
    SessionTeardown teardownView();
    void showSessionClosed(int code);
    void runPendingCommand(int command);
    bool isMirroring() const;
    ReceiverSession &rs() const;
    bool isFeatureV2Product() const { return rs().productType == ProductFeatureV2; }
    bool isWin8Up() const;

    // ---- file push, receiver files, logs, menus, tray and the PC's own services
    void startFileServer();
    void shareFileGate();
    void initFileTransfer();
    // FileOfferPrompt: the save prompt of a receiver's file offer.
    void showFileOffer(const QString &receiverName, const QString &name, const QString &host) override;
    void systemCloseEvent();
    void checkLocalPorts();
    bool isLocalServerRunning() const { return LocalPortCheck::isLocalServerRunning(); }
    void setHDRModeNew(bool enable);
    bool isWindows8OrLater() const;
    QWidget *runningPreviewWindow() const;

    // ---- self-update and the name and about dialogs
    void initUpdate();
    void initNameAndAboutDialogs();
    void destroyNameAndAboutDialogs();
    void showUpdateCheckingDialog();
    void closeBusyPrompts();

    // ---- casting, permission requests and invitations, hot keys and volume
    // The gate of the extended screen (a start command for it runs only where it holds).
    bool isExtendScreenSupported() const;
    void ensureStartMirror();
    void initCasting();
    void endCasting();
    bool handleCastingStatus(int state);
    bool handlePermissionStatus(int state);
    void startMirrorWithPermission();
    bool castMayStart(const char *caller);
    void restartMirror();
    void reconnectAttempt(int attempt);
    void stopMirrorAndShowWindow(bool showNormalFirst);
    // The idle page again, the window centred and in front.
    void showCastStopped(bool showNormalFirst);
    // The cast's first frame went out (the casting look, or its end off the
    // connected page); the cast failed or could not start (the idle look, the
    // window in front).
    void showCastRunning();
    void showCastEnded();
    // What the cast controller made of a click on pause or of the pause hot
    // key; a refusal puts the button back as it was before.
    void followPause(CastingController::PauseAction action, bool buttonWasChecked);
    void showRequestDialog(const QString &title, const QString &text);
    void requestGranted(int type);
    void restoreWindowPlacement(platform::WindowHandle window);
    // RequestPrompts: the flow's prompts.
    void showWaiting(int type) override;
    bool isWaitingShown() const override;
    void closeWaiting(bool allowed) override;
    void showRequestEnd(bool timedOut) override;
    void showInvitation() override;
    bool isInvitationShown() const override;
    void closeInvitation(bool accepted) override;

    // ---- TV mirror, previews and BYOM camera (vornixclientmain_tvmirror.cpp)
    void initTvMirror();
    void destroyTvMirror();
    void createTvMirrorPreviews();
    void chooseActivePreview();
    void stopTvMirrorPreview();
    void stopCameraSession();
    void startTvMirror();
    void startCameraMonitor();
    void showCameraLook(CameraFlow::Look look);
    QString previewLocalIp();
    DialogCheckPort *portCheckDialog();

    // ---- the form, the parts and the frame
    Ui::VornixClientMain *ui = nullptr;
    std::unique_ptr<MainWindowParts> mParts; // where workers and channels come from
    MainWindowFrame *mFrame = nullptr;       // size, scale, shape, shadow, drag, placement (a child)

    // ---- the pages, discovery and the connection
    DevicesWidget *mDevicesWidget = nullptr;
    DevieceNotFoundWidget *mNotFoundWidget = nullptr;
    HistoryWidget *mHistoryWidget = nullptr;
    DiscoveryFeed *mDiscovery = nullptr;
    LazyWidget<DialogPassword> mPasswordDialog;
    platform::WindowHandle mTargetWindow = 0;    // the window to cast (the desktop's: the screen)
    DialogPublic *mMessageDialog = nullptr;
    DialogLoading *mLoadingDialog = nullptr;
    HistoryPanel *mHistory = nullptr;            // the history slide and the address pop-up
    ConnectServerHelper *mConnectHelper = nullptr;
    std::unique_ptr<ConnectionController> mConnection;
    QString mNetworkText;                        // the network line the pages show
    LocalConmunicationReceiver *mLocalReceiver = nullptr;

    // ---- the connected page's looks (a child) and the camera button's tip
    ConnectedPageLook *mLook = nullptr;

    // ---- the window picker, made on first use and kept for the window's life
    std::shared_ptr<StartMirror> mStartMirror;

    // ---- self-update and the name and about dialogs
    DialogChangeName *mChangeNameDialog = nullptr;
    DialogAbout *mAboutDialog = nullptr;
    std::unique_ptr<UpdateManager> mUpdateManager;
    std::unique_ptr<DialogLoading> mUpdateLoadingDialog;
    QPointer<DialogAbout> mUpdateAboutDialog;

    // ---- file push, receiver files, logs, menus, tray and the PC's own services
    int mFileServerPort = 8989;
    std::unique_ptr<FilePushServer> mFileServer;
    QTcpSocket *mFileSocket = nullptr;
    FileOfferFlow *mFileOffers = nullptr; // the receiver's file offers (a child)
    DialogSaveFile *mSaveFileDialog = nullptr;
    LogBundle *mLogBundle = nullptr; // made at the first log collection (a child)
    ReceivingPorts mReceivingPorts; // the ports-busy flag and the service's restart
    std::unique_ptr<DialogCheckPort> mCheckPortDialog;
    bool mDrawBoardOn = false;
    // The pop-up menus and the tray (a child; made by initMenus).
    MainWindowMenus *mMenus = nullptr;

    // ---- casting, permission requests and invitations, hot keys and volume
    CastingController *mCasting = nullptr;
    RequestFlow *mRequests = nullptr;
    SessionControllers *mControllers = nullptr; // how the three drive one another
    bool mPortalOneWindow = false; // Wayland: one window chosen in the desktop's own chooser
    DialogReconnect *mReconnectDialog = nullptr;
    DialogPublic *mRequestDialog = nullptr;
    DialogPublic *mInviteDialog = nullptr;
    DialogShortcut *mShortcutDialog = nullptr;
    widget_voice *mVoicePopup = nullptr;

    // ---- TV mirror, previews and BYOM camera
    desktop_preview *mPreview = nullptr;
    desktop_preview_v2 *mPreviewV2 = nullptr;
    desktop_preview_v2 *mByomPreview = nullptr;
    // Drives the active preview (reconnects, the receiver's push allowance).
    TvMirrorController *mTvMirror = nullptr;
    QList<QWidget *> mReplacedPreviews;
};
