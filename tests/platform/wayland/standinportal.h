#pragma once
// A stand-in for the desktop portal's ScreenCast interface on its own connection to
// the session bus, for the answers the headless desktop cannot give: the user
// cancelling the chooser, a failing Start, a window source. It answers each request
// with the Response the test scripted and records what the client asked for.

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

// A caller's unique name as a portal writes it into request and session paths
// (":1.42" becomes "1_42").
inline QString portalSenderPart(QString service)
{
    service.remove(0, 1);
    service.replace(QLatin1Char('.'), QLatin1Char('_'));
    return service;
}

struct StandInStream
{
    uint node = 0;
    QVariantMap props;
};
Q_DECLARE_METATYPE(StandInStream)
Q_DECLARE_METATYPE(QList<StandInStream>)

inline QDBusArgument &operator<<(QDBusArgument &a, const StandInStream &s)
{
    a.beginStructure();
    a << s.node << s.props;
    a.endStructure();
    return a;
}
inline const QDBusArgument &operator>>(const QDBusArgument &a, StandInStream &s)
{
    a.beginStructure();
    a >> s.node >> s.props;
    a.endStructure();
    return a;
}

class StandInPortal : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.ScreenCast")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableSourceTypes READ availableSourceTypes)
    Q_PROPERTY(uint AvailableCursorModes READ availableCursorModes)
public:
    // The Response code for each step: 0 go on, 1 the user cancelled, 2 failed;
    // kNoAnswer: no Response ever (a hung portal).
    static constexpr uint kNoAnswer = 0xffffffffu;
    uint createCode = 0, selectCode = 0, startCode = 0;
    // Each Response goes out before its call's reply (the order a client cannot rely
    // on either way); Start's comes this late (the user taking time to choose).
    bool answerBeforeReply = false;
    int startDelayMs = 0;
    uint sourceTypes = 1;
    uint cursorModes = 3;
    QVariantMap lastSelectOptions;
    QString lastSelectSession;
    int selects = 0;

    // withAdaptors: the object also serves the interfaces of adaptors the test adds
    // (the RemoteDesktop stand-in). Only then: with it, a question for an interface
    // the object lacks crashed a stand-in that lives on a thread of its own (the
    // hot-key tests' ScreenCast-only portal) when it was destroyed.
    StandInPortal(const QString &service, const QString &connectionName, bool withAdaptors = false)
        : m_service(service), m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName))
    {
        qDBusRegisterMetaType<StandInStream>();
        qDBusRegisterMetaType<QList<StandInStream>>();
        QDBusConnection::RegisterOptions options =
            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties;
        if (withAdaptors)
            options |= QDBusConnection::ExportAdaptors;
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, options);
        m_registered = m_bus.registerService(service);
    }
    ~StandInPortal() override
    {
        m_bus.unregisterService(m_service);
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
        QDBusConnection::disconnectFromBus(m_bus.name());
    }
    bool registered() const { return m_registered; }

    uint version() const { return 4; }
    uint availableSourceTypes() const { return sourceTypes; }
    uint availableCursorModes() const { return cursorModes; }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        const QString session =
            QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                .arg(senderPart(), options.value(QStringLiteral("session_handle_token")).toString());
        return respond(options, createCode, {{QStringLiteral("session_handle"), session}});
    }
    QDBusObjectPath SelectSources(const QDBusObjectPath &session, const QVariantMap &options)
    {
        ++selects;
        lastSelectSession = session.path();
        lastSelectOptions = options;
        return respond(options, selectCode, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &, const QString &, const QVariantMap &options)
    {
        StandInStream stream;
        stream.node = 77;
        QDBusArgument size;
        size.beginStructure();
        size << 640 << 360;
        size.endStructure();
        stream.props.insert(QStringLiteral("size"), QVariant::fromValue(size));
        QVariantMap results{{QStringLiteral("streams"), QVariant::fromValue(QList<StandInStream>{stream})},
                            {QStringLiteral("restore_token"), QStringLiteral("token-from-stand-in")}};
        return respond(options, startCode, results, startDelayMs);
    }
    QDBusUnixFileDescriptor OpenPipeWireRemote(const QDBusObjectPath &, const QVariantMap &)
    {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        QDBusUnixFileDescriptor out(fd);
        ::close(fd);
        return out;
    }

private:
    QString senderPart() const { return portalSenderPart(message().service()); }
    QDBusObjectPath respond(const QVariantMap &options, uint code, const QVariantMap &results, int delayMs = 0)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(senderPart(), options.value(QStringLiteral("handle_token")).toString());
        if (code == kNoAnswer)
            return QDBusObjectPath(path);
        const auto answer = [this, path, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << results;
            m_bus.send(signal);
        };
        // Before the call's reply when asked; otherwise after it, as a real portal
        // usually does.
        if (answerBeforeReply && delayMs == 0)
            answer();
        else
            QTimer::singleShot(delayMs, this, answer);
        return QDBusObjectPath(path);
    }

    QString m_service;
    QDBusConnection m_bus;
    bool m_registered = false;
};
