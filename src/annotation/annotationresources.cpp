/*
 * Registers the compiled-in images after the kit's own; call_once makes repeated or concurrent
 * calls run the registration a single time.
 */
#include "annotation/annotationresources.h"

#include "widgets/kitresources.h"

#include <QtGlobal>

#include <mutex>

// Q_INIT_RESOURCE must be used outside any namespace.
static void registerAnnotationResources()
{
    Q_INIT_RESOURCE(annotationart);
}

void AnnotationResources::ensureLoaded()
{
    KitResources::ensureLoaded();
    static std::once_flag once;
    std::call_once(once, registerAnnotationResources);
}
