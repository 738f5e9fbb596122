/*
 * Checks, without using Qt, whether a display that Qt's platform choice needs can be reached, and
 * returns what is missing as text. missingDisplay() splits the platform list and probes the
 * entries in order over X11 or Wayland until one can work. In the probes as in the result, an
 * empty string means success.
 */
#include "platform/display/displayprobe.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace platform {

namespace {

std::string environmentText(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The value after option NAME ("-name value" or "--name value"), or nullptr.
const char *optionValue(int argc, char **argv, const char *name)
{
    // Stops one short of the end, because an option in last place has no value to return. The
    // first match wins.
    for (int i = 1; i + 1 < argc; ++i) {
        const char *arg = argv[i];
        if (arg[0] != '-')
            continue;
        // Skipping one dash lets "--display" and "-display" both compare as "display".
        if (arg[1] == '-')
            ++arg;
        if (std::strcmp(arg + 1, name) == 0)
            return argv[i + 1];
    }
    return nullptr;
}

std::string probeX11(int argc, char **argv)
{
    const char *given = optionValue(argc, argv, "display");
    const std::string name = given ? std::string(given) : environmentText("DISPLAY");
    if (name.empty())
        return "DISPLAY is not set";
    // libxcb rather than Xlib: nothing of Xlib's process-wide state exists before Qt's
    // own connection.
    xcb_connection_t *connection = xcb_connect(name.c_str(), nullptr);
    // xcb_connect() returns a connection object even when it fails, so the error has to be
    // queried, and the object is released in both cases.
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (reached)
        return std::string();
    return "no X server answers at DISPLAY=" + name;
}

std::string probeWayland()
{
    if (!environmentText("WAYLAND_SOCKET").empty()) // a connection handed over by the compositor
        return std::string();
    const std::string given = environmentText("WAYLAND_DISPLAY");
    const std::string name = given.empty() ? std::string("wayland-0") : given;
    const std::string unanswered = "no Wayland compositor answers at WAYLAND_DISPLAY=" + name;
    std::string path = name;
    // An absolute name is used as it stands. Otherwise "wayland-0" with the runtime directory
    // /run/user/1000 becomes /run/user/1000/wayland-0.
    if (name[0] != '/') {
        const std::string runtime = environmentText("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return "XDG_RUNTIME_DIR is not set";
        path = runtime + "/" + name;
    }
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path needs room for its closing zero, which the memset has already put there: with the
    // 108 bytes of Linux, 107 characters fit and 108 do not.
    if (path.size() >= sizeof address.sun_path)
        return unanswered;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return unanswered;
    // An accepted connection is enough; no Wayland message is exchanged.
    const bool reached = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return reached ? std::string() : unanswered;
}

// One entry of Qt's platform list, its arguments ("xcb:arg") left out.
std::string probePlatform(const std::string &entry, int argc, char **argv)
{
    const std::string name = entry.substr(0, entry.find(':'));
    if (name.empty() || name == "xcb")
        return probeX11(argc, argv);
    // Compares the first seven characters only, so that variants such as "wayland-egl" count too.
    if (name.compare(0, 7, "wayland") == 0)
        return probeWayland();
    // Any other platform, such as "offscreen", is taken to need no display.
    return std::string();
}

} // namespace

std::string missingDisplay(int argc, char **argv)
{
    const char *given = optionValue(argc, argv, "platform");
    const std::string list = given ? std::string(given) : environmentText("QT_QPA_PLATFORM");
    std::vector<std::string> entries;
    for (size_t start = 0;;) {
        const size_t end = list.find(';', start);
        // "wayland;xcb" gives two entries; empty ones, as in "xcb;", are dropped.
        const std::string entry = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!entry.empty())
            entries.push_back(entry);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (entries.empty())
        entries.push_back("xcb"); // Qt's own choice on this system
    std::string missing;
    for (const std::string &entry : entries) {
        // One entry that works is enough, so its empty answer ends the search at once. If all
        // fail, their reasons are joined with "; " in the order of the list.
        const std::string why = probePlatform(entry, argc, argv);
        if (why.empty())
            return why;
        missing += (missing.empty() ? "" : "; ") + why;
    }
    return missing;
}

} // namespace platform
