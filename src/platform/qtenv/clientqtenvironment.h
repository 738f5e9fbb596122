#pragma once
// The Qt environment the client sets for itself before its application object
// exists, read at build time from client-qt-environment.txt beside this file.
// Header only and free of Qt, so that every program (the client, tests, benchmarks,
// tools) can apply it without linking anything.

#include "platform/qtenv/clientqtenvironment_list.h" // generated at configure time

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <strings.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

struct QtEnvironmentEntry {
    const char *name;
    const char *value;
    bool onlyWhereUnset; // NAME?=VALUE: the user's own value wins
};

// Every entry of the list, in its order.
inline const QtEnvironmentEntry *clientQtEnvironment(int *count)
{
    static const QtEnvironmentEntry entries[] = {PC_CLIENT_QT_ENVIRONMENT_ENTRIES};
    *count = int(sizeof entries / sizeof entries[0]);
    return entries;
}

// The Qt platform the client's windows run on. The windows are written for X: the
// frameless main window moves itself by its title area, the annotation overlay
// covers the whole desktop, the window picker and the TV-mirror preview place
// themselves, the tray icon is an X one. Qt's native Wayland platform allows none of
// that to a client (a window neither positions nor raises itself there), so on a
// Wayland desktop the windows go through XWayland when an X server answers. Without
// one they start on the native Wayland platform, which keeps the client usable with
// those limits. A QT_QPA_PLATFORM of the user's own is never changed. The screen is
// cast through the desktop portal on a Wayland desktop whatever the windows use: that
// follows the session's kind, not Qt's platform.
enum class QtPlatformChoice {
    Unchanged,    // Qt's own choice or the user's
    XWayland,     // xcb, through XWayland
    NativeWayland // no X server answers: wayland
};

// The rule alone. waylandSession: as platform::isWaylandSession() decides it;
// userPlatform: the QT_QPA_PLATFORM found at start (empty: none).
inline QtPlatformChoice chooseClientQtPlatform(bool waylandSession, bool xServerAnswers, const char *userPlatform)
{
    if (userPlatform && *userPlatform)
        return QtPlatformChoice::Unchanged;
    if (!waylandSession)
        return QtPlatformChoice::Unchanged;
    return xServerAnswers ? QtPlatformChoice::XWayland : QtPlatformChoice::NativeWayland;
}

// The session is a Wayland one: XDG_SESSION_TYPE says "wayland", or WAYLAND_DISPLAY
// is set and the session type does not say "x11" (as platform::isWaylandSession()).
inline bool waylandSessionFromEnvironment()
{
    const char *type = std::getenv("XDG_SESSION_TYPE");
    if (type && strcasecmp(type, "wayland") == 0)
        return true;
    if (type && strcasecmp(type, "x11") == 0)
        return false;
    const char *display = std::getenv("WAYLAND_DISPLAY");
    return display && *display;
}

// Whether an X server answers at DISPLAY. A local display (":N", "unix:N") is asked
// at its socket, the abstract one first as libxcb does; a display on a host (X
// forwarding, "localhost:10.0") is taken as answering and left to Qt, so that this
// check never opens a network connection.
inline bool xServerAnswers(const char *display)
{
    if (!display || !*display)
        return false;
    const char *colon = std::strrchr(display, ':');
    if (!colon)
        return false;
    const size_t hostLength = size_t(colon - display);
    const bool local = hostLength == 0 || (hostLength == 4 && std::strncmp(display, "unix", 4) == 0);
    if (!local)
        return true;
    char *end = nullptr;
    const long number = std::strtol(colon + 1, &end, 10);
    if (end == colon + 1 || number < 0 || (*end && *end != '.'))
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%ld", number);
    for (int abstract = 1; abstract >= 0; --abstract) {
        sockaddr_un address;
        std::memset(&address, 0, sizeof address);
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + abstract, path, std::strlen(path));
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + abstract + std::strlen(path));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool reached = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (reached)
            return true;
    }
    return false;
}

// The client's log line for a choice, or nullptr where there is nothing to say.
inline const char *clientQtPlatformNote(QtPlatformChoice choice)
{
    switch (choice) {
    case QtPlatformChoice::XWayland: return "Wayland desktop: the windows run on the X platform (xcb) through XWayland";
    case QtPlatformChoice::NativeWayland:
        return "Wayland desktop without an X server (no XWayland at DISPLAY): the windows start on the native"
               " Wayland platform, where the main window cannot be moved by its title area and the annotation"
               " overlay, the window picker and the preview cannot place themselves";
    case QtPlatformChoice::Unchanged: break;
    }
    return nullptr;
}

// Decides the windows' platform from the environment and sets it.
inline QtPlatformChoice setClientQtPlatform()
{
    const QtPlatformChoice choice = chooseClientQtPlatform(
        waylandSessionFromEnvironment(), xServerAnswers(std::getenv("DISPLAY")), std::getenv("QT_QPA_PLATFORM"));
    if (choice == QtPlatformChoice::XWayland)
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    else if (choice == QtPlatformChoice::NativeWayland)
        ::setenv("QT_QPA_PLATFORM", "wayland", 1);
    return choice;
}

// Sets the list and the windows' platform on this process: call it before the
// application object exists (and before any other thread runs). Returns the line
// the client logs about the platform once its log is open, or nullptr. The platform
// is decided at the first call of the process (the before-main initializer's, where
// it is linked in): a later call, which would take the QT_QPA_PLATFORM set then for
// the user's, gives the same answer.
inline const char *applyClientQtEnvironment()
{
    static const QtPlatformChoice choice = setClientQtPlatform();
    int count = 0;
    const QtEnvironmentEntry *entries = clientQtEnvironment(&count);
    for (int i = 0; i < count; ++i) {
        const char *now = std::getenv(entries[i].name);
        if (!entries[i].onlyWhereUnset || !now || !*now)
            ::setenv(entries[i].name, entries[i].value, 1);
    }
    return clientQtPlatformNote(choice);
}

} // namespace platform
