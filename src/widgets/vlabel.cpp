/*
 * Rescales and recolours a label by editing its style sheet line by line. parseStyleSheet runs
 * once and stores the size, the line height and the sheet's lines with %1 in place of the size;
 * setFontSize and setColor return -1 until then. setColor changes the stored lines and then goes
 * through setFontSize, so both edits end up in the same sheet.
 */
#include "widgets/vlabel.h"

#include "widgets/screenmetrics.h"

#include <QRegularExpression>

namespace {
// Text that is not a whole number gives 0, so 12.5 or an empty string counts as no value.
int readInt(QString text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}
} // namespace

VLabel::VLabel(QWidget *parent)
    : QLabel(parent)
{
}

void VLabel::parseStyleSheet(int)
{
    if (!needsParse)
        return;
    needsParse = false;

    const QString sheet = styleSheet();
    if (sheet.contains(QLatin1String("image")))
        return;

    const QStringList sheetLines = sheet.split(QLatin1Char('\n'));
    QString sizeLine;
    QString heightLine;
    bool haveSize = false;
    bool haveHeight = false;
    for (const QString &l : sheetLines) {
        if (!haveSize && l.contains(QLatin1String("font-size"))) {
            sizeLine = l;
            haveSize = true;
        }
        if (!haveHeight && l.contains(QLatin1String("line-height"))) {
            heightLine = l;
            haveHeight = true;
        }
    }
    if (haveSize) {
        QString rest = sizeLine;
        rest.remove(QLatin1String("font-size: "));
        rest.remove(QLatin1String("px;"));
        parsedFontSize = float(readInt(rest));
        templateSheet = sheet;
        templateSheet.replace(QRegularExpression(QStringLiteral("font-size: \\d+px")), QStringLiteral("font-size: %1px"));
    } else if (!sheet.isEmpty()) {
        // Nothing to scale: keep the sheet as it is rather than blanking it later.
        templateSheet = sheet;
    }
    if (haveHeight) {
        QString rest = heightLine;
        rest.remove(QLatin1String("line-height: "));
        rest.remove(QLatin1String("px"));
        lineHeight = float(readInt(rest));
        setLineHeightText(text(), screenFactor());
    }
    lines = templateSheet.split(QLatin1Char('\n'));
}

int VLabel::setFontSize(int px)
{
    if (needsParse)
        return -1;
    if (styleSheet().contains(QLatin1String("image")))
        return -1;
    // Works on a copy so that lines keeps %1 for the next size.
    QStringList copy = lines;
    // The whole line must match, so the declaration has to stand alone on it without indentation.
    fontLine = copy.indexOf(QStringLiteral("font-size: %1px;"));
    if (fontLine >= 0)
        copy[fontLine] = copy[fontLine].arg(px);
    currentSheet = copy.join(QLatin1Char('\n'));
    setStyleSheet(currentSheet);
    setMargin(0);
    return 0;
}

int VLabel::setColor(const QString &c)
{
    if (needsParse)
        return -1;
    colour = c;
    colourLine = -1;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).contains(QLatin1String("color:"))) {
            colourLine = i;
            break;
        }
    }
    if (colourLine >= 0)
        lines[colourLine] = QStringLiteral("color:") + c + QStringLiteral(";\n");
    // The size is worked out from the parsed one, not the last one set: a width 1.5 times the base
    // turns 16 into 24.
    const QSize s = primaryScreenSize();
    setFontSize(int(float(s.width()) * parsedFontSize / float(screenFactorBase())));
    return 0;
}

// Needs the plain text each time, because text() returns the markup once this has wrapped it. A
// line height of 20 with factor 1.5 is written as 30px.
void VLabel::setLineHeightText(const QString &t, float factor)
{
    if (lineHeight <= 0.0f) {
        setText(t);
        return;
    }
    setText(QStringLiteral("<html><head/><body><p style='line-height:")
            + QString::number(double(lineHeight * factor), 'g', 6) + QStringLiteral("px'>") + t
            + QStringLiteral("</p></body></html>"));
}
