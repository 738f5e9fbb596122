/*
 * Opens Media SDK sessions and binds each to one VA display shared by the whole process. The
 * device opens on demand and stays open across sessions until releaseHwDevices.
 */
#include "sender/encoder/qsvsession.h"

#include "platform/hwenc/hwencodedevice.h"
#include "sender/encoder/qsvparams.h"

#include <cstdio>

namespace {
platform::HwEncodeDevice &device()
{
    static platform::HwEncodeDevice d;
    return d;
}
} // namespace

void printMfxStatus(int status, const char *source, int line)
{
    const QByteArray text = qsv::statusMessage(status, source, line);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

#ifdef PC_HAVE_MFX
mfxStatus initQsvSession(mfxIMPL impl, mfxVersion version, MFXVideoSession &session)
{
    // version is a by-value copy, so whatever Init writes back stays here. Only negative statuses
    // stop the set-up; warnings are positive and let it go on.
    mfxStatus sts = session.Init(impl, &version);
    if (sts < MFX_ERR_NONE) {
        printMfxStatus(sts, "encoder/qsvsession", __LINE__);
        return sts;
    }
    if (!device().isOpen() && !device().open()) {
        printMfxStatus(MFX_ERR_DEVICE_FAILED, "encoder/qsvsession", __LINE__);
        session.Close();
        return MFX_ERR_DEVICE_FAILED;
    }
    sts = session.SetHandle(MFX_HANDLE_VA_DISPLAY, device().displayHandle());
    if (sts < MFX_ERR_NONE) {
        printMfxStatus(sts, "encoder/qsvsession", __LINE__);
        // A session that cannot be bound is closed here, leaving the caller none to clean up.
        session.Close();
    }
    return sts;
}
#endif

void releaseHwDevices() { device().close(); }
