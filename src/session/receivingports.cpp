/*
 * Gathers what the port check and the service's own start found into one busy flag, which leads to
 * a single restart once the user has freed the ports.
 */
#include "session/receivingports.h"

#include "receiving/media/videopreviewserver.h"
#include "receiving/service/raop_service.h"

ReceivingPorts::ReceivingPorts(Service service) : mService(std::move(service))
{
    if (!mService.listening) {
        mService.listening = [] {
            // An RTSP port of 0 counts as nothing to wait for; the mirror server alone decides
            // then.
            raop_service *s = VideoPreviewServer::instance()->receivingService();
            return raop_service_mirror_listening(s) && (raop_service_rtsp_port(s) == 0 || raop_service_rtsp_listening(s));
        };
    }
    if (!mService.restart)
        mService.restart = [] { raop_service_restart(VideoPreviewServer::instance()->receivingService()); };
}

void ReceivingPorts::portsChecked(bool held)
{
    if (held)
        mBusy = true;
}

void ReceivingPorts::startService()
{
    if (!mService.listening())
        mBusy = true;
}

bool ReceivingPorts::restartIfBusy()
{
    if (!mBusy)
        return false;
    mBusy = false;
    mService.restart();
    return true;
}
