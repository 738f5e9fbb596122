#pragma once
#include <QString>
#include <QStringList>

namespace platform {

// A launcher on the user's desktop: a Desktop Entry file (.desktop) that starts
// program with arguments, each passed as one argument.
struct DesktopLauncher
{
    QString program;
    QStringList arguments;
    QString workingFolder;
    QString description;
    QString name;
};

// The user's desktop folder (XDG_DESKTOP_DIR, else ~/Desktop).
QString desktopFolder();

// Where a file chooser opens: the user's desktop folder where it exists, else the
// home folder (a desktop folder named by user-dirs, or ~/Desktop, may be missing).
QString existingDesktopFolder();

// The launcher file's text, with Exec quoted by the Desktop Entry rules.
QByteArray desktopEntryText(const DesktopLauncher &launcher);

// Exec value for program and arguments (quoting, "%%", string escapes).
QString desktopExecLine(const QString &program, const QStringList &arguments);

// Writes the file atomically and marks it executable, as desktops expect of
// launchers they trust. False when it cannot be written.
bool writeDesktopLauncher(const DesktopLauncher &launcher, const QString &path);

} // namespace platform
