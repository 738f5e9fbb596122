#include "sender/portalpipelineenvironment.h"

#include "platform/screencast/pipewirestream.h"
#include "platform/screencast/screencast.h"
#include "platform/screencast/waylandsession.h"
#include "sender/capture/desktop_portalcapture.h"
#include "shell/logging/qslog.h"

namespace {
std::shared_ptr<platform::PipeWireStream> liveStream()
{
    std::shared_ptr<platform::PipeWireStream> stream = platform::ScreenCast::activeStream();
    if (stream && stream->state() == platform::PipeWireStream::State::Ended)
        return nullptr;
    return stream;
}
} // namespace

PortalPipelineEnvironment *PortalPipelineEnvironment::instance()
{
    static PortalPipelineEnvironment env;
    platform::logWaylandLimitsOnce();
    return &env;
}

IScreenGrabber *PortalPipelineEnvironment::createGrabber(const GrabberSpec &)
{
    // Whatever kind is asked for, the portal stream is the only picture there is.
    std::shared_ptr<platform::PipeWireStream> stream = liveStream();
    if (!stream) {
        QLOG_WARN() << "no screen-cast stream of the desktop portal for this cast";
        return nullptr;
    }
    return new desktop_portalcapture(stream);
}

bool PortalPipelineEnvironment::isWindow(platform::WindowHandle window)
{
    if (window == 0 || window == desktopWindow())
        return true;
    const std::shared_ptr<platform::PipeWireStream> stream = liveStream();
    return stream && platform::WindowHandle(stream->node()) == window;
}

bool PortalPipelineEnvironment::isWindowShown(platform::WindowHandle window)
{
    return isWindow(window);
}

QSize PortalPipelineEnvironment::windowSize(platform::WindowHandle)
{
    // The last size also after the stream ended: the pipeline then goes on to its
    // grabber, which reports the end, instead of waiting for a size for ever.
    const std::shared_ptr<platform::PipeWireStream> stream = platform::ScreenCast::activeStream();
    return stream ? stream->size() : QSize();
}

QSize PortalPipelineEnvironment::primaryScreenSize()
{
    return windowSize(0);
}

QString PortalPipelineEnvironment::processName(platform::WindowHandle)
{
    return QString();
}
