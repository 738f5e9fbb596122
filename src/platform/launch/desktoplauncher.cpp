/*
 * Builds the text of a Desktop Entry file and writes it to disk for its owner alone.
 * writeDesktopLauncher takes its bytes from desktopEntryText, which escapes the free-text values
 * and gets the Exec value from desktopExecLine. There each argument is quoted first and the joined
 * line escaped afterwards, because a reader of the file undoes these two layers in the opposite
 * order.
 */
#include "platform/launch/desktoplauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {
// Escapes of the Desktop Entry "string" value type.
QString escapeValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the input keeps the backslashes added by an escape from being escaped again.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        default:
            // Other control characters have no escape and could break the line.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QLatin1Char(' ');
            else
                out += c;
        }
    }
    return out;
}

// The argument 5$ 10% becomes "5\$ 10%%" here, and escapeValue later doubles the backslash, so the
// file holds "5\\$ 10%%".
QString quoteArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument has to be written as a pair of quotes, or it would vanish from the command
    // line.
    bool needsQuotes = arg.isEmpty();
    for (const QChar c : arg) {
        if (reserved.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    QString body;
    for (const QChar c : arg) {
        // These four stay special inside double quotes. All are in the reserved list too, so an
        // argument holding one is quoted.
        if (needsQuotes && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                            || c == QLatin1Char('\\')))
            body += QLatin1Char('\\');
        body += c;
    }
    // A single percent sign starts a field code in Exec, in quotes or not.
    body.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return needsQuotes ? QLatin1Char('"') + body + QLatin1Char('"') : body;
}
} // namespace

QString desktopFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

QString existingDesktopFolder()
{
    const QString desktop = desktopFolder();
    return !desktop.isEmpty() && QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

QString desktopExecLine(const QString &program, const QStringList &arguments)
{
    QStringList parts{quoteArgument(program)};
    for (const QString &a : arguments)
        parts << quoteArgument(a);
    return escapeValue(parts.join(QLatin1Char(' ')));
}

QByteArray desktopEntryText(const DesktopLauncher &launcher)
{
    QString text;
    text += QStringLiteral("[Desktop Entry]\n");
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Version=1.0\n");
    // Without the escaping, a line break in the name would end the value and start a new line of
    // the entry.
    text += QStringLiteral("Name=") + escapeValue(launcher.name) + QLatin1Char('\n');
    if (!launcher.description.isEmpty())
        text += QStringLiteral("Comment=") + escapeValue(launcher.description) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + desktopExecLine(launcher.program, launcher.arguments)
            + QLatin1Char('\n');
    if (!launcher.workingFolder.isEmpty())
        text += QStringLiteral("Path=") + escapeValue(launcher.workingFolder) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    return text.toUtf8();
}

bool writeDesktopLauncher(const DesktopLauncher &launcher, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // The command line may hold the receiver's pin: owner only, from the first byte on.
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    // The data goes to a temporary file that replaces the target at commit, so a failure before
    // that leaves an existing launcher as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(ownerOnly);
    file.write(desktopEntryText(launcher));
    // commit also fails when an earlier write failed, which is why the result of write is not
    // tested.
    if (!file.commit())
        return false;
    // False here means the launcher is in place but its mode could not be set.
    return QFile::setPermissions(path, ownerOnly);
}

} // namespace platform
