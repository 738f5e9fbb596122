#include "sender/capture/choosegrabber.h"

#include "sender/capture/iscreengrabber.h"
#include "shell/logging/qslog.h"

#include <QElapsedTimer>

#include <cstring>

namespace {

// Change-driven capture whose first picture is filled in by a plain capture made
// for that one picture.
class FirstPictureFromPlain : public IScreenGrabber
{
public:
    FirstPictureFromPlain(std::unique_ptr<IScreenGrabber> inner, IPipelineEnvironment &env, GrabberSpec plain)
        : m_inner(std::move(inner)), m_env(env), m_plain(plain)
    {
    }

    unsigned char *grab() override
    {
        m_replaced = false;
        unsigned char *picture = m_inner->grab();
        if (!picture || !m_first)
            return picture;
        m_first = false;
        QElapsedTimer t;
        t.start();
        std::unique_ptr<IScreenGrabber> once(m_env.createGrabber(m_plain));
        if (once) {
            once->setCaptureCursor(m_cursor);
            const unsigned char *first = once->grab();
            const int bytes = m_inner->getBufferSize();
            if (first && once->getBufferSize() == bytes) {
                std::memcpy(picture, first, size_t(bytes));
                m_replaced = true;
            }
        }
        QLOG_DEBUG() << "Screen capture first frame." << t.elapsed();
        return picture;
    }
    unsigned char *getBuffer() override { return m_inner->getBuffer(); }
    int getBufferSize() override { return m_inner->getBufferSize(); }
    void setCaptureCursor(bool capture) override
    {
        m_cursor = capture;
        m_inner->setCaptureCursor(capture);
    }
    // The plain picture is new all over; after it the change-driven back-end's
    // changes hold, since it builds on the buffer the plain picture went into.
    FrameChange lastChange() const override
    {
        return m_replaced ? FrameChange::everything() : m_inner->lastChange();
    }

private:
    std::unique_ptr<IScreenGrabber> m_inner;
    IPipelineEnvironment &m_env;
    GrabberSpec m_plain;
    bool m_first = true;
    bool m_replaced = false; // the picture of the last grab is the plain capture's
    bool m_cursor = true;
};

} // namespace

CaptureBackend chooseCaptureBackend(const CaptureSituation &s)
{
    if (s.portalOnly)
        return CaptureBackend::Portal;
    if (s.virtualMonitorOnPrimary && s.extendMode)
        return CaptureBackend::ScreenCopy;
    if (s.virtualDisplayOpen) {
        QLOG_INFO() << "Use capture idd";
        return CaptureBackend::VirtualDisplay;
    }
    if (!s.targetIsDesktop)
        return CaptureBackend::Window;
    if (!s.duplicationAvailable || s.captureFailedBefore) {
        QLOG_INFO() << "Use caputue dc";
        return CaptureBackend::ScreenCopy;
    }
    QLOG_INFO() << "Use caputue dx";
    return CaptureBackend::ChangeDriven;
}

GrabberSpec grabberSpec(CaptureBackend kind, const CaptureSituation &s)
{
    GrabberSpec spec;
    spec.kind = kind;
    spec.target = s.target;
    spec.desktop = s.targetIsDesktop;
    // Plain capture of the desktop shows one screen (the primary, or the virtual
    // monitor in extend mode), the size the encoder was opened for.
    spec.area = s.desktopArea;
    // Mode 2 is the extended screen, 1 the primary: a yes/no would always mean the primary.
    spec.duplicationOutput = s.extendMode && !s.virtualMonitorOnPrimary ? 2 : 1;
    return spec;
}

ChosenGrabber chooseGrabber(const CaptureSituation &situation, IPipelineEnvironment &env)
{
    ChosenGrabber chosen;
    chosen.kind = chooseCaptureBackend(situation);
    chosen.grabber.reset(env.createGrabber(grabberSpec(chosen.kind, situation)));
    if (chosen.grabber && chosen.kind == CaptureBackend::Portal)
        QLOG_INFO() << "Use capture portal";
    if (chosen.grabber && chosen.kind == CaptureBackend::ChangeDriven) {
        chosen.grabber = std::make_unique<FirstPictureFromPlain>(std::move(chosen.grabber), env,
                                                                 grabberSpec(CaptureBackend::ScreenCopy, situation));
    }
    return chosen;
}
