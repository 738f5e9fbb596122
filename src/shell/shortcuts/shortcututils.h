#pragma once
#include "shell/shortcuts/shortcutrecords.h"

#include <QObject>
#include <QStringList>

// Writes the one desktop launcher that starts the client and casts to one receiver
// in one mode. Creating a new one removes the previous one.
class ShortcutUtils : public QObject
{
    Q_OBJECT
public:
    static bool createShortcutWithInfor(const ShortcutReceiver *receiver, ShortcutSettings settings,
                                        bool forceExtended);

    // Writes one launcher; an empty target starts the client itself.
    static bool createLink(const QString &target, const QStringList &arguments,
                           const QString &workingFolder, int hotKey, const QString &description,
                           int showCommand, const QString &linkPath);

    static QString readShortcutPath();
    static void saveShortcutPath(const QString &path);

    static QString linkPrefix(int kind);
    static QString argumentWord(int kind, bool forceExtended);
    // The arguments of the launcher: address, mode word, "Pin:" + code, "Shortcut".
    static QStringList shortcutArguments(const ShortcutReceiver &receiver, int kind,
                                         bool forceExtended);
    // A receiver name made safe as part of a file name in the desktop folder.
    static QString sanitizedName(const QString &name);
    // The launcher path in desktopFolder for a receiver and kind.
    static QString linkPathFor(const QString &desktopFolder, const ShortcutReceiver &receiver,
                               int kind);
    // A command line with any pin code hidden, fit for the log.
    static QString redactedCommandLine(const QStringList &arguments);
};
