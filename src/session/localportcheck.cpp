/*
 * Probes four ports and a shared segment at start-up, to learn what else on this PC would get in
 * the way of receiving.
 */
#include "session/localportcheck.h"

#include "platform/sharedmem/sharedsegment.h"
#include "session/receivingports.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"

#include <unistd.h>

bool LocalPortCheck::checkLocalPorts(ReceivingPorts &ports)
{
    const int self = int(::getpid());
    const bool p51040 = isPortAvailable(51040, self);
    const bool p51030 = isPortAvailable(51030, self);
    const bool p8121 = isPortAvailable(8121, self);
    const bool p52020 = isPortAvailable(52020, self);
    const auto text = [](bool b) { return b ? "true" : "false"; };
    QLOG_DEBUG() << "port_51040:" << text(p51040) << " port_51030:" << text(p51030) << " port_8121:" << text(p8121)
                 << " port_52020 " << text(p52020);
    // Ports 8121 and 52020 are only logged; one held port of the other two is enough to report
    // busy.
    ports.portsChecked(!p51040 || !p51030);
    return isLocalServerRunning();
}

bool LocalPortCheck::isLocalServerRunning()
{
    platform::SharedSegment segment(QStringLiteral("com.vornix.server.pc"));
    // Creating the segment works only while nobody holds it, so success means no receiver
    // software.
    if (segment.create(1)) {
        segment.detach();
        return false;
    }
    return true;
}
