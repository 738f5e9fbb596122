#pragma once
// Internal to src/platform: includes Xlib.
// Qt first: Xlib's macros (Bool, Status, None) break Qt headers that follow them.
#include <QImage>
#include <QMetaType>
#include <QTextStream>
#include <QVariant>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace platform {

// Reads an area of a drawable into a packed 32-bit BGRA buffer (stride width*4)
// through MIT-SHM, or through plain XGetImage when SHM is off or unusable.
// Every size, depth and stride the server reports is checked against the
// buffers before a byte is copied.
class X11ImageReader
{
public:
    X11ImageReader(Display *display, bool allowShm);
    ~X11ImageReader();
    X11ImageReader(const X11ImageReader &) = delete;
    X11ImageReader &operator=(const X11ImageReader &) = delete;

    // Copies width x height pixels from (x, y) of the drawable. dstBytes is the
    // size of dst; false (dst untouched where possible) on any mismatch or X error.
    bool read(Drawable drawable, int depth, int x, int y, int width, int height,
              unsigned char *dst, long long dstBytes);

    // Reads width x height pixels from (x, y) into the reader's shared segment and
    // returns them there, rows *pitch bytes apart, valid until the next read of this
    // reader. Null when SHM is not in use or the read failed (lastError tells which
    // X error; 0 and no X error: read() may still work without SHM).
    const unsigned char *readShared(Drawable drawable, int depth, int x, int y, int width, int height,
                                    int *pitch);

    bool usingShm() const { return m_shmUsable; }
    // X error code of the last failed read, 0 when it failed for another reason.
    int lastError() const { return m_lastError; }

private:
    bool ensureShm(int depth, int width, int height);
    void releaseShm();
    bool copyOut(XImage *image, int width, int height, long long imageBytes,
                 unsigned char *dst, long long dstBytes);
    bool fits(const XImage *image, int width, int height, long long imageBytes, long long dstBytes);

    Display *m_display;
    bool m_shmUsable = false;
    XShmSegmentInfo m_shm{};
    XImage *m_shmImage = nullptr;
    long long m_shmBytes = 0;
    int m_shmDepth = 0;
    int m_lastError = 0;
};

} // namespace platform
