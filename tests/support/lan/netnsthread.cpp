/*
 * Puts threads into named network namespaces with setns(), which moves the calling thread alone.
 * NetnsThread does so at the start of run(), before its event loop, and reports the outcome
 * through a semaphore; NetnsScope moves the current thread and takes it back on destruction.
 */
#include "lan/netnsthread.h"

#include <QMetaObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace testlan {

bool enterNetns(const QString &netns, QString *error)
{
    const QByteArray path = QByteArrayLiteral("/run/netns/") + netns.toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    const int rc = ::setns(fd, CLONE_NEWNET);
    // Saved at once, since close() may overwrite errno.
    const int err = errno;
    ::close(fd);
    if (rc != 0) {
        if (error)
            *error = QStringLiteral("setns(%1): %2").arg(netns, QString::fromLocal8Bit(strerror(err)));
        return false;
    }
    return true;
}

NetnsThread::NetnsThread(const QString &netns, QObject *parent) : QThread(parent), m_netns(netns)
{
}

NetnsThread::~NetnsThread()
{
    // Qt aborts when a running QThread is destroyed, so the loop is ended and the thread waited
    // for.
    quit();
    wait();
}

bool NetnsThread::startAndWait()
{
    start();
    m_ready.acquire();
    return m_ok;
}

void NetnsThread::run()
{
    m_ok = enterNetns(m_netns, &m_error);
    // Released on failure too, or startAndWait() would block forever. It also makes m_ok and
    // m_error visible to the waiting thread.
    m_ready.release();
    if (m_ok)
        exec();
}

void NetnsThread::deleteInThread(QObject *object)
{
    if (!object)
        return;
    // With no event loop running, the blocking call below would never return.
    if (!isRunning()) {
        delete object;
        return;
    }
    QMetaObject::invokeMethod(object, [object] { delete object; }, Qt::BlockingQueuedConnection);
}

NetnsScope::NetnsScope(const QString &netns)
{
    // Uses thread-self because /proc/self would give the main thread's namespace.
    m_original = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_original < 0) {
        m_error = QStringLiteral("cannot open the current namespace: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return;
    }
    m_ok = enterNetns(netns, &m_error);
}

NetnsScope::~NetnsScope()
{
    if (m_original >= 0) {
        if (m_ok)
            ::setns(m_original, CLONE_NEWNET);
        ::close(m_original);
    }
}

} // namespace testlan
