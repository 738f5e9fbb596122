#pragma once
// The desktop a test runs on: the session kind it reports (XDG_SESSION_TYPE) and,
// where a row asks, capabilities installed over that session's answer. Both are as
// they were again when the scope ends.

#include "platform/backends.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>

class DesktopScope
{
public:
    explicit DesktopScope(bool wayland)
        : m_wayland(wayland), m_had(qEnvironmentVariableIsSet("XDG_SESSION_TYPE")), m_was(qgetenv("XDG_SESSION_TYPE"))
    {
        qputenv("XDG_SESSION_TYPE", wayland ? "wayland" : "x11");
    }
    ~DesktopScope()
    {
        if (m_had)
            qputenv("XDG_SESSION_TYPE", m_was);
        else
            qunsetenv("XDG_SESSION_TYPE");
        platform::updateBackends([](platform::Backends &b) { b.desktop.reset(); });
    }
    DesktopScope(const DesktopScope &) = delete;
    DesktopScope &operator=(const DesktopScope &) = delete;

    // Installs the session's capabilities as change leaves them.
    void install(const std::function<void(platform::DesktopCapabilities &)> &change)
    {
        platform::DesktopCapabilities desktop = platform::sessionCapabilities(m_wayland);
        change(desktop);
        platform::updateBackends([&desktop](platform::Backends &b) { b.desktop = desktop; });
    }

private:
    bool m_wayland;
    bool m_had;
    QByteArray m_was;
};
