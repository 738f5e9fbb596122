#pragma once
#include <QObject>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <functional>

class QTimer;

namespace platform {

// One session of the desktop portal's ScreenCast interface over the session bus:
// CreateSession, SelectSources, Start (where the desktop may show its own chooser),
// OpenPipeWireRemote. Each request's answer comes as a Response signal on its own
// request object, which is subscribed to before the call. Lives on a thread with an
// event loop (the one that created it).
// The whole screen, and the monitor the desktop adds for the extended screen, are
// cast, where the portal's RemoteDesktop offers keyboard and pointer, in a
// RemoteDesktop session that carries the screen source (one dialog for the picture
// and the input): RemoteDesktop.CreateSession, SelectDevices, then
// ScreenCast.SelectSources on that session, RemoteDesktop.Start. A window is cast
// in a ScreenCast session alone (input is taken for a whole screen only).
class ScreenCastPortal : public QObject
{
    Q_OBJECT
public:
    // Virtual: a monitor the desktop adds for the cast (the extended screen); its size
    // is what the PipeWire stream negotiates.
    enum class Source { Monitor = 1, Window = 2, Virtual = 4 };
    enum class Outcome { None, Started, Cancelled, Failed };
    // How long a step without a dialog may take, and Start, where the desktop may
    // wait on the user's choice.
    static constexpr int kStepTimeoutMs = 30000;
    static constexpr int kStartTimeoutMs = 300000;

    // The portal's well-known name and object; tests may point it at a stand-in.
    explicit ScreenCastPortal(QObject *parent = nullptr,
                              const QString &service = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~ScreenCastPortal() override;

    // The source types the portal offers (bits of Source), 0 without a portal.
    // Blocks for one bus round trip: not for the GUI thread (start() asks without
    // waiting).
    uint availableSourceTypes();

    // Starts the session for one source. restoreToken: from an earlier session the
    // user allowed to be kept, or empty. Ends in started(), cancelled() or failed().
    void start(Source source, const QString &restoreToken);
    // Closes the session with the portal (no closed() for this).
    void close();

    Outcome outcome() const { return m_outcome; }
    // After started(): the PipeWire node of the stream and its size as the portal said.
    quint32 node() const { return m_node; }
    QSize streamSize() const { return m_size; }
    // A new descriptor of the PipeWire remote (close-on-exec), or -1. The caller owns it.
    int takePipeWireFd();
    // The token that lets the next session skip the chooser, when the portal gave one.
    QString restoreToken() const { return m_restoreToken; }
    QString sessionHandle() const { return m_session; }
    QString failureText() const { return m_failure; }
    // The session carries the receiver's input too; after started(): the devices
    // the user granted (bits of RemoteDesktopDevice).
    bool isRemoteDesktop() const { return m_remote; }
    uint grantedDevices() const { return m_granted; }
    // How long an answer may take: a step without a dialog, and Start (where the
    // desktop may ask the user). Past it the session fails.
    void setResponseTimeouts(int stepMs, int startMs);
    int startTimeoutMs() const { return m_startTimeoutMs; }

signals:
    void started();
    void cancelled();
    void failed(const QString &reason);
    // The desktop ended the session (the user stopped sharing from the system).
    void closed();

private slots:
    void onResponse(uint code, const QVariantMap &results);
    void onSessionClosed();

private:
    enum class Step { Idle, Properties, CreateSession, SelectDevices, SelectSources, Start, OpenRemote, Done };
    bool call(const QString &method, const QList<QVariant> &args, const QString &token);
    bool call(const QString &interface, const QString &method, const QList<QVariant> &args, const QString &token);
    void readProperties(const QString &interface, std::function<void(const QVariantMap &)> then);
    void createSession();
    void selectDevices();
    void openPipeWireRemote();
    void publishRemoteDesktop();
    void onResponseTimeout();
    QString stepName() const;
    void fail(const QString &reason);
    void unsubscribe();
    QString requestPath(const QString &token) const;
    QString newToken();
    bool readStreams(const QVariant &streams);
    QVariant property(const QString &name);
    QVariant property(const QString &interface, const QString &name);

    QString m_service;
    Step m_step = Step::Idle;
    Outcome m_outcome = Outcome::None;
    Source m_source = Source::Monitor;
    QString m_requestedToken;
    QString m_requestPath;
    QString m_session;
    QString m_restoreToken;
    QString m_failure;
    quint32 m_node = 0;
    QSize m_size;
    int m_fd = -1;
    uint m_version = 0;
    uint m_cursorModes = 0;
    int m_tokenCounter = 0;
    // The RemoteDesktop session of a whole-screen cast.
    bool m_remote = false;
    uint m_remoteVersion = 0;
    uint m_devicesAsked = 0;
    uint m_granted = 0;
    QTimer *m_responseTimer = nullptr;
    int m_stepTimeoutMs = kStepTimeoutMs;
    int m_startTimeoutMs = kStartTimeoutMs;
};

using ScreenCastSource = ScreenCastPortal::Source;

} // namespace platform
