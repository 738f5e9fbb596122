#pragma once
#include <QObject>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QVariantMap>

namespace platform {

// One session of the desktop portal's ScreenCast interface over the session bus:
// CreateSession, SelectSources, Start (where the desktop may show its own chooser),
// OpenPipeWireRemote. Each request's answer comes as a Response signal on its own
// request object, which is subscribed to before the call. Lives on a thread with an
// event loop (the one that created it).
class ScreenCastPortal : public QObject
{
    Q_OBJECT
public:
    enum class Source { Monitor = 1, Window = 2 };
    enum class Outcome { None, Started, Cancelled, Failed };

    // The portal's well-known name and object; tests may point it at a stand-in.
    explicit ScreenCastPortal(QObject *parent = nullptr,
                              const QString &service = QStringLiteral("org.freedesktop.portal.Desktop"));
    ~ScreenCastPortal() override;

    // The source types the portal offers (bits of Source), 0 without a portal.
    // Blocks for one bus round trip.
    uint availableSourceTypes();

    // Starts the session for one source. restoreToken: from an earlier session the
    // user allowed to be kept, or empty. Ends in started(), cancelled() or failed().
    void start(Source source, const QString &restoreToken);
    // Closes the session with the portal (no closed() for this).
    void close();
    // How long CreateSession and SelectSources may go unanswered before failed();
    // Start has no limit (the user is choosing). For tests.
    void setAnswerLimit(int ms);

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
    enum class Step { Idle, CreateSession, SelectSources, Start, Done };
    bool call(const QString &method, const QList<QVariant> &args, const QString &token);
    void fail(const QString &reason);
    void unsubscribe();
    QString requestPath(const QString &token) const;
    QString newToken();
    bool readStreams(const QVariant &streams);
    QVariant property(const QString &name);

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
    // The request waited for and its time limit.
    QString m_asked;
    int m_answerLimit;
    QTimer m_answerTimer;
};

} // namespace platform
