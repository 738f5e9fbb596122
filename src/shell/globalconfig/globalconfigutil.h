#pragma once
#include "platform/windowhandle.h"

// Window utilities of the public settings store; one per process.
class GlobalConfigUtil
{
public:
    static GlobalConfigUtil *instance();

    // Keeps the window above ordinary windows without activating, moving or resizing it.
    bool setWindowTopMost(platform::WindowHandle window);
    bool setWindowNotTopMost(platform::WindowHandle window);

private:
    GlobalConfigUtil() = default;
};
