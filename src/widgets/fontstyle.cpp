/*
 * Composes a style sheet fragment from colour, size, weight and family, in that order. The setters
 * change one property and return the whole fragment rendered anew.
 */
#include "widgets/fontstyle.h"

// Family and weight text is built into the format string itself, which is why render joins name
// and format directly; a percent sign there is never taken as a conversion.
FontStyle::FontStyle(float sizePx, const std::string &familyName, const std::string &colourText,
                     const std::string &weightText, float scale)
    : size("font-size:", "%.0fpx;", std::string(), sizePx, scale),
      colour("color:", "%s;", colourText, 0.0f, -1.0f),
      family("font-family:", "\"" + familyName + "\";", std::string(), 0.0f, -1.0f),
      weight("font-weight:", weightText + ";", weightText, 0.0f, -1.0f)
{
}

std::string FontStyle::render()
{
    // Weight and family are written as they stand; they carry no conversion.
    renderedText = formatter.format(colour) + formatter.format(size)
        + weight.name + weight.format + family.name + family.format;
    return renderedText;
}

std::string FontStyle::setScale(float scale)
{
    size.scale = scale;
    return render();
}

std::string FontStyle::setColor(const std::string &colourText)
{
    colour.text = colourText;
    return render();
}
