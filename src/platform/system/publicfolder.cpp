/*
 * Resolves the folder afresh on each call: override first, then environment, then the fixed
 * default. The mutex guards only the override, which any thread may set.
 */
#include "platform/system/publicfolder.h"

#include <QMutex>

namespace platform {

namespace {
QMutex sMutex;
QString sOverride;
} // namespace

QString publicFolder()
{
    {
        QMutexLocker lock(&sMutex);
        if (!sOverride.isEmpty())
            return sOverride;
    }
    const QString env = QString::fromLocal8Bit(qgetenv("PALVENTO_PUBLIC_DIR"));
    return env.isEmpty() ? QStringLiteral("/var/lib/palvento/public") : env;
}

void setPublicFolderOverride(const QString &folder)
{
    QMutexLocker lock(&sMutex);
    sOverride = folder;
}

} // namespace platform
