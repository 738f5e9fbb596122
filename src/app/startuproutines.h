#pragma once
#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// The small routines of process start-up, apart from main so that tests can run them.
namespace startup {

constexpr const char *ApplicationName = "PalventoClient";
constexpr const char *ClientVersion = "7.6.415";
constexpr const char *InstanceLockKey = "com.vornix.pc";
constexpr int MessageTimeoutMs = 100;
constexpr qint64 LogFileMaxBytes = 10485760;
constexpr int LogFileBackups = 2;
// After the delayed start-up steps (auto-connect at 2 s): the free heap goes back.
constexpr int FreeHeapAfterMs = 4000;

// What a second start sends to the running copy: "startArg" and "&&" plus each
// argument when one of them is an IPv4 address, else "restore".
QByteArray startArgumentMessage(const QStringList &arguments);

// The translation resource for a language identifier (":/lang/en.qm" and so on).
QString translationResource(quint16 languageId);

// Where the main window goes: centred on the available area, 150 px lower.
QPoint windowPosition(const QRect &available, int width, int height);

// The application style sheet ":/res/NAME.css" and the palette of the client.
void loadStyleSheet(const QString &name);
// Installs the translation that matches the session's interface language.
void loadTranslator();

// What the command line asks before anything starts: "--help" (or "-h") the usage,
// "--version" the version, each printed on standard output with status 0. Every
// other argument is the client's own (a receiver's address, a start command,
// "pin:...", "--verbose") and starts the client.
enum class CommandLineRequest { Start, Help, Version };
CommandLineRequest commandLineRequest(const QStringList &arguments);
// The usage text and the version line, each ending with a line break.
QString usageText();
QString versionText();

// Exit status of a start without a display to open its windows on.
constexpr int NoDisplayExitStatus = 2;

// The three answers of the instance-message handler.
enum class InstanceMessage { StartArguments, Restore, Ignored };
InstanceMessage classifyInstanceMessage(const QByteArray &message);
// The start-argument text up to its first zero byte.
QString startArgumentText(const QByteArray &message);

} // namespace startup
