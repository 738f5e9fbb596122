/*
 * Finds a DRM render node on which VA-API can be initialised, and holds its descriptor and display
 * for the life of the device object. Opening resolves the VA functions once per process, then
 * tries the nodes in number order and keeps the first that works. Closing undoes both and also
 * runs from the destructor and at the start of each open.
 */
#include "platform/hwenc/hwencodedevice.h"

#include <QLoggingCategory>

#include <QByteArray>
#include <QFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
Q_LOGGING_CATEGORY(lcHwEncode, "palvento.platform.hwenc")

namespace {
// The VA entry points used here, resolved by name from libva's documented interface.
using GetDisplayDrmFn = void *(*)(int fd);
using InitializeFn = int (*)(void *display, int *major, int *minor);
using TerminateFn = int (*)(void *display);

struct VaLibrary
{
    GetDisplayDrmFn getDisplayDrm = nullptr;
    InitializeFn initialize = nullptr;
    TerminateFn terminate = nullptr;
    // All three are needed together: a display that could not be terminated again must not be
    // opened.
    bool ok() const { return getDisplayDrm && initialize && terminate; }
};

const VaLibrary &vaLibrary()
{
    // Runs once, on first use, and a failed lookup is remembered too: libraries installed later
    // are noticed only after a restart.
    static const VaLibrary lib = [] {
        VaLibrary l;
        // The library handles are never closed, because the function pointers must stay valid for
        // the whole process.
        void *va = dlopen("libva.so.2", RTLD_NOW | RTLD_LOCAL);
        void *drm = dlopen("libva-drm.so.2", RTLD_NOW | RTLD_LOCAL);
        if (!va || !drm)
            return l;
        l.getDisplayDrm = reinterpret_cast<GetDisplayDrmFn>(dlsym(drm, "vaGetDisplayDRM"));
        l.initialize = reinterpret_cast<InitializeFn>(dlsym(va, "vaInitialize"));
        l.terminate = reinterpret_cast<TerminateFn>(dlsym(va, "vaTerminate"));
        return l;
    }();
    return lib;
}

// Render nodes are numbered from 128, so the callers' range 0 to 7 covers renderD128 to
// renderD135.
QByteArray renderNode(int i) { return QByteArray("/dev/dri/renderD") + QByteArray::number(128 + i); }
} // namespace

HwEncodeDevice::~HwEncodeDevice() { close(); }

bool HwEncodeDevice::renderNodePresent()
{
    for (int i = 0; i < 8; ++i) {
        if (QFile::exists(QString::fromLatin1(renderNode(i))))
            return true;
    }
    return false;
}

bool HwEncodeDevice::open()
{
    // Opening again first releases the device already held, which would otherwise leak.
    close();
    const VaLibrary &va = vaLibrary();
    if (!va.ok()) {
        qCDebug(lcHwEncode) << "hardware encode device: VA libraries not available";
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        const int fd = ::open(renderNode(i).constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            continue;
        void *display = va.getDisplayDrm(fd);
        int major = 0, minor = 0;
        if (display && va.initialize(display, &major, &minor) == 0) {
            // The descriptor stays open with the display, which goes on using it.
            m_fd = fd;
            m_display = display;
            qCDebug(lcHwEncode) << "hardware encode device" << renderNode(i) << "VA" << major << "." << minor;
            return true;
        }
        ::close(fd);
    }
    qCDebug(lcHwEncode) << "hardware encode device: no usable render node";
    return false;
}

void HwEncodeDevice::close()
{
    // The display goes before its descriptor, since terminating it may still need the open node.
    if (m_display)
        vaLibrary().terminate(m_display);
    m_display = nullptr;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace platform
