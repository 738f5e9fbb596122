#pragma once
#include <QtGlobal>

namespace platform {

// The client carries version rules written for the Windows family. This system
// answers all of them alike: it counts as Windows 10 from build 15063 on, so every
// feature those rules gate is offered.
struct NtVersion
{
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
};

// The real version numbers (as ntdll's RtlGetNtVersionNumbers gives them).
NtVersion ntVersionNumbers();

// The version an application without a compatibility manifest is told
// (GetVersionExW): from Windows 8 on that is always 6.2.
NtVersion reportedVersion();

// Windows 10 (major 10, which Windows 11 also reports) from build 15063 on.
bool isWindows10Build15063OrLater();

} // namespace platform
