#pragma once
#include <QDBusObjectPath>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>

class QDBusMessage;

namespace platform {

// The client's shortcuts bound through the desktop portal's GlobalShortcuts interface,
// in one session: CreateSession, then BindShortcuts with every shortcut (the desktop
// may ask the user), then the triggers the desktop gave them (from the bind's answer,
// else ListShortcuts). The desktop's Activated signal for our session reports a press.
// A changed set is bound in a new session (the old one closed): a session is bound
// once, and the interface changes its bindings only from version 2 and only through
// its own dialog. Every call and every answer waits a bounded time; a failure is
// logged and leaves no shortcut bound until the next change. The desktop may grant
// fewer shortcuts than asked for: those it names are bound, and a grant of none is
// a failure. Lives on the GUI thread.
class GlobalShortcutsPortal : public QObject
{
    Q_OBJECT
public:
    struct Shortcut
    {
        QString id;
        QString description;      // what it does, as the desktop shows it to the user
        QString preferredTrigger; // e.g. "CTRL+e"; the desktop decides the trigger
        bool operator==(const Shortcut &o) const
        {
            return id == o.id && description == o.description && preferredTrigger == o.preferredTrigger;
        }
    };

    // The portal's well-known name; tests may point it at a stand-in.
    explicit GlobalShortcutsPortal(const QString &service = QStringLiteral("org.freedesktop.portal.Desktop"),
                                   QObject *parent = nullptr);
    ~GlobalShortcutsPortal() override;

    // The shortcuts to hold. A change is bound on the next turn of the event loop, so
    // that changes in a row make one session; while a request is under way it waits
    // for that request's end.
    void setShortcuts(const QList<Shortcut> &shortcuts);
    QList<Shortcut> shortcuts() const { return m_shortcuts; }
    // The trigger the desktop reports for a bound shortcut, in its words; empty when
    // it reported none or nothing is bound.
    QString trigger(const QString &id) const { return m_triggers.value(id); }
    bool isBound() const { return m_step == Step::Bound; }
    // Whether the desktop bound this shortcut in its last answer.
    bool isGranted(const QString &id) const { return m_triggers.contains(id); }
    // Whether the desktop's last answer bound none of the shortcuts (refused, failed,
    // or granted none); false until it has answered, and kept while a new bind waits.
    bool grantedNone() const { return m_grantedNone; }
    QString sessionHandle() const { return m_session; }

    // The bounds of a method call's reply, of a request's answer, and of the bind's
    // answer (the desktop may wait for the user there).
    void setTimeouts(int callMs, int answerMs, int consentMs);

signals:
    void activated(const QString &id);
    // What trigger() answers may have changed.
    void triggersChanged();
    // The desktop bound some of the shortcuts at least (isGranted() says which).
    void bound();
    // Nothing is bound: the desktop refused or granted none, or a step failed.
    void failed(const QString &reason);

private slots:
    void onResponse(uint code, const QVariantMap &results);
    void onActivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                     const QVariantMap &options);
    void onDeactivated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp,
                       const QVariantMap &options);
    void onShortcutsChanged(const QDBusMessage &message);
    void onSessionClosed();

private:
    enum class Step { Idle, CreateSession, Bind, List, Bound, Failed };
    void queueBind();
    void bind();
    void request(const QString &method, const QList<QVariant> &args, const QString &token, int answerMs);
    void onRequestStarted(const QString &path);
    void finishStep(Step step);
    void fail(const QString &reason);
    void closeSession();
    void unsubscribe();
    bool readTriggers(const QVariant &shortcuts);
    QString newToken();

    QString m_service;
    QList<Shortcut> m_shortcuts;
    QHash<QString, QString> m_triggers;
    Step m_step = Step::Idle;
    bool m_queued = false;
    bool m_grantedNone = false;
    bool m_changed = false; // the set changed while a request was under way
    QString m_method;       // the request under way
    QString m_requestPath;
    QString m_session;
    QTimer m_answerTimer;
    int m_callMs = 10000;
    int m_answerMs = 10000;
    int m_consentMs = 180000;
    int m_tokens = 0;
};

} // namespace platform
