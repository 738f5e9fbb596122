/*
 * Gives start-up its command-line answers, window position, style sheet, translation and the
 * message between two running copies. A second copy builds that message with
 * startArgumentMessage(); the first sorts it with classifyInstanceMessage() and gets its text from
 * startArgumentText(), so the three must agree on the words. The two loaders need the application
 * object to exist; the command-line routines do not and can run before it.
 */
#include "app/startuproutines.h"

#include "mainwindow/mainwindowresources.h"
#include "platform/language/uilanguage.h"
#include "shell/common.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QPalette>
#include <QTranslator>

namespace startup {

// With A standing for an address, the arguments A and sharescreen give "startArg&&A&&sharescreen".
// The address may stand at any position; "--verbose" alone gives "restore", and the arguments are
// dropped.
QByteArray startArgumentMessage(const QStringList &arguments)
{
    QString message = QStringLiteral("startArg");
    bool address = false;
    for (const QString &arg : arguments) {
        message += QStringLiteral("&&") + arg;
        if (isIpAddress(arg))
            address = true;
    }
    return address ? message.toUtf8() : QByteArrayLiteral("restore");
}

CommandLineRequest commandLineRequest(const QStringList &arguments)
{
    // The first match wins, wherever it stands: "--version --help" asks for the version.
    for (const QString &arg : arguments) {
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            return CommandLineRequest::Help;
        if (arg == QLatin1String("--version"))
            return CommandLineRequest::Version;
    }
    return CommandLineRequest::Start;
}

QString usageText()
{
    return QStringLiteral(
               "Usage: %1 [RECEIVER-ADDRESS [COMMAND] [pin:CODE]] [--verbose]\n"
               "The desktop client of Palvento: finds receivers on the network, connects and casts.\n"
               "\n"
               "  RECEIVER-ADDRESS  the IPv4 address of a receiver to connect to at start\n"
               "  COMMAND           what to do once connected: sharescreen, shareextendscreen,\n"
               "                    shareapp, sharefile, tvmirror, byomactivation\n"
               "  pin:CODE          the receiver's connection code or password\n"
               "  --verbose         every log line on the terminal too (or PALVENTO_LOG_LEVEL=debug)\n"
               "  -h, --help        this text\n"
               "  --version         the version\n"
               "\n"
               "A second start hands its arguments to the running client.\n")
        .arg(QLatin1String(ApplicationName));
}

QString versionText()
{
    return QStringLiteral("%1 %2\n").arg(QLatin1String(ApplicationName), QLatin1String(ClientVersion));
}

QString translationResource(quint16 id)
{
    // These cases compare the whole identifier, so another variant of a listed language, such as
    // 0x0816 beside 0x0416, ends in English. Spanish is matched by its parts below: 0x0C0A has the
    // low ten bits 0x0A and the sublanguage 3, so it gets es.qm.
    switch (id) {
    case 0x0404:
    case 0x0C04:
        return QStringLiteral(":/lang/tw.qm");
    case 0x0804:
        qDebug() << "load zh.qm";
        return QStringLiteral(":/lang/zh.qm");
    case 0x0411:
        return QStringLiteral(":/lang/ja.qm");
    case 0x0415:
        return QStringLiteral(":/lang/pl.qm");
    case 0x0416:
        return QStringLiteral(":/lang/pt.qm");
    case 0x0419:
        return QStringLiteral(":/lang/ru.qm");
    case 0x0421:
        return QStringLiteral(":/lang/id.qm");
    case 0x042A:
        return QStringLiteral(":/lang/vi.qm");
    default:
        break;
    }
    // Spanish: primary language 0x0A with the sublanguages 1 to 20.
    if ((id & 0x3FF) == 0x0A && (id >> 10) >= 1 && (id >> 10) <= 20)
        return QStringLiteral(":/lang/es.qm");
    qDebug() << "load en.qm";
    return QStringLiteral(":/lang/en.qm");
}

// The 150 is halved with the rest, so it lowers the window by 75 px. For an area of 1920 x 1040 at
// the origin, right() is 1919 and bottom() 1039; a 900 x 600 window goes to (1919 - 900) / 2 = 509
// and (1039 - 600 + 150) / 2 = 294.
QPoint windowPosition(const QRect &available, int width, int height)
{
    // Integer division truncates towards zero, as the placement rule asks.
    return QPoint((available.right() - width) / 2, (available.bottom() - height + 150) / 2);
}

void loadStyleSheet(const QString &name)
{
    MainWindowResources::ensureLoaded();
    QFile file(QStringLiteral(":/res/%1.css").arg(name));
    QByteArray bytes;
    // If the file does not open, bytes stays empty and the application gets an empty style sheet;
    // start-up goes on.
    if (file.open(QFile::ReadOnly))
        bytes = file.readAll();
    // The sheet ends at its first zero byte; without one, indexOf() gives -1 and the whole file is
    // used.
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    qApp->setStyleSheet(QString::fromLatin1(bytes));
    qApp->setPalette(QPalette(QColor(QStringLiteral("#F0F0F0"))));
}

void loadTranslator()
{
    MainWindowResources::ensureLoaded();
    auto *translator = new QTranslator(qApp); // lives as long as the application
    // When no translation can be loaded, the interface keeps its source texts.
    translator->load(translationResource(platform::userDefaultUiLanguage()));
    qApp->installTranslator(translator);
}

InstanceMessage classifyInstanceMessage(const QByteArray &message)
{
    // Only the prefix is compared, as the arguments follow it; "restore" must match in full.
    if (message.startsWith("startArg"))
        return InstanceMessage::StartArguments;
    if (message == "restore")
        return InstanceMessage::Restore;
    return InstanceMessage::Ignored;
}

QString startArgumentText(const QByteArray &message)
{
    // The "startArg&&" prefix stays in the returned text; only the first zero byte and what
    // follows it are cut.
    const int zero = message.indexOf('\0');
    return QString::fromUtf8(zero >= 0 ? message.left(zero) : message);
}

} // namespace startup
