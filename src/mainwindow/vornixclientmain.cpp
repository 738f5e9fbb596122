/*
 * Runs the main window of the casting client: it builds the session, the form and the dialogs,
 * then turns clicks, discovery results and connection reports into page changes and session
 * actions. Many triggers become a STATUS code emitted as signalNotifyStatus, which leads to
 * updateLayoutStatus; there the casting and permission handlers see the code before the window's
 * own switch does. The state of the session lives in the connection controller and is read through
 * rs(), while the appearance of the connected page is left to mLook. The build steps in construct
 * depend on each other's objects, so their order matters.
 */
#include "mainwindow/vornixclientmain.h"

#include "connect/connectserverhelper.h"
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_heartbeat.h"
#include "connect/ipconnectdatahelper.h"
#include "connect/messenger.h"
#include "connect/port8121request.h"
#include "mainwindow/connectedpagelook.h"
#include "mainwindow/filepushserver.h"
#include "mainwindow/historypanel.h"
#include "mainwindow/mainwindowframe.h"
#include "mainwindow/mainwindowmenus.h"
#include "mainwindow/mainwindowparts.h"
#include "pages/dialogcheckport.h"
#include "pages/dialogsavefile.h"
#include "update/downloadmanager.h"
#include "mainwindow/mainwindowresources.h"
#include "mainwindow/mainwindowsettings.h"
#include "platform/desktopcapabilities.h"
#include "platform/window/windowcatalog.h"
#include "sender/audio/audioutils.h"
#include "shell/common.h"
#include "shell/localcommunication/localconmunicationreceiver.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "shell/single_instance/logredaction.h"
#include "ui_vornixclientmain.h"
#include "session/castingcontroller.h"
#include "session/connectioncontroller.h"
#include "session/discoveryfeed.h"
#include "session/sessioncontrollers.h"
#include "windowpicker/startmirror.h"
#include "widgets/seethrough.h"

#include <QAction>
#include <QCloseEvent>
#include <QHostInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

namespace {
// The built-in version of this client.
const char *const ClientVersionText = "7.6.415";

// Window-system id of the whole desktop, the cast target for "the whole screen".
platform::WindowHandle desktopWindow()
{
    return platform::windowCatalog()->desktopWindow();
}
} // namespace

// Passing no parts makes the other constructor create a default MainWindowParts.
VornixClientMain::VornixClientMain(QWidget *parent)
    : VornixClientMain(nullptr, parent)
{
}

// mParts is filled before construct runs, because the connection, the discovery sources and the
// local receiver are obtained from it.
VornixClientMain::VornixClientMain(std::unique_ptr<MainWindowParts> parts, QWidget *parent)
    : QMainWindow(parent, Qt::WindowFlags()), ui(new Ui::VornixClientMain),
      mParts(parts ? std::move(parts) : std::make_unique<MainWindowParts>())
{
    construct();
}

VornixClientMain::~VornixClientMain()
{
    // The process normally ends through exitApp with the workers running; a window
    // that is destroyed (tests, the end of main) stops what it started first.
    if (mConnection) {
        // Cuts the signals first, so that nothing the connection reports during the teardown
        // reaches slots whose widgets and dialogs are about to be deleted.
        disconnect(mConnection.get(), nullptr, this, nullptr);
        mConnection->stopNetworkWatch();
    }
    // The helper was obtained from mParts and is not deleted here; only its links to this window
    // are removed.
    if (mConnectHelper)
        disconnect(mConnectHelper, nullptr, this, nullptr);
    delete mDiscovery;
    mDiscovery = nullptr;
    if (mLocalReceiver) {
        // A command of a second start that arrives while the receiver stops must not enter the
        // state machine of a half-destroyed window, so the disconnect precedes the stop.
        disconnect(mLocalReceiver, nullptr, this, nullptr);
        mLocalReceiver->stopReceive();
        delete mLocalReceiver;
    }
    // rs() dereferences mConnection, so casting and the camera end before the connection is
    // released below.
    endCasting();
    // The camera goes off while its link runs; the link ends with the connection.
    stopCameraSession();
    mConnection.reset();
    destroyTvMirror();
    destroyNameAndAboutDialogs();
    delete mHistory;
    mHistory = nullptr;
    delete mLoadingDialog;
    delete mMessageDialog;
    // The tray goes before the menus (children of the window that outlive it).
    delete mMenus;
    mMenus = nullptr;
    delete mSaveFileDialog;
    delete mFileOffers;
    delete ui;
}

void VornixClientMain::construct()
{
    // initPages needs the frame's scale and the connection; initConnections needs the list widgets
    // and mLook made by initPages; initShape needs the history panel made by initConnections.
    // Moving a step above the one that feeds it leads to a null pointer.
    MainWindowResources::ensureLoaded();
    // The session's values are read from the first layout on.
    mConnection = std::make_unique<ConnectionController>(mParts.get(), mParts->connectHelper());
    // The window's flags before its form: set later they re-create the window and
    // re-apply every style sheet of the form, which decodes all its art once more.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    seethrough::prepare(this, QColor(0xF6, 0xF8, 0xFD));
    ui->setupUi(this);
    mFrame = new MainWindowFrame(this, ui, [this](const QString &folder) { return mParts->openFolder(folder); });
    mFrame->fitToScreen();
    initPages();
    initConnections();
    mFrame->initShape(mHistory->popup());
    initUpdate();
    initNameAndAboutDialogs();
    initCasting();
    initTvMirror();
    initClientName();
    // The delay lets the discovery, started in initConnections, list devices before
    // startupAutoConnect looks at the page. Both timers here take the window as context, so they
    // are dropped if it is destroyed before they fire.
    QTimer::singleShot(2000, Qt::CoarseTimer, this, &VornixClientMain::startupAutoConnect);
    ui->btn_group->hide();
    ui->label_signal->hide();
    QTimer::singleShot(500, Qt::PreciseTimer, this, [this] { setHDRModeNew(false); });
}

// ---------------------------------------------------------------- frame and form

// The list pages' widgets scale themselves; the rest of the form grows with the frame.
void VornixClientMain::initPages()
{
    const float scale = mFrame->scale();
    mDevicesWidget = new DevicesWidget(ui->widget_devices);
    mDevicesWidget->setScaleFactor(scale);
    mHistoryWidget = new HistoryWidget(ui->widget_devices);
    mHistoryWidget->setScaleFactor(scale);
    // Parks the history list above the visible area until the history panel slides it in; with a
    // scale of 1.5 its top lies at -1500.
    mHistoryWidget->move(0, int(-1000 * scale));
    mNotFoundWidget = new DevieceNotFoundWidget(ui->widget_not_found);
    mNotFoundWidget->setScaleFactor(scale);
    // A newly created child stacks above its earlier siblings, so the settings buttons are raised
    // again to stay on top of theirs.
    ui->btn_settings->raise();
    ui->btn_settings_2->raise();
    mFrame->scaleForm({mDevicesWidget, mNotFoundWidget, mHistoryWidget});
    mLook = new ConnectedPageLook(ui, scale, this);
    resetConnectedPage();
}

void VornixClientMain::resetConnectedPage()
{
    mLook->reset(mConnection->sourceChoiceOffered(QString::fromLatin1(ClientVersionText)));
    setPage(PageNoDevice);
}

float VornixClientMain::scale() const { return mFrame->scale(); }

// Returns a reference into the connection controller, so it is valid only while mConnection
// exists; callers read the live session, not a snapshot.
ReceiverSession &VornixClientMain::rs() const { return mConnection->session(); }

VornixClientMain::Page VornixClientMain::currentPage() const
{
    // The Page values double as the indexes of the form's stacked widget, here and in setPage.
    // Reordering the pages in the form therefore requires the same change in the enum.
    return Page(ui->stackedWidget->currentIndex());
}

void VornixClientMain::setPage(Page page) { ui->stackedWidget->setCurrentIndex(page); }

QPoint VornixClientMain::centerPosFor(QWidget *w) const { return mFrame->centerPosFor(w); }

void VornixClientMain::bringToFront() { mFrame->bringToFront(); }

void VornixClientMain::centerOnPrimaryScreen() { mFrame->centerOnPrimaryScreen(); }

void VornixClientMain::paintEvent(QPaintEvent *event) { mFrame->paint(event); }

void VornixClientMain::mousePressEvent(QMouseEvent *event) { mFrame->mousePress(event); }

void VornixClientMain::mouseMoveEvent(QMouseEvent *event) { mFrame->mouseMove(event); }

void VornixClientMain::mouseReleaseEvent(QMouseEvent *) { mFrame->mouseRelease(); }

void VornixClientMain::closeEvent(QCloseEvent *event)
{
    // The close request is refused and the program ends through exitApp instead, so closing by the
    // window system takes the same path as the close button and STATUS_EXIT.
    event->ignore();
    exitApp();
}

void VornixClientMain::exitApp()
{
    QLOG_DEBUG() << "VornixClientMain::exitApp";
    // There is no messenger without a session, hence the check. The receiver is told before the
    // mirror stops and the event loop is asked to end.
    if (Messenger *m = mConnection->messenger())
        m->sendDisconnect();
    stopMirror(true);
    // This only tells the event loop to return; the code that called exitApp still runs on until
    // control is back in the loop.
    QCoreApplication::exit(0);
}

// Slots named on_, then a widget's name, then _clicked are connected by setupUi through their
// names. Renaming a button or its slot alone breaks the link without a compile error.
void VornixClientMain::on_btn_close_clicked() { exitApp(); }

void VornixClientMain::on_btn_min_clicked() { showMinimized(); }

// ---------------------------------------------------------------- wiring

void VornixClientMain::initConnections()
{
    QLOG_DEBUG() << "VornixClientMain::initConnections";
    checkLocalPorts();
    initMenus();
    initDiscovery();
    // Sets mConnectHelper, which initConnectDialogs connects the cancel signal to, so it has to
    // run before that step.
    initConnectionEvents();
    initConnectDialogs();
    initHistoryPanel();
    mConnection->resetStartCommand();
    resetSession();
    // Started only after initConnectionEvents has connected the network signals, so that the first
    // report finds its receivers.
    mConnection->startNetworkWatch(3000);
    initControlLooks();
    initFileTransfer();
    initSessionEvents();
}

// The discovery feed fills the device list; the local receiver hands on the
// commands of a second start.
void VornixClientMain::initDiscovery()
{
    mDiscovery = new DiscoveryFeed(mParts->createBroadcastDiscovery(), mParts->createMdnsDiscovery(), this);
    // Both kinds of list go to the same widget but through separate updates, and either one can
    // lead the user from the empty page to the device list.
    connect(mDiscovery, &DiscoveryFeed::devicesListed, this, [this](const DiscoveredDeviceList &list) {
        mDevicesWidget->updateDeviceList(list);
        showFoundDevices();
    });
    connect(mDiscovery, &DiscoveryFeed::crossDevicesListed, this, [this](const DiscoveredDeviceList &list) {
        mDevicesWidget->updateCrossDeviceList(list);
        showFoundDevices();
    });
    connect(mDiscovery, &DiscoveryFeed::broadcastPaused, mDevicesWidget, &DevicesWidget::pauseRefresh);
    // Comes after the connections above, so a list delivered right at the start is not lost.
    mDiscovery->start();
    mLocalReceiver = mParts->createLocalReceiver();
    // The parts may supply no receiver; the window then works without listening for a second
    // start.
    if (mLocalReceiver) {
        mLocalReceiver->startReceive();
        // These codes enter the state machine directly and not by way of signalNotifyStatus, so
        // another listener of that signal would not hear them.
        connect(mLocalReceiver, &LocalConmunicationReceiver::signalNotifyStatus, this,
                &VornixClientMain::updateLayoutStatus);
    }

    connect(mDevicesWidget, &DevicesWidget::signalShowEmpty, this, &VornixClientMain::showEmptyEvent);
    connect(mDevicesWidget, &DevicesWidget::showHistorySignal, this, &VornixClientMain::showHistoryEvent);
}

// The connection's and the connect helper's reports, and the window's own
// status signal into its state machine.
void VornixClientMain::initConnectionEvents()
{
    mConnectHelper = mParts->connectHelper();
    // Signal is chained to signal, so the controller's codes and those emitted by the window
    // itself arrive at updateLayoutStatus by one path.
    connect(mConnection.get(), &ConnectionController::status, this, &VornixClientMain::signalNotifyStatus);
    connect(mConnection.get(), &ConnectionController::sessionClosed, this, &VornixClientMain::showSessionClosed);
    connect(mConnection.get(), &ConnectionController::pendingCommandDue, this, &VornixClientMain::runPendingCommand);
    connect(mConnection.get(), &ConnectionController::networkLineChanged, this, [this](int kind, const QString &name) {
        QString line;
        if (kind == ConnectionController::NetworkEthernet)
            line = tr("current network is Ethernet");
        else if (kind == ConnectionController::NetworkError)
            line = tr("network error");
        else
            line = tr("current network %1").arg(name);
        // The text is compared with the last one shown, so repeated reports of the same network
        // leave both pages alone. A kind that is neither Ethernet nor an error uses the name:
        // "Office" gives "current network Office".
        if (line != mNetworkText) {
            mNetworkText = line;
            mDevicesWidget->setNetworkText(line);
            mNotFoundWidget->setNetworkText(line);
        }
    });
    using ConnectResult = void (ConnectServerHelper::*)(QString, bool, QString, bool, bool, bool, bool, QString,
                                                        bool, bool, int);
    using ConnectSlot = void (VornixClientMain::*)(QString, bool, QString, bool, bool, bool, bool, QString, bool,
                                                    bool, int);
    // on_clicked_connect_device has two overloads, with and without a product type. The casts pick
    // the pair that carries it; a plain member pointer to the slot would be ambiguous.
    connect(mConnectHelper, static_cast<ConnectResult>(&ConnectServerHelper::connect_device_signal), this,
            static_cast<ConnectSlot>(&VornixClientMain::on_clicked_connect_device));
    connect(mConnectHelper, &ConnectServerHelper::signalIPError, this, &VornixClientMain::enterIPErrorEvent);
    connect(mConnectHelper, &ConnectServerHelper::signalGetServerInforError, this,
            &VornixClientMain::enterIPErrorEvent);
    connect(mConnectHelper, &ConnectServerHelper::showIPConnectHistorySignal, this,
            &VornixClientMain::showIPConnectHistoryEvent);
    connect(mConnectHelper, &ConnectServerHelper::hideIPConnectHistorySignal, this,
            &VornixClientMain::hideIPConnectHistoryEvent);
    connect(mConnectHelper, &ConnectServerHelper::connecttingSignal, this,
            &VornixClientMain::devicesWidgetConnecttingEvent);
    connect(mConnectHelper, &ConnectServerHelper::connectFinishSignal, this,
            &VornixClientMain::dismissLoadingDialogEvent);

    // Within one thread this is a direct call: when an emit of signalNotifyStatus returns,
    // updateLayoutStatus has already run. enterIPErrorEvent relies on this when it reads the
    // current page after its emit.
    connect(this, &VornixClientMain::signalNotifyStatus, this, &VornixClientMain::updateLayoutStatus);
}

// The waiting dialog of a connection and the message dialog.
void VornixClientMain::initConnectDialogs()
{
    // Neither dialog gets a Qt parent that would delete it, so the destructor of the window does.
    mLoadingDialog = new DialogLoading(nullptr);
    connect(mLoadingDialog, &DialogLoading::cancelConnectSignal, mConnectHelper,
            &ConnectServerHelper::cancelConnectEvent);
    // A message dialog that already exists is kept rather than replaced.
    if (!mMessageDialog) {
        mMessageDialog = new DialogPublic(nullptr);
        // Shown once so that it is polished and laid out, but never mapped: the X
        // server would refuse the focus a modal dialog asks for once it is gone again.
        mMessageDialog->setAttribute(Qt::WA_DontShowOnScreen, true);
        mMessageDialog->show();
        mMessageDialog->hide();
        mMessageDialog->setAttribute(Qt::WA_DontShowOnScreen, false);
    }
}

// The history panel over the device list and the address-history pop-up.
void VornixClientMain::initHistoryPanel()
{
    mHistory = new HistoryPanel(this, mDevicesWidget, mHistoryWidget, scale());
    connect(mHistory, &HistoryPanel::addressPicked, this, &VornixClientMain::ipHistoryItemClickEvent);
}

// The volume and stop buttons' looks and the camera button's first look.
void VornixClientMain::initControlLooks()
{
    mLook->showControls(readVolumeSetting());
    mLook->offerCamera(isWin8Up());
}

void VornixClientMain::initClientName()
{
    // A stored name means this is not the first start, and the user is not asked again.
    if (!readClientName().isEmpty())
        return;
    // First start: the host name stands in, and the user is asked for a better one.
    const QString host = QHostInfo::localHostName().left(13);
    // Stored before the dialog opens, so that a name exists while it is shown. Longer host names
    // are cut to 13 characters: "meeting-room-laptop" becomes "meeting-room-".
    writeClientName(host);
    showChangeNameDialog();
    // Covers a dialog that leaves the name empty: the host name is put back, so the client does
    // not go on without one.
    if (readClientName().isEmpty())
        writeClientName(host);
}

void VornixClientMain::startupAutoConnect()
{
    QLOG_DEBUG() << "VornixClientMain::startupAutoConnect";
    AudioUtils::switchToNoVornixAudio();
    // An address from the start command takes precedence over the automatic choice. Any page other
    // than the device list means that there is nothing listed to connect to or that the user has
    // already moved on.
    if (!mConnection->startCommand().ipGiven && currentPage() == PageDevices)
        mDevicesWidget->autoConnect();
}

// ---------------------------------------------------------------- pages and pop-ups

void VornixClientMain::showHistoryEvent(bool show)
{
    mHistory->slide(show);
}

void VornixClientMain::showEmptyEvent()
{
    // An empty list can be reported while a connection is being made or is in use; only the device
    // list page may give way to the empty page.
    if (currentPage() != PageDevices)
        return;
    mDevicesWidget->clearInput();
    mNotFoundWidget->clearInput();
    setPage(PageNoDevice);
}

void VornixClientMain::showIPConnectHistoryEvent(QString name)
{
    QLOG_DEBUG() << "VornixClientMain::showIPConnectHistoryEvent" << " name:" << name;
    const Page page = currentPage();
    // The panel is also told whether one of the two pages with an address input is showing, since
    // the pop-up belongs to those inputs.
    mHistory->showAddresses(name, page == PageNoDevice || page == PageDevices);
}

void VornixClientMain::hideIPConnectHistoryEvent()
{
    QLOG_DEBUG() << "VornixClientMain::hideIPConnectHistoryEvent";
    mHistory->hideAddresses();
}

void VornixClientMain::ipHistoryItemClickEvent(QString ip)
{
    // Each of the two pages has its own address input, and the picked address is entered in the
    // one the user sees. Any page but the device list falls to the input of the empty page.
    if (currentPage() == PageDevices)
        mDevicesWidget->connectByInput(ip);
    else
        mNotFoundWidget->connectByInput(ip);
}

void VornixClientMain::updateLoading(QString name)
{
    setPage(PageLoading);
    ui->label_loading->setText(name);
}

void VornixClientMain::showMessage(const QString &title, const QString &msg)
{
    QLOG_DEBUG() << "VornixClientMain::showMessage" << msg;
    QLOG_DEBUG() << " currentThreadId" << QThread::currentThreadId();
    // A message always ends a visible waiting page.
    if (mRequestDialog)
        mRequestDialog->reject();
    // One dialog serves all messages of showMessage, so a new text replaces one still on screen.
    // It is moved before it is shown, so that it does not appear elsewhere first.
    mMessageDialog->move(centerPosFor(mMessageDialog));
    mMessageDialog->showMessage(title, msg);
}

// ---------------------------------------------------------------- connected page views

void VornixClientMain::setCastingUI(bool casting)
{
    mLook->showCasting(casting, mConnection->sourceChoiceOffered(QString::fromLatin1(ClientVersionText)));
}

void VornixClientMain::setShareMode(ShareMode mode)
{
    // Cleared for each choice of source, so that a portal choice made earlier does not carry over
    // to a screen cast; only the ShareApp case can set it again.
    mPortalOneWindow = false;
    switch (mode) {
    case ShareScreen:
        mTargetWindow = desktopWindow();
        writeExtendScreenEnable(0);
        mMenus->checkSource(MainWindowMenus::SourceScreen);
        break;
    case ShareExtendScreen:
        // Both screen modes use the same desktop handle. What tells them apart is the stored
        // extend-screen setting, 0 for the main screen and 1 for the extended one, so the two have
        // to be changed together.
        mTargetWindow = desktopWindow();
        writeExtendScreenEnable(1);
        mMenus->checkSource(MainWindowMenus::SourceExtendScreen);
        break;
    // mTargetWindow keeps its previous value here; it changes when the picker reports a window to
    // OnWindowMirrorSelected.
    case ShareApp:
        // On a portal desktop its own chooser picks the window when the cast
        // starts; the picker opens with its note in place of the tiles and starts the cast.
        mPortalOneWindow = platform::desktopCapabilities().screen == platform::ScreenSource::Portal;
        ensureStartMirror();
        writeExtendScreenEnable(0);
        mMenus->checkSource(MainWindowMenus::SourceApp);
        break;
    }
    // The look is updated before the picker opens, so setting, menu and page already agree when it
    // appears. The picker exists at that point, because the ShareApp case has called
    // ensureStartMirror.
    mLook->showShareMode(mode);
    if (mode == ShareApp)
        mStartMirror->ShowIt(false);
}

void VornixClientMain::updateFullScreenUI()
{
    // Before casting has been set up there is no controller to ask, and full screen is not
    // offered.
    mLook->showFullScreenOffer(mCasting ? mCasting->fullScreenOffer(rs()) : CastingController::NoFullScreen);
}

void VornixClientMain::updateTVMirrorUI()
{
    QLOG_DEBUG() << "VornixClientMain::updateTVMirrorUI" << rs().tvMirrorEnabled;
    mLook->showReceiverControls(mConnection->receiverControls());
}

void VornixClientMain::updateShortcutTip()
{
    const ReceiverSession &session = rs();
    // A receiver that has not given a name is shown by its address.
    mLook->showShortcutTip(session.serverName.isEmpty() ? session.serverIp : session.serverName);
}

bool VornixClientMain::isExtendScreenSupported() const
{
    return mConnection->extendScreenOffered(QString::fromLatin1(ClientVersionText));
}

// In spite of its name, this asks the connection whether the camera is offered; no system version
// is compared here.
bool VornixClientMain::isWin8Up() const { return mConnection->cameraOffered(); }

// ---------------------------------------------------------------- state machine

void VornixClientMain::updateLayoutStatus(int state)
{
    QLOG_DEBUG() << "VornixClientMain::updateLayoutStatus" << " state:" << state;
    // The first handler that accepts a code ends the dispatch. Codes such as STATUS_START_MIRROR
    // and STATUS_STOP_MIRROR have no case in the switch below, so here they take effect only
    // through these handlers.
    if (handleCastingStatus(state) || handlePermissionStatus(state))
        return;
    switch (state) {
    case STATUS_CONNECTING:
        updateLoading(tr("Connectting"));
        break;
    case STATUS_CONNECT_TIMEOUT:
        showSessionClosed(state);
        disconnectServer();
        break;
    case STATUS_CONNECTED:
        connectedPage();
        break;
    case STATUS_DISCONNECT:
        disconnectServer();
        break;
    // The teardown comes first, in contrast to the time-out above. showSessionClosed ends in
    // showEmptyEvent, which acts only on the device list page, so that page has to be back before
    // the call.
    case STATUS_NETWORK_ERROR:
        disconnectServer();
        showSessionClosed(state);
        break;
    // Undoes what showSessionClosed did for a network error. The page itself is not changed here;
    // showFoundDevices does that when a list arrives.
    case STATUS_NETWORK_OK:
        mDevicesWidget->refreshDevices();
        mDevicesWidget->pauseRefresh(false);
        mNotFoundWidget->setNetworkState(true);
        break;
    case STATUS_SUPPORT_MIRROR:
    case STATUS_MIRROR_AUTH_CHANGED:
        break;
    case STATUS_FULLSCREEN_AUTH_CHANGED:
    case STATUS_FULLSCREEN_CHANGED:
        updateFullScreenUI();
        break;
    case STATUS_CLIENT_NAME_CHANGED:
        // Without a messenger there is no connected receiver to tell about the new name.
        if (Messenger *m = mConnection->messenger())
            m->senClientInfor();
        break;
    case STATUS_SERVER_NAME_CHANGED:
        mLook->showReceiverName(rs().serverName);
        updateShortcutTip();
        break;
    // The dialog stays up until dismissLoadingDialogEvent rejects it or the user cancels.
    case STATUS_SHOW_LOADING:
        mLoadingDialog->move(centerPosFor(mLoadingDialog));
        mLoadingDialog->showLoading(true);
        break;
    case STATUS_TV_MIRROR_ENABLE_CHANGED:
        updateTVMirrorUI();
        break;
    case STATUS_EXIT:
        exitApp();
        break;
    case STATUS_TV_MIRROR:
        startTvMirror();
        break;
    case STATUS_TV_MIRROR_AUTH_CHANGED:
        if (mControllers)
            mControllers->tvMirrorPermissionChanged();
        break;
    case STATUS_MODE_CHANGE:
        if (mControllers)
            mControllers->mirrorControlChanged();
        break;
    case STATUS_SHARE_FILE:
        shareFileGate();
        break;
    case STATUS_RECEIVER_FILE:
        mFileOffers->receiverFileOffer();
        break;
    default:
        break;
    }
}

void VornixClientMain::connectedPage()
{
    const ReceiverSession &session = rs();
    setPage(PageConnected);
    setCastingUI(false);
    // Each connection starts with the whole screen as its source, whatever the previous session
    // had chosen.
    setShareMode(ShareScreen);
    mLook->showReceiver(session.serverName, session.serverIp);
    mDevicesWidget->clearInput();
    mNotFoundWidget->clearInput();
    updateFullScreenUI();

    // Armed after the default source is set: a start command for the extended screen or for one
    // window changes the source itself, and the default would overwrite that choice if it came
    // later.
    mConnection->armPendingCommand(session.serverIp, isExtendScreenSupported(), 1000);
    startCameraMonitor();
}

// The connection says which start command is due; the window runs its action.
void VornixClientMain::runPendingCommand(int command)
{
    // Most commands go through the same status codes as the buttons, so they meet the same checks
    // as a click.
    switch (command) {
    case PendingShareScreen:
        emit signalNotifyStatus(STATUS_START_MIRROR);
        break;
    case PendingTvMirror:
        emit signalNotifyStatus(STATUS_TV_MIRROR);
        break;
    // The source is set before the start code goes out, because the emit acts at once and the cast
    // would otherwise begin with the default screen.
    case PendingShareExtendScreen:
        setShareMode(ShareExtendScreen);
        emit signalNotifyStatus(STATUS_START_MIRROR);
        break;
    // No start code follows here: setShareMode opens the picker, and the cast begins from there
    // once a window is chosen.
    case PendingShareApp:
        setShareMode(ShareApp);
        break;
    case PendingShareFile:
        emit signalNotifyStatus(STATUS_SHARE_FILE);
        break;
    // The button's state stands for whether the camera can be used now; a start command does
    // nothing where a click would not be possible.
    case PendingByomCamera:
        if (ui->btn_camera->isVisible() && ui->btn_camera->isEnabled())
            on_btn_camera_clicked();
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- connection flow

void VornixClientMain::deviceAvailibleList(void *data) { mDiscovery->takeBroadcastList(data); }

void VornixClientMain::crossDeviceAvailibleList(void *data) { mDiscovery->takeCrossList(data); }

void VornixClientMain::showFoundDevices()
{
    // Lists keep arriving during a connection, so only the empty page is left; a user on the
    // loading or connected page stays there.
    if (currentPage() == PageNoDevice)
        setPage(PageDevices);
}

void VornixClientMain::on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                                 bool isPreviewV2Version, bool isProVersion, QString pincode,
                                                 bool byCmd, bool isWindows, int product_type)
{
    Q_UNUSED(isProVersion);
    QLOG_DEBUG() << "VornixClientMain::on_clicked_connect_device" << ip << " isPro:" << isPro
                 << " havePassword:" << havePassword << " byIp:" << byIp << " byCmd:" << byCmd
                 << " product_type:" << product_type;
    // The waiting dialog goes before a password prompt can open, so the two are not on screen
    // together.
    dismissLoadingDialogEvent();
    mConnection->chooseReceiverKind(product_type);
    if (byCmd)
        QLOG_DEBUG() << "on_clicked_connect_device by cmd";
    if (havePassword) {
        mPasswordDialog->move(centerPosFor(mPasswordDialog.get()));
        // Only a connection from the start command brings a password along; for a click in the
        // list the prompt gets an empty string.
        const QString saved = byCmd ? mConnection->startCommand().password : QString();
        // A false result means no password was accepted. The disconnect code returns the window to
        // its idle state, and neither the connection nor the address history is touched.
        if (!mPasswordDialog->execForDevice(ip, name, saved, byCmd)) {
            emit signalNotifyStatus(STATUS_DISCONNECT);
            return;
        }
        // The password typed here is passed on in place of the pincode argument. The path without
        // a prompt, further down, hands pincode to the same parameter.
        const QString accepted = mPasswordDialog->password();
        startConnectDevices(ip, isPro, name, havePassword, isPreviewV2Version, accepted, isWindows);
        saveConnectData(ip, isPro, name, havePassword, byIp);
        // Launchers carry no password, so a newly entered one leaves them as they are.
        return;
    }
    startConnectDevices(ip, isPro, name, false, isPreviewV2Version, pincode, isWindows);
    saveConnectData(ip, isPro, name, false, byIp);
}

// Serves callers that have no product type to give; -1 is passed on in its place.
void VornixClientMain::on_clicked_connect_device(QString ip, bool isPro, QString name, bool havePassword, bool byIp,
                                                 bool isPreviewV2Version, bool isProVersion, QString pincode,
                                                 bool byCmd, bool isWindows)
{
    on_clicked_connect_device(ip, isPro, name, havePassword, byIp, isPreviewV2Version, isProVersion, pincode, byCmd,
                              isWindows, -1);
}

void VornixClientMain::saveConnectData(QString ip, bool isPro, QString name, bool havePassword, bool byIp)
{
    Q_UNUSED(isPro);
    Q_UNUSED(havePassword);
    QLOG_DEBUG() << "VornixClientMain::saveConnectData" << ip << " byIP:" << byIp;
    // Only connections made by address enter the address history; devices picked from the list are
    // left out of it.
    if (byIp)
        IPConnectDataHelper::instance()->add(ip, name);
}

void VornixClientMain::startConnectDevices(QString ip, bool isPro, QString name, bool havePassword,
                                           bool isPreviewV2Version, QString password, bool isWindows)
{
    Q_UNUSED(havePassword);
    // Clears the cast target and the requests of the previous session before the new one starts;
    // done afterwards it could wipe requests that belong to the new session.
    resetSession();
    mConnection->start(ip, isPro, name, isPreviewV2Version, password, isWindows);
    chooseActivePreview();
    // The tip reads the receiver's name and address from the session, so it has to follow start.
    updateShortcutTip();
}

void VornixClientMain::connectManagerUpdateUI(int state) { mConnection->legacyState(state); }

void VornixClientMain::dealCMD(short code) { mConnection->dealCMD(code); }

void VornixClientMain::dealCMD(short code, short value) { mConnection->dealCMD(code, value); }

void VornixClientMain::dealCMD(short code, QString value) { mConnection->dealCMD(code, value); }

void VornixClientMain::disconnectServer()
{
    QLOG_DEBUG() << "VornixClientMain::disconnectServer";
    mConnection->disconnectSession();
}

// What the window shows and holds of a session's teardown; the controllers
// run theirs around it.
SessionTeardown VornixClientMain::teardownView()
{
    // The callbacks capture this and use the window's widgets, so they must not be run after the
    // window is gone.
    SessionTeardown view;
    view.stopCast = [this] { updateFullScreenUI(); };
    // The page to return to depends on the list: with no device in it the empty page is shown,
    // otherwise the device list.
    view.showDevices = [this] { setPage(mDevicesWidget->isListEmpty() ? PageNoDevice : PageDevices); };
    // A window picked for the last session must not become the target of the next one.
    view.resetSession = [this] { mTargetWindow = desktopWindow(); };
    // The socket pointer is cleared after the delete, so a second teardown deletes null, which
    // does nothing.
    view.endPeers = [this] {
        updateTVMirrorUI();
        delete mFileSocket;
        mFileSocket = nullptr;
        // The board goes however it was opened (the draw button or the pen ball).
        openDrawBoard(false);
    };
    return view;
}

// After a teardown: a time-out's message, or the pages of a network gone.
void VornixClientMain::showSessionClosed(int code)
{
    // Reached both from the controller's sessionClosed signal and from updateLayoutStatus. Other
    // codes show nothing, so an ordinary disconnect stays silent.
    if (code == STATUS_CONNECT_TIMEOUT) {
        showMessage(tr("Vornix"), tr("connect time out!!"));
    } else if (code == STATUS_NETWORK_ERROR) {
        mDevicesWidget->pauseRefresh(true);
        mNotFoundWidget->setNetworkState(false);
        showEmptyEvent();
    }
}

void VornixClientMain::on_btn_disconnect_device_clicked()
{
    QLOG_DEBUG() << "VornixClientMain::on_btn_disconnect_device_clicked";
    // Only the user's own disconnect withdraws the pushed file: a receiver
    // playing it keeps fetching it across a lost heartbeat.
    if (mFileServer)
        mFileServer->clearServedFile();
    // The receiver is told first, because the emit at the end runs the teardown of the session
    // before it returns.
    if (Messenger *m = mConnection->messenger())
        m->sendDisconnect();
    mConnection->sayGoodbye(this);
    emit signalNotifyStatus(STATUS_DISCONNECT);
}

// The disconnect button's goodbye: it waits for the receiver on a thread of its own.
void VornixClientMain::doSayByebye() { mConnection->sayGoodbye(this); }

void VornixClientMain::enterIPErrorEvent()
{
    QLOG_DEBUG() << "VornixClientMain::enterIPErrorEvent";
    mPasswordDialog->move(centerPosFor(mPasswordDialog.get()));
    mPasswordDialog->execIpError();
    emit signalNotifyStatus(STATUS_DISCONNECT);
    // The teardown has already run, so this is the page the user has been returned to, and the
    // address can be corrected right away.
    if (currentPage() == PageDevices)
        mDevicesWidget->focusInput();
    else if (currentPage() == PageNoDevice)
        mNotFoundWidget->focusInput();
}

void VornixClientMain::devicesWidgetConnecttingEvent()
{
    QLOG_DEBUG() << "VornixClientMain::devicesWidgetConnecttingEvent";
    // The address pop-up is closed first so that it does not stay open beside the waiting dialog.
    hideIPConnectHistoryEvent();
    emit signalNotifyStatus(STATUS_SHOW_LOADING);
}

void VornixClientMain::dismissLoadingDialogEvent()
{
    QLOG_DEBUG() << "VornixClientMain::dismissLoadingDialogEvent";
    // Several paths end here, so the dialog may already be hidden. QDialog::reject emits its
    // signals even for a hidden dialog, which the check avoids.
    if (mLoadingDialog->isVisible())
        mLoadingDialog->reject();
}

void VornixClientMain::checkNetwork() { mConnection->checkNetwork(); }

void VornixClientMain::resetSession()
{
    mTargetWindow = desktopWindow();
    // Also called from initConnections during construction, when the request object may not exist
    // yet.
    if (mRequests)
        mRequests->reset();
}

// ---------------------------------------------------------------- start commands

void VornixClientMain::dealStartCmd(int argc, char **argv)
{
    // Starts at 1 because the first entry is by convention the program itself. All arguments are
    // classified before a connection is tried, since address and password may come in separate
    // ones.
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromUtf8(argv[i]);
        QLOG_INFO() << " i:::" << i << redactedForLog(arg);
        mConnection->classifyStartArgument(arg);
    }
    // With an address given and the network up, the connected page is shown ahead of the
    // connection, so the user does not pass through the device list.
    if (mConnection->startCommand().ipGiven && mConnection->networkOk())
        setPage(PageConnected);
    mConnection->connectByCommandLater(100);
}

void VornixClientMain::dealCmdRunning(QString message)
{
    QLOG_DEBUG() << "VornixClientMain::dealCmdRunning" << redactedForLog(message);
    // The running session ends before the new command is read. The delay of 2000 below, against
    // 100 in dealStartCmd, gives it more time to close before the next connection.
    disconnectServer();
    // The second start joins its arguments with two ampersands: "a&&b" is classified as "a" and
    // then "b". Empty pieces are kept by split and classified too, and an argument that contains
    // the separator is cut in two.
    const QStringList parts = message.split(QStringLiteral("&&"));
    for (const QString &part : parts)
        mConnection->classifyStartArgument(part);
    mConnection->connectByCommandLater(2000);
}

// ---------------------------------------------------------------- buttons

void VornixClientMain::OnWindowMirrorSelected(platform::WindowHandle winId) { mTargetWindow = winId; }

void VornixClientMain::ensureStartMirror()
{
    // The picker is made on first use and then kept, so calling this repeatedly does not connect
    // its signals twice.
    if (mStartMirror)
        return;
    // A queued connection stores its argument through Qt's meta-type system, so the handle type is
    // registered before the connection below is made.
    qRegisterMetaType<platform::WindowHandle>("HWND");
    mStartMirror = std::make_shared<StartMirror>(nullptr);
    connect(mStartMirror.get(), &StartMirror::signalStartMirrorTool, this,
            [this](MirrorTool tool) { castWindowSelect(int(tool)); });
    // Because of the queue, a new selection reaches mTargetWindow only when control returns to the
    // event loop; code running right after the picker's signal still sees the old target.
    connect(mStartMirror.get(), &StartMirror::signalSelectedWindowChange, this,
            &VornixClientMain::OnWindowMirrorSelected, Qt::QueuedConnection);
    // The picker's own start button runs the same slot as the share button of the window, so both
    // cast whatever target is current.
    if (mStartMirror->startButton)
        connect(mStartMirror->startButton, &QPushButton::clicked, this, &VornixClientMain::on_btn_screen_share_clicked);
    mStartMirror->mainWindow = this;
}

void VornixClientMain::castWindowSelect(int tool)
{
    QLOG_DEBUG() << "VornixClientMain::castWindowSelect" << tool;
    switch (tool) {
    case MIRROR_TOOL_SCREEN:
        setShareMode(ShareScreen);
        break;
    // Opens the picker without calling setShareMode, so the menu mark, the stored setting and the
    // portal flag stay as they were.
    case MIRROR_TOOL_APP:
        ensureStartMirror();
        mStartMirror->ShowIt(false);
        break;
    case PickerFullConfig:
        ensureStartMirror();
        mStartMirror->ShowIt(true);
        break;
    default:
        break;
    }
    // Tells an existing picker about the tool, including values the switch ignores. Choosing the
    // screen does not create a picker just for this.
    if (mStartMirror)
        mStartMirror->MirrorToolChanged(MirrorTool(tool));
}

void VornixClientMain::setMirrorScreen() { setShareMode(ShareScreen); }

void VornixClientMain::setAppScreen() { setShareMode(ShareApp); }

void VornixClientMain::on_btn_screen_share_clicked() { emit signalNotifyStatus(STATUS_START_MIRROR); }

void VornixClientMain::on_btn_tv_mirror_clicked() { emit signalNotifyStatus(STATUS_TV_MIRROR); }

void VornixClientMain::on_btn_share_stop_clicked() { emit signalNotifyStatus(STATUS_STOP_MIRROR); }

void VornixClientMain::on_btn_fullscreen_clicked()
{
    // One button both requests and cancels full screen; the session's state at the moment of the
    // click decides which code is sent.
    emit signalNotifyStatus(CastingController::fullScreenClick(rs()) == CastingController::CancelFullScreen
                                ? STATUS_CANCEL_FULLSCREEN
                                : STATUS_REQUEST_FULLSCREEN);
}

void VornixClientMain::on_btn_doc_clicked() { emit signalNotifyStatus(STATUS_SHARE_FILE); }

void VornixClientMain::on_btn_settings_clicked() { showSettingsMenu(ui->btn_settings); }

void VornixClientMain::on_btn_settings_2_clicked() { showSettingsMenu(ui->btn_settings_2); }

void VornixClientMain::on_btn_settings_3_clicked() { showSettingsMenu(ui->btn_settings_3); }

void VornixClientMain::on_btn_mirror_select_text_clicked() { on_btn_mirror_select_clicked(); }

void VornixClientMain::on_btn_mirror_select_clicked() { showMirrorSelect(); }

// Asks for the opposite of the current state: with the board on, the click calls
// openDrawBoard(false), as the teardown does.
void VornixClientMain::on_btn_draw_clicked() { openDrawBoard(!mDrawBoardOn); }

void VornixClientMain::on_btn_shortcut_select_clicked() {}
