#pragma once
// A stand-in for the desktop portal's GlobalShortcuts interface on its own connection
// to the session bus: it answers each request as the test scripted (a Response with a
// code, no Response, no reply, an error reply), records every call, keeps a Session
// object for each session it creates, and sends Activated, Deactivated and Closed
// when the test asks. Run it on a thread of its own (StandInThread): the client asks
// the portal's version with a blocking call.

#include "standinportal.h" // portalSenderPart

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QHash>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <utility>

struct StandInShortcut
{
    QString id;
    QVariantMap props;
};
Q_DECLARE_METATYPE(StandInShortcut)
Q_DECLARE_METATYPE(QList<StandInShortcut>)

inline QDBusArgument &operator<<(QDBusArgument &a, const StandInShortcut &s)
{
    a.beginStructure();
    a << s.id << s.props;
    a.endStructure();
    return a;
}
inline const QDBusArgument &operator>>(const QDBusArgument &a, StandInShortcut &s)
{
    a.beginStructure();
    a >> s.id >> s.props;
    a.endStructure();
    return a;
}

class StandInGlobalShortcuts;

// A session's object: the client closes it with Close.
class StandInShortcutSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    StandInShortcutSession(QStringList *closed, const QString &path, QObject *parent)
        : QObject(parent), m_closed(closed), m_path(path)
    {
    }
public slots:
    Q_SCRIPTABLE void Close() { m_closed->append(m_path); }

private:
    QStringList *m_closed;
    QString m_path;
};

class StandInGlobalShortcuts : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    // How a method is answered: a Response with the step's code after the reply; the
    // reply and never a Response; no reply at all; an error reply.
    enum class Answer { Respond, NoResponse, NoReply, Error };
    struct Call
    {
        QString method;
        QString session;
        QList<StandInShortcut> shortcuts;
        QString parentWindow;
        QVariantMap options;
    };

    uint portalVersion = 1;
    Answer createAnswer = Answer::Respond, bindAnswer = Answer::Respond, listAnswer = Answer::Respond;
    uint createCode = 0, bindCode = 0, listCode = 0;
    bool bindGivesShortcuts = true; // else the bind's results carry no "shortcuts"
    // The trigger the desktop gives a preferred one, where not its own words for it.
    QHash<QString, QString> assigned;

    QList<Call> calls;
    QStringList created; // the sessions' paths
    QStringList closed;  // the sessions the client closed

    StandInGlobalShortcuts(const QString &service, const QString &connectionName)
        : m_service(service), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        qDBusRegisterMetaType<StandInShortcut>();
        qDBusRegisterMetaType<QList<StandInShortcut>>();
        m_bus.registerObject(kPath(), this,
                             QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties);
        m_registered = m_bus.registerService(service);
    }
    ~StandInGlobalShortcuts() override
    {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(kPath());
        for (const QString &s : qAsConst(created))
            m_bus.unregisterObject(s);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool registered() const { return m_registered; }
    uint version() const { return portalVersion; }

    static QString kPath() { return QStringLiteral("/org/freedesktop/portal/desktop"); }

    // The desktop's words for a trigger: "CTRL+SHIFT+j" as "Ctrl + Shift + J".
    QString words(const QString &preferred) const
    {
        if (assigned.contains(preferred))
            return assigned.value(preferred);
        QStringList parts = preferred.split(QLatin1Char('+'));
        for (QString &p : parts)
            p = p.size() == 1 ? p.toUpper() : p.left(1) + p.mid(1).toLower();
        return parts.join(QLatin1String(" + "));
    }
    QList<StandInShortcut> boundIn(const QString &session) const
    {
        for (int i = calls.size() - 1; i >= 0; --i)
            if (calls.at(i).method == QLatin1String("BindShortcuts") && calls.at(i).session == session)
                return described(calls.at(i).shortcuts);
        return {};
    }
    QList<StandInShortcut> described(const QList<StandInShortcut> &asked) const
    {
        QList<StandInShortcut> out;
        for (const StandInShortcut &s : asked)
            out.append({s.id,
                        {{QStringLiteral("description"), s.props.value(QStringLiteral("description"))},
                         {QStringLiteral("trigger_description"),
                          words(s.props.value(QStringLiteral("preferred_trigger")).toString())}}});
        return out;
    }
    int count(const QString &method) const
    {
        int n = 0;
        for (const Call &c : calls)
            n += c.method == method ? 1 : 0;
        return n;
    }

    // What the desktop sends: a press or release of a bound shortcut, a session it
    // ends itself, triggers the user changed in its settings.
    void sendActivation(const QString &signalName, const QString &session, const QString &id)
    {
        QDBusMessage s =
            QDBusMessage::createSignal(kPath(), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), signalName);
        s << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1234) << QVariantMap();
        m_bus.send(s);
    }
    void closeFromDesktop(const QString &session)
    {
        QDBusMessage s = QDBusMessage::createSignal(session, QStringLiteral("org.freedesktop.portal.Session"),
                                                    QStringLiteral("Closed"));
        s << QVariantMap();
        m_bus.send(s);
    }
    void sendShortcutsChanged(const QString &session)
    {
        QDBusMessage s = QDBusMessage::createSignal(kPath(), QStringLiteral("org.freedesktop.portal.GlobalShortcuts"),
                                                    QStringLiteral("ShortcutsChanged"));
        s << QVariant::fromValue(QDBusObjectPath(session)) << QVariant::fromValue(boundIn(session));
        m_bus.send(s);
    }

public slots:
    Q_SCRIPTABLE QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        calls.append({QStringLiteral("CreateSession"), QString(), {}, QString(), options});
        const QString session =
            QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                .arg(senderPart(), options.value(QStringLiteral("session_handle_token")).toString());
        if (createAnswer == Answer::Respond && createCode == 0) {
            created.append(session);
            m_bus.registerObject(session, new StandInShortcutSession(&closed, session, this),
                                 QDBusConnection::ExportScriptableSlots);
        }
        return answer(createAnswer, options, createCode,
                      {{QStringLiteral("session_handle"), QVariant::fromValue(QDBusObjectPath(session))}});
    }
    Q_SCRIPTABLE QDBusObjectPath BindShortcuts(const QDBusObjectPath &session, const QList<StandInShortcut> &shortcuts,
                                               const QString &parentWindow, const QVariantMap &options)
    {
        calls.append({QStringLiteral("BindShortcuts"), session.path(), shortcuts, parentWindow, options});
        QVariantMap results;
        if (bindGivesShortcuts)
            results.insert(QStringLiteral("shortcuts"), QVariant::fromValue(described(shortcuts)));
        return answer(bindAnswer, options, bindCode, results);
    }
    Q_SCRIPTABLE QDBusObjectPath ListShortcuts(const QDBusObjectPath &session, const QVariantMap &options)
    {
        calls.append({QStringLiteral("ListShortcuts"), session.path(), {}, QString(), options});
        return answer(listAnswer, options, listCode,
                      {{QStringLiteral("shortcuts"), QVariant::fromValue(boundIn(session.path()))}});
    }

private:
    QString senderPart() const { return portalSenderPart(message().service()); }
    QDBusObjectPath answer(Answer how, const QVariantMap &options, uint code, const QVariantMap &results)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(senderPart(), options.value(QStringLiteral("handle_token")).toString());
        switch (how) {
        case Answer::NoReply:
            setDelayedReply(true); // and never sent
            return QDBusObjectPath();
        case Answer::Error:
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"), QStringLiteral("stand-in refuses"));
            return QDBusObjectPath();
        case Answer::NoResponse: return QDBusObjectPath(path);
        case Answer::Respond: break;
        }
        // After the call's own reply, as a real portal does.
        QTimer::singleShot(0, this, [this, path, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << results;
            m_bus.send(signal);
        });
        return QDBusObjectPath(path);
    }

    QString m_service;
    QDBusConnection m_bus;
    bool m_registered = false;
};

// A stand-in on a thread of its own; it and its thread end with this holder, also
// when a check failed.
template <typename T>
class StandInThread
{
public:
    template <typename... Args>
    explicit StandInThread(Args &&...args) : m_object(new T(std::forward<Args>(args)...))
    {
        m_thread.start();
        m_object->moveToThread(&m_thread);
    }
    ~StandInThread()
    {
        T *o = m_object;
        QMetaObject::invokeMethod(
            o, [o] { delete o; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    StandInThread(const StandInThread &) = delete;
    StandInThread &operator=(const StandInThread &) = delete;

    // Runs f(stand-in) on its thread and returns what f returns.
    template <typename F>
    auto on(F f) -> decltype(f(static_cast<T *>(nullptr)))
    {
        using R = decltype(f(static_cast<T *>(nullptr)));
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(
                m_object, [&] { f(m_object); }, Qt::BlockingQueuedConnection);
        } else {
            R r{};
            QMetaObject::invokeMethod(
                m_object, [&] { r = f(m_object); }, Qt::BlockingQueuedConnection);
            return r;
        }
    }
    T *object() const { return m_object; }

private:
    QThread m_thread;
    T *m_object;
};
