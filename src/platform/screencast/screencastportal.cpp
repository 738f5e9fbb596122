#include "platform/screencast/screencastportal.h"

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

#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kScreenCast = QStringLiteral("org.freedesktop.portal.ScreenCast");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");

// Cursor modes of the portal: bits of AvailableCursorModes.
constexpr uint kCursorHidden = 1;
constexpr uint kCursorEmbedded = 2;
constexpr uint kCursorMetadata = 4;
// Persist mode 2: the permission lasts until the user revokes it.
constexpr uint kPersistUntilRevoked = 2;
// How long the portal may take to answer a request no user sees. Above the bus's
// 25 s default call timeout, so a portal waiting on a stuck back-end says so first.
constexpr int kAnswerLimitMs = 30000;
} // namespace

ScreenCastPortal::ScreenCastPortal(QObject *parent, const QString &service)
    : QObject(parent), m_service(service), m_answerLimit(kAnswerLimitMs)
{
    m_answerTimer.setSingleShot(true);
    connect(&m_answerTimer, &QTimer::timeout, this, [this] {
        fail(QStringLiteral("the portal did not answer %1 within %2 s").arg(m_asked).arg(m_answerLimit / 1000.0));
    });
}

ScreenCastPortal::~ScreenCastPortal()
{
    close();
    if (m_fd >= 0)
        ::close(m_fd);
}

QVariant ScreenCastPortal::property(const QString &name)
{
    QDBusMessage get = QDBusMessage::createMethodCall(m_service, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kScreenCast << name;
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return QVariant();
    return reply.arguments().first().value<QDBusVariant>().variant();
}

uint ScreenCastPortal::availableSourceTypes()
{
    return property(QStringLiteral("AvailableSourceTypes")).toUInt();
}

QString ScreenCastPortal::newToken()
{
    return QStringLiteral("palvento%1_%2").arg(++m_tokenCounter).arg(QRandomGenerator::global()->generate());
}

QString ScreenCastPortal::requestPath(const QString &token) const
{
    // The request object is named after our unique bus name: ":1.42" becomes "1_42".
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("%1/request/%2/%3").arg(kPath, sender, token);
}

void ScreenCastPortal::setAnswerLimit(int ms)
{
    m_answerLimit = ms;
}

void ScreenCastPortal::unsubscribe()
{
    m_answerTimer.stop();
    if (m_requestPath.isEmpty())
        return;
    QDBusConnection::sessionBus().disconnect(m_service, m_requestPath, kRequest, QStringLiteral("Response"), this,
                                             SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

bool ScreenCastPortal::call(const QString &method, const QList<QVariant> &args, const QString &token)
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
    QDBusMessage msg = QDBusMessage::createMethodCall(m_service, kPath, kScreenCast, method);
    msg.setArguments(args);
    m_asked = method;
    // Start waits for the user's choice in the desktop's chooser, for as long as it
    // takes: the user cancels there, or the client closes the session.
    if (method != QLatin1String("Start"))
        m_answerTimer.start(m_answerLimit);
    const QString asked = m_requestPath;
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 10000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method, asked](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        // The reply can come after the Response, even after the next request went out:
        // then this request is answered and its reply says nothing more.
        if (m_requestPath != asked)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            fail(QStringLiteral("%1: %2").arg(method, reply.error().message()));
            return;
        }
        // Older portals pick the request path themselves; follow theirs.
        const QString path = reply.value().path();
        if (!path.isEmpty() && path != m_requestPath && m_outcome == Outcome::None) {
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
    if (m_step != Step::Idle) {
        qCWarning(lcPlatformScreenCast) << "a screen-cast portal session is started once";
        return;
    }
    m_source = source;
    m_requestedToken = restoreToken;
    m_version = property(QStringLiteral("version")).toUInt();
    if (m_version == 0) {
        fail(QStringLiteral("no ScreenCast portal on the session bus"));
        return;
    }
    m_cursorModes = property(QStringLiteral("AvailableCursorModes")).toUInt();
    const uint types = availableSourceTypes();
    if (!(types & uint(source))) {
        fail(QStringLiteral("the portal offers no %1 source")
                 .arg(source == Source::Window ? QStringLiteral("window") : QStringLiteral("monitor")));
        return;
    }
    m_step = Step::CreateSession;
    const QString token = newToken();
    const QVariantMap options{{QStringLiteral("handle_token"), token},
                              {QStringLiteral("session_handle_token"), newToken()}};
    call(QStringLiteral("CreateSession"), {options}, token);
}

void ScreenCastPortal::onResponse(uint code, const QVariantMap &results)
{
    if (m_outcome != Outcome::None)
        return;
    unsubscribe();
    if (code == 1) {
        // The user closed the desktop's chooser.
        qCInfo(lcPlatformScreenCast) << "the screen-cast request was cancelled by the user";
        m_step = Step::Done;
        m_outcome = Outcome::Cancelled;
        close();
        emit cancelled();
        return;
    }
    if (code != 0) {
        fail(QStringLiteral("the portal answered %1 at step %2").arg(code).arg(int(m_step)));
        return;
    }
    switch (m_step) {
    case Step::CreateSession: {
        m_session = results.value(QStringLiteral("session_handle")).toString();
        if (m_session.isEmpty()) {
            fail(QStringLiteral("CreateSession gave no session"));
            return;
        }
        QDBusConnection::sessionBus().connect(m_service, m_session, kSession, QStringLiteral("Closed"), this,
                                              SLOT(onSessionClosed()));
        m_step = Step::SelectSources;
        const QString token = newToken();
        QVariantMap options{{QStringLiteral("handle_token"), token},
                            {QStringLiteral("types"), uint(m_source)},
                            {QStringLiteral("multiple"), false}};
        // The whole screen's pointer as metadata where the portal offers it: the
        // client's cursor channel sends it. A window's cast draws the pointer in, as
        // elsewhere; embedded where the portal can, hidden otherwise.
        if (m_source == Source::Monitor && (m_cursorModes & kCursorMetadata))
            options.insert(QStringLiteral("cursor_mode"), kCursorMetadata);
        else if (m_cursorModes & kCursorEmbedded)
            options.insert(QStringLiteral("cursor_mode"), kCursorEmbedded);
        else if (m_cursorModes & kCursorHidden)
            options.insert(QStringLiteral("cursor_mode"), kCursorHidden);
        if (m_version >= 4) {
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
        call(QStringLiteral("Start"), {QVariant::fromValue(QDBusObjectPath(m_session)), QString(), options}, token);
        return;
    }
    case Step::Start: {
        if (!readStreams(results.value(QStringLiteral("streams")))) {
            fail(QStringLiteral("Start gave no stream"));
            return;
        }
        m_restoreToken = results.value(QStringLiteral("restore_token")).toString();
        QDBusMessage open = QDBusMessage::createMethodCall(m_service, kPath, kScreenCast,
                                                           QStringLiteral("OpenPipeWireRemote"));
        open << QVariant::fromValue(QDBusObjectPath(m_session)) << QVariantMap();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(open, QDBus::Block, 10000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            fail(QStringLiteral("OpenPipeWireRemote: %1").arg(reply.errorMessage()));
            return;
        }
        const QDBusUnixFileDescriptor fd = reply.arguments().first().value<QDBusUnixFileDescriptor>();
        // The message's descriptor closes with it: keep a copy of our own.
        m_fd = fd.isValid() ? fcntl(fd.fileDescriptor(), F_DUPFD_CLOEXEC, 3) : -1;
        if (m_fd < 0) {
            fail(QStringLiteral("OpenPipeWireRemote gave no descriptor"));
            return;
        }
        m_step = Step::Done;
        m_outcome = Outcome::Started;
        qCInfo(lcPlatformScreenCast) << "screen-cast session started: node" << m_node << m_size;
        emit started();
        return;
    }
    case Step::Idle:
    case Step::Done:
        return;
    }
}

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

void ScreenCastPortal::onSessionClosed()
{
    qCInfo(lcPlatformScreenCast) << "the desktop closed the screen-cast session";
    QDBusConnection::sessionBus().disconnect(m_service, m_session, kSession, QStringLiteral("Closed"), this,
                                             SLOT(onSessionClosed()));
    m_session.clear();
    emit closed();
}

int ScreenCastPortal::takePipeWireFd()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

void ScreenCastPortal::close()
{
    unsubscribe();
    if (m_session.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.disconnect(m_service, m_session, kSession, QStringLiteral("Closed"), this, SLOT(onSessionClosed()));
    bus.send(QDBusMessage::createMethodCall(m_service, m_session, kSession, QStringLiteral("Close")));
    m_session.clear();
}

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
