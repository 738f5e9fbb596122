#include "widgets/kitresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerKitResources()
{
    Q_INIT_RESOURCE(kitart);
    Q_INIT_RESOURCE(kittranslations);
}

void KitResources::ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, registerKitResources);
}
