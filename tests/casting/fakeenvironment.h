/*
 * Test doubles that stand in for the desktop, the windows and the encoder factory the frame
 * pipeline talks to. Tests change a mutex-guarded window table and the encoder fault settings, and
 * the pipeline's queries read the same state. A grabber takes its size from that table when it is
 * created, and an encoder copies the fault settings at its creation, so later changes reach only
 * newly made objects. Grabbers also share one atomic counter in the environment, which both moves
 * the picture and tells tests how many grabs were made.
 */
#pragma once
// A machine for the frame pipeline that tests control: a small desktop with moving
// content, windows that can be minimised or closed, and encoders that can be made to
// fail. The software encoder is the real FFEncoder, so what reaches the simulator
// decodes.

#include "sender/capture/iscreengrabber.h"
#include "sender/encoder/ffencoder.h"
#include "sender/ipipelineenvironment.h"

#include <QAtomicInt>
#include <QHash>
#include <QMutex>

#include <vector>

// Paints a moving gradient and a counter into its buffer on every grab.
class FakeGrabber : public IScreenGrabber
{
public:
    FakeGrabber(int width, int height, QAtomicInt *grabs)
        : m_width(width), m_height(height), m_buffer(size_t(width) * height * 4), m_grabs(grabs)
    {
    }
    unsigned char *grab() override
    {
        // The counter belongs to the environment, so a new grabber carries on the motion where the
        // last one stopped, and the environment must outlive its grabbers.
        const int n = m_grabs->fetchAndAddRelaxed(1);
        for (int y = 0; y < m_height; ++y) {
            unsigned char *row = m_buffer.data() + size_t(y) * m_width * 4;
            for (int x = 0; x < m_width; ++x) {
                // The cast wraps at 256: x = 250 on grab n = 10 gives 280, stored as 24.
                row[x * 4 + 0] = static_cast<unsigned char>(x + n * 3);
                row[x * 4 + 1] = static_cast<unsigned char>(y + n);
                row[x * 4 + 2] = static_cast<unsigned char>((x ^ y) + n * 5);
                row[x * 4 + 3] = 255;
            }
        }
        // The same buffer is returned each time, so the next grab overwrites the previous picture.
        return m_buffer.data();
    }
    unsigned char *getBuffer() override { return m_buffer.data(); }
    int getBufferSize() override { return int(m_buffer.size()); }
    void setCaptureCursor(bool capture) override { m_cursor = capture; }

private:
    int m_width;
    int m_height;
    std::vector<unsigned char> m_buffer;
    QAtomicInt *m_grabs;
    bool m_cursor = true;
};

// An encoder that fails on purpose: at Init, or at the Nth Encode.
class FailingEncoder : public FFEncoder
{
public:
    FailingEncoder(bool failInit, int failAtEncode) : m_failInit(failInit), m_failAt(failAtEncode) {}
    int Init(int width, int height, int q, int fps, int bitrate, int maxW, int maxH) override
    {
        if (m_failInit)
            return -1;
        return FFEncoder::Init(width, height, q, fps, bitrate, maxW, maxH);
    }
    int Encode(const unsigned char *image, unsigned char *output, int *outLength, int keyFrame) override
    {
        // The limit counts from zero and stays tripped: with m_failAt = 2 two calls reach
        // FFEncoder, then the third and later ones return -1. Each encoder has its own count.
        if (m_failAt >= 0 && m_count++ >= m_failAt)
            return -1;
        return FFEncoder::Encode(image, output, outLength, keyFrame);
    }

private:
    bool m_failInit;
    int m_failAt;
    int m_count = 0;
};

class FakeEnvironment : public IPipelineEnvironment
{
public:
    static constexpr platform::WindowHandle Desktop = 0x100;

    struct Window
    {
        bool shown = true;
        QSize size;
        QString exe;
    };

    explicit FakeEnvironment(QSize desktop = QSize(320, 240)) : m_desktop(desktop) {}

    // --- test controls (any thread) ---
    void addWindow(platform::WindowHandle w, QSize size, const QString &exe = QString())
    {
        QMutexLocker lock(&m_mutex);
        // Inserting a handle that is already present replaces its entry, which resizes the window
        // and marks it shown again.
        m_windows.insert(w, Window{true, size, exe});
    }
    void closeWindow(platform::WindowHandle w)
    {
        QMutexLocker lock(&m_mutex);
        m_windows.remove(w);
    }
    void setShown(platform::WindowHandle w, bool shown)
    {
        QMutexLocker lock(&m_mutex);
        // Without this check operator[] would insert a default entry, and isWindow() would report
        // a closed window as existing.
        if (m_windows.contains(w))
            m_windows[w].shown = shown;
    }
    // Software encoders made from now on fail at Init, or at their Nth Encode (-1: never).
    void setEncoderFault(bool failInit, int failAtEncode)
    {
        QMutexLocker lock(&m_mutex);
        m_failInit = failInit;
        m_failAt = failAtEncode;
    }
    int grabs() const { return m_grabs.loadAcquire(); }
    int encodersMade() const { return m_encoders.loadAcquire(); }

    // --- the pipeline's view ---
    platform::WindowHandle desktopWindow() override { return Desktop; }
    IScreenGrabber *createGrabber(CaptureBackend kind, platform::WindowHandle target) override
    {
        Q_UNUSED(kind);
        // windowSize() locks m_mutex itself. The mutex is not recursive, so taking it here first
        // would deadlock.
        const QSize s = windowSize(target);
        // An unknown or closed window yields a default QSize, which counts as empty, so no grabber
        // is made.
        if (s.isEmpty())
            return nullptr;
        return new FakeGrabber(s.width(), s.height(), &m_grabs);
    }
    bool isDuplicationAvailable() override { return false; }
    bool isVirtualDisplayOpen() override { return false; }
    IScreenEncoder *createHardwareEncoder() override { return nullptr; }
    IScreenEncoder *createSoftwareEncoder() override
    {
        m_encoders.fetchAndAddRelaxed(1);
        QMutexLocker lock(&m_mutex);
        // Either fault selects the failing encoder. The environment keeps no pointer to what it
        // returns, so the caller has to delete it.
        if (m_failInit || m_failAt >= 0)
            return new FailingEncoder(m_failInit, m_failAt);
        return new FFEncoder;
    }
    bool isWindow(platform::WindowHandle w) override
    {
        QMutexLocker lock(&m_mutex);
        return w == Desktop || m_windows.contains(w);
    }
    bool isWindowShown(platform::WindowHandle w) override
    {
        QMutexLocker lock(&m_mutex);
        return w == Desktop || m_windows.value(w).shown;
    }
    QSize windowSize(platform::WindowHandle w) override
    {
        QMutexLocker lock(&m_mutex);
        // Handle 0 is measured as the desktop too.
        if (w == Desktop || w == 0)
            return m_desktop;
        return m_windows.value(w).size;
    }
    // No lock is needed, because m_desktop is set only in the constructor.
    QSize primaryScreenSize() override { return m_desktop; }
    QString processName(platform::WindowHandle w) override
    {
        QMutexLocker lock(&m_mutex);
        return m_windows.value(w).exe;
    }
    platform::WindowHandle findSlideShowWindow() override { return 0; }
    void createVirtualMonitor() override {}
    void destroyVirtualMonitor() override {}
    void setVirtualMonitorResolution(int, int) override {}
    void cancelVirtualMonitorWait() override {}

private:
    QMutex m_mutex;
    QSize m_desktop;
    QHash<platform::WindowHandle, Window> m_windows;
    bool m_failInit = false;
    int m_failAt = -1;
    QAtomicInt m_grabs{0};
    QAtomicInt m_encoders{0};
};
