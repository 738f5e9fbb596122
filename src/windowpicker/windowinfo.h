#pragma once
#include "platform/windowhandle.h"

#include <QImage>
#include <QMetaType>
#include <QString>

// A fixed underlying type: the picker is also handed layout codes beyond its tools
// (6, the full panel), which it ignores, and without one such a value is not a
// MirrorTool at all.
enum MirrorTool : int {
    MIRROR_TOOL_SCREEN = 0, // the whole desktop
    MIRROR_TOOL_EXTEND = 1, // the extended screen
    MIRROR_TOOL_APP = 2,    // one application window
};

// One window of the picker's list.
struct WindowInfo
{
    QString title;      // the window text when the window was first listed
    QImage icon;        // its small icon
    platform::WindowHandle hwnd = 0;
    QImage screenshot;  // retaken at every walk
    int index = 0;      // 1-based z-order position in the last walk, topmost first
    bool selected = false;
};

Q_DECLARE_METATYPE(WindowInfo)
Q_DECLARE_METATYPE(MirrorTool)

// Registers the window handle (also under the name "HWND"), "WindowInfo" and
// "MirrorTool" for queued connections.
void registerPickerMetaTypes();

// The picker's lengths are design pixels of a 1920x1080 screen; these scale
// one to the primary screen across and down.
int pickerScaledX(int designLength);
int pickerScaledY(int designLength);
// Screen width divided by the horizontal design base: the kit's font factor.
float pickerFontFactor();

// The picker's images and the kit's, loaded once.
void ensurePickerResources();
