#pragma once
#include <QtGlobal>

namespace platform {

// The system version the family's components are checked against, as the
// version query of the family's own platform reports it: major, minor and a
// build number whose high bits may carry flags.
struct OsVersion
{
    quint32 major = 0;
    quint32 minor = 0;
    quint32 build = 0;
};

// False when the system offers no version query. This platform runs the
// family's components in forms of its own (the built-in virtual monitor, the
// client's own input injection), so it answers with one version for every
// question, the newest the family supports: 10.0, build 19045.
bool osVersion(OsVersion *out);

// Tests answer for the system through Backends::osVersion; the function returns
// false for "no query".

// The rule behind the virtual display driver and the extended screen: major
// version 10 (which the newer systems report too) with a build number, low 16
// bits, of at least 15063. False when there is no version query.
bool isWindows10Build15063OrLater();

// The version the family's older query gives a program that declares no
// compatibility: 6.2 on every system from that one on.
OsVersion compatibilityVersion();

} // namespace platform
