/*
 * Scales the font size and border radius held in the edit's style sheet. A single parse stores
 * both numbers and leaves %1 and %2 in a template, which setFontSize fills anew for each size. The
 * parse must run first, since the template is empty until then.
 */
#include "widgets/veditplaintext.h"

#include "widgets/sheetparsing.h"

#include <QRegularExpression>

VEditPlainText::VEditPlainText(QWidget *parent)
    : QPlainTextEdit(parent)
{
}

int VEditPlainText::parseStyleSheet(int)
{
    if (!needsParse)
        return -1;
    needsParse = false;
    const QString sheet = styleSheet();
    bool haveSize = false;
    for (const QString &part : sheet.split(QLatin1Char(';'))) {
        if (!part.contains(QLatin1String("font-size")))
            continue;
        parsedFontSize = sheetparsing::readNumber(part, QStringLiteral("font-size: "), QStringLiteral("px"));
        templateSheet = sheet;
        templateSheet.replace(QRegularExpression(QStringLiteral("font-size: ?\\d+px")), QStringLiteral("font-size: %1px"));
        haveSize = true;
        break;
    }
    // Without a font size the sheet is kept before the radius is read, so its radius stays literal
    // and does not scale.
    if (!haveSize) {
        templateSheet = sheet;
        return 0;
    }
    for (const QString &part : templateSheet.split(QLatin1Char(';'))) {
        if (!part.contains(QLatin1String("border-radius")))
            continue;
        borderRadius = sheetparsing::readNumber(part, QStringLiteral("border-radius:"), QStringLiteral("px"));
        break;
    }
    templateSheet.replace(QRegularExpression(QStringLiteral("border-radius: ?\\d+px")), QStringLiteral("border-radius:%2px"));
    return 0;
}

int VEditPlainText::setFontSize(int px)
{
    if (styleSheet().contains(QLatin1String("image")))
        return 1;
    // Without a parsed size there is no proportion to keep: the radius stays as read.
    const double radius = parsedFontSize != 0 ? double(borderRadius) * px / parsedFontSize : double(borderRadius);
    // A parsed size of 20 with radius 8 and px of 30 gives 8 * 30 / 20 = 12.
    currentSheet = templateSheet;
    currentSheet.replace(QLatin1String("%1"), QString::number(px));
    currentSheet.replace(QLatin1String("%2"), sheetparsing::general(radius));
    setStyleSheet(currentSheet);
    return 0;
}

int VEditPlainText::setStyleName(QString name)
{
    styleName = name;
    return 0;
}
