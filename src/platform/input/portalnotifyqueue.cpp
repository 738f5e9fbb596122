#include "platform/input/portalnotifyqueue.h"

#include "platform/input/inputlog.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDeadlineTimer>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

namespace platform {
namespace portalnotify {

namespace {
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kClose = QStringLiteral("Close");
// An input call the portal has not answered in this long is given up, so that the
// calls behind it still go.
constexpr int kReplyTimeoutMs = 5000;
// How long the end of the program waits for the releases still queued.
constexpr int kExitDrainMs = 1000;

class Queue
{
public:
    static Queue &instance()
    {
        // Never destroyed: the thread is stopped by the application's post routine.
        static Queue *q = new Queue;
        return *q;
    }

    // Sends close now when nothing is queued or out; false otherwise.
    bool closeIfIdle(const Call &close)
    {
        QMutexLocker lock(&m_mutex);
        if (m_inFlight || !m_pending.isEmpty())
            return false;
        forget(close.handle);
        lock.unlock();
        QDBusConnection::sessionBus().send(
            QDBusMessage::createMethodCall(close.service, close.handle, kSession, kClose));
        return true;
    }

    bool enqueue(const QVector<Call> &calls)
    {
        bool all = true;
        {
            QMutexLocker lock(&m_mutex);
            for (const Call &c : calls)
                all = add(c) && all;
        }
        pump();
        return all;
    }

    bool drain(int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        QMutexLocker lock(&m_mutex);
        while (m_inFlight || !m_pending.isEmpty())
            if (!m_idle.wait(&m_mutex, deadline))
                return false;
        return true;
    }

    void stop()
    {
        drain(kExitDrainMs);
        m_thread.quit();
        m_thread.wait();
    }

private:
    Queue()
    {
        m_thread.setObjectName(QStringLiteral("portal input"));
        m_worker.moveToThread(&m_thread);
        m_thread.start();
        qAddPostRoutine([] { Queue::instance().stop(); });
    }

    static QString heldKey(const Call &c) { return c.handle + QLatin1Char(' ') + c.what; }

    // Under m_mutex. Nothing of the session is held once it is closed.
    void forget(const QString &handle)
    {
        const QString prefix = handle + QLatin1Char(' ');
        for (auto it = m_down.begin(); it != m_down.end();)
            it = it->startsWith(prefix) ? m_down.erase(it) : std::next(it);
        for (auto it = m_droppedPresses.begin(); it != m_droppedPresses.end();)
            it = it->startsWith(prefix) ? m_droppedPresses.erase(it) : std::next(it);
    }

    // Under m_mutex.
    bool add(const Call &c)
    {
        if (c.method == kClose) {
            // However full: the session must end.
            forget(c.handle);
            m_pending.append(c);
            return true;
        }
        if (c.kind == Kind::Move) {
            // The latest position of a pointer or contact is what counts; one before a
            // queued press or release stays, so that it lands where it was meant.
            for (int i = m_pending.size() - 1; i >= 0 && m_pending.at(i).kind == Kind::Move; --i) {
                Call &queued = m_pending[i];
                if (queued.handle == c.handle && queued.what == c.what && queued.method == c.method) {
                    queued.args = c.args;
                    return true;
                }
            }
        }
        const bool full = m_pending.size() >= QueueBound;
        const QString held = heldKey(c);
        if (c.kind == Kind::Release) {
            if (m_droppedPresses.remove(held))
                return false; // its press never went: it releases nothing
            const bool wasDown = m_down.remove(held);
            if (full && !wasDown)
                return dropped();
        } else if (full) {
            if (c.kind == Kind::Press)
                m_droppedPresses.insert(held);
            return dropped();
        } else if (c.kind == Kind::Press) {
            // A press that goes is what its release releases, whatever was dropped before.
            m_droppedPresses.remove(held);
            m_down.insert(held);
        }
        m_pending.append(c);
        return true;
    }

    bool dropped()
    {
        if (!m_saidFull)
            qCWarning(lcPlatformInput) << "remote input: the desktop portal takes the input slower than it comes,"
                                       << "input dropped";
        m_saidFull = true;
        return false;
    }

    void pump()
    {
        QMetaObject::invokeMethod(&m_worker, [this] { sendNext(); }, Qt::QueuedConnection);
    }

    // In the queue's thread.
    void sendNext()
    {
        Call c;
        {
            QMutexLocker lock(&m_mutex);
            if (m_inFlight || m_pending.isEmpty())
                return;
            c = m_pending.takeFirst();
            m_inFlight = true;
            if (m_pending.size() < QueueBound / 2)
                m_saidFull = false;
        }
        QDBusMessage msg;
        if (c.method == kClose) {
            msg = QDBusMessage::createMethodCall(c.service, c.handle, kSession, kClose);
        } else {
            msg = QDBusMessage::createMethodCall(c.service, kPortalPath, kRemoteDesktop, c.method);
            QList<QVariant> all{QVariant::fromValue(QDBusObjectPath(c.handle)), QVariantMap()};
            all += c.args;
            msg.setArguments(all);
        }
        auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(msg, kReplyTimeoutMs),
                                                    &m_worker);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_worker, [this, watcher, c] {
            watcher->deleteLater();
            if (watcher->isError())
                refused(c, watcher->error().message());
            {
                QMutexLocker lock(&m_mutex);
                m_inFlight = false;
                if (m_pending.isEmpty())
                    m_idle.wakeAll();
            }
            sendNext();
        });
    }

    void refused(const Call &c, const QString &why)
    {
        // Once a session and method: a refused stream of moves is one line.
        const QString key = c.handle + QLatin1Char(' ') + c.method;
        if (m_saidRefused.contains(key))
            return;
        if (m_saidRefused.size() > 64)
            m_saidRefused.clear();
        m_saidRefused.insert(key);
        qCWarning(lcPlatformInput) << "remote input: the desktop portal refused" << c.method << ":" << why;
    }

    QThread m_thread;
    QObject m_worker;
    QMutex m_mutex;
    QWaitCondition m_idle;
    QList<Call> m_pending;
    bool m_inFlight = false;
    bool m_saidFull = false;
    QSet<QString> m_down;           // what a queued or sent press holds, per session
    QSet<QString> m_droppedPresses; // presses dropped as the queue was full
    QSet<QString> m_saidRefused;    // used in the queue's thread only
};
} // namespace

bool enqueue(const QVector<Call> &calls) { return Queue::instance().enqueue(calls); }

void closeAfter(const QString &service, const QString &handle)
{
    Call c;
    c.service = service;
    c.handle = handle;
    c.method = kClose;
    // With nothing of the input on its way the session closes at once, as the caller
    // goes on to whatever comes next (a new session's start).
    if (!Queue::instance().closeIfIdle(c))
        Queue::instance().enqueue({c});
}

bool drain(int timeoutMs) { return Queue::instance().drain(timeoutMs); }

} // namespace portalnotify
} // namespace platform
