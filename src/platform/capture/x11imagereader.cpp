/*
 * Copies an area of an X drawable into client memory, by shared memory when the server allows it
 * and by XGetImage otherwise. readShared leaves the pixels in a segment that is kept between
 * calls, while read copies them to the caller's buffer and falls back when SHM does not work. Both
 * paths pass the image through the same format and size check before handing out pixels. Requests
 * run inside an error trap, and the code it catches decides whether to give up on this read or on
 * SHM altogether. That code stays in m_lastError until the next read.
 */
#include "platform/capture/x11imagereader.h"

#include "platform/capture/x11errortrap.h"
#include "platform/capture/capturelog.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace platform {
namespace {

// The only pixel layout we hand out as is: 32 bits per pixel, blue in the
// lowest byte, in memory order B, G, R, X on this little-endian host.
bool isBgrx(const XImage *image, const Visual *defaultVisual, int defaultDepth)
{
    // Depth counts the meaningful bits, not the storage: a 24-bit image usually takes 32 bits per
    // pixel with one unused byte, and is accepted here.
    if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst
        || (image->depth != 24 && image->depth != 32))
        return false;
    unsigned long red = image->red_mask, green = image->green_mask, blue = image->blue_mask;
    // Images of pixmaps carry no visual, hence no masks: a pixmap of the screen's
    // depth holds the screen's pixels; 32-bit ones are ARGB.
    if (red == 0 && green == 0 && blue == 0) {
        // At the screen's own depth the default visual's masks decide, so a screen with red and
        // blue swapped is still rejected.
        if (image->depth == defaultDepth && defaultVisual) {
            red = defaultVisual->red_mask;
            green = defaultVisual->green_mask;
            blue = defaultVisual->blue_mask;
        } else if (image->depth == 32) {
            red = 0xff0000;
            green = 0xff00;
            blue = 0xff;
        }
    }
    return red == 0xff0000 && green == 0xff00 && blue == 0xff;
}

} // namespace

// SHM is used only when allowed by the caller and announced by the server. A failed shared read
// can turn it off later, and nothing turns it on again.
X11ImageReader::X11ImageReader(Display *display, bool allowShm) : m_display(display)
{
    int major = 0, minor = 0;
    Bool pixmaps = False;
    m_shmUsable = allowShm && XShmQueryExtension(m_display)
        && XShmQueryVersion(m_display, &major, &minor, &pixmaps);
}

X11ImageReader::~X11ImageReader()
{
    releaseShm();
}

// The server is told to detach first, and check() syncs so that this has happened before the
// mapping goes. The data pointer is cleared because the memory came from shmat and is not the
// image's to free.
void X11ImageReader::releaseShm()
{
    if (!m_shmImage)
        return;
    {
        X11ErrorTrap trap(m_display);
        XShmDetach(m_display, &m_shm);
        trap.check();
    }
    m_shmImage->data = nullptr;
    XDestroyImage(m_shmImage);
    m_shmImage = nullptr;
    shmdt(m_shm.shmaddr);
    m_shm = XShmSegmentInfo{};
    m_shmBytes = 0;
    m_shmDepth = 0;
}

// Makes sure a segment of this depth and at least this size is attached. One that is too small in
// either direction is replaced by one of the requested size: after 1920x1080, a request for
// 800x1200 gives 800x1200, not the larger of both.
bool X11ImageReader::ensureShm(int depth, int width, int height)
{
    if (m_shmImage && m_shmDepth == depth && m_shmImage->width >= width
        && m_shmImage->height >= height)
        return true;
    releaseShm();

    Visual *visual = DefaultVisual(m_display, DefaultScreen(m_display));
    XImage *image = XShmCreateImage(m_display, visual, unsigned(depth), ZPixmap, nullptr, &m_shm,
                                    unsigned(width), unsigned(height));
    if (!image)
        return false;
    // Computed in 64 bits from the stride Xlib chose: 1920x1080 at 7680 bytes a row is 8294400. A
    // stride below four bytes per pixel means a format this reader does not handle.
    const long long bytes = (long long)image->bytes_per_line * image->height;
    if (image->bytes_per_line < width * 4 || bytes <= 0) {
        XDestroyImage(image);
        return false;
    }
    m_shm.shmid = shmget(IPC_PRIVATE, size_t(bytes), IPC_CREAT | 0600);
    if (m_shm.shmid < 0) {
        XDestroyImage(image);
        return false;
    }
    m_shm.shmaddr = static_cast<char *>(shmat(m_shm.shmid, nullptr, 0));
    // Marked for removal at once: it goes away with the last detach, also after a crash.
    shmctl(m_shm.shmid, IPC_RMID, nullptr);
    if (m_shm.shmaddr == reinterpret_cast<char *>(-1)) {
        XDestroyImage(image);
        m_shm = XShmSegmentInfo{};
        return false;
    }
    m_shm.readOnly = False;
    image->data = m_shm.shmaddr;

    // The attach can fail only on the server's side, for instance when it runs on another host and
    // cannot see the segment, so the result is known only after the sync in check().
    X11ErrorTrap trap(m_display);
    XShmAttach(m_display, &m_shm);
    if (trap.check() != Success) {
        image->data = nullptr;
        XDestroyImage(image);
        shmdt(m_shm.shmaddr);
        m_shm = XShmSegmentInfo{};
        return false;
    }
    // Set only once the server has attached, so a non-null m_shmImage means a segment that
    // releaseShm must detach.
    m_shmImage = image;
    m_shmBytes = bytes;
    m_shmDepth = depth;
    return true;
}

// Checks the format, then that both the image memory and the destination can hold width x height
// pixels. Failure is logged and nothing is copied.
bool X11ImageReader::fits(const XImage *image, int width, int height, long long imageBytes, long long dstBytes)
{
    const long long rowBytes = (long long)width * 4;
    const int screen = DefaultScreen(m_display);
    if (!isBgrx(image, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen))) {
        qCWarning(lcPlatformCapture) << "X image format not supported: depth" << image->depth << "masks" << image->red_mask << image->green_mask << image->blue_mask << image->byte_order << "bpp"
                     << image->bits_per_pixel;
        return false;
    }
    // The last row needs only its pixels, not a full stride: 100x10 with a stride of 512 needs 512
    // * 9 + 400 = 5008 bytes of image and 4000 of destination.
    if (image->width < width || image->height < height || image->bytes_per_line < rowBytes
        || (long long)image->bytes_per_line * (height - 1) + rowBytes > imageBytes
        || rowBytes * height > dstBytes) {
        qCWarning(lcPlatformCapture) << "X image does not fit:" << image->width << "x" << image->height
                     << "stride" << image->bytes_per_line << "for" << width << "x" << height
                     << "into" << dstBytes << "bytes";
        return false;
    }
    return true;
}

bool X11ImageReader::copyOut(XImage *image, int width, int height, long long imageBytes,
                             unsigned char *dst, long long dstBytes)
{
    if (!fits(image, width, height, imageBytes, dstBytes))
        return false;
    const long long rowBytes = (long long)width * 4;
    const char *src = image->data;
    // Without padding between rows the whole area is one block; otherwise each row is copied on
    // its own to leave the padding out.
    if (image->bytes_per_line == rowBytes) {
        std::memcpy(dst, src, size_t(rowBytes * height));
    } else {
        for (int row = 0; row < height; ++row)
            std::memcpy(dst + rowBytes * row, src + (long long)image->bytes_per_line * row,
                        size_t(rowBytes));
    }
    return true;
}

const unsigned char *X11ImageReader::readShared(Drawable drawable, int depth, int x, int y, int width, int height,
                                                int *pitch)
{
    m_lastError = 0;
    if (!m_shmUsable || width <= 0 || height <= 0 || !ensureShm(depth, width, height))
        return nullptr;
    // The segment may be larger than this area: read exactly width x height.
    const int fullWidth = m_shmImage->width;
    const int fullHeight = m_shmImage->height;
    m_shmImage->width = width;
    m_shmImage->height = height;
    X11ErrorTrap trap(m_display);
    const Bool ok = XShmGetImage(m_display, drawable, m_shmImage, x, y, AllPlanes);
    const int error = trap.check();
    const bool good = ok && error == Success
        && fits(m_shmImage, width, height, m_shmBytes, (long long)m_shmImage->bytes_per_line * height);
    // Restored whether or not the read worked: ensureShm takes these fields as the segment's
    // capacity, and would otherwise rebuild it for the next larger area.
    m_shmImage->width = fullWidth;
    m_shmImage->height = fullHeight;
    if (good) {
        *pitch = m_shmImage->bytes_per_line;
        return reinterpret_cast<const unsigned char *>(m_shmImage->data);
    }
    // Stays 0 when the server reported no error but the image was refused by fits.
    m_lastError = error;
    // The three excluded errors concern the drawable or the area, so SHM stays on for the next
    // read. Another error is blamed on SHM itself, which is switched off for the life of this
    // reader.
    if (error != Success && error != BadWindow && error != BadDrawable && error != BadMatch) {
        qCWarning(lcPlatformCapture) << "XShmGetImage failed with X error" << error << "- using XGetImage";
        releaseShm();
        m_shmUsable = false;
    }
    return nullptr;
}

// Tries the shared segment first and XGetImage after that. The destination size is checked before
// any request is sent: 1920x1080 needs 8294400 bytes.
bool X11ImageReader::read(Drawable drawable, int depth, int x, int y, int width, int height,
                          unsigned char *dst, long long dstBytes)
{
    m_lastError = 0;
    if (!dst || width <= 0 || height <= 0 || (long long)width * height * 4 > dstBytes)
        return false;

    // ensureShm is called here as well as in readShared to tell two cases apart: without a segment
    // XGetImage is still tried, whereas a null from readShared with no X error ends the read.
    if (m_shmUsable && ensureShm(depth, width, height)) {
        int pitch = 0;
        const unsigned char *shared = readShared(drawable, depth, x, y, width, height, &pitch);
        if (shared) {
            const long long rowBytes = (long long)width * 4;
            for (int row = 0; row < height; ++row)
                std::memcpy(dst + rowBytes * row, shared + (long long)pitch * row, size_t(rowBytes));
            return true;
        }
        if (m_lastError == BadWindow || m_lastError == BadDrawable || m_lastError == BadMatch)
            return false;
        // A read that failed without an X error (format, size) fails the same way without SHM.
        if (m_lastError == Success)
            return false;
    }

    // Reached when SHM is off, has no segment, or has just been switched off by readShared.
    X11ErrorTrap trap(m_display);
    XImage *image = XGetImage(m_display, drawable, x, y, unsigned(width), unsigned(height),
                              AllPlanes, ZPixmap);
    // Replaces the error left by a failed shared read, so lastError describes this last attempt.
    m_lastError = trap.check();
    if (!image)
        return false;
    const bool fits = copyOut(image, width, height, (long long)image->bytes_per_line * image->height,
                              dst, dstBytes);
    XDestroyImage(image);
    return fits;
}

} // namespace platform
