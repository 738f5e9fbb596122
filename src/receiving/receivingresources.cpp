#include "receiving/receivingresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerReceivingArt() { Q_INIT_RESOURCE(receivingart); }

void ReceivingResources::ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, registerReceivingArt);
}
