/*
 * Holds the one active session under a mutex and hands out copies; a session that ends late clears
 * nothing once another handle has been set.
 */
#include "platform/input/remotedesktopsession.h"

#include <QMutex>

namespace platform {

namespace {
QMutex g_mutex;
RemoteDesktopSession g_session;
} // namespace

void setActiveRemoteDesktop(const RemoteDesktopSession &session)
{
    QMutexLocker lock(&g_mutex);
    g_session = session;
}

void clearActiveRemoteDesktop(const QString &handle)
{
    QMutexLocker lock(&g_mutex);
    if (!handle.isEmpty() && g_session.handle == handle)
        g_session = RemoteDesktopSession();
}

RemoteDesktopSession activeRemoteDesktop()
{
    QMutexLocker lock(&g_mutex);
    return g_session;
}

} // namespace platform
