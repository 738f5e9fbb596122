/*
 * Creates the window's workers with plain new, or fetches shared instances, behind calls that a
 * derived class can replace. Most created objects come back without a parent, so their lifetime is
 * up to the caller; the portal gate is handed one. Network name and local address come from a
 * single HardInfoManager kept for the life of this object.
 */
#include "mainwindow/mainwindowparts.h"

#include "session/castingcontroller.h"

#include "connect/connectserverhelper.h"
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_heartbeat.h"
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/messenger.h"
#include "connect/mirrorstatemanager.h"
#include "receiving/media/camerepromonitor.h"
#include "receiving/media/videopreviewserver.h"
#include "sender/desktop_rtsp.h"
#include "sender/portalcastgate.h"
#include "shell/hardinfomanager.h"
#include "shell/localcommunication/localconmunicationreceiver.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

// Constructor and destructor are defined here because the header only declares HardInfoManager,
// and unique_ptr needs the full type to delete it.
MainWindowParts::MainWindowParts() : mHardInfo(new HardInfoManager) {}

MainWindowParts::~MainWindowParts() = default;

desktop_mdns *MainWindowParts::createBroadcastDiscovery() { return new desktop_mdns; }

desktop_mdns_cross *MainWindowParts::createMdnsDiscovery() { return new desktop_mdns_cross; }

LocalConmunicationReceiver *MainWindowParts::createLocalReceiver() { return new LocalConmunicationReceiver; }

Messenger *MainWindowParts::createMessenger(const QString &ip) { return new Messenger(ip); }

desktop_heartbeat *MainWindowParts::createHeartbeat(const QString &ip)
{
    // The converted bytes live until the end of this statement, so the pointer is valid during the
    // constructor call and not after it.
    return new desktop_heartbeat(ip.toLatin1().constData());
}

desktop_connect_manager_old *MainWindowParts::createLegacyManager(const QString &ip)
{
    return new desktop_connect_manager_old(ip);
}

ConnectServerHelper *MainWindowParts::connectHelper() { return ConnectServerHelper::instance(); }

desktop_rtsp *MainWindowParts::createCastingSession(const QByteArray &ip, platform::WindowHandle target,
                                                    bool noCursorChannel, bool safeMode)
{
    return CastingController::plainSession(QString::fromLatin1(ip), target, noCursorChannel, safeMode);
}

MirrorStateManager *MainWindowParts::createMirrorStateManager(const QString &ip)
{
    return new MirrorStateManager(ip);
}

PortalCastGate *MainWindowParts::createPortalGate(QObject *parent) { return new PortalCastGate(parent); }

QString MainWindowParts::networkName()
{
    return mHardInfo->getNetworkName();
}

QString MainWindowParts::localIp()
{
    return mHardInfo->getLocalIp();
}

// Allowing and revoking act on the one process-wide preview server, so they affect every user of
// it.
void MainWindowParts::allowPeer(const QString &ip) { VideoPreviewServer::instance()->allowPeer(ip); }

void MainWindowParts::revokePeer(const QString &ip) { VideoPreviewServer::instance()->revokePeer(ip); }

CamereProMonitor *MainWindowParts::createCameraLink(const QString &ip) { return new CamereProMonitor(ip); }

platform::OsVersion MainWindowParts::compatibilityVersion() const { return platform::compatibilityVersion(); }

// fromLocalFile keeps characters such as # or % in a folder name from being read as URL syntax.
bool MainWindowParts::openFolder(const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

QString MainWindowParts::choosePushFile(QWidget *parent, const QString &caption, const QString &folder,
                                        const QString &filter)
{
    // A cancelled dialog gives an empty URL and so an empty string; a URL that is not a local file
    // gives an empty string too.
    return QFileDialog::getOpenFileUrl(parent, caption, QUrl::fromLocalFile(folder), filter).toLocalFile();
}
