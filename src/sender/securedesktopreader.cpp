#include "sender/securedesktopreader.h"

#include "shell/logging/qslog.h"

#include <cstring>

const char *const SecureDesktopReader::VisibleKey = "vornix_desktop_uac_visible";
const char *const SecureDesktopReader::PictureKey = "vornix_desktop_uac";

namespace {
// The publisher is another process: a pass of the frame pipeline waits no longer.
constexpr int kLockWaitMs = 100;
} // namespace

SecureDesktopReader::SecureDesktopReader()
    : m_visible(QLatin1String(VisibleKey))
    , m_picture(QLatin1String(PictureKey))
{
}

bool SecureDesktopReader::isVisible()
{
    if (!m_visible.attach())
        return false; // the usual case: no secure desktop published
    qint32 value = 0;
    if (m_visible.lock(kLockWaitMs)) {
        if (m_visible.currentSize() >= int(sizeof(value)))
            std::memcpy(&value, m_visible.constData(), sizeof(value));
        m_visible.unlock();
    }
    m_visible.detach();
    return value == 1;
}

bool SecureDesktopReader::readPicture(unsigned char *dest, int expectedBytes)
{
    m_attachFailed = false;
    if (!m_picture.attach()) {
        m_attachFailed = true;
        return false;
    }
    bool copied = false;
    if (!m_picture.lock(kLockWaitMs)) {
        QLOG_WARN() << "secure desktop picture stayed locked for" << kLockWaitMs << "ms";
    } else {
        // Measured under the lock: the publisher may have cut the segment since the attach.
        const int segment = m_picture.currentSize();
        qint32 count = -1;
        if (segment >= int(sizeof(count)))
            std::memcpy(&count, m_picture.constData(), sizeof(count));
        // The count comes from another process: never read past the real segment.
        const bool fits = count >= 0 && qint64(count) <= qint64(segment) - qint64(sizeof(count));
        if (!fits && count >= 0)
            QLOG_WARN() << "secure desktop picture claims" << count << "bytes in a segment of" << segment;
        if (fits && dest && count == expectedBytes) {
            std::memcpy(dest, static_cast<const char *>(m_picture.constData()) + sizeof(count), size_t(count));
            copied = true;
        }
        m_picture.unlock();
    }
    m_picture.detach();
    return copied;
}
