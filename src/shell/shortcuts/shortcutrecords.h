#pragma once
#include <QString>

// The connected receiver as the main window keeps it for shortcuts.
struct ShortcutReceiver
{
    QString name;
    QString ip;
    QString extra; // kept by the main window, not used for shortcuts
    QString code;  // empty when the receiver has none
};

// The main window's shortcut settings; only kind decides the shortcut.
struct ShortcutSettings
{
    bool enabled = false;
    bool asked = false;
    int kind = 1;
    QString text1;
    QString text2;
};
