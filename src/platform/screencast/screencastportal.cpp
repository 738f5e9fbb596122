/*
 * Drives the desktop portal's D-Bus conversation from a chosen source to a PipeWire descriptor, as
 * a state machine held in m_step. start() reads the properties, then onResponse() turns each
 * answer into the next request: CreateSession, SelectDevices when input is wanted too,
 * SelectSources, Start; openPipeWireRemote() fetches the descriptor last. One timer watches the
 * pending step, and m_requestPath names the one request being listened to. Once m_outcome is set,
 * late answers, errors and timeouts are dropped.
 */
#include "platform/screencast/screencastportal.h"

#include "platform/input/portalnotifyqueue.h"
#include "platform/input/remotedesktopsession.h"
#include "platform/screencast/screencastlog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QRandomGenerator>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// Cursor modes of the portal: bits of AvailableCursorModes.
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;
constexpr uint kCursorMetadata = 4;
// Persist mode 2: the permission lasts until the user revokes it.
constexpr uint kPersistUntilRevoked = 2;

QString sourceName(ScreenCastPortal::Source source)
{
    switch (source) {
    case ScreenCastPortal::Source::Window: return QStringLiteral("window");
    case ScreenCastPortal::Source::Virtual: return QStringLiteral("virtual monitor");
    case ScreenCastPortal::Source::Monitor: break;
    }
    return QStringLiteral("monitor");
}
} // namespace

ScreenCastPortal::ScreenCastPortal(QObject *parent, const QString &service)
    : QObject(parent), m_service(service), m_responseTimer(new QTimer(this))
{
    m_responseTimer->setSingleShot(true);
    connect(m_responseTimer, &QTimer::timeout, this, &ScreenCastPortal::onResponseTimeout);
}

void ScreenCastPortal::setResponseTimeouts(int stepMs, int startMs)
{
    m_stepTimeoutMs = stepMs;
    m_startTimeoutMs = startMs;
}

void ScreenCastPortal::onResponseTimeout()
{
    // The text is built before fail() moves m_step to Done, so it still names the step waited for.
    // With limits of 500 and 2000 ms, a silent Start reads "no answer to Start within 2000 ms".
    fail(QStringLiteral("the portal gave no answer to %1 within %2 ms")
             .arg(stepName())
             .arg(m_step == Step::Start ? m_startTimeoutMs : m_stepTimeoutMs));
}

QString ScreenCastPortal::stepName() const
{
    switch (m_step) {
    case Step::Properties: return QStringLiteral("the reading of its properties");
    case Step::OpenRemote: return QStringLiteral("OpenPipeWireRemote");
    case Step::CreateSession: return QStringLiteral("CreateSession");
    case Step::SelectDevices: return QStringLiteral("SelectDevices");
    case Step::SelectSources: return QStringLiteral("SelectSources");
    case Step::Start: return QStringLiteral("Start");
    case Step::Idle:
    case Step::Done: break;
    }
    return QStringLiteral("no request");
}

// The descriptor is closed here only if takePipeWireFd() did not hand it on, since that leaves -1.
ScreenCastPortal::~ScreenCastPortal()
{
    close();
    if (m_fd >= 0)
        ::close(m_fd);
}

QVariant ScreenCastPortal::property(const QString &name)
{
    return property(kScreenCast, name);
}

// Blocks the calling thread for up to 5000 ms. An error or an empty reply gives an invalid
// QVariant, which availableSourceTypes() turns into 0.
QVariant ScreenCastPortal::property(const QString &interface, const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << interface << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

uint ScreenCastPortal::availableSourceTypes()
{
    return property(QStringLiteral("AvailableSourceTypes")).toUInt();
}

// The counter keeps the tokens of one object apart; the random number does so for several objects
// on the same bus connection, whose request paths share the sender part.
QString ScreenCastPortal::newToken()
{
    return QStringLiteral("palvento%1_%2").arg(++m_tokenCounter).arg(QRandomGenerator::global()->generate());
}

// Must match the path the portal builds from sender and token, or the early subscription in call()
// hears nothing. Sender ":1.42" and token "t1" give
// /org/freedesktop/portal/desktop/request/1_42/t1.
QString ScreenCastPortal::requestPath(const QString &token) const
{
    // The request object is named after our unique bus name: ":1.42" becomes "1_42".
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(kPath, sender, token);
}

// m_requestPath is both the path subscribed to and the mark that a request is waited for. Clearing
// it also keeps a late method reply in call() from subscribing again.
void ScreenCastPortal::unsubscribe()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(m_service, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                             SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

bool ScreenCastPortal::call(const QString &method, const QList<QVariant> &args, const QString &token)
{
    return call(kScreenCast, method, args, token);
}

// Sends one request whose real answer comes later, as a Response signal to onResponse(). m_step
// must be set before, because it picks the time limit. False means only that there was no session
// bus; a refusal by the portal arrives later through fail().
bool ScreenCastPortal::call(const QString &interface, const QString &method, const QList<QVariant> &args,
                            const QString &token)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return false;
    }
    unsubscribe();
    // Subscribe first: the answer may come before the call's own reply.
    m_requestPath = requestPath(token);
    bus.connect(m_service, m_requestPath, kRequest, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage msg = QDBusMessage::createMethodCall(m_service, kPath, interface, method);
    msg.setArguments(args);
    // A portal that takes the call and never answers must not hold the cast for ever.
    m_responseTimer->start(m_step == Step::Start ? m_startTimeoutMs : m_stepTimeoutMs);
    // The 10000 ms cover only the method's own reply, which carries the request path; the wait for
    // the Response is m_responseTimer's.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 10000), this);
    const QString asked = m_requestPath;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, asked](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            fail(QStringLiteral("%1: %2").arg(method, reply.error().message()));
            return;
        }
        // Older portals pick the request path themselves; follow theirs. Only while
        // this request is the one waited for: its answer may have come before this
        // reply, and the next request is subscribed already.
        const QString path = reply.value().path();
        if (!path.isEmpty() && path != asked && m_requestPath == asked && m_outcome == Outcome::None) {
            unsubscribe();
            m_requestPath = path;
            QDBusConnection::sessionBus().connect(m_service, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                                  SLOT(onResponse(uint, QVariantMap)));
        }
    });
    return true;
}

void ScreenCastPortal::start(Source source, const QString &restoreToken)
{
    // Nothing here sets m_step back to Idle, so another try after a failure or a cancel needs a
    // new object.
    if (m_step != Step::Idle) {
        qCWarning(lcPlatformScreenCast) << "a screen-cast portal session is started once";
        return;
    }
    m_source = source;
    m_requestedToken = restoreToken;
    // What the portal offers decides the requests; asked without waiting, as every
    // step is, so that a slow desktop holds up the cast and never the window.
    m_step = Step::Properties;
    // This one wait covers both property readings; the timer is not restarted until call() sends
    // CreateSession.
    m_responseTimer->start(m_stepTimeoutMs);
    readProperties(kScreenCast, [this](const QVariantMap &cast) {
        m_version = cast.value(QStringLiteral("version")).toUInt();
        // A failed reading arrives as an empty map, where the missing version converts to 0.
        if (m_version == 0) {
            fail(QStringLiteral("no ScreenCast portal on the session bus"));
            return;
        }
        m_cursorModes = cast.value(QStringLiteral("AvailableCursorModes")).toUInt();
        const uint types = cast.value(QStringLiteral("AvailableSourceTypes")).toUInt();
        // Source values serve as the portal's type bits: one AND tests the offer, and
        // SelectSources sends the same value.
        if (!(types & uint(m_source))) {
            fail(QStringLiteral("the portal offers no %1 source").arg(sourceName(m_source)));
            return;
        }
        // The whole screen, or the monitor the desktop adds, with the receiver's input
        // where the portal can: one session and one dialog for both, and the input has
        // the stream to be placed on.
        if (m_source == Source::Window) {
            createSession();
            return;
        }
        readProperties(kRemoteDesktop, [this](const QVariantMap &remote) {
            m_remoteVersion = remote.value(QStringLiteral("version")).toUInt();
            const uint devices = m_remoteVersion ? remote.value(QStringLiteral("AvailableDeviceTypes")).toUInt() : 0;
            // Keyboard and pointer must both be offered, or the cast falls back to a plain
            // screen-cast session; a touchscreen is asked for when offered but not required. A
            // portal with only a pointer gives m_remote false, and selectDevices() is then
            // skipped.
            m_remote = (devices & (RemoteKeyboard | RemotePointer)) == (RemoteKeyboard | RemotePointer);
            m_devicesAsked = devices & (RemoteKeyboard | RemotePointer | RemoteTouchscreen);
            createSession();
        });
    });
}

// Calls then with an empty map when the interface cannot be read. Without a bus, or once the step
// is over, then is not called, so nothing may depend on it running.
void ScreenCastPortal::readProperties(const QString &interface, std::function<void(const QVariantMap &)> then)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        m_service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    get << interface;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(get, m_stepTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, then](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // Closed or failed meanwhile: nothing more is asked.
        if (m_step != Step::Properties || m_outcome != Outcome::None)
            return;
        const QDBusPendingReply<QVariantMap> reply = *w;
        // An interface the portal lacks reads as nothing offered.
        then(reply.isError() ? QVariantMap() : reply.value());
    });
}

// m_remote decides the interface here, and Start must go to the same one. The second token only
// proposes a name for the session; the handle used later is the one in the answer.
void ScreenCastPortal::createSession()
{
    m_step = Step::CreateSession;
    const QString token = newToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), newToken()}};
    call(m_remote ? kRemoteDesktop : kScreenCast, QStringLiteral("CreateSession"), {options}, token);
}

// Needs m_session from the CreateSession answer. The restore token goes out here from version 2
// on, which is why onResponse() leaves it out of SelectSources for such a session.
void ScreenCastPortal::selectDevices()
{
    m_step = Step::SelectDevices;
    const QString token = newToken();
    QVariantMap options{{QStringLiteral("handle_token"), token}, {QStringLiteral("types"), m_devicesAsked}};
    // A remote-desktop session keeps the user's choice through its devices step
    // (its screen source cannot persist on its own).
    if (m_remoteVersion >= 2) {
        options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
        if (!m_requestedToken.isEmpty())
            options.insert(QStringLiteral("restore_token"), m_requestedToken);
    }
    call(kRemoteDesktop, QStringLiteral("SelectDevices"), {QVariant::fromValue(QDBusObjectPath(m_session)), options},
         token);
}

// Runs once for each request, as the subscription is dropped on arrival. Each branch sets the next
// step before sending, so that call() picks the right limit and the next answer finds its branch.
void ScreenCastPortal::onResponse(uint code, const QVariantMap &results)
{
    if (m_outcome != Outcome::None)
        return;
    m_responseTimer->stop();
    unsubscribe();
    if (code == 1) {
        // The user closed the desktop's chooser.
        qCInfo(lcPlatformScreenCast) << "the screen-cast request was cancelled by the user";
        m_step = Step::Done;
        // Set before close() and the signal, so that nothing arriving later can report a second
        // result.
        m_outcome = Outcome::Cancelled;
        close();
        emit cancelled();
        return;
    }
    if (code != 0) {
        fail(QStringLiteral("the portal answered %1 to %2").arg(code).arg(stepName()));
        return;
    }
    switch (m_step) {
    case Step::CreateSession: {
        m_session = results.value(QStringLiteral("session_handle")).toString();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("CreateSession gave no session"));
            return;
        }
        // The handle is known only now, so this is the first moment a close by the desktop can be
        // heard.
        QDBusConnection::sessionBus().connect(m_service, m_session, kSession, QStringLiteral("Closed"), this,
                                              SLOT(onSessionClosed()));
        if (m_remote) {
            selectDevices();
            return;
        }
        [[fallthrough]];
    // The devices chosen, a remote-desktop session selects its screen as a
    // screen-cast session does.
    case Step::SelectDevices:
        m_step = Step::SelectSources;
        const QString token = newToken();
        // The pointer choice below leaves the option out if no known mode is offered. With modes
        // 7, a monitor gets 4 and a window gets 2; with modes 5 (hidden and metadata), a window
        // gets 1.
        QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("types"), uint(m_source)},
                            {QStringLiteral("multiple"), false}};
        // A screen's pointer (the desktop's or the added monitor's) as metadata where
        // the portal offers it: the client's cursor channel sends it. A window's cast
        // draws the pointer in, as elsewhere; embedded where the portal can, hidden
        // otherwise.
        if (m_source != Source::Window && (m_cursorModes & kCursorMetadata))
            options.insert(QStringLiteral("cursor_mode"), kCursorMetadata);
        else if (m_cursorModes & kCursorEmbedded)
            options.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
        else if (m_cursorModes & kCursorHidden)
            options.insert(QStringLiteral("cursor_mode"), kCursorHidden);
        // Only a plain screen-cast session from version 4 on persists through this request; a
        // remote-desktop session did so in selectDevices().
        if (m_version >= 4 && !m_remote) {
            options.insert(QStringLiteral("persist_mode"), kPersistUntilRevoked);
            if (!m_requestedToken.isEmpty())
                options.insert(QStringLiteral("restore_token"), m_requestedToken);
        }
        call(QStringLiteral("SelectSources"), {QVariant::fromValue(QDBusObjectPath(m_session)), options}, token);
        return;
    }
    case Step::SelectSources: {
        m_step = Step::Start;
        const QString token = newToken();
        const QVariantMap options{{QStringLiteral("handle_token"), token}};
        call(m_remote ? kRemoteDesktop : kScreenCast, QStringLiteral("Start"),
             {QVariant::fromValue(QDBusObjectPath(m_session)), QString(), options}, token);
        return;
    }
    case Step::Start: {
        if (m_remote) {
            // The user may grant fewer devices than were asked, so both sets are kept and
            // published.
            m_granted = results.value(QStringLiteral("devices")).toUInt();
            qCInfo(lcPlatformScreenCast) << "remote-desktop session: devices asked" << m_devicesAsked << "granted"
                                         << m_granted;
        }
        if (!readStreams(results.value(QStringLiteral("streams")))) {
            fail(QStringLiteral("Start gave no stream"));
            return;
        }
        m_restoreToken = results.value(QStringLiteral("restore_token")).toString();
        openPipeWireRemote();
        return;
    }
    case Step::Properties:
    case Step::OpenRemote:
    case Step::Idle:
    case Step::Done:
        return;
    }
}

// The descriptor comes in the method's own reply, with no Response signal, so call() is not used
// and the timer is started here. The timer and the D-Bus call have the same limit; whichever ends
// first reports the failure, and the other is stopped or ignored.
void ScreenCastPortal::openPipeWireRemote()
{
    m_step = Step::OpenRemote;
    m_responseTimer->start(m_stepTimeoutMs);
    QDBusMessage open =
        QDBusMessage::createMethodCall(m_service, kPath, kScreenCast, QStringLiteral("OpenPipeWireRemote"));
    open << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(open, m_stepTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // close() moves m_step to Done, so a reply that comes after it is dropped here.
        if (m_step != Step::OpenRemote || m_outcome != Outcome::None)
            return;
        m_responseTimer->stop();
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            fail(QStringLiteral("OpenPipeWireRemote: %1").arg(reply.error().message()));
            return;
        }
        const QDBusUnixFileDescriptor fd = reply.value();
        // The message's descriptor closes with it: keep a copy of our own.
        m_fd = fd.isValid() ? fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
        // The copy gets a number of 3 or above, clear of the standard streams, and closes on exec.
        // An invalid descriptor and a failed copy both end here.
        if (m_fd < 0) {
            fail(QStringLiteral("OpenPipeWireRemote gave no descriptor"));
            return;
        }
        m_step = Step::Done;
        m_outcome = Outcome::Started;
        qCInfo(lcPlatformScreenCast) << "screen-cast session started: node" << m_node << m_size;
        // Published before started(), so whoever handles the signal finds the input session
        // already set.
        if (m_remote)
            publishRemoteDesktop();
        emit started();
    });
}

// Reads an array of node and property-map pairs and keeps the first. False when the value is not a
// D-Bus argument or the array is empty. Without a size property, m_size stays as it was.
bool ScreenCastPortal::readStreams(const QVariant &streams)
{
    if (!streams.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = streams.value<QDBusArgument>();
    bool found = false;
    arg.beginArray();
    while (!arg.atEnd()) {
        quint32 node = 0;
        QVariantMap props;
        arg.beginStructure();
        arg >> node >> props;
        arg.endStructure();
        // Later entries are still read in full, as reading is what moves the argument on to the
        // array's end.
        if (found)
            continue;
        found = true;
        m_node = node;
        const QVariant size = props.value(QStringLiteral("size"));
        if (size.canConvert<QDBusArgument>()) {
            const QDBusArgument s = size.value<QDBusArgument>();
            int w = 0, h = 0;
            s.beginStructure();
            s >> w >> h;
            s.endStructure();
            m_size = QSize(w, h);
        }
    }
    arg.endArray();
    return found;
}

// The handle published here is the one close() and onSessionClosed() later pass to
// clearActiveRemoteDesktop(). Both sizes are the one the portal gave with the stream.
void ScreenCastPortal::publishRemoteDesktop()
{
    RemoteDesktopSession s;
    s.service = m_service;
    s.handle = m_session;
    s.node = m_node;
    s.logicalSize = m_size;
    s.namedSize = m_size;
    s.addedMonitor = m_source == Source::Virtual;
    s.devices = m_granted;
    s.requested = m_devicesAsked;
    setActiveRemoteDesktop(s);
}

// The session is already gone, so no Close is sent. The handle is cleared only after the two calls
// that need it, and being empty it makes a later close() return early.
void ScreenCastPortal::onSessionClosed()
{
    qCInfo(lcPlatformScreenCast) << "the desktop closed the screen-cast session";
    if (m_remote)
        qCInfo(lcPlatformScreenCast) << "the receiver's input ends with the remote-desktop session";
    clearActiveRemoteDesktop(m_session);
    QDBusConnection::sessionBus().disconnect(m_service, m_session, kSession, QStringLiteral("Closed"), this,
                                             SLOT(onSessionClosed()));
    m_session.clear();
    emit closed();
}

// Ownership passes to the caller: a second call gives -1, and the destructor has nothing left to
// close.
int ScreenCastPortal::takePipeWireFd()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

// May be called more than once; it emits no signal and leaves m_outcome alone. In the steps that
// wait for a Response, dropping the subscription is what keeps the sequence from moving on.
void ScreenCastPortal::close()
{
    unsubscribe();
    m_responseTimer->stop();
    // A start between two of its requests goes no further.
    if (m_step == Step::Properties || m_step == Step::OpenRemote)
        m_step = Step::Done;
    if (m_session.isEmpty())
        return;
    clearActiveRemoteDesktop(m_session);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Dropped before the Close goes out, so that our own closing does not come back as closed().
    bus.disconnect(m_service, m_session, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    // Behind the receiver's input still on its way (the releases of what it held): the
    // portal handles calls on threads of their own, and a Close sent beside them could
    // end the session before them.
    portalnotify::closeAfter(m_service, m_session);
    m_session.clear();
}

// The first result wins: after a success, a cancel or an earlier failure this does nothing. The
// session is closed before failed() goes out, so a handler finds it already given up.
void ScreenCastPortal::fail(const QString &reason)
{
    if (m_outcome != Outcome::None)
        return;
    qCWarning(lcPlatformScreenCast) << "screen-cast portal:" << reason;
    m_failure = reason;
    m_step = Step::Done;
    m_outcome = Outcome::Failed;
    close();
    emit failed(reason);
}

} // namespace platform
