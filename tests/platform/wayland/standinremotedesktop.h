#pragma once
// A stand-in for the desktop portal's RemoteDesktop interface, beside the stand-in
// ScreenCast interface on the same portal object (an adaptor of it: the whole
// desktop's stand-in, or the one that offers the virtual source). It answers
// CreateSession, SelectDevices and Start as the test scripted, and records every
// call, the Notify* input calls among them, as text ("NotifyPointerButton 272 1").

#include "standinportal.h"

#include <QDBusAbstractAdaptor>
#include <QMutex>
#include <QStringList>

#include <functional>

// As an adaptor it is a child of the portal object and is deleted with it. The bus reaches it only
// if that object is registered with ExportAdaptors.
class StandInRemoteDesktop : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
    Q_PROPERTY(uint version READ version)
    Q_PROPERTY(uint AvailableDeviceTypes READ availableDeviceTypes)
public:
    // Response codes per step (0 go on, 1 cancelled, 2 failed; kSilent: no answer).
    static constexpr uint kSilent = 99;
    // Each code goes out unchanged in its step's Response; the slots do the rest of their work
    // whatever the code is.
    uint createCode = 0, devicesCode = 0, startCode = 0;
    uint deviceTypes = 7;
    // Reported as it stands, without comparing it to the types the client asked for in
    // SelectDevices.
    uint granted = 7; // Start's "devices"
    QSize streamSize = QSize(1280, 720); // none given when empty (an added monitor's stream)
    uint node = 77;
    uint sourceType = 0; // the stream's "source_type", when not 0
    // Told each session created (its object path), on the stand-in's thread.
    std::function<void(const QString &)> sessionCreated;
    // Each Response goes out before the call's own reply (the order a portal that
    // answers at once may give).
    bool answerBeforeReply = false;

    // The name must belong to a connection that is already open: signals are sent by looking it up
    // again. Sharing the portal's name makes them leave from the same bus name as its replies.
    StandInRemoteDesktop(QObject *portal, const QString &connectionName)
        : QDBusAbstractAdaptor(portal), m_connection(connectionName)
    {
    }

    uint version() const { return 2; }
    uint availableDeviceTypes() const { return deviceTypes; }

    // Returns a copy, so the caller can go through it while further calls are being recorded.
    QStringList calls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    // The Notify* calls alone, in order.
    QStringList input() const
    {
        QStringList out;
        for (const QString &c : calls())
            if (c.startsWith(QLatin1String("Notify")))
                out << c;
        return out;
    }
    QString session() const
    {
        QMutexLocker lock(&m_mutex);
        return m_session;
    }
    QVariantMap selectDevicesOptions() const
    {
        QMutexLocker lock(&m_mutex);
        return m_devicesOptions;
    }
    // The calls naming another session than the one created (should stay empty).
    QStringList foreignSessionCalls() const
    {
        QMutexLocker lock(&m_mutex);
        return m_foreign;
    }

    // As the desktop does when its user stops sharing.
    void closeSession()
    {
        // session() takes and releases the lock itself. The signal needs a valid object path, so a
        // session must have been created before.
        QDBusMessage signal = QDBusMessage::createSignal(session(), QStringLiteral("org.freedesktop.portal.Session"),
                                                         QStringLiteral("Closed"));
        signal << QVariantMap();
        QDBusConnection(m_connection).send(signal);
    }

public slots:
    QDBusObjectPath CreateSession(const QVariantMap &options)
    {
        const QString s = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                              .arg(clientPart(), options.value(QStringLiteral("session_handle_token")).toString());
        {
            // The lock ends with this block because record() takes the same mutex, which is not
            // recursive; holding it further would deadlock.
            QMutexLocker lock(&m_mutex);
            m_session = s;
        }
        record(QStringLiteral("CreateSession"));
        // Runs before the Response is sent, so an object the callback registers at this path
        // exists by the time the client learns the path. It also runs when createCode reports a
        // failure.
        if (sessionCreated)
            sessionCreated(s);
        return respond(options, createCode, {{QStringLiteral("session_handle"), s}});
    }
    QDBusObjectPath SelectDevices(const QDBusObjectPath &session, const QVariantMap &options)
    {
        // A wrong session is noted but not refused; the call is still recorded and answered.
        check(session);
        {
            QMutexLocker lock(&m_mutex);
            m_devicesOptions = options;
        }
        // Without a "types" option this records "SelectDevices 0".
        record(QStringLiteral("SelectDevices %1").arg(options.value(QStringLiteral("types")).toUInt()));
        return respond(options, devicesCode, {});
    }
    QDBusObjectPath Start(const QDBusObjectPath &session, const QString &, const QVariantMap &options)
    {
        check(session);
        record(QStringLiteral("Start"));
        StandInStream stream;
        stream.node = node;
        if (!streamSize.isEmpty()) {
            // Written as a D-Bus structure of two integers, so the default size travels as (1280,
            // 720).
            QDBusArgument size;
            size.beginStructure();
            size << streamSize.width() << streamSize.height();
            size.endStructure();
            stream.props.insert(QStringLiteral("size"), QVariant::fromValue(size));
        }
        if (sourceType)
            stream.props.insert(QStringLiteral("source_type"), sourceType);
        return respond(options, startCode,
                       {{QStringLiteral("devices"), granted},
                        {QStringLiteral("streams"), QVariant::fromValue(QList<StandInStream>{stream})},
                        {QStringLiteral("restore_token"), QStringLiteral("remote-token")}});
    }

    void NotifyPointerMotion(const QDBusObjectPath &s, const QVariantMap &, double dx, double dy)
    {
        notified(s, QStringLiteral("NotifyPointerMotion %1 %2").arg(dx).arg(dy));
    }
    void NotifyPointerMotionAbsolute(const QDBusObjectPath &s, const QVariantMap &, uint stream, double x, double y)
    {
        // With stream 77, x 100 and y 50.5 the line reads "NotifyPointerMotionAbsolute 77 100.00
        // 50.50".
        notified(s, QStringLiteral("NotifyPointerMotionAbsolute %1 %2 %3").arg(stream).arg(fmt(x), fmt(y)));
    }
    void NotifyPointerButton(const QDBusObjectPath &s, const QVariantMap &, int button, uint state)
    {
        notified(s, QStringLiteral("NotifyPointerButton %1 %2").arg(button).arg(state));
    }
    void NotifyPointerAxis(const QDBusObjectPath &s, const QVariantMap &, double dx, double dy)
    {
        notified(s, QStringLiteral("NotifyPointerAxis %1 %2").arg(dx).arg(dy));
    }
    void NotifyPointerAxisDiscrete(const QDBusObjectPath &s, const QVariantMap &, uint axis, int steps)
    {
        notified(s, QStringLiteral("NotifyPointerAxisDiscrete %1 %2").arg(axis).arg(steps));
    }
    void NotifyKeyboardKeycode(const QDBusObjectPath &s, const QVariantMap &, int keycode, uint state)
    {
        notified(s, QStringLiteral("NotifyKeyboardKeycode %1 %2").arg(keycode).arg(state));
    }
    void NotifyKeyboardKeysym(const QDBusObjectPath &s, const QVariantMap &, int keysym, uint state)
    {
        // The keysym is written in hexadecimal: 65293 pressed gives "NotifyKeyboardKeysym 0xff0d
        // 1".
        notified(s, QStringLiteral("NotifyKeyboardKeysym 0x%1 %2").arg(uint(keysym), 0, 16).arg(state));
    }
    void NotifyTouchDown(const QDBusObjectPath &s, const QVariantMap &, uint stream, uint slot, double x, double y)
    {
        notified(s, QStringLiteral("NotifyTouchDown %1 %2 %3 %4").arg(stream).arg(slot).arg(fmt(x), fmt(y)));
    }
    void NotifyTouchMotion(const QDBusObjectPath &s, const QVariantMap &, uint stream, uint slot, double x, double y)
    {
        notified(s, QStringLiteral("NotifyTouchMotion %1 %2 %3 %4").arg(stream).arg(slot).arg(fmt(x), fmt(y)));
    }
    void NotifyTouchUp(const QDBusObjectPath &s, const QVariantMap &, uint slot)
    {
        notified(s, QStringLiteral("NotifyTouchUp %1").arg(slot));
    }

private:
    // Two fixed decimals, so a test can compare positions as exact text.
    static QString fmt(double v) { return QString::number(v, 'f', 2); }
    // The request objects are named after the client's bus name; the client is this
    // process's session-bus connection.
    static QString clientPart()
    {
        // For ":1.42" this gives "1_42". A client on another connection would listen on different
        // request paths and miss the Response.
        QString s = QDBusConnection::sessionBus().baseService();
        s.remove(0, 1);
        s.replace(QLatin1Char('.'), QLatin1Char('_'));
        return s;
    }
    void record(const QString &call)
    {
        QMutexLocker lock(&m_mutex);
        m_calls << call;
    }
    void check(const QDBusObjectPath &s)
    {
        // Compares with the latest session, so after a second CreateSession calls on the first
        // count as foreign, as do calls made before any session exists.
        QMutexLocker lock(&m_mutex);
        if (s.path() != m_session)
            m_foreign << s.path();
    }
    void notified(const QDBusObjectPath &s, const QString &call)
    {
        check(s);
        record(call);
    }
    QDBusObjectPath respond(const QVariantMap &options, uint code, const QVariantMap &results)
    {
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(clientPart(), options.value(QStringLiteral("handle_token")).toString());
        // Sent while the slot is still running, hence ahead of the reply that its return value
        // produces.
        if (code != kSilent && answerBeforeReply) {
            QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                             QStringLiteral("Response"));
            signal << code << results;
            QDBusConnection(m_connection).send(signal);
        } else if (code != kSilent) {
            const QString connection = m_connection;
            // The zero timer fires once the slot has returned to the event loop, after the reply.
            // Values are captured by copy since the arguments are gone by then, and having this as
            // context drops the signal if the adaptor is destroyed first.
            QTimer::singleShot(0, this, [connection, path, code, results] {
                QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                                 QStringLiteral("Response"));
                signal << code << results;
                QDBusConnection(connection).send(signal);
            });
        }
        // With kSilent the call itself still succeeds and names a request, but no Response
        // follows.
        return QDBusObjectPath(path);
    }

    QString m_connection;
    // Guards the four members below; mutable so that the const getters can lock it. The scripted
    // fields are read without it.
    mutable QMutex m_mutex;
    QStringList m_calls;
    QStringList m_foreign;
    QString m_session;
    QVariantMap m_devicesOptions;
};
