#pragma once

// Registers the main window's images and the application style sheet once,
// together with the widget kit's resources they build on.
class MainWindowResources
{
public:
    static void ensureLoaded();
};
