/*
 * Keeps the claimed segment in a static object, so the claim outlives the call; asking again for a
 * key already held also gives -1.
 */
#include "shell/single_instance/instancelock.h"

#include "platform/sharedmem/sharedsegment.h"

#include <QString>

#include <memory>

int createInstanceLock(const char *key)
{
    static std::unique_ptr<platform::SharedSegment> segment;
    if (!segment || segment->key() != QString::fromUtf8(key))
        segment.reset(new platform::SharedSegment(QString::fromUtf8(key)));
    if (segment->isAttached())
        return -1;
    return segment->create(1) ? 0 : -1;
}
