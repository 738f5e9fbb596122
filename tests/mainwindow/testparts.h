#pragma once
// Parts for a main window under test: no discovery or stop listener unless
// asked for, a network identity the test sets, and channels that dial a
// simulated receiver wherever the window thinks the receiver is.
#include "connect/desktop_connect_manager_old.h"
#include "connect/desktop_heartbeat.h"
#include "connect/desktop_mdns.h"
#include "connect/desktop_mdns_cross.h"
#include "connect/messenger.h"
#include "mainwindow/mainwindowparts.h"
#include "shell/localcommunication/localconmunicationreceiver.h"

#include <QStringList>

class TestParts : public MainWindowParts
{
public:
    bool discovery = false;
    bool localReceiver = false;
    QString networkNameText = QStringLiteral("Office");
    QString localIpText = QStringLiteral("10.0.0.7");
    // Empty: dial the receiver's own address on the ports of the port table.
    QString dialHost;
    quint16 jsonPort = 0;
    quint16 heartbeatPort = 0;
    quint16 legacyPort = 0;
    quint16 goodbyePort = 8121;
    MessengerTiming timing;
    QStringList openedFolders;
    QStringList pushFolders; // where the file chooser opened, each time; it chooses nothing

    desktop_mdns *createBroadcastDiscovery() override
    {
        return discovery ? MainWindowParts::createBroadcastDiscovery() : nullptr;
    }
    desktop_mdns_cross *createMdnsDiscovery() override
    {
        return discovery ? MainWindowParts::createMdnsDiscovery() : nullptr;
    }
    LocalConmunicationReceiver *createLocalReceiver() override
    {
        return localReceiver ? MainWindowParts::createLocalReceiver() : nullptr;
    }
    Messenger *createMessenger(const QString &ip) override
    {
        return new Messenger(dialHost.isEmpty() ? ip : dialHost, jsonPort, timing);
    }
    desktop_heartbeat *createHeartbeat(const QString &ip) override
    {
        return new desktop_heartbeat((dialHost.isEmpty() ? ip : dialHost).toLatin1().constData(), heartbeatPort);
    }
    desktop_connect_manager_old *createLegacyManager(const QString &ip) override
    {
        return new desktop_connect_manager_old(dialHost.isEmpty() ? ip : dialHost,
                                               legacyPort ? legacyPort : desktop_connect_manager_old::DefaultPort);
    }
    QString networkName() override { return networkNameText; }
    QString localIp() override { return localIpText; }
    bool openFolder(const QString &path) override
    {
        openedFolders << path;
        return true;
    }
    QString choosePushFile(QWidget *, const QString &, const QString &folder, const QString &) override
    {
        pushFolders << folder;
        return QString();
    }
    quint16 commandPort() const override { return goodbyePort; }
};
