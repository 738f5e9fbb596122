/*
 * Parses the command line of a screenshot program and writes its help text. Options go both to a
 * QCommandLineParser, which reads them, and to m_options, from which usage() lays out its table.
 * They have to be declared before parse, which stores the output folder and screen size or returns
 * the status to end with; makeOutDir relies on the folder parse stored.
 */
#include "screenshots/screenshotcli.h"

#include <QDir>

#include <cstdio>

namespace {
const char kOut[] = "out";
const char kScreen[] = "screen";
const char kHelp[] = "help";

// Builds the left column of the help table, such as "-h, --help" or "--out DIR": one dash for a
// one-letter name, two for a longer one, then the value's name if there is one.
QString optionColumn(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    QString column = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        column += QLatin1Char(' ') + option.valueName();
    return column;
}
} // namespace

ScreenshotCli::ScreenshotCli(const QString &program, const QString &summary, const QString &writes)
    : m_program(program), m_summary(summary), m_writes(writes)
{
    // Makes "-out" mean the same as "--out"; by default Qt would read it as the three short
    // options o, u and t.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    addOption({QStringList{QStringLiteral("h"), QString::fromLatin1(kHelp)}, QStringLiteral("Show this help and end.")});
    addOption({QString::fromLatin1(kOut), QStringLiteral("Folder for the PNG files (made when missing); required."),
               QStringLiteral("DIR")});
}

void ScreenshotCli::addOption(const QCommandLineOption &option)
{
    // QCommandLineParser cannot list its options, so usage() works from this copy, in the order of
    // declaration.
    m_options << option;
    m_parser.addOption(option);
}

void ScreenshotCli::addScreenOption(const QString &defaultSize)
{
    m_screenOption = true;
    QCommandLineOption screen(QString::fromLatin1(kScreen),
                              defaultSize.isEmpty()
                                  ? QStringLiteral("Pretend a screen of this size (default: the display's).")
                                  : QStringLiteral("Pretend a screen of this size (default %1).").arg(defaultSize),
                              QStringLiteral("WxH"));
    if (!defaultSize.isEmpty())
        screen.setDefaultValue(defaultSize);
    addOption(screen);
}

// "1920x1080" gives 1920 by 1080. "1920", "0x5", "axb" and "1920X1080" (only a small x separates)
// give QSize(), whose isEmpty() is true, which is what parse tests.
QSize ScreenshotCli::parseSize(const QString &text)
{
    const QStringList wh = text.split(QLatin1Char('x'));
    if (wh.size() != 2)
        return QSize();
    bool okW = false, okH = false;
    const QSize size(wh[0].toInt(&okW), wh[1].toInt(&okH));
    return okW && okH && size.width() > 0 && size.height() > 0 ? size : QSize();
}

QString ScreenshotCli::usage() const
{
    QString text = QStringLiteral("Usage: %1 --out DIR [options]\n%2\n").arg(m_program, m_summary);
    if (!m_writes.isEmpty())
        text += QStringLiteral("Writes into DIR: %1\n").arg(m_writes);
    text += QStringLiteral("\nOptions:\n");
    int width = 0;
    for (const QCommandLineOption &option : m_options)
        width = qMax(width, optionColumn(option).size());
    // The negative width pads on the right, so the descriptions line up: in a column 12 wide,
    // "--out DIR" gets three blanks.
    for (const QCommandLineOption &option : m_options)
        text += QStringLiteral("  %1  %2\n").arg(optionColumn(option), -width).arg(option.description());
    return text;
}

int ScreenshotCli::fail(const QString &message) const
{
    std::fprintf(stderr, "%s: %s\n\n%s", qPrintable(m_program), qPrintable(message), qPrintable(usage()));
    return UsageError;
}

int ScreenshotCli::parse(int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return parse(arguments);
}

int ScreenshotCli::parse(const QStringList &arguments)
{
    // The first word is the program's own path, as in argv.
    if (!m_parser.parse(arguments.isEmpty() ? QStringList{m_program} : arguments))
        return fail(m_parser.errorText());
    // Checked before the folder, so that --help alone succeeds although --out is required.
    if (m_parser.isSet(QString::fromLatin1(kHelp))) {
        std::fputs(qPrintable(usage()), stdout);
        return 0;
    }
    if (!m_parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument '%1' (the output folder goes after --out)")
                        .arg(m_parser.positionalArguments().first()));
    m_out = m_parser.value(QString::fromLatin1(kOut));
    if (m_out.isEmpty())
        return fail(QStringLiteral("no output folder: give --out DIR"));
    // value() also returns the declared default, so a default size passes through parseSize here
    // too. With an empty default and no --screen, m_screen stays empty.
    if (m_screenOption && !m_parser.value(QString::fromLatin1(kScreen)).isEmpty()) {
        m_screen = parseSize(m_parser.value(QString::fromLatin1(kScreen)));
        if (m_screen.isEmpty())
            return fail(QStringLiteral("bad screen size '%1' (WxH, e.g. 2880x1620)")
                            .arg(m_parser.value(QString::fromLatin1(kScreen))));
    }
    return Go;
}

bool ScreenshotCli::makeOutDir() const
{
    if (QDir().mkpath(m_out))
        return true;
    std::fprintf(stderr, "%s: cannot make the folder %s\n", qPrintable(m_program), qPrintable(m_out));
    return false;
}
