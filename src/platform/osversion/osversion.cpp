#include "platform/osversion/osversion.h"

#include "platform/backends.h"

namespace platform {

namespace {

// The family's version query sets the top four bits of the build number.
constexpr quint32 kBuildFlags = 0xF0000000u;
constexpr quint32 kBuild = 19045;
} // namespace

bool osVersion(OsVersion *out)
{
    const std::function<bool(OsVersion *)> source = backends()->osVersion;
    OsVersion v;
    if (source) {
        if (!source(&v))
            return false;
    } else {
        v.major = 10;
        v.minor = 0;
        v.build = kBuildFlags | kBuild;
    }
    if (out)
        *out = v;
    return true;
}

bool isWindows10Build15063OrLater()
{
    OsVersion v;
    if (!osVersion(&v))
        return false;
    // The high bits of the build number carry flags.
    return v.major == 10 && (v.build & 0xFFFF) >= 15063;
}

OsVersion compatibilityVersion()
{
    return OsVersion{6, 2, 9200};
}

} // namespace platform
