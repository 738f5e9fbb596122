#pragma once
// The command line every screenshot program shares:
//   PROGRAM --out DIR [options of its own]
//   PROGRAM --help
// --help prints the usage on standard output and ends with 0; an unknown
// option, a missing value, a stray argument or no --out prints what is wrong
// and the usage on standard error and ends with 2. The arguments are read
// before the program opens its display, so neither needs one, and the output
// folder is made only once they are good.
//
//   int main(int argc, char **argv)
//   {
//       ScreenshotCli cli("annotation_screens", "Screenshots of the overlay.", "overlay_pen_WxH.png, ...");
//       cli.addOption({"lang", "Translation to load.", "code", "en"});
//       if (const int code = cli.parse(argc, argv); code != ScreenshotCli::Go)
//           return code;
//       QApplication app(argc, argv);
//       if (!cli.makeOutDir())
//           return 1;
//       ...
//   }
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class ScreenshotCli
{
public:
    // What parse returns when the program is to go on.
    static constexpr int Go = -1;
    static constexpr int UsageError = 2;

    // program: its name in the usage; summary: one line on what it shows;
    // writes: the files it writes into the output folder.
    ScreenshotCli(const QString &program, const QString &summary, const QString &writes);

    // An option of the program's own; declare them all before parse.
    void addOption(const QCommandLineOption &option);
    // The pretended screen size, --screen WxH, with the size used when it is not given
    // (an empty default: the display's own size, screenSize() then returns an empty size).
    void addScreenOption(const QString &defaultSize = QStringLiteral("1920x1080"));

    // Go, or the exit status the program ends with at once (0 after --help).
    int parse(int argc, char **argv);
    int parse(const QStringList &arguments);

    QString usage() const;
    QString outDir() const { return m_out; }
    // Makes the output folder (and its parents); says so on standard error when it cannot.
    bool makeOutDir() const;
    bool isSet(const QString &name) const { return m_parser.isSet(name); }
    QString value(const QString &name) const { return m_parser.value(name); }
    // The --screen size (checked by parse), or an empty size for the display's own.
    QSize screenSize() const { return m_screen; }

    // "WxH" with both sides positive; an empty size otherwise.
    static QSize parseSize(const QString &text);

private:
    int fail(const QString &message) const;

    QString m_program;
    QString m_summary;
    QString m_writes;
    QList<QCommandLineOption> m_options;
    QCommandLineParser m_parser;
    bool m_screenOption = false;
    QString m_out;
    QSize m_screen;
};
