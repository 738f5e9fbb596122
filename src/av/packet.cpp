/*
 * Builds a valid packet from raw bytes; null data or a non-positive length gives an empty one.
 */
#include "av/packet.h"

namespace av {

Packet Packet::fromData(const void *data, int length)
{
    Packet p;
    if (length > 0 && data)
        p.data_ = QByteArray(static_cast<const char *>(data), length); // deep copy
    else
        p.data_ = QByteArray("", 0);
    p.valid_ = true;
    return p;
}

} // namespace av
