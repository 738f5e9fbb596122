/*
 * Makes one blocking portal call and turns its outcome into a plain struct. call() works out the
 * request path in advance, subscribes a temporary receiver to it, sends the method and then spins
 * a local event loop until onResponse() has stored the answer or the time is used up.
 */
#pragma once
// A caller of the desktop portal for tests: one request through
// org.freedesktop.portal.Desktop and the Response that ends it, as a client makes
// them (subscribed to the request's path before the call).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QVariant>

namespace portaltest {

// An error means that the call itself failed; no error with answered false means that the time ran
// out. code stays 99 without a Response, and afterMs counts only when answered is true.
struct PortalResponse
{
    bool answered = false; // a Response arrived within the time
    QString error;         // the call's error reply, where it failed
    uint code = 99;
    QVariantMap results;
    qint64 afterMs = 0; // from the call to the Response
};

class PortalRequest : public QObject
{
    Q_OBJECT
public:
    // args: the method's arguments before its options; the options get a handle_token.
    static PortalResponse call(const QString &interfaceName, const QString &method, QVariantList args,
                               QVariantMap options, int timeoutMs = 5000)
    {
        static int serial = 0;
        QDBusConnection bus = QDBusConnection::sessionBus();
        const QString token = QStringLiteral("pctest%1").arg(++serial);
        // The portal builds the request path from the caller's unique name: ":1.42" loses its
        // colon and becomes "1_42", so the first call gets a path ending in request/1_42/pctest1.
        // The counter gives each later call a path of its own.
        QString sender = bus.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
        PortalRequest waiter;
        bus.connect(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                    QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &waiter,
                    SLOT(onResponse(uint, QVariantMap)));
        options.insert(QStringLiteral("handle_token"), token);
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                        QStringLiteral("/org/freedesktop/portal/desktop"),
                                                        QStringLiteral("org.freedesktop.portal.") + interfaceName,
                                                        method);
        args << options;
        m.setArguments(args);
        QElapsedTimer t;
        t.start();
        const QDBusMessage reply = bus.call(m, QDBus::Block, timeoutMs);
        PortalResponse out;
        if (reply.type() == QDBusMessage::ErrorMessage) {
            out.error = reply.errorName() + QStringLiteral(": ") + reply.errorMessage();
        } else {
            QEventLoop loop;
            QObject::connect(&waiter, &PortalRequest::answered, &loop, &QEventLoop::quit);
            // A Response already handled would not emit answered() again, and the loop would then
            // wait for the timer.
            if (!waiter.m_answered) {
                // One budget covers the call and the answer: with 5000 ms and a call that took
                // 1200, 3800 remain for the Response.
                QTimer::singleShot(qMax<qint64>(0, timeoutMs - t.elapsed()), &loop, &QEventLoop::quit);
                loop.exec();
            }
            out.answered = waiter.m_answered;
            out.code = waiter.m_code;
            out.results = waiter.m_results;
            out.afterMs = waiter.m_at - t.msecsSinceReference();
        }
        bus.disconnect(QStringLiteral("org.freedesktop.portal.Desktop"), path,
                       QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), &waiter,
                       SLOT(onResponse(uint, QVariantMap)));
        return out;
    }

signals:
    void answered();

private slots:
    void onResponse(uint code, const QVariantMap &results)
    {
        // A fresh timer gives the current reading of the same clock that call() started on, so the
        // two can be subtracted.
        QElapsedTimer now;
        now.start();
        m_at = now.msecsSinceReference();
        m_answered = true;
        m_code = code;
        m_results = results;
        emit answered();
    }

private:
    bool m_answered = false;
    uint m_code = 99;
    QVariantMap m_results;
    qint64 m_at = 0;
};

} // namespace portaltest
