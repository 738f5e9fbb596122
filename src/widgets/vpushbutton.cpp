/*
 * Styles a button either by rescaling its own sheet or by generating a default one.
 * parseStyleSheet reads the font size and radius once and keeps a template with %1 and %2;
 * setFontSize fills it in and scales the radius by the same ratio. applyDefaultStyle takes its
 * font size from that parse too, so the parse should come before either call.
 */
#include "widgets/vpushbutton.h"

#include "widgets/screenmetrics.h"
#include "widgets/sheetparsing.h"
#include "widgets/styleformatter.h"

#include <QRegularExpression>

VPushButton::VPushButton(QWidget *parent)
    : QPushButton(parent)
{
}

int VPushButton::parseStyleSheet(int)
{
    if (!needsParse)
        return -1;
    needsParse = false;
    const QString sheet = styleSheet();
    const QStringList lines = sheet.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("font-size")))
            continue;
        parsedFontSize = sheetparsing::readNumber(line, QStringLiteral("font-size: "), QStringLiteral("px;"));
        templateSheet = sheet;
        templateSheet.replace(QRegularExpression(QStringLiteral("font-size: ?\\d+px")), QStringLiteral("font-size: %1px"));
        break;
    }
    // This only edits the template made by the loop above, so without a font size the radius is
    // read but no template exists.
    for (const QString &line : lines) {
        if (!line.contains(QLatin1String("border-radius")))
            continue;
        borderRadiusPx = sheetparsing::readNumber(line, QStringLiteral("border-radius: "), QStringLiteral("px;"));
        templateSheet.replace(QRegularExpression(QStringLiteral("border-radius: ?\\d+px")), QStringLiteral("border-radius:%2px"));
        break;
    }
    return 0;
}

int VPushButton::setFontSize(int px)
{
    if (!styleSheet().contains(QLatin1String("font-size")))
        return 1;
    // A size that read as 0 gives no proportion: the radius stays as it was read.
    const double newRadius = parsedFontSize != 0 ? double(borderRadiusPx) * (double(px) / double(parsedFontSize))
                                                 : double(borderRadiusPx);
    // A parsed size of 16, radius 4 and px of 24 give a new radius of 4 * 1.5 = 6.
    currentSheet = templateSheet;
    currentSheet.replace(QLatin1String("%1"), QString::number(px));
    currentSheet.replace(QLatin1String("%2"), sheetparsing::general(newRadius));
    setStyleSheet(currentSheet);
    return 0;
}

int VPushButton::setStyleName(QString name)
{
    styleName = name;
    return 0;
}

// Replaces the widget's sheet but not the template, so a later setFontSize that goes through
// restores the parsed sheet at the new size.
void VPushButton::applyDefaultStyle()
{
    const float factor = screenFactor();
    fontStyle = FontStyle(float(parsedFontSize), "微软雅黑", "black", "normal", factor);
    border = StyleProperty("border:", "%.0fpx solid %s;", "#E1E1E1", 0.5f, factor);
    radius = StyleProperty("border-radius:", "%.0fpx;", "", 5, factor);
    background = StyleProperty("background:", "%s;", "#D6D7D7", 0, -1);
    StyleFormatter fmt;
    const std::string sheet = fontStyle.render() + fmt.format(border) + fmt.format(radius) + fmt.format(background);
    setStyleSheet(QString::fromUtf8(sheet.c_str()));
}

int VPushButton::setButtonStyleSheet(const QString &sheet)
{
    setStyleSheet(sheet);
    return 0;
}
