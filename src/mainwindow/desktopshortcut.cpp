#include "mainwindow/desktopshortcut.h"

#include "mainwindow/mainwindowsettings.h"
#include "shell/shortcuts/shortcututils.h"

DesktopShortcut::LauncherKind DesktopShortcut::launcherKind(int choice)
{
    switch (choice) {
    case ShortcutByom: return LauncherByom;
    case ShortcutExtendScreen: return LauncherExtendScreen;
    case ShortcutApp: return LauncherApp;
    case ShortcutTvMirror: return LauncherTvMirror;
    case ShortcutFile: return LauncherFile;
    default: return LauncherScreen;
    }
}

bool DesktopShortcut::create(const QString &receiverName, const QString &receiverIp)
{
    // The launcher is a plain file on the desktop: it names the receiver and the
    // mode, never the receiver's password, which is asked for when it is used.
    ShortcutReceiver receiver;
    receiver.name = receiverName;
    receiver.ip = receiverIp;
    ShortcutSettings settings;
    settings.kind = launcherKind(readDesktopShortcut());
    return ShortcutUtils::createShortcutWithInfor(&receiver, settings, false);
}
