/*
 * Reads and writes the three chord texts, each under its own key of one ini file. A QSettings
 * object lives for a single call, so a written value is handed over when write returns and the
 * next read finds it.
 */
#include "pages/shortcutsettings.h"

#include "shell/settingsfiles.h"

#include <QSettings>

namespace {
QString iniPath()
{
    return settingsfiles::path(SettingsFile::Palvento);
}

QString read(const char *key, const char *fallback)
{
    QSettings settings(iniPath(), QSettings::IniFormat);
    const QString text = settings.value(QLatin1String(key)).toString();
    // Treats a missing and an empty value alike; "NONE" is not empty, so a hot key that was
    // switched off does not fall back to its default.
    return text.isEmpty() ? QLatin1String(fallback) : text;
}

void write(const char *key, const QString &text)
{
    QSettings settings(iniPath(), QSettings::IniFormat);
    settings.setValue(QLatin1String(key), text);
}
} // namespace

QString readCastShortcut() { return read("/other/CastShortcut", "Ctrl+E"); }
QString readPauseCastShortcut() { return read("/other/PauseCastShortcut", "Ctrl+P"); }
QString readMuteShortcut() { return read("/other/MuteShortcut", "Ctrl+Alt+M"); }
void writeCastShortcut(const QString &text) { write("/other/CastShortcut", text); }
void writePauseCastShortcut(const QString &text) { write("/other/PauseCastShortcut", text); }
void writeMuteShortcut(const QString &text) { write("/other/MuteShortcut", text); }
