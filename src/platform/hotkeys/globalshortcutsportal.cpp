/*
 * Drives the portal's GlobalShortcuts interface as a chain of asynchronous D-Bus requests, tracked
 * in m_step. setShortcuts() queues bind(), which drops the old session and starts CreateSession;
 * each Response signal then lands in onResponse(), which sends the next request or settles the
 * grant. fail() is where errors, refusals and timeouts end, leaving nothing bound. m_session tells
 * our signals from those of other sessions, and m_triggers holds what the desktop granted. A set
 * changed while a request is under way is noted in m_changed and bound once finishStep() runs.
 */
#include "platform/hotkeys/globalshortcutsportal.h"

#include "platform/hotkeys/hotkeyslog.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

#include <algorithm>

namespace {
// One entry of the interface's a(sa{sv}) lists: a shortcut's id and its properties.
struct PortalShortcutEntry
{
    QString id;
    // Carries "description" and "preferred_trigger" on the way out; on the way back readTriggers()
    // looks for "trigger_description".
    QVariantMap properties;
};
} // namespace
Q_DECLARE_METATYPE(PortalShortcutEntry)
Q_DECLARE_METATYPE(QList<PortalShortcutEntry>)

namespace {
// The begin and end calls make both fields one D-Bus structure, so that a list of entries gets the
// signature a(sa{sv}). The order of the fields is the wire format and must match the reading
// operator's.
QDBusArgument &operator<<(QDBusArgument &a, const PortalShortcutEntry &e)
{
    a.beginStructure();
    a << e.id << e.properties;
    a.endStructure();
    return a;
}
const QDBusArgument &operator>>(const QDBusArgument &a, PortalShortcutEntry &e)
{
    a.beginStructure();
    a >> e.id >> e.properties;
    a.endStructure();
    return a;
}

const QString kPortalObject = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");
} // namespace

namespace platform {

GlobalShortcutsPortal::GlobalShortcutsPortal(const QString &service, QObject *parent)
    : QObject(parent), m_service(service)
{
    // Qt can marshal a custom type held in a QVariant once it is registered; BindShortcuts passes
    // its list that way, so both the entry and the list need this before the first bind.
    qDBusRegisterMetaType<PortalShortcutEntry>();
    qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("%1 had no answer in time").arg(m_method)); });
    // These subscriptions belong to the portal object and last across sessions, so the handlers
    // must compare the session path themselves.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(m_service, kPortalObject, kShortcutsInterface, QStringLiteral("Activated"), this,
                SLOT(onActivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(m_service, kPortalObject, kShortcutsInterface, QStringLiteral("Deactivated"), this,
                SLOT(onDeactivated(QDBusObjectPath, QString, qulonglong, QVariantMap)));
    bus.connect(m_service, kPortalObject, kShortcutsInterface, QStringLiteral("ShortcutsChanged"), this,
                SLOT(onShortcutsChanged(QDBusMessage)));
}

GlobalShortcutsPortal::~GlobalShortcutsPortal()
{
    unsubscribe();
    closeSession();
}

void GlobalShortcutsPortal::setTimeouts(int callMs, int answerMs, int consentMs)
{
    // The bounds are read when a request is sent: a step already under way keeps the ones it
    // started with.
    m_callMs = callMs;
    m_answerMs = answerMs;
    m_consentMs = consentMs;
}

void GlobalShortcutsPortal::setShortcuts(const QList<Shortcut> &shortcuts)
{
    // The comparison covers order and texts too. Setting an equal set does nothing, even after a
    // failure, so it does not ask the user again.
    if (shortcuts == m_shortcuts)
        return;
    m_shortcuts = shortcuts;
    queueBind();
}

void GlobalShortcutsPortal::queueBind()
{
    // Binding now would close the session whose answer is still awaited. The flag makes
    // finishStep() queue the bind instead, with whatever set is current by then.
    if (m_step == Step::CreateSession || m_step == Step::Bind || m_step == Step::List) {
        m_changed = true;
        return;
    }
    if (m_queued)
        return;
    m_queued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before bind(), so that a handler which changes the set from one of bind()'s
        // signals can queue another turn.
        m_queued = false;
        bind();
    });
}

QString GlobalShortcutsPortal::newToken()
{
    // The counter keeps the tokens of one object apart, the random number those of different
    // objects. Letters, digits and underscores are all that a D-Bus path element may hold, e.g.
    // "palvento_keys1_305419896".
    return QStringLiteral("palvento_keys%1_%2").arg(++m_tokens).arg(QRandomGenerator::global()->generate());
}

void GlobalShortcutsPortal::bind()
{
    // From here until CreateSession is answered m_session is empty, and onActivated() drops
    // whatever arrives.
    closeSession();
    const bool hadTriggers = !m_triggers.isEmpty();
    m_triggers.clear();
    if (hadTriggers)
        emit triggersChanged();
    if (m_shortcuts.isEmpty()) {
        m_step = Step::Idle;
        return;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        fail(QStringLiteral("no session bus"));
        return;
    }
    m_step = Step::CreateSession;
    const QString token = newToken();
    // The handle token must be the one given to request(), which builds the path it listens on
    // from it; the session gets a token of its own.
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), newToken()}};
    request(QStringLiteral("CreateSession"), {options}, token, m_answerMs);
}

// A portal method answers twice: its reply names a request object, and that object's Response
// signal brings the result. The caller sets m_step before calling, as the reply handler compares
// against the step captured here.
void GlobalShortcutsPortal::request(const QString &method, const QList<QVariant> &args, const QString &token,
                                    int answerMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    unsubscribe();
    m_method = method;
    // The request object is named after our unique bus name (":1.42" as "1_42") and
    // the token; subscribed before the call, as the answer may come before its reply.
    QString sender = bus.baseService();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // For the bus name ":1.42" and the token "palvento_keys1_7" the path ends in
    // "/request/1_42/palvento_keys1_7".
    m_requestPath = QStringLiteral("%1/request/%2/%3").arg(kPortalObject, sender, token);
    bus.connect(m_service, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                SLOT(onResponse(uint, QVariantMap)));
    QDBusMessage msg = QDBusMessage::createMethodCall(m_service, kPortalObject, kShortcutsInterface, method);
    msg.setArguments(args);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, m_callMs), this);
    // When the Response overtakes the reply, m_step has already moved on. Comparing with the step
    // and method of the sending lets the late reply be dropped, where it would otherwise start the
    // timer for a request that is over.
    const Step step = m_step;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, method, step, answerMs](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                if (m_step != step || m_method != method)
                    return; // a request that already ended
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (reply.isError()) {
                    fail(QStringLiteral("%1: %2").arg(method, reply.error().message()));
                    return;
                }
                // The answer's bound counts from the reply: until then the call's own holds.
                m_answerTimer.start(answerMs);
                onRequestStarted(reply.value().path());
            });
}

void GlobalShortcutsPortal::onRequestStarted(const QString &path)
{
    // Older portals pick the request object themselves; follow theirs.
    if (path.isEmpty() || path == m_requestPath)
        return;
    // Must come before m_requestPath is overwritten, since unsubscribe() takes the path to
    // disconnect from it.
    unsubscribe();
    m_requestPath = path;
    QDBusConnection::sessionBus().connect(m_service, m_requestPath, kRequestInterface, QStringLiteral("Response"), this,
                                          SLOT(onResponse(uint, QVariantMap)));
}

void GlobalShortcutsPortal::unsubscribe()
{
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(m_service, m_requestPath, kRequestInterface, QStringLiteral("Response"),
                                             this, SLOT(onResponse(uint, QVariantMap)));
    // An empty path marks that nothing is subscribed, which makes repeated calls harmless.
    m_requestPath.clear();
}

void GlobalShortcutsPortal::closeSession()
{
    if (m_session.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Disconnected before Close is sent, so that the end of a session we drop ourselves is not
    // taken in onSessionClosed() for a failure.
    bus.disconnect(m_service, m_session, kSessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    // No answer awaited: the session is ours to drop, whatever the portal replies.
    bus.send(QDBusMessage::createMethodCall(m_service, m_session, kSessionInterface, QStringLiteral("Close")));
    m_session.clear();
}

void GlobalShortcutsPortal::fail(const QString &reason)
{
    // A timer left running would fire into the next bind and fail that one.
    m_answerTimer.stop();
    unsubscribe();
    closeSession();
    m_method.clear();
    // Set before the signals: a handler that calls setShortcuts() then finds no request under way
    // and queues a new bind at once.
    m_step = Step::Failed;
    m_grantedNone = true;
    qCWarning(lcPlatformHotKeys).noquote()
        << QStringLiteral("the desktop portal's global shortcuts failed: %1; the hot keys do not act").arg(reason);
    m_triggers.clear();
    emit triggersChanged();
    emit failed(reason);
    finishStep(Step::Failed);
}

void GlobalShortcutsPortal::finishStep(Step step)
{
    // The step has to change before queueBind() is called, which would otherwise still see a
    // request under way and merely set m_changed again.
    m_step = step;
    if (m_changed) {
        m_changed = false;
        queueBind();
    }
}

// Returns false and leaves m_triggers as it was when the value is missing or has another
// signature. An empty list is a valid answer: it clears m_triggers and returns true, so callers
// can tell "no list" from "nothing granted".
bool GlobalShortcutsPortal::readTriggers(const QVariant &shortcuts)
{
    if (!shortcuts.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument arg = shortcuts.value<QDBusArgument>();
    if (arg.currentSignature() != QLatin1String("a(sa{sv})"))
        return false;
    const QList<PortalShortcutEntry> entries = qdbus_cast<QList<PortalShortcutEntry>>(arg);
    // An id without a "trigger_description" is kept with an empty text, because the presence of
    // the key is what isGranted() reports.
    m_triggers.clear();
    for (const PortalShortcutEntry &e : entries)
        m_triggers.insert(e.id, e.properties.value(QStringLiteral("trigger_description")).toString());
    return true;
}

void GlobalShortcutsPortal::onResponse(uint code, const QVariantMap &results)
{
    // In the other steps no request is awaited, so a stray Response must not touch the session or
    // the triggers.
    if (m_step != Step::CreateSession && m_step != Step::Bind && m_step != Step::List)
        return;
    m_answerTimer.stop();
    unsubscribe();
    if (code != 0) {
        fail(code == 1 ? QStringLiteral("the user declined %1").arg(m_method)
                       : QStringLiteral("the portal answered %1 to %2").arg(code).arg(m_method));
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    switch (m_step) {
    case Step::CreateSession: {
        // An object path by the interface's description; some portals send it as a string.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // A missing handle turns into an empty string here and is caught by the next check.
        m_session = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("CreateSession gave no session"));
            return;
        }
        // Listened to before the bind, so that a session closed while the user is still being
        // asked fails at once and does not wait out the consent time.
        bus.connect(m_service, m_session, kSessionInterface, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
        QList<PortalShortcutEntry> entries;
        for (const Shortcut &s : qAsConst(m_shortcuts))
            entries.append({s.id,
                            {{QStringLiteral("description"), s.description},
                             {QStringLiteral("preferred_trigger"), s.preferredTrigger}}});
        // Moved on before request(), which captures m_step to recognise its own reply.
        m_step = Step::Bind;
        const QString token = newToken();
        // The answer gets the long bound, as the user may have to decide. With the defaults the
        // reply must come within 10 seconds, and the Response within 180 seconds after it.
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(entries), QString(),
                 QVariantMap{{QStringLiteral("handle_token"), token}}},
                token, m_consentMs);
        return;
    }
    case Step::Bind:
        // An empty list counts as read, so a grant of nothing goes on to the check below and is
        // not asked for again through ListShortcuts.
        if (!readTriggers(results.value(QStringLiteral("shortcuts")))) {
            // The bind's answer names no triggers: ask for them.
            m_step = Step::List;
            const QString token = newToken();
            request(
                QStringLiteral("ListShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariantMap{{QStringLiteral("handle_token"), token}}},
                token, m_answerMs);
            return;
        }
        break;
    case Step::List:
        if (!readTriggers(results.value(QStringLiteral("shortcuts")))) {
            fail(QStringLiteral("ListShortcuts gave no shortcuts"));
            return;
        }
        break;
    default: return;
    }
    // What the desktop granted is what it named of ours; it may name none (KDE asks
    // the user to assign them in its settings and grants nothing meanwhile).
    for (auto it = m_triggers.begin(); it != m_triggers.end();) {
        // Asked for a and b and answered with a and c, the loop erases c and keeps a: the bind
        // succeeds, and isGranted() is false for b.
        const QString id = it.key();
        const bool asked = std::any_of(m_shortcuts.cbegin(), m_shortcuts.cend(),
                                       [&id](const Shortcut &s) { return s.id == id; });
        it = asked ? std::next(it) : m_triggers.erase(it);
    }
    if (m_triggers.isEmpty()) {
        fail(QStringLiteral("the desktop granted none of the %1 shortcuts").arg(m_shortcuts.size()));
        return;
    }
    m_method.clear();
    m_grantedNone = false;
    QStringList summary;
    for (auto it = m_triggers.constBegin(); it != m_triggers.constEnd(); ++it)
        summary << QStringLiteral("%1 (%2)").arg(it.key(),
                                                 it.value().isEmpty() ? QStringLiteral("no trigger") : it.value());
    // A QHash has no fixed order; sorting keeps the log line the same for the same grant.
    summary.sort();
    qCInfo(lcPlatformHotKeys).noquote() << "hot keys bound through the desktop portal:"
                                        << summary.join(QLatin1String(", "));
    // m_triggers is final by now, so handlers can read it. m_step still says Bind or List, so a
    // setShortcuts() made from a handler is noted in m_changed and queued by finishStep()
    // afterwards.
    emit triggersChanged();
    emit bound();
    finishStep(Step::Bound);
}

void GlobalShortcutsPortal::onActivated(const QDBusObjectPath &session, const QString &id, qulonglong,
                                        const QVariantMap &)
{
    if (m_session.isEmpty() || session.path() != m_session)
        return; // an earlier session's, or another program's
    // m_shortcuts holds the new set as soon as it is given, while the old session lives on until
    // the queued bind(). A press of a shortcut just removed therefore ends in the warning.
    for (const Shortcut &s : qAsConst(m_shortcuts)) {
        if (s.id == id) {
            emit activated(id);
            return;
        }
    }
    qCWarning(lcPlatformHotKeys) << "the desktop portal activated a shortcut we did not bind:" << id;
}

void GlobalShortcutsPortal::onDeactivated(const QDBusObjectPath &session, const QString &id, qulonglong,
                                          const QVariantMap &)
{
    // A hot key acts when pressed; its release means nothing to the client.
    if (!m_session.isEmpty() && session.path() == m_session)
        qCDebug(lcPlatformHotKeys) << "shortcut released:" << id;
}

void GlobalShortcutsPortal::onShortcutsChanged(const QDBusMessage &message)
{
    // The user gave the shortcuts other triggers in the desktop's settings.
    const QList<QVariant> args = message.arguments();
    // The size is tested first, as arguments 0 and 1 are read after it. Before Bound the bind's
    // own answer decides the triggers, so changes are ignored until then.
    if (args.size() < 2 || m_step != Step::Bound || args.at(0).value<QDBusObjectPath>().path() != m_session)
        return;
    // On an unknown form the triggers known so far stay in place.
    if (!readTriggers(args.at(1))) {
        qCWarning(lcPlatformHotKeys) << "the desktop portal sent shortcuts of an unknown form:"
                                     << args.at(1).value<QDBusArgument>().currentSignature();
        return;
    }
    emit triggersChanged();
}

void GlobalShortcutsPortal::onSessionClosed()
{
    // Closed by the desktop: there is nothing left to close.
    QDBusConnection::sessionBus().disconnect(m_service, m_session, kSessionInterface, QStringLiteral("Closed"), this,
                                             SLOT(onSessionClosed()));
    // Cleared before fail(), whose closeSession() would otherwise send Close to a session that is
    // already gone.
    m_session.clear();
    fail(QStringLiteral("the desktop closed the session"));
}

} // namespace platform
