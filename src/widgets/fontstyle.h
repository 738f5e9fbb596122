/*
 * Holds font properties together with the text last rendered from them.
 */
#pragma once
#include "widgets/styleformatter.h"
#include "widgets/styleproperty.h"

#include <string>

// The four font declarations of a widget and their last rendering.
class FontStyle
{
public:
    FontStyle() = default;
    FontStyle(float size, const std::string &family, const std::string &colour,
              const std::string &weight, float scale);

    std::string render();
    std::string setScale(float scale);
    std::string setColor(const std::string &colour);

    const std::string &rendered() const { return renderedText; }

    // Empty until the first render, setScale or setColor; the constructors do not fill it. Writing
    // to a property directly leaves this text stale until the next render.
    std::string renderedText;
    StyleProperty size;
    StyleProperty colour;
    StyleProperty family;
    StyleProperty weight;

private:
    StyleFormatter formatter;
};
