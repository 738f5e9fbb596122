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

#include <algorithm>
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
        const int n = m_grabs->fetchAndAddRelaxed(1);
        for (int y = 0; y < m_height; ++y) {
            unsigned char *row = m_buffer.data() + size_t(y) * m_width * 4;
            for (int x = 0; x < m_width; ++x) {
                row[x * 4 + 0] = static_cast<unsigned char>(x + n * 3);
                row[x * 4 + 1] = static_cast<unsigned char>(y + n);
                row[x * 4 + 2] = static_cast<unsigned char>((x ^ y) + n * 5);
                row[x * 4 + 3] = 255;
            }
        }
        return m_buffer.data();
    }
    unsigned char *getBuffer() override { return m_buffer.data(); }
    int getBufferSize() override { return int(m_buffer.size()); }
    void setCaptureCursor(bool capture) override { m_cursor = capture; }
    FrameChange lastChange() const override { return FrameChange::everything(); } // all of it moves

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
    // FFEncoder's Encode comes here too.
    int EncodeChanged(const unsigned char *image, const FrameChange &change, unsigned char *output,
                      int *outLength, int keyFrame) override
    {
        if (m_failAt >= 0 && m_count++ >= m_failAt)
            return -1;
        return FFEncoder::EncodeChanged(image, change, output, outLength, keyFrame);
    }

private:
    bool m_failInit;
    int m_failAt;
    int m_count = 0;
};

// Paints one flat colour: tells from the receiver's picture which back-end captured.
class SolidGrabber : public IScreenGrabber
{
public:
    SolidGrabber(int width, int height, quint32 bgra, bool fails)
        : m_buffer(fails ? 0 : size_t(width) * height * 4), m_colour(bgra), m_fails(fails)
    {
    }
    unsigned char *grab() override
    {
        if (m_fails)
            return nullptr;
        auto *p = reinterpret_cast<quint32 *>(m_buffer.data());
        std::fill(p, p + m_buffer.size() / 4, m_colour);
        return m_buffer.data();
    }
    unsigned char *getBuffer() override { return m_buffer.data(); }
    int getBufferSize() override { return int(m_buffer.size()); }
    void setCaptureCursor(bool) override {}
    FrameChange lastChange() const override { return FrameChange::everything(); }

private:
    std::vector<unsigned char> m_buffer;
    quint32 m_colour;
    bool m_fails;
};

// A screen of its own that is grey but for a square (in the middle, or at the
// top-left corner) in the colour asked for. Like change-driven capture, each new
// picture is copied whole into the buffer, but only the square is said to have
// changed (the other grabbers here say "everything", every time).
class PatchGrabber : public IScreenGrabber
{
public:
    PatchGrabber(int width, int height, bool centred, const QAtomicInteger<quint32> *colour, QAtomicInt *grabs,
                 QAtomicInt *painted)
        : m_width(width), m_height(height), m_screen(size_t(width) * height, 0xff808080u),
          m_buffer(size_t(width) * height * 4), m_patch(centred ? QRect(width / 2 - 32, height / 2 - 32, 64, 64)
                                                                : QRect(0, 0, 64, 64)),
          m_colour(colour), m_grabs(grabs), m_painted(painted)
    {
    }
    unsigned char *grab() override
    {
        m_grabs->ref();
        const quint32 wanted = m_colour->loadAcquire();
        if (!m_first && wanted == m_shown) {
            m_change = FrameChange::nothing();
            return m_buffer.data();
        }
        m_change = m_first ? FrameChange::everything() : FrameChange::in(m_patch);
        for (int y = m_patch.top(); y <= m_patch.bottom(); ++y) {
            quint32 *row = m_screen.data() + size_t(y) * m_width;
            std::fill(row + m_patch.left(), row + m_patch.left() + m_patch.width(), wanted);
        }
        std::memcpy(m_buffer.data(), m_screen.data(), m_buffer.size());
        m_first = false;
        m_shown = wanted;
        m_painted->ref();
        return m_buffer.data();
    }
    unsigned char *getBuffer() override { return m_buffer.data(); }
    int getBufferSize() override { return int(m_buffer.size()); }
    void setCaptureCursor(bool) override {}
    FrameChange lastChange() const override { return m_change; }

private:
    int m_width, m_height;
    std::vector<quint32> m_screen;
    std::vector<unsigned char> m_buffer;
    QRect m_patch;
    const QAtomicInteger<quint32> *m_colour;
    QAtomicInt *m_grabs;
    QAtomicInt *m_painted;
    bool m_first = true;
    quint32 m_shown = 0;
    FrameChange m_change;
};

// What a scripted hardware encoder does: work, fail its Init, or fail an Encode.
enum class HardwareScript { Absent, Works, FailsInit, FailsEncode };

// Stands in for the hardware encoder: a working software encoder underneath, so the
// stream decodes, with scripted failures.
class ScriptedHardwareEncoder : public FFEncoder
{
public:
    ScriptedHardwareEncoder(HardwareScript script, int failAt, QAtomicInt *encodes)
        : m_script(script), m_failAt(failAt), m_encodes(encodes)
    {
    }
    int Init(int width, int height, int q, int fps, int bitrate, int maxW, int maxH) override
    {
        if (m_script == HardwareScript::FailsInit)
            return -3;
        return FFEncoder::Init(width, height, q, fps, bitrate, maxW, maxH);
    }
    int EncodeChanged(const unsigned char *image, const FrameChange &change, unsigned char *output,
                      int *outLength, int keyFrame) override
    {
        if (m_script == HardwareScript::FailsEncode && m_count++ >= m_failAt)
            return -17; // device failed
        m_encodes->ref();
        return FFEncoder::EncodeChanged(image, change, output, outLength, keyFrame);
    }

private:
    HardwareScript m_script;
    int m_failAt;
    int m_count = 0;
    QAtomicInt *m_encodes;
};

// The parameters of one encoder Init.
struct EncoderInit
{
    bool hardware = false;
    int width = 0, height = 0, fps = 0, bitrate = 0, maxWidth = 0, maxHeight = 0;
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

    // Hardware encoders made from now on follow the script (failAt: the failing Encode).
    void setHardwareEncoder(HardwareScript script, int failAt = 0)
    {
        QMutexLocker lock(&m_mutex);
        m_hwScript = script;
        m_hwFailAt = failAt;
    }
    int hardwareEncodersMade() const { return m_hwMade.loadAcquire(); }
    int hardwareEncodes() const { return m_hwEncodes.loadAcquire(); }
    // Change-driven capture available: its pictures are flat blue, plain capture's
    // flat red (colours in BGRA); failing: its grabber has no buffer at all.
    void setDuplication(bool available, bool failing = false)
    {
        QMutexLocker lock(&m_mutex);
        m_duplication = available;
        m_duplicationFails = failing;
    }
    static constexpr quint32 DuplicationColour = 0xff0000ffu; // blue
    static constexpr quint32 PlainColour = 0xffff0000u;       // red
    QList<CaptureBackend> grabbersMade() const
    {
        QMutexLocker lock(&m_mutex);
        return m_kinds;
    }
    QList<GrabberSpec> grabberSpecs() const
    {
        QMutexLocker lock(&m_mutex);
        return m_specs;
    }
    // A Wayland desktop: pictures only through the portal stream, which is live (flat
    // green), gone before the pipeline asks (the chooser was cancelled, the start
    // failed) or ended while it runs.
    enum class Portal { Off, Live, Gone };
    void setPortal(Portal portal)
    {
        QMutexLocker lock(&m_mutex);
        m_portal = portal;
    }
    static constexpr quint32 PortalColour = 0xff00ff00u; // green
    // Pictures from a PatchGrabber whose square shows this colour (BGRA) from now on;
    // the square of grabbers made from now on is in the middle or at a corner.
    void setPatchColour(quint32 bgra, bool centred = true)
    {
        m_patchColour.storeRelease(bgra);
        QMutexLocker lock(&m_mutex);
        m_patch = true;
        m_patchCentred = centred;
    }
    // How often a PatchGrabber painted (its first picture, then each new colour).
    int patchesPainted() const { return m_patchesPainted.loadAcquire(); }
    // The presentation program's full-screen window (0: none).
    void setSlideShowWindow(platform::WindowHandle w)
    {
        QMutexLocker lock(&m_mutex);
        m_slideShow = w;
    }
    void setDesktopSize(QSize size)
    {
        QMutexLocker lock(&m_mutex);
        m_desktop = size;
    }
    QList<EncoderInit> encoderInits() const
    {
        QMutexLocker lock(&m_mutex);
        return m_inits;
    }

    // --- the pipeline's view ---
    platform::WindowHandle desktopWindow() override { return Desktop; }
    IScreenGrabber *createGrabber(const GrabberSpec &spec) override
    {
        const CaptureBackend kind = spec.kind;
        const QSize s = windowSize(spec.target);
        if (s.isEmpty())
            return nullptr;
        QMutexLocker lock(&m_mutex);
        m_kinds.append(kind);
        m_specs.append(spec);
        if (m_portal != Portal::Off) {
            // Like the real machine: the stream, whatever kind was asked for.
            if (m_portal == Portal::Gone)
                return nullptr;
            return new SolidGrabber(s.width(), s.height(), PortalColour, false);
        }
        if (m_patch)
            return new PatchGrabber(s.width(), s.height(), m_patchCentred, &m_patchColour, &m_grabs,
                                    &m_patchesPainted);
        if (m_duplication && kind == CaptureBackend::ChangeDriven)
            return new SolidGrabber(s.width(), s.height(), DuplicationColour, m_duplicationFails);
        if (m_duplication && kind == CaptureBackend::ScreenCopy)
            return new SolidGrabber(s.width(), s.height(), PlainColour, false);
        return new FakeGrabber(s.width(), s.height(), &m_grabs);
    }
    bool screenOnlyThroughPortal() override
    {
        QMutexLocker lock(&m_mutex);
        return m_portal != Portal::Off;
    }
    bool isDuplicationAvailable() override
    {
        QMutexLocker lock(&m_mutex);
        return m_duplication;
    }
    bool isVirtualDisplayOpen() override { return false; }
    bool captureFailedBefore() override { return m_captureFailed.loadAcquire() != 0; }
    void noteCaptureFailed() override { m_captureFailed.storeRelease(1); }
    IScreenEncoder *createHardwareEncoder() override
    {
        QMutexLocker lock(&m_mutex);
        if (m_hwScript == HardwareScript::Absent)
            return nullptr;
        m_hwMade.ref();
        return new Recorded(new ScriptedHardwareEncoder(m_hwScript, m_hwFailAt, &m_hwEncodes), true, this);
    }
    IScreenEncoder *createSoftwareEncoder() override
    {
        m_encoders.fetchAndAddRelaxed(1);
        QMutexLocker lock(&m_mutex);
        if (m_failInit || m_failAt >= 0)
            return new Recorded(new FailingEncoder(m_failInit, m_failAt), false, this);
        return new Recorded(new FFEncoder, false, this);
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
        if (w == Desktop || w == 0)
            return m_desktop;
        return m_windows.value(w).size;
    }
    QSize primaryScreenSize() override
    {
        QMutexLocker lock(&m_mutex);
        return m_desktop;
    }
    QRect desktopArea() override
    {
        QMutexLocker lock(&m_mutex);
        return QRect(QPoint(0, 0), m_desktop);
    }
    QString processName(platform::WindowHandle w) override
    {
        QMutexLocker lock(&m_mutex);
        return m_windows.value(w).exe;
    }
    platform::WindowHandle findSlideShowWindow() override
    {
        QMutexLocker lock(&m_mutex);
        return m_slideShow;
    }
    void createVirtualMonitor() override {}
    void destroyVirtualMonitor() override {}
    void setVirtualMonitorResolution(int, int) override {}
    void cancelVirtualMonitorWait() override {}

private:
    // Notes each Init of the encoder it wraps.
    class Recorded : public IScreenEncoder
    {
    public:
        Recorded(IScreenEncoder *inner, bool hardware, FakeEnvironment *env)
            : m_inner(inner), m_hardware(hardware), m_env(env)
        {
        }
        ~Recorded() override { delete m_inner; }
        int Init(int w, int h, int q, int fps, int bitrate, int maxW, int maxH) override
        {
            {
                QMutexLocker lock(&m_env->m_mutex);
                m_env->m_inits.append(EncoderInit{m_hardware, w, h, fps, bitrate, maxW, maxH});
            }
            return m_inner->Init(w, h, q, fps, bitrate, maxW, maxH);
        }
        int GetHeader(unsigned char *b, int *l) override { return m_inner->GetHeader(b, l); }
        int Encode(const unsigned char *i, unsigned char *o, int *l, int k) override { return m_inner->Encode(i, o, l, k); }
        int EncodeChanged(const unsigned char *i, const FrameChange &c, unsigned char *o, int *l, int k) override
        {
            return m_inner->EncodeChanged(i, c, o, l, k);
        }
        int GetWidth() override { return m_inner->GetWidth(); }
        int GetHeight() override { return m_inner->GetHeight(); }
        int GetEncodeWidth() override { return m_inner->GetEncodeWidth(); }
        int GetEncodeHeight() override { return m_inner->GetEncodeHeight(); }
        int Close() override { return m_inner->Close(); }

    private:
        IScreenEncoder *m_inner;
        bool m_hardware;
        FakeEnvironment *m_env;
    };

    mutable QMutex m_mutex;
    QSize m_desktop;
    QHash<platform::WindowHandle, Window> m_windows;
    bool m_failInit = false;
    int m_failAt = -1;
    QAtomicInt m_grabs{0};
    QAtomicInteger<quint32> m_patchColour{0};
    QAtomicInt m_patchesPainted{0};
    bool m_patch = false;
    bool m_patchCentred = true;
    QAtomicInt m_encoders{0};
    HardwareScript m_hwScript = HardwareScript::Absent;
    int m_hwFailAt = 0;
    QAtomicInt m_hwMade{0};
    QAtomicInt m_hwEncodes{0};
    bool m_duplication = false;
    bool m_duplicationFails = false;
    Portal m_portal = Portal::Off;
    QList<CaptureBackend> m_kinds;
    QList<GrabberSpec> m_specs;
    QAtomicInt m_captureFailed{0};
    platform::WindowHandle m_slideShow = 0;
    QList<EncoderInit> m_inits;
};
