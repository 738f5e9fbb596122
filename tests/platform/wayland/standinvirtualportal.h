#pragma once
// A stand-in for the desktop portal's ScreenCast interface that offers the virtual
// source (source type 4, a monitor the desktop adds for the cast). It owns the
// portal's name on a bus of the test's own, hands out connections to the desktop's
// PipeWire, names the stream the test's producer offers, keeps its sessions as
// objects (Close is recorded, Closed can be sent) and can misbehave: no answer, an
// error reply, a failed request. With the RemoteDesktop interface beside it, a
// session the client creates there selects the virtual source on that session,
// and the RemoteDesktop Start names the stream.

#include "standinportal.h" // StandInStream and its D-Bus marshalling
#include "standinremotedesktop.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

// A connection to the desktop's PipeWire, as a portal hands one out; -1 on failure.
inline int connectToDesktopPipeWire()
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR") + "/pipewire-0";
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || size_t(path.size()) >= sizeof(addr.sun_path)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One session object of the stand-in.
class StandInVirtualSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")
public:
    explicit StandInVirtualSession(std::atomic<int> *closes) : m_closes(closes) {}
public slots:
    void Close() { m_closes->fetch_add(1); }

private:
    std::atomic<int> *m_closes;
};

class StandInVirtualPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableSourceTypes READ availableSourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ availableCursorModes)
public:
    enum class Behaviour {
        Answer,         // every request answered
        SilentAtSelect, // SelectSources replies, its Response never comes
        ErrorAtStart,   // Start answers a D-Bus error
        FailedAtStart,  // Start's Response says it failed (2)
        EarlyResponses, // each Response goes out before the call's own reply
    };

    // Set before the stand-in runs on its thread.
    uint sourceTypes = 1 | 4;
    Behaviour behaviour = Behaviour::Answer;
    std::atomic<uint> node{0}; // the stream Start names

    // What the client did.
    std::atomic<int> selects{0};
    std::atomic<uint> selectedTypes{0};
    std::atomic<int> closes{0};
    std::atomic<int> screenCastStarts{0};
    QString selectedSession; // on the stand-in's thread

    // The RemoteDesktop interface beside this one; null without.
    StandInRemoteDesktop *remote = nullptr;

    // remoteDesktop: the portal has the RemoteDesktop interface too.
    StandInVirtualPortal(const QString &service, const QString &connectionName, bool remoteDesktop = false)
        : m_service(service), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        qDBusRegisterMetaType<StandInStream>();
        qDBusRegisterMetaType<QList<StandInStream>>();
        QDBusConnection::RegisterOptions options =
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
        if (remoteDesktop) {
            remote = new StandInRemoteDesktop(this, connectionName);
            remote->streamSize = QSize(); // an added monitor's stream: its size comes with the negotiation
            remote->sourceType = 4;
            remote->sessionCreated = [this](const QString &path) { addSession(path); };
            options |= QDBusConnection::ExportAdaptors;
        }
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, options);
        m_registered = m_bus.registerService(service);
    }
    ~StandInVirtualPortal() override
    {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        if (!m_sessionPath.isEmpty())
            m_bus.unregisterObject(m_sessionPath);
        delete m_session;
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool registered() const { return m_registered; }

    uint version() const { return 4; }
    uint availableSourceTypes() const { return sourceTypes; }
    uint availableCursorModes() const { return 3; }

    // The desktop ends the session (its user stopped sharing). On the stand-in's thread.
    void closeSession()
    {
        if (m_sessionPath.isEmpty())
            return;
        m_bus.send(QDBusMessage::createSignal(m_sessionPath, QStringLiteral("org.freedesktop.portal.Session"),
                                              QStringLiteral("Closed")));
    }
    QString sessionPath() const { return m_sessionPath; }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        addSession(QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                       .arg(senderPart(), options.value(QStringLiteral("session_handle_token")).toString()));
        return respond(options, 0, {{QStringLiteral("session_handle"), m_sessionPath}}, true);
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath &session, const QVariantMap &options)
    {
        selects.fetch_add(1);
        selectedSession = session.path();
        selectedTypes.store(options.value(QStringLiteral("types")).toUInt());
        return respond(options, 0, {}, behaviour != Behaviour::SilentAtSelect);
    }
    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options)
    {
        screenCastStarts.fetch_add(1);
        if (behaviour == Behaviour::ErrorAtStart) {
            sendErrorReply(QDBusError::Failed, QStringLiteral("the stand-in refuses to start"));
            return QDBusObjectPath(QStringLiteral("/"));
        }
        // An added monitor's stream: no size, it comes with the negotiation.
        StandInStream stream;
        stream.node = node.load();
        stream.props.insert(QStringLiteral("source_type"), 4u);
        const QVariantMap results{{QStringLiteral("streams"), QVariant::fromValue(QList<StandInStream>{stream})}};
        return respond(options, behaviour == Behaviour::FailedAtStart ? 2u : 0u, results, true);
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
    {
        const int fd = connectToDesktopPipeWire();
        QDBusUnixFileDescriptor out(fd);
        if (fd >= 0)
            ::close(fd);
        return out;
    }

private:
    QString senderPart() const { return portalSenderPart(message().service()); }
    // A session object at path (Close is counted there, Closed sent from it).
    void addSession(const QString &path)
    {
        m_sessionPath = path;
        if (!m_session)
            m_session = new StandInVirtualSession(&closes);
        m_bus.registerObject(m_sessionPath, m_session, QDBusConnection::ExportAllSlots);
    }
    QDBusObjectPath respond(const QVariantMap &options, uint code, const QVariantMap &results, bool answer)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(senderPart(), options.value(QStringLiteral("handle_token")).toString());
        auto send = [this, path, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << results;
            m_bus.send(signal);
        };
        if (answer && behaviour == Behaviour::EarlyResponses)
            send();
        else if (answer)
            QTimer::singleShot(0, this, send); // after the call's own reply, as a real portal does
        return QDBusObjectPath(path);
    }

    QString m_service;
    QDBusConnection m_bus;
    bool m_registered = false;
    QString m_sessionPath;
    StandInVirtualSession *m_session = nullptr;
};

// The stand-in on a thread of its own (the client's blocking calls must find it
// answering); it and its thread end with this holder.
class StandInVirtualThread
{
public:
    StandInVirtualThread(const QString &service, const QString &connection, bool remoteDesktop = false)
        : portal(new StandInVirtualPortal(service, connection, remoteDesktop))
    {
        m_thread.start();
    }
    ~StandInVirtualThread()
    {
        if (portal) {
            StandInVirtualPortal *p = portal;
            if (p->thread() == &m_thread)
                QMetaObject::invokeMethod(
                    p, [p] { delete p; }, Qt::BlockingQueuedConnection);
            else
                delete p;
        }
        m_thread.quit();
        m_thread.wait();
    }
    // Moves the stand-in onto its thread; set it up before.
    void run() { portal->moveToThread(&m_thread); }
    // Runs f on the stand-in's thread.
    template <typename F>
    void onThread(F f)
    {
        StandInVirtualPortal *p = portal;
        QMetaObject::invokeMethod(
            p, [p, f] { f(p); }, Qt::BlockingQueuedConnection);
    }

    StandInVirtualPortal *portal;

private:
    QThread m_thread;
};
