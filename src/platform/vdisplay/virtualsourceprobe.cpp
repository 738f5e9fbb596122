#include "platform/vdisplay/virtualsourceprobe.h"

#include "platform/screencast/screencastlog.h"
#include "platform/screencast/screencastportal.h"

#include <QCoreApplication>
#include <QMutex>

namespace platform {

bool offersVirtualSource(const QString &service)
{
    ScreenCastPortal portal(nullptr, service);
    return (portal.availableSourceTypes() & uint(ScreenCastPortal::Source::Virtual)) != 0;
}

bool portalOffersVirtualSource()
{
    static QMutex mutex;
    static int known = -1; // -1 not asked yet, else the answer
    QMutexLocker lock(&mutex);
    if (known >= 0)
        return known == 1;
    // The session bus wants the application object; before it, nothing is decided.
    if (!QCoreApplication::instance())
        return false;
    known = offersVirtualSource(QStringLiteral("org.freedesktop.portal.Desktop")) ? 1 : 0;
    qCInfo(lcPlatformScreenCast)
        << (known ? "the desktop portal offers a virtual monitor: the extended screen is cast on it"
                  : "the desktop portal offers no virtual monitor: no extended screen here");
    return known == 1;
}

} // namespace platform
