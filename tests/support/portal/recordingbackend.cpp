/*
 * Plays the desktop side of the portal: it owns a back-end name on the session bus, notes the
 * method calls it gets and answers from settings the test can change. Calls arrive in
 * BackEndObject::handleMessage() on the back-end's own thread, become plain Qt values, join the
 * call list and are answered through the matching interface's results(). The test works from
 * another thread, so the calls, answers and interfaces are guarded by m_mutex. Interfaces are
 * added first; start() then connects, registers the object and takes the name last.
 */
#include "recordingbackend.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTimer>

#include <atomic>

namespace portaltest {
namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

// The wire forms of the results' structures.
struct IntPair
{
    int a = 0, b = 0;
};
// Sent as (ua{sv}): the node id and just those properties that wireStreams() decided to include.
struct StreamWire
{
    uint node = 0;
    QVariantMap props;
};
struct ShortcutWire
{
    QString id;
    QVariantMap props;
};
struct RestoreData
{
    QString vendor;
    uint version = 1;
    QDBusVariant data;
};

} // namespace
} // namespace portaltest

// The macro specialises a Qt template in the global namespace, so both namespaces are closed here
// and opened again below.
Q_DECLARE_METATYPE(portaltest::IntPair)
Q_DECLARE_METATYPE(portaltest::StreamWire)
Q_DECLARE_METATYPE(QList<portaltest::StreamWire>)
Q_DECLARE_METATYPE(portaltest::ShortcutWire)
Q_DECLARE_METATYPE(QList<portaltest::ShortcutWire>)
Q_DECLARE_METATYPE(portaltest::RestoreData)

namespace portaltest {
namespace {

// Registration needs both directions for each type, though this code only sends them. The field
// order is the wire order, and the operators sit in the same namespace as the types so that Qt's
// templates find them.
QDBusArgument &operator<<(QDBusArgument &a, const IntPair &p)
{
    a.beginStructure();
    a << p.a << p.b;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, IntPair &p)
{
    a.beginStructure();
    a >> p.a >> p.b;
    a.endStructure();
    return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const StreamWire &s)
{
    a.beginStructure();
    a << s.node << s.props;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, StreamWire &s)
{
    a.beginStructure();
    a >> s.node >> s.props;
    a.endStructure();
    return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const ShortcutWire &s)
{
    a.beginStructure();
    a << s.id << s.props;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, ShortcutWire &s)
{
    a.beginStructure();
    a >> s.id >> s.props;
    a.endStructure();
    return a;
}
QDBusArgument &operator<<(QDBusArgument &a, const RestoreData &r)
{
    a.beginStructure();
    a << r.vendor << r.version << r.data;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, RestoreData &r)
{
    a.beginStructure();
    a >> r.vendor >> r.version >> r.data;
    a.endStructure();
    return a;
}

// Qt cannot marshal these types before they are registered, so the RecordingBackEnd constructor
// calls this ahead of any reply. exchange() lets only the first caller through to the
// registration.
void registerWireTypes()
{
    static std::atomic<bool> done{false};
    if (done.exchange(true))
        return;
    qDBusRegisterMetaType<IntPair>();
    qDBusRegisterMetaType<StreamWire>();
    qDBusRegisterMetaType<QList<StreamWire>>();
    qDBusRegisterMetaType<ShortcutWire>();
    qDBusRegisterMetaType<QList<ShortcutWire>>();
    qDBusRegisterMetaType<RestoreData>();
}

// A received value as plain Qt values, whatever its D-Bus type.
QVariant plain(const QVariant &v);

// Reading moves the argument forward, so elements have to be taken in order and each begin needs
// its end. A nested container comes out of asVariant() as another QDBusArgument, which plain()
// sends back here.
QVariant plainArgument(const QDBusArgument &arg)
{
    switch (arg.currentType()) {
    case QDBusArgument::MapType: {
        QVariantMap out;
        arg.beginMap();
        while (!arg.atEnd()) {
            arg.beginMapEntry();
            const QVariant key = plain(arg.asVariant());
            const QVariant value = plain(arg.asVariant());
            arg.endMapEntry();
            out.insert(key.toString(), value);
        }
        arg.endMap();
        return out;
    }
    case QDBusArgument::ArrayType: {
        QVariantList out;
        arg.beginArray();
        while (!arg.atEnd())
            out << plain(arg.asVariant());
        arg.endArray();
        return out;
    }
    // A structure becomes a list in field order: a shortcut sent as (sa{sv}) turns into a
    // two-entry list, which the BindShortcuts answer relies on.
    case QDBusArgument::StructureType: {
        QVariantList out;
        arg.beginStructure();
        while (!arg.atEnd())
            out << plain(arg.asVariant());
        arg.endStructure();
        return out;
    }
    default: return plain(arg.asVariant());
    }
}

// Unwraps at every depth, so that recorded arguments can be compared with ordinary values. Object
// paths become strings, which is why session handles can be matched against a QString.
QVariant plain(const QVariant &v)
{
    if (v.userType() == qMetaTypeId<QDBusArgument>())
        return plainArgument(v.value<QDBusArgument>());
    if (v.userType() == qMetaTypeId<QDBusVariant>())
        return plain(v.value<QDBusVariant>().variant());
    if (v.userType() == qMetaTypeId<QDBusObjectPath>())
        return v.value<QDBusObjectPath>().path();
    if (v.userType() == QMetaType::QVariantMap) {
        QVariantMap out;
        const QVariantMap in = v.toMap();
        for (auto it = in.begin(); it != in.end(); ++it)
            out.insert(it.key(), plain(it.value()));
        return out;
    }
    if (v.userType() == QMetaType::QVariantList) {
        QVariantList out;
        for (const QVariant &e : v.toList())
            out << plain(e);
        return out;
    }
    return v;
}

// Properties without a usable value are left out rather than sent as zero. Node 42 with size
// 1920x1080 and position (-1,-1) gives (42, {size: (1920,1080)}); position (0,0) is sent, while a
// negative x or y drops it.
QList<StreamWire> wireStreams(const QList<Stream> &streams)
{
    QList<StreamWire> out;
    for (const Stream &s : streams) {
        StreamWire w;
        w.node = s.node;
        if (s.size.isValid() && !s.size.isEmpty())
            w.props.insert(QStringLiteral("size"), QVariant::fromValue(IntPair{s.size.width(), s.size.height()}));
        if (s.position.x() >= 0 && s.position.y() >= 0)
            w.props.insert(QStringLiteral("position"), QVariant::fromValue(IntPair{s.position.x(), s.position.y()}));
        if (s.sourceType)
            w.props.insert(QStringLiteral("source_type"), s.sourceType);
        if (!s.id.isEmpty())
            w.props.insert(QStringLiteral("id"), s.id);
        out << w;
    }
    return out;
}

// The methods that answer (u response, a{sv} results); the others reply empty.
bool answersWithResponse(const QString &member)
{
    static const QStringList kMembers{QStringLiteral("CreateSession"), QStringLiteral("SelectSources"),
                                      QStringLiteral("SelectDevices"), QStringLiteral("Start"),
                                      QStringLiteral("BindShortcuts"), QStringLiteral("ListShortcuts")};
    return kMembers.contains(member);
}

} // namespace

qint64 nowMs()
{
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

// Searches from the end for the last map, since methods place their options at different
// positions. Gives an empty map when there is none.
QVariantMap Call::options() const
{
    for (int i = args.size() - 1; i >= 0; --i)
        if (args.at(i).userType() == QMetaType::QVariantMap)
            return args.at(i).toMap();
    return {};
}

QVariantMap ScreenCastBackEnd::properties() const
{
    return {{QStringLiteral("version"), version},
            {QStringLiteral("AvailableSourceTypes"), sourceTypes},
            {QStringLiteral("AvailableCursorModes"), cursorModes}};
}

// Only Start has something to tell; CreateSession and SelectSources succeed with empty results.
// Restore data is added only when the test has set a vendor.
QVariantMap ScreenCastBackEnd::results(const Call &call)
{
    if (call.method != QLatin1String("ScreenCast.Start"))
        return {};
    QVariantMap out{{QStringLiteral("streams"), QVariant::fromValue(wireStreams(streams))}};
    if (!restoreVendor.isEmpty()) {
        out.insert(QStringLiteral("persist_mode"), persistMode);
        out.insert(QStringLiteral("restore_data"),
                   QVariant::fromValue(RestoreData{restoreVendor, 1, QDBusVariant(QStringLiteral("recorded"))}));
    }
    return out;
}

QVariantMap RemoteDesktopBackEnd::properties() const
{
    return {{QStringLiteral("version"), version}, {QStringLiteral("AvailableDeviceTypes"), deviceTypes}};
}

// SelectDevices leaves its choice in m_selected for the later Start. With types 3 asked, Start
// grants 3; without types it grants all of deviceTypes. A grantedDevices of 0 or more overrides
// both, so 0 grants nothing. The choice is held once per back-end, not per session.
QVariantMap RemoteDesktopBackEnd::results(const Call &call)
{
    if (call.method == QLatin1String("RemoteDesktop.SelectDevices")) {
        const QVariantMap options = call.options();
        m_selected = options.contains(QStringLiteral("types")) ? options.value(QStringLiteral("types")).toUInt()
                                                               : deviceTypes;
        return {};
    }
    if (call.method != QLatin1String("RemoteDesktop.Start"))
        return {};
    return {{QStringLiteral("devices"), grantedDevices >= 0 ? uint(grantedDevices) : m_selected},
            {QStringLiteral("streams"), QVariant::fromValue(wireStreams(streams))}};
}

QVariantMap GlobalShortcutsBackEnd::properties() const
{
    return {{QStringLiteral("version"), version}};
}

// The trigger text comes from the first source that applies: a fixed entry for the id, even an
// empty one, then the describe callback, then the trigger the client asked for.
QVariantMap GlobalShortcutsBackEnd::described(const QString &id, const QVariantMap &asked) const
{
    const QString preferred = asked.value(QStringLiteral("preferred_trigger")).toString();
    const QString words = triggerDescriptions.contains(id) ? triggerDescriptions.value(id)
                          : describe                       ? describe(id, preferred)
                                                           : preferred;
    return {{QStringLiteral("description"), asked.value(QStringLiteral("description"))},
            {QStringLiteral("trigger_description"), words}};
}

// An unknown session gives an empty list. The typed list keeps the signature a(sa{sv}) even with
// no entries, where a plain variant list would go out as av.
QVariant GlobalShortcutsBackEnd::grantedIn(const QString &session) const
{
    QList<ShortcutWire> out;
    for (const auto &s : bound.value(session))
        out << ShortcutWire{s.first, described(s.first, s.second)};
    return QVariant::fromValue(out);
}

// Argument 0 is the request handle and 1 the session. BindShortcuts replaces what the session had:
// with grant Some, a granted, and a and b asked for, only a is kept. None still answers with an
// empty list, while Omitted stores everything but leaves the key out, so a later ListShortcuts
// shows the shortcuts.
QVariantMap GlobalShortcutsBackEnd::results(const Call &call)
{
    const QString session = call.arg(1);
    if (call.method == QLatin1String("GlobalShortcuts.ListShortcuts"))
        return {{QStringLiteral("shortcuts"), grantedIn(session)}};
    if (call.method != QLatin1String("GlobalShortcuts.BindShortcuts"))
        return {};
    QList<QPair<QString, QVariantMap>> kept;
    for (const QVariant &entry : call.args.value(2).toList()) {
        const QVariantList pair = entry.toList();
        const QString id = pair.value(0).toString();
        if (grant == Grant::None || (grant == Grant::Some && !grantedIds.contains(id)))
            continue;
        kept << qMakePair(id, pair.value(1).toMap());
    }
    bound.insert(session, kept);
    if (grant == Grant::Omitted)
        return {};
    return {{QStringLiteral("shortcuts"), grantedIn(session)}};
}

// The objects under /org/freedesktop/portal/desktop: the portal object with the
// interfaces, and every request and session object below it.
class BackEndObject : public QDBusVirtualObject
{
public:
    explicit BackEndObject(RecordingBackEnd *owner) : m_owner(owner) {}

    QString introspect(const QString &path) const override
    {
        if (path != kPortalPath)
            return {};
        QString xml;
        QMutexLocker lock(&m_owner->m_mutex);
        for (const auto &i : m_owner->m_interfaces)
            xml += QStringLiteral("<interface name=\"%1%2\"/>").arg(kImplPrefix, i->name());
        return xml;
    }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.type() != QDBusMessage::MethodCallMessage)
            return false;
        Call call;
        call.path = message.path();
        call.atMs = nowMs();
        call.sender = message.service();
        for (const QVariant &a : message.arguments())
            call.args << plain(a);
        const QString iface = message.interface();
        QDBusMessage reply;
        int delayMs = 0;
        {
            // Everything that touches the owner's settings happens in this block, and the lock is
            // gone before the reply is sent. results() and a describe callback thus run with it
            // held.
            QMutexLocker lock(&m_owner->m_mutex);
            if (iface == kProperties) {
                call.method = QStringLiteral("Properties.") + message.member();
                m_owner->m_calls << call;
                reply = propertyReply(message, call);
            } else if (iface.startsWith(kImplPrefix)) {
                const QString shortName = iface.mid(kImplPrefix.size());
                call.method = shortName + QLatin1Char('.') + message.member();
                // Recorded before the answer is chosen, so refused and never-answered calls show
                // up too.
                m_owner->m_calls << call;
                // The reference lets the response be filled in later; it stays valid because
                // nothing is appended while the lock is held.
                Call &recorded = m_owner->m_calls.last();
                ImplInterface *served = find(shortName);
                const bool requestOrSession =
                    shortName == QLatin1String("Request") || shortName == QLatin1String("Session");
                if (!served && !requestOrSession) {
                    reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                                     QStringLiteral("not served: ") + iface);
                } else {
                    // Looked up by full name, such as "ScreenCast.Start"; with nothing set, a
                    // default Answer applies. The delay counts for errors as well.
                    const Answer answer = m_owner->m_answers.value(call.method);
                    delayMs = answer.delayMs;
                    if (answer.kind == Answer::Never)
                        return true; // the caller waits for ever
                    if (answer.kind == Answer::Error) {
                        reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                         QStringLiteral("the test's back-end refuses ") + call.method);
                    } else if (served && answersWithResponse(message.member())) {
                        QVariantMap results;
                        // A request turned down (response not 0) skips results(), so it neither
                        // changes the remembered devices or shortcuts nor returns data. Extra
                        // results come last and win over keys of the same name.
                        if (answer.response == 0) {
                            results = served->results(call);
                            for (auto it = answer.extraResults.begin(); it != answer.extraResults.end(); ++it)
                                results.insert(it.key(), it.value());
                        }
                        reply = message.createReply(QVariantList{answer.response, QVariant::fromValue(results)});
                        recorded.response = int(answer.response);
                    } else {
                        reply = message.createReply();
                    }
                }
            } else {
                return false;
            }
        }
        if (delayMs <= 0) {
            connection.send(reply);
        } else {
            // The connection reference is only good during this call, so the name is kept and
            // looked up again later. With this object as context, the timer fires on its thread
            // and a pending answer is dropped when the object is deleted.
            const QString name = connection.name();
            QTimer::singleShot(delayMs, this, [name, reply] { QDBusConnection(name).send(reply); });
        }
        return true;
    }

private:
    // Call with the owner's mutex held.
    ImplInterface *find(const QString &shortName) const
    {
        for (const auto &i : m_owner->m_interfaces)
            if (i->name() == shortName)
                return i.get();
        return nullptr;
    }
    // The arguments are the interface and, for Get, the property. Requests and sessions have no
    // properties, so their paths get an error as well.
    QDBusMessage propertyReply(const QDBusMessage &message, const Call &call) const
    {
        const QString iface = call.arg(0);
        ImplInterface *served = iface.startsWith(kImplPrefix) ? find(iface.mid(kImplPrefix.size())) : nullptr;
        if (!served || message.path() != kPortalPath)
            return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                                            QStringLiteral("no properties of ") + iface);
        const QVariantMap props = served->properties();
        if (message.member() == QLatin1String("GetAll"))
            return message.createReply(QVariant::fromValue(props));
        // Get has to return a variant, hence the extra QDBusVariant; GetAll sends the map as it
        // is.
        if (message.member() == QLatin1String("Get") && props.contains(call.arg(1)))
            return message.createReply(QVariant::fromValue(QDBusVariant(props.value(call.arg(1)))));
        return message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                        QStringLiteral("no property ") + call.arg(1));
    }

    RecordingBackEnd *m_owner;
};

RecordingBackEnd::RecordingBackEnd(const QString &name)
    : m_name(name), m_connectionName(QStringLiteral("portaltest-backend-") + name)
{
    registerWireTypes();
}

// The name goes first, so that callers stop finding the back-end, then the object and the
// connection. m_object lives on m_thread, as do its timers, so it is deleted there before that
// thread's loop is ended. The blocking call needs the loop running and would deadlock if the
// destructor ran on m_thread itself. After a start() that failed half-way, the anchor alone tells
// that there is something to delete.
RecordingBackEnd::~RecordingBackEnd()
{
    if (m_started) {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(busName());
        bus.unregisterObject(kPortalPath, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    if (m_anchor) {
        BackEndObject *o = m_object;
        QObject *anchor = m_anchor;
        QMetaObject::invokeMethod(
            anchor,
            [o, anchor] {
                delete o;
                delete anchor;
            },
            Qt::BlockingQueuedConnection);
    }
    m_thread.quit();
    m_thread.wait();
}

// One instance per type: a second request returns the first, so settings made through either
// pointer are shared. The objects are held by pointer, so earlier results stay valid as the list
// grows.
template <typename T>
T *RecordingBackEnd::add()
{
    QMutexLocker lock(&m_mutex);
    for (const auto &i : m_interfaces)
        if (auto *t = dynamic_cast<T *>(i.get()))
            return t;
    m_interfaces.push_back(std::make_unique<T>(this));
    return static_cast<T *>(m_interfaces.back().get());
}

ScreenCastBackEnd *RecordingBackEnd::screenCast()
{
    return add<ScreenCastBackEnd>();
}
RemoteDesktopBackEnd *RecordingBackEnd::remoteDesktop()
{
    return add<RemoteDesktopBackEnd>();
}
GlobalShortcutsBackEnd *RecordingBackEnd::globalShortcuts()
{
    return add<GlobalShortcutsBackEnd>();
}

// addBackEnd() writes this list into the .portal file as it is at that moment, so interfaces have
// to be added before.
QStringList RecordingBackEnd::interfaces() const
{
    QMutexLocker lock(&m_mutex);
    QStringList out;
    for (const auto &i : m_interfaces)
        out << kImplPrefix + i->name();
    return out;
}

bool RecordingBackEnd::start(QString *why)
{
    if (m_started)
        return true;
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    m_thread.setObjectName(QStringLiteral("portal back-end ") + m_name);
    m_thread.start();
    m_anchor = new QObject;
    m_anchor->moveToThread(&m_thread);
    // Made and registered on its own thread, where its calls are served and its late
    // answers wait.
    bool registered = false;
    // registered is captured by reference, which works because the blocking call waits for the
    // lambda to finish.
    QMetaObject::invokeMethod(
        m_anchor,
        [this, &registered] {
            m_object = new BackEndObject(this);
            registered = QDBusConnection(m_connectionName)
                             .registerVirtualObject(kPortalPath, m_object, QDBusConnection::SubPath);
        },
        Qt::BlockingQueuedConnection);
    if (!registered)
        return fail(QStringLiteral("the portal object could not be registered"));
    // Taken last: once the name is on the bus a caller may write at once, and by then the object
    // is in place.
    if (!bus.registerService(busName()))
        return fail(QStringLiteral("the name %1 is taken: %2").arg(busName(), bus.lastError().message()));
    m_started = true;
    return true;
}

void RecordingBackEnd::setAnswer(const QString &method, const Answer &answer)
{
    QMutexLocker lock(&m_mutex);
    m_answers.insert(method, answer);
}

void RecordingBackEnd::clearAnswers()
{
    QMutexLocker lock(&m_mutex);
    m_answers.clear();
}

QList<Call> RecordingBackEnd::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

QList<Call> RecordingBackEnd::calls(const QString &method) const
{
    QList<Call> out;
    for (const Call &c : calls())
        if (c.method == method)
            out << c;
    return out;
}

QStringList RecordingBackEnd::methods() const
{
    QStringList out;
    for (const Call &c : calls())
        out << c.method;
    return out;
}

int RecordingBackEnd::count(const QString &method) const
{
    return calls(method).size();
}

// Counts calls since the last clearCalls(), so earlier ones satisfy it too. Events are processed
// while waiting because the client under test may live on this thread; the short sleep keeps the
// loop from spinning.
bool RecordingBackEnd::waitForCall(const QString &method, int n, int timeoutMs) const
{
    QElapsedTimer t;
    t.start();
    while (count(method) < n) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void RecordingBackEnd::clearCalls()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

QStringList RecordingBackEnd::inputCalls() const
{
    const auto fmt = [](const QVariant &v) { return QString::number(v.toDouble(), 'f', 2); };
    QStringList out;
    for (const Call &c : calls()) {
        if (!c.method.startsWith(QLatin1String("RemoteDesktop.Notify")))
            continue;
        // 14 is the length of "RemoteDesktop."; the two arguments dropped next are the session and
        // the options.
        const QString m = c.method.mid(14);
        const QVariantList a = c.args.mid(2);
        // Coordinates get two decimals, as in "NotifyPointerMotionAbsolute 42 100.50 200.00";
        // keysym 65 with state 1 reads "NotifyKeyboardKeysym 0x41 1". Other calls list their
        // arguments unrounded.
        QString text = m;
        if (m == QLatin1String("NotifyPointerMotionAbsolute"))
            text += QStringLiteral(" %1 %2 %3").arg(a.value(0).toUInt()).arg(fmt(a.value(1)), fmt(a.value(2)));
        else if (m == QLatin1String("NotifyKeyboardKeysym"))
            text += QStringLiteral(" 0x%1 %2").arg(uint(a.value(0).toInt()), 0, 16).arg(a.value(1).toUInt());
        else if (m == QLatin1String("NotifyTouchDown") || m == QLatin1String("NotifyTouchMotion"))
            text += QStringLiteral(" %1 %2 %3 %4")
                        .arg(a.value(0).toUInt())
                        .arg(a.value(1).toUInt())
                        .arg(fmt(a.value(2)), fmt(a.value(3)));
        else
            for (const QVariant &v : a)
                text += QLatin1Char(' ') + v.toString();
        out << text;
    }
    return out;
}

// CreateSession is left out since it makes the session, and calls of other interfaces are not
// looked at. An empty list means that all the rest named the given session.
QStringList RecordingBackEnd::callsOnOtherSessions(const QString &session) const
{
    QStringList out;
    for (const Call &c : calls()) {
        const bool cast = c.method.startsWith(QLatin1String("RemoteDesktop."))
                          || c.method.startsWith(QLatin1String("ScreenCast."));
        if (!cast || c.method.endsWith(QLatin1String(".CreateSession")))
            continue;
        // The input calls name the session first; the requests after their handle.
        const bool input = c.method.startsWith(QLatin1String("RemoteDesktop.Notify"));
        if (c.arg(input ? 0 : 1) != session)
            out << c.method;
    }
    return out;
}

// Takes the short interface name, such as "ScreenCast". Argument 1 of CreateSession is the session
// handle; a null string means that none was created.
QString RecordingBackEnd::lastSession(const QString &interfaceName) const
{
    const QList<Call> created = calls(interfaceName + QStringLiteral(".CreateSession"));
    return created.isEmpty() ? QString() : created.last().arg(1);
}

void RecordingBackEnd::closeSession(const QString &sessionPath)
{
    QDBusMessage s = QDBusMessage::createSignal(sessionPath, kImplPrefix + QStringLiteral("Session"),
                                                QStringLiteral("Closed"));
    QDBusConnection(m_connectionName).send(s);
}

// Reports what the session holds now, so change the settings first. The list is built under the
// lock, and the path is wrapped as an object path because a plain string would give the signal
// another signature.
void RecordingBackEnd::emitShortcutsChanged(const QString &sessionPath)
{
    QVariant shortcuts;
    {
        QMutexLocker lock(&m_mutex);
        shortcuts = globalShortcutsLocked()->grantedIn(sessionPath);
    }
    emitSignal(QStringLiteral("GlobalShortcuts"), QStringLiteral("ShortcutsChanged"),
               {QVariant::fromValue(QDBusObjectPath(sessionPath)), shortcuts});
}

// Does the work of add() without locking, for callers that hold m_mutex already.
GlobalShortcutsBackEnd *RecordingBackEnd::globalShortcutsLocked()
{
    for (const auto &i : m_interfaces)
        if (auto *g = dynamic_cast<GlobalShortcutsBackEnd *>(i.get()))
            return g;
    m_interfaces.push_back(std::make_unique<GlobalShortcutsBackEnd>(this));
    return static_cast<GlobalShortcutsBackEnd *>(m_interfaces.back().get());
}

// The signature follows from the types inside args, so the caller has to wrap values that are not
// plain.
void RecordingBackEnd::emitSignal(const QString &interfaceName, const QString &member, const QVariantList &args)
{
    QDBusMessage s = QDBusMessage::createSignal(kPortalPath, kImplPrefix + interfaceName, member);
    s.setArguments(args);
    QDBusConnection(m_connectionName).send(s);
}

} // namespace portaltest
