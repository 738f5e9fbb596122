#pragma once
#include <QString>

// The desktop launcher for a receiver, in the kind the shortcut-kind menu
// stores (ShortcutChoice, DesktopShortcut in the settings): it maps that
// choice to the launcher ShortcutUtils writes and has it written.
class DesktopShortcut
{
public:
    // The launcher kinds ShortcutUtils writes: they pick the launcher's name
    // prefix and its start argument.
    enum LauncherKind {
        LauncherScreen = 1,
        LauncherTvMirror = 2,
        LauncherExtendScreen = 3,
        LauncherApp = 4,
        LauncherFile = 5,
        LauncherByom = 6,
    };

    // The launcher for a stored choice; an unknown one casts the screen.
    static LauncherKind launcherKind(int choice);
    // Writes the launcher for the receiver in the stored kind; false when it
    // could not be written.
    static bool create(const QString &receiverName, const QString &receiverIp);
};
