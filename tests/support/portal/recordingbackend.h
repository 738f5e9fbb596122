#pragma once
// Back-ends of the desktop portal served from the test's own process, behind the
// real xdg-desktop-portal front-end (portalfrontend.h). A RecordingBackEnd owns the
// bus name org.freedesktop.impl.portal.desktop.<name> on a connection and a thread
// of its own, serves the impl interfaces the test adds (ScreenCast, RemoteDesktop,
// GlobalShortcuts) and their Request and Session objects, records IN ORDER every call
// that reaches it, and answers each method as the test scripted: at once or late,
// granted, cancelled or failed, never, or with a D-Bus error.
//
// Everything here may be called from any thread; settings are read when the next
// call arrives. Add the interfaces and set their properties before the front-end
// starts: it reads them once, when it comes up.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>
#include <QThread>
#include <QVariant>

#include <functional>
#include <memory>

namespace portaltest {

inline const QString kImplPrefix = QStringLiteral("org.freedesktop.impl.portal.");

// One call that reached the back-end.
struct Call
{
    QString method;    // "<Interface>.<Method>": "ScreenCast.Start", "Request.Close", "Session.Close"
    QString path;      // the object called (/org/freedesktop/portal/desktop, or a request's or session's)
    QVariantList args; // plain values: a{sv} as QVariantMap, o as its path, arrays and structures as QVariantList
    qint64 atMs = 0;   // when it arrived, on the monotonic clock (portaltest::nowMs())
    QString sender;    // the caller's unique name (the front-end's)
    int response = -1; // the response code it was answered with; -1: none (yet), or no code
    QString arg(int i) const { return args.value(i).toString(); }
    QVariantMap options() const; // the last a{sv} argument, where there is one
};

// Milliseconds on the monotonic clock the calls' times are given in.
qint64 nowMs();

// How a method is answered.
struct Answer
{
    enum Kind {
        Respond, // reply with the response code (and results where it is 0)
        Never,   // no reply at all (a back-end whose user never decides)
        Error    // a D-Bus error reply (org.freedesktop.DBus.Error.Failed)
    };
    Kind kind = Respond;
    uint response = 0; // 0 granted, 1 cancelled by the user, 2 failed otherwise
    int delayMs = 0;   // the reply this late
    QVariantMap extraResults; // added to the results of a granted answer

    static Answer granted(int delayMs = 0) { return {Respond, 0, delayMs, {}}; }
    static Answer cancelled(int delayMs = 0) { return {Respond, 1, delayMs, {}}; }
    static Answer failed(int delayMs = 0) { return {Respond, 2, delayMs, {}}; }
    static Answer never() { return {Never, 0, 0, {}}; }
    static Answer error() { return {Error, 0, 0, {}}; }
};

// A stream in Start's results; a size or position that is not valid is left out
// (as back-ends do for a monitor of no fixed size).
struct Stream
{
    Stream(uint n = 77, QSize s = QSize(1280, 720)) : node(n), size(s) {}
    uint node = 77;
    QSize size = QSize(1280, 720);
    QPoint position = QPoint(-1, -1); // left out unless both are >= 0
    uint sourceType = 0;              // left out when 0
    QString id;                       // left out when empty
};

class RecordingBackEnd;

// The settings of one impl interface; the back-end reads them under its lock.
class ImplInterface
{
public:
    virtual ~ImplInterface() = default;
    virtual QString name() const = 0; // "ScreenCast"
    virtual QVariantMap properties() const = 0;
    // The results of a granted call of `method` (its plain arguments in `call`).
    virtual QVariantMap results(const Call &call) = 0;

protected:
    explicit ImplInterface(RecordingBackEnd *owner) : m_owner(owner) {}
    RecordingBackEnd *m_owner;
};

class ScreenCastBackEnd : public ImplInterface
{
public:
    explicit ScreenCastBackEnd(RecordingBackEnd *owner) : ImplInterface(owner) {}
    QString name() const override { return QStringLiteral("ScreenCast"); }
    QVariantMap properties() const override;
    QVariantMap results(const Call &call) override;

    uint version = 4;
    uint sourceTypes = 1; // monitor
    uint cursorModes = 3; // hidden, embedded
    QList<Stream> streams{Stream()};
    // Start's "restore_data" ((suv): vendor, version, data) and "persist_mode"; none
    // when the vendor is empty.
    QString restoreVendor;
    uint persistMode = 0;
};

class RemoteDesktopBackEnd : public ImplInterface
{
public:
    explicit RemoteDesktopBackEnd(RecordingBackEnd *owner) : ImplInterface(owner) {}
    QString name() const override { return QStringLiteral("RemoteDesktop"); }
    QVariantMap properties() const override;
    QVariantMap results(const Call &call) override;

    uint version = 2;
    uint deviceTypes = 7; // keyboard, pointer, touchscreen
    int grantedDevices = -1; // Start's "devices"; -1: those SelectDevices asked for
    QList<Stream> streams{Stream()}; // Start's streams (a session with a screen)

private:
    uint m_selected = 7;
};

class GlobalShortcutsBackEnd : public ImplInterface
{
public:
    explicit GlobalShortcutsBackEnd(RecordingBackEnd *owner) : ImplInterface(owner) {}
    QString name() const override { return QStringLiteral("GlobalShortcuts"); }
    QVariantMap properties() const override;
    QVariantMap results(const Call &call) override;

    // What BindShortcuts grants: every shortcut asked for; none (an empty list); the
    // ids in `grantedIds` only; or a result without "shortcuts" at all.
    enum class Grant { All, None, Some, Omitted };
    uint version = 1;
    Grant grant = Grant::All;
    QStringList grantedIds;
    // The desktop's words for a granted shortcut's trigger, by id; otherwise from
    // `describe` (id, preferred trigger) where set, else the preferred trigger as asked.
    QHash<QString, QString> triggerDescriptions;
    std::function<QString(const QString &id, const QString &preferred)> describe;

    // The shortcuts last granted in a session (id, the properties asked with), for
    // ListShortcuts and ShortcutsChanged.
    QHash<QString, QList<QPair<QString, QVariantMap>>> bound;

    // The granted shortcuts of a session as the desktop describes them now.
    QVariant grantedIn(const QString &session) const;
    QVariantMap described(const QString &id, const QVariantMap &asked) const;
};

class BackEndObject;

class RecordingBackEnd
{
public:
    // Serves org.freedesktop.impl.portal.desktop.<name> on the session bus.
    explicit RecordingBackEnd(const QString &name = QStringLiteral("pctest"));
    ~RecordingBackEnd();
    RecordingBackEnd(const RecordingBackEnd &) = delete;
    RecordingBackEnd &operator=(const RecordingBackEnd &) = delete;

    // The interfaces, added on first use; change their settings through edit().
    ScreenCastBackEnd *screenCast();
    RemoteDesktopBackEnd *remoteDesktop();
    GlobalShortcutsBackEnd *globalShortcuts();

    // Owns the bus name; false (and why) when the bus or the name is not to be had.
    bool start(QString *why = nullptr);
    bool started() const { return m_started; }

    QString name() const { return m_name; }
    QString busName() const { return QStringLiteral("org.freedesktop.impl.portal.desktop.") + m_name; }
    // The impl interfaces served, in full ("org.freedesktop.impl.portal.ScreenCast").
    QStringList interfaces() const;

    // Runs f with the back-end's lock held: settings change between calls, never
    // during one. Take the interfaces' pointers before: f must not call the back-end.
    template <typename F>
    void edit(F f)
    {
        QMutexLocker lock(&m_mutex);
        f();
    }

    // How `method` ("ScreenCast.Start") is answered from now on; unset: granted at once.
    void setAnswer(const QString &method, const Answer &answer);
    void clearAnswers();

    QList<Call> calls() const;
    QList<Call> calls(const QString &method) const;
    QStringList methods() const; // the calls' methods, in order
    int count(const QString &method) const;
    // Waits (serving the caller's events) until `method` has reached the back-end
    // `n` times in all.
    bool waitForCall(const QString &method, int n = 1, int timeoutMs = 5000) const;
    void clearCalls();

    // The RemoteDesktop input calls in the order they reached the back-end, as text:
    // "NotifyPointerMotionAbsolute 77 640.25 360.25" (stream, x, y with two decimals),
    // "NotifyPointerButton 272 1", "NotifyKeyboardKeysym 0xffe1 1", "NotifyTouchDown
    // 77 0 320.25 180.25", "NotifyTouchUp 0"; the others with their arguments as given.
    QStringList inputCalls() const;
    // The ScreenCast and RemoteDesktop calls (but CreateSession) that name another
    // session than `session`.
    QStringList callsOnOtherSessions(const QString &session) const;
    // The session the last CreateSession of `interfaceName` ("RemoteDesktop") named.
    QString lastSession(const QString &interfaceName) const;

    // What the desktop sends on its own: a session it ends (impl Session's Closed),
    // and a signal of an impl interface on the portal object ("Activated", ...).
    void closeSession(const QString &sessionPath);
    void emitSignal(const QString &interfaceName, const QString &member, const QVariantList &args);
    // GlobalShortcuts' ShortcutsChanged for a session: its granted shortcuts as the
    // desktop now describes them (after a change of triggerDescriptions or describe).
    void emitShortcutsChanged(const QString &sessionPath);

private:
    friend class BackEndObject;
    friend class ScreenCastBackEnd;
    friend class RemoteDesktopBackEnd;
    friend class GlobalShortcutsBackEnd;
    template <typename T>
    T *add();
    GlobalShortcutsBackEnd *globalShortcutsLocked();

    QString m_name;
    QString m_connectionName;
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<ImplInterface>> m_interfaces;
    QHash<QString, Answer> m_answers;
    QList<Call> m_calls;
    QThread m_thread;
    QObject *m_anchor = nullptr; // lives on m_thread
    BackEndObject *m_object = nullptr;
    bool m_started = false;
};

} // namespace portaltest
