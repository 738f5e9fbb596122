#pragma once
#include "platform/sharedmem/sharedsegment.h"

// Pictures of the secure desktop, published by a helper process of the family in two
// named shared memories: "vornix_desktop_uac_visible" (a 32-bit int, 1 while a picture
// is published) and "vornix_desktop_uac" (a 32-bit byte count, then that many bytes of
// BGRA pixels). Both are attached, locked while read and detached after each read.
class SecureDesktopReader
{
public:
    static const char *const VisibleKey;
    static const char *const PictureKey;

    SecureDesktopReader();

    // True when the visible memory exists and holds 1.
    bool isVisible();

    // Copies the published picture into dest when its byte count equals expectedBytes
    // and the segment really holds that many bytes after the count. Returns false when
    // nothing was copied: the memory is missing, the count differs, or the count claims
    // more bytes than the segment has.
    bool readPicture(unsigned char *dest, int expectedBytes);

    // The last readPicture failed only because the memory could not be attached.
    bool lastAttachFailed() const { return m_attachFailed; }

private:
    platform::SharedSegment m_visible;
    platform::SharedSegment m_picture;
    bool m_attachFailed = false;
};
