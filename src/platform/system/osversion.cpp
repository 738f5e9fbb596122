#include "platform/system/osversion.h"

namespace platform {

NtVersion ntVersionNumbers()
{
    // Windows 10 22H2: the newest build the version rules know of.
    return NtVersion{10, 0, 19045};
}

NtVersion reportedVersion()
{
    return NtVersion{6, 2, 9200};
}

bool isWindows10Build15063OrLater()
{
    const NtVersion v = ntVersionNumbers();
    return v.major == 10 && (v.build & 0xFFFF) >= 15063;
}

} // namespace platform
