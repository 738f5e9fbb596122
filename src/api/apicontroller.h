#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "api/apisettings.h"
#include "api/itvmirrorpreview.h"
#include "session/castingcontroller.h"
#include "session/tvmirrorcontroller.h"
#include "shell/remoteinputswitch.h"

#include <atomic>
#include <functional>
#include <memory>

class desktop_rtsp;
class desktop_heartbeat;
class Messenger;
class DevicesManager;
class ConnectDeviceHelper;
class QTcpSocket;

// Carries out the API's commands and produces its replies. Lives in the GUI
// thread; commands arrive as queued calls (dispatch).
class ApiController : public QObject
{
    Q_OBJECT
public:
    static constexpr int RestartDelayMs = 1000;
    static constexpr int StopNoticeWaitMs = 1000;
    static constexpr int MaxRestarts = 3;

    static ApiController *instance();

    // Queues one command into the controller's thread.
    void dispatch(const QString &command, const QVariantMap &params);

    // Makes the API's own TV-mirror window, at the first valid "startTVMirror"; the
    // window is kept (owned) for the controller's life. Without a factory the
    // TV-mirror commands only log.
    using PreviewFactory = std::function<ITvMirrorPreview *()>;
    void setPreviewFactory(PreviewFactory factory) { m_previewFactory = std::move(factory); }
    // The main window's setting writers; storing virtual_audio_enable as on happens here,
    // the first moment a writer is at hand.
    void setSettingWriters(const ApiSettingWriters &writers);
    // Makes each casting session (default, or empty: the whole desktop with the
    // standard parts; tests choose their capture machine). The casting controller's own maker.
    using SessionFactory = CastingController::SessionMaker;
    void setSessionFactory(SessionFactory factory);
    // Makes the desktop's consent step of the API's casts: the casting controller's
    // own maker (default, or empty: the portal's own gate).
    using PortalGateMaker = CastingController::GateMaker;
    void setPortalGateMaker(PortalGateMaker maker);
    // What "stopRunning" does after stopping the cast (default: leave the event loop with 0).
    void setQuitHandler(std::function<void()> quit) { m_quit = std::move(quit); }
    // The device list to use (default: DevicesManager::instance, made on first need).
    void setDevices(DevicesManager *devices) { m_devices = devices; }
    bool isCasting() const;
    CastingController *casting() const { return m_casting; }

    void sendReply(const QJsonObject &reply);

    void dealStartShareScreen(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealStopShareScreen(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealPauseShareScreen(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealResumeShareScreen(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealGetShareScreenState(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealSetShareScreenTouchable(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealSetShareScreenVolume(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealStopRunning(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealStartControlServer(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealStopControlServer(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealControlServerRequestCast(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealControlServerCancelFullScreen(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealDisconnectDevice(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealGetDeviceList(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealConnectDevice(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealCheckPasswod(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealGetExtraInfo(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealStartTVMirror(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealStopTVMirror(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealSetTVMirrorTitle(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealSetTVMirrorIcon(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealSetClientName(const QVariantMap &params, QTcpSocket *socket = nullptr);
    void dealGetClientName(const QVariantMap &params, QTcpSocket *socket = nullptr);

    // Ends the session, heartbeat, state listener and control channel; their threads
    // must be gone before the process tears down what they use.
    void shutdown();
    void startMirror(const QString &address);
    void stopMirror();
    void openControlChannel(const QString &address);
    void closeControlChannel();
    void resetControlState();
    void replyControlServerState(int state);
    static bool isExtendScreenSupported();
    static bool isVirtualMonitorInstalled();

    // Title and icon path every TV-mirror window takes when it is built.
    static QString previewTitleOverride;
    static QString previewIconOverride;

signals:
    void signalStartTVMirror(QString ip);
    void signalStopTVMirror();
    void sendMsg(QByteArray data);
    void signalNotifyStatus(int status);

public slots:
    void mirroringStatus(int status);
    void updateLayoutStatus(int state);
    void startTVMirror(QString ip);
    void stopTVMirror();
    void dealConnectResult(int result, QString name);
    void dealConnectResult(int result, QString ip, QString name);
    void dealCheckPasswordResult(int result);
    void dealShareScreenResult(int result);
    void dealGetExtraInfoResult(QString infor);
    void updateControlState(int state);

private slots:
    void dealCMD(short code, short value);
    void dealCMD(short code, QString value);
    void dealCMD(short code);

private:
    ApiController();
    ~ApiController() override;
    DevicesManager *devices();
    void runCommand(const QString &command, const QVariantMap &params);
    void castFailed(bool streamLost);
    // Ends the control channel (after the goodbye when sayGoodbye) and forgets its state.
    void dropControlChannel(bool sayGoodbye);
    // Ends the heartbeat; what it queued before is dropped.
    void endHeartbeat();
    // A title or icon: given to the window when it exists, kept for one built later.
    void setPreviewText(const QVariantMap &params, const char *key, QString &kept,
                        void (ITvMirrorPreview::*apply)(const QString &));

    // The cast with its stop-notice listener, lost-stream wait and restarts.
    CastingController *m_casting = nullptr;
    desktop_heartbeat *m_heartbeat = nullptr;
    quint64 m_heartbeatGeneration = 0; // bumped at each end of a heartbeat
    QString m_castingAddress;
    bool m_startReplied = false;
    quint64 m_startToken = 0; // bumped by each start and stop of a session
    std::unique_ptr<ITvMirrorPreview> m_preview;
    TvMirrorController m_tvMirror; // drives m_preview; goes before it
    PreviewFactory m_previewFactory;
    ApiSettingWriters m_writers;
    DevicesManager *m_devices = nullptr;
    ConnectDeviceHelper *m_jobs = nullptr;
    Messenger *m_channel = nullptr;
    struct ControlServerState
    {
        QString serverName;
        QString serverAddress;
        qint16 castMode = -1, mirrorMode = -1, multiScreen = -1, castState = -1;
        qint16 rotation = 0;
    } m_state;
    QString m_controlAddress;
    int m_requestType = -1;
    std::function<void()> m_quit;
};
