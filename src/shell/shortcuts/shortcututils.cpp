/*
 * Turns a receiver and a mode number into a launcher file on the desktop. The mode picks both the
 * file name's prefix and the argument word, and the receiver supplies the rest of the name, the
 * address and the code. Palvento.ini remembers the path of the last launcher, which is how the
 * next creation finds the one to remove. Paths are checked to lie directly in the desktop folder
 * before a file is deleted or written.
 */
#include "shell/shortcuts/shortcututils.h"

#include "platform/launch/desktoplauncher.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/privatefiles.h"
#include "shell/settingsfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {
const QString Description = QStringLiteral("Vornix lnk to share screen");
const QString Extension = QStringLiteral(".desktop");
// Keeps prefix + name + extension well inside the file-name limit of 255 bytes.
constexpr int MaxNameBytes = 180;

QString palventoIni()
{
    return settingsfiles::path(SettingsFile::Palvento);
}

// True when path names a launcher directly inside folder.
bool isLauncherIn(const QString &path, const QString &folder)
{
    const QFileInfo info(path);
    if (!info.fileName().endsWith(Extension))
        return false;
    // Both folders are resolved through symbolic links, so a linked desktop folder still matches.
    // The file itself is not resolved and need not exist.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    const QString desk = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for a folder that does not exist; without the first test two
    // missing folders would compare as equal.
    return !desk.isEmpty() && parent == desk;
}
} // namespace

QString ShortcutUtils::linkPrefix(int kind)
{
    // Keep these cases in step with argumentWord, so that a launcher's name matches what it
    // starts. Kind 1 and unknown numbers share the default.
    switch (kind) {
    case 2: return QStringLiteral("TV Mirror-");
    case 3: return QStringLiteral("Extended Screen-");
    case 4: return QStringLiteral("App Window Sharing-");
    case 5: return QStringLiteral("File Sharing-");
    case 6: return QStringLiteral("BYOM Activation-");
    default: return QStringLiteral("Screen Sharing-");
    }
}

QString ShortcutUtils::argumentWord(int kind, bool forceExtended)
{
    // Wins over kind: kind 2 with forceExtended gives ShareExtendScreen, not TVMirror.
    if (forceExtended)
        return QStringLiteral("ShareExtendScreen");
    switch (kind) {
    case 2: return QStringLiteral("TVMirror");
    case 3: return QStringLiteral("ShareExtendScreen");
    case 4: return QStringLiteral("ShareApp");
    case 5: return QStringLiteral("ShareFile");
    case 6: return QStringLiteral("ByomActivation");
    default: return QStringLiteral("ShareScreen");
    }
}

QStringList ShortcutUtils::shortcutArguments(const ShortcutReceiver &receiver, int kind,
                                             bool forceExtended)
{
    // The order is fixed. Kind 2 with code 1234 gives the address, "TVMirror", "Pin:1234",
    // "Shortcut"; without a code the third item is left out, not passed empty.
    QStringList args{receiver.ip, argumentWord(kind, forceExtended)};
    if (!receiver.code.isEmpty())
        args << QStringLiteral("Pin:") + receiver.code;
    args << QStringLiteral("Shortcut");
    return args;
}

QString ShortcutUtils::sanitizedName(const QString &name)
{
    QString out;
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Path separators would move the file to another folder; control and invisible format
        // characters would garble the name or hide part of it. Each becomes one underscore.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || u < 0x20 || u == 0x7F
            || (u >= 0x80 && u < 0xA0) || c.category() == QChar::Other_Format)
            out += QLatin1Char('_');
        else
            out += c;
    }
    // Replaces pairs of dots from the left, so "a...b" becomes "a_.b".
    while (out.contains(QLatin1String("..")))
        out.replace(QLatin1String(".."), QLatin1String("_"));
    // The limit counts UTF-8 bytes, not characters: a name of three-byte characters is cut to 60.
    // With the longest prefix (19 bytes) and the extension (8) the file name stays at 207 bytes or
    // fewer.
    while (out.toUtf8().size() > MaxNameBytes)
        out.chop(1);
    return out;
}

QString ShortcutUtils::linkPathFor(const QString &desktopFolder, const ShortcutReceiver &receiver,
                                   int kind)
{
    // Only the label in the file name changes here; the launcher's arguments still carry the
    // receiver's address. For kind 2, "Room/A" ends as "TV Mirror-Room_A.desktop".
    QString name = receiver.name;
    if (name.isEmpty())
        name = receiver.ip;
    else if (name == QLatin1String("Vornix"))
        name = QStringLiteral("Vornix(1)");
    return desktopFolder + QLatin1Char('/') + linkPrefix(kind) + sanitizedName(name) + Extension;
}

QString ShortcutUtils::redactedCommandLine(const QStringList &arguments)
{
    QStringList shown;
    // Works on single arguments before they are joined, so a code containing blanks is hidden
    // whole. left(4) keeps the prefix as it was typed: "Pin:1234" shows as "Pin:***".
    for (const QString &a : arguments)
        shown << (a.startsWith(QLatin1String("pin:"), Qt::CaseInsensitive) ? a.left(4) + "***" : a);
    return shown.join(QLatin1Char(' '));
}

bool ShortcutUtils::createShortcutWithInfor(const ShortcutReceiver *receiver,
                                            ShortcutSettings settings, bool forceExtended)
{
    // Leaves before anything is touched, so the previous launcher and its stored path survive.
    if (!receiver)
        return false;
    const QString desktop = platform::desktopFolder();
    const QString appPath = QCoreApplication::applicationFilePath();
    const QString appFolder = QFileInfo(appPath).absolutePath() + QLatin1Char('/');

    // The name follows settings.kind alone; forceExtended changes only the argument word.
    const QString linkPath = linkPathFor(desktop, *receiver, settings.kind);

    // The stored path is only trusted to name one of our launchers on the desktop.
    const QString old = readShortcutPath();
    // Must come before the new path is stored, because that overwrites the only record of the old
    // launcher.
    if (!old.isEmpty() && isLauncherIn(old, desktop))
        QFile::remove(old);
    // Stored before the launcher is written. If writing fails, the path names a missing file,
    // which the next call's remove simply does not find.
    saveShortcutPath(linkPath);

    const QStringList args = shortcutArguments(*receiver, settings.kind, forceExtended);
    QLOG_DEBUG() << "lnkName:" << linkPath;
    QLOG_DEBUG() << "parameter:" << redactedCommandLine(args);
    QLOG_DEBUG() << "AppPath:" << appPath;
    QLOG_DEBUG() << "appDir:" << appFolder;
    return createLink(appPath, args, appFolder, 0, Description, 0, linkPath);
}

bool ShortcutUtils::createLink(const QString &target, const QStringList &arguments,
                               const QString &workingFolder, int hotKey,
                               const QString &description, int showCommand,
                               const QString &linkPath)
{
    Q_UNUSED(hotKey);      // launchers carry no hot key
    Q_UNUSED(showCommand); // nor a window state
    const QString desktop = platform::desktopFolder();
    // The check also fails when the desktop folder does not exist yet, so the folder is created
    // and the path checked once more; a path elsewhere fails both times.
    if (!isLauncherIn(linkPath, desktop)) {
        QDir().mkpath(desktop);
        if (!isLauncherIn(linkPath, desktop)) {
            QLOG_ERROR() << "shortcut outside the desktop folder refused:" << linkPath;
            return false;
        }
    }
    platform::DesktopLauncher launcher;
    launcher.program = target.isEmpty() ? QCoreApplication::applicationFilePath() : target;
    launcher.arguments = arguments;
    launcher.workingFolder = workingFolder;
    launcher.description = description;
    // Cuts only the last suffix, so "TV Mirror-Room 1.2.desktop" keeps the name "TV Mirror-Room
    // 1.2".
    launcher.name = QFileInfo(linkPath).completeBaseName();
    return platform::writeDesktopLauncher(launcher, linkPath);
}

QString ShortcutUtils::readShortcutPath()
{
    QSettings ini(palventoIni(), QSettings::IniFormat);
    return ini.value(QStringLiteral("/other/ShortcutPath")).toString();
}

void ShortcutUtils::saveShortcutPath(const QString &path)
{
    // The stored path names a launcher that holds the pin.
    makePrivateFile(palventoIni());
    QSettings ini(palventoIni(), QSettings::IniFormat);
    ini.setValue(QStringLiteral("/other/ShortcutPath"), path);
    // setValue changes only memory; sync writes the file now, so that the call below acts on the
    // file as written.
    ini.sync();
    makePrivateFile(palventoIni());
}
