#pragma once
// The three global hot keys as texts in the per-user Palvento.ini: modifier words
// "Ctrl+", "Shift+", "Alt+" in that order and one capital letter, or "NONE" for no
// hot key. A missing or empty value reads as the default.
#include <QString>

QString readCastShortcut();      // "/other/CastShortcut", default "Ctrl+E"
QString readPauseCastShortcut(); // "/other/PauseCastShortcut", default "Ctrl+P"
QString readMuteShortcut();      // "/other/MuteShortcut", default "Ctrl+Alt+M"
void writeCastShortcut(const QString &text);
void writePauseCastShortcut(const QString &text);
void writeMuteShortcut(const QString &text);
