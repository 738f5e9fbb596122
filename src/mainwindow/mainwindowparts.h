#pragma once
#include "platform/windowhandle.h"
#include "session/connectioncontroller.h"

#include <QByteArray>
#include <QString>
#include <memory>

class ConnectServerHelper;
class QWidget;
class HardInfoManager;
class LocalConmunicationReceiver;
class MirrorStateManager;
class PortalCastGate;
class QObject;
class desktop_rtsp;
class Messenger;
class desktop_connect_manager_old;
class desktop_heartbeat;
class desktop_mdns;
class desktop_mdns_cross;

// Makes the workers and channels the main window owns, and answers for the PC's
// network identity. The client uses this one; tests derive from it to aim the
// channels at a simulated receiver, to leave out the discovery threads or to
// pretend a network.
class MainWindowParts : public ConnectionParts
{
public:
    MainWindowParts();
    ~MainWindowParts() override;

    // Broadcast and mDNS discovery; null leaves that kind out.
    virtual desktop_mdns *createBroadcastDiscovery();
    virtual desktop_mdns_cross *createMdnsDiscovery();
    // The local stop-request listener; null leaves it out.
    virtual LocalConmunicationReceiver *createLocalReceiver();

    // The session channels for one receiver.
    Messenger *createMessenger(const QString &ip) override;
    desktop_heartbeat *createHeartbeat(const QString &ip) override;
    desktop_connect_manager_old *createLegacyManager(const QString &ip) override;

    virtual ConnectServerHelper *connectHelper();

    // One casting session, with the parts this build has beside the pipeline, and
    // the listener for the receiver's stop notice of that session.
    virtual desktop_rtsp *createCastingSession(const QByteArray &ip, platform::WindowHandle target,
                                               bool noCursorChannel, bool safeMode);
    virtual MirrorStateManager *createMirrorStateManager(const QString &ip);
    // The gate every cast start passes (the desktop portal on Wayland).
    virtual PortalCastGate *createPortalGate(QObject *parent);

    // The network watch's two readings ("Ethernet", "NULL" or a Wi-Fi name; the
    // preferred local IPv4 address or empty).
    QString networkName() override;
    QString localIp() override;

    // Shows a folder in the desktop's file browser; false where no browser could be asked.
    virtual bool openFolder(const QString &path);

    // The receiver's port 8121, for the goodbye to receivers without the JSON channel.
    quint16 commandPort() const override { return 8121; }
    // The process's receiving service.
    void allowPeer(const QString &ip) override;
    void revokePeer(const QString &ip) override;
    CamereProMonitor *createCameraLink(const QString &ip) override;
    platform::OsVersion compatibilityVersion() const override;

    // Asks the user for a file to push (empty: cancelled).
    virtual QString choosePushFile(QWidget *parent, const QString &caption, const QString &folder,
                                   const QString &filter);
    // The receiver's log archive: HTTP port and how long a silent transfer may take.
    virtual quint16 receiverLogPort() const { return 8000; }
    virtual int receiverLogTimeoutMs() const { return 30000; }
    // How long an update check waits for the service (0: the update manager's own wait).
    virtual int updateCheckTimeoutMs() const { return 0; }

private:
    std::unique_ptr<HardInfoManager> mHardInfo;
};
