/*
 * Rescales the font size written in the edit's own style sheet. parseStyleSheet reads the sheet
 * once and turns the size into a %1 placeholder; setFontSize fills that template afresh each time,
 * so repeated rescaling does not compound. Parsing has to come first, or setFontSize works from an
 * empty template.
 */
#include "widgets/veditline.h"

#include "widgets/sheetparsing.h"

#include <QRegularExpression>

VEditLine::VEditLine(QWidget *parent)
    : QLineEdit(parent)
{
}

int VEditLine::parseStyleSheet(int)
{
    if (!needsParse)
        return -1;
    needsParse = false;
    const QString sheet = styleSheet();
    const QStringList parts = sheet.split(QLatin1Char(';'));
    for (const QString &part : parts) {
        if (!part.contains(QLatin1String("font-size")))
            continue;
        parsedFontSize = sheetparsing::readNumber(part, QStringLiteral("font-size: "), QStringLiteral("px"));
        templateSheet = sheet;
        // All matching sizes become %1, so after a rescale they share one value.
        templateSheet.replace(QRegularExpression(QStringLiteral("font-size: ?\\d+px")), QStringLiteral("font-size: %1px"));
        return 0;
    }
    // No size to scale: the sheet stays as the form wrote it.
    templateSheet = sheet;
    return 0;
}

int VEditLine::setFontSize(int px)
{
    if (styleSheet().contains(QLatin1String("image")))
        return 1;
    currentSheet = templateSheet;
    currentSheet.replace(QLatin1String("%1"), QString::number(px));
    setStyleSheet(currentSheet);
    return 0;
}

int VEditLine::setStyleName(QString name)
{
    styleName = name;
    return 0;
}
