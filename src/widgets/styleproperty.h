#pragma once
#include <string>

// One style-sheet declaration. The value part is produced from `format`,
// which may carry one length conversion ("%.0f") fed by number x scale and
// one "%s" fed by `text`. A scale of exactly -1 means "no number".
struct StyleProperty
{
    StyleProperty() = default;
    StyleProperty(std::string name, std::string format, std::string text, float number, float scale)
        : name(std::move(name)), format(std::move(format)), text(std::move(text)), number(number), scale(scale)
    {
    }

    // text and scale are not compared: a list removes declarations by name, format and number.
    bool operator==(const StyleProperty &other) const
    {
        return name == other.name && format == other.format && number == other.number;
    }
    bool operator!=(const StyleProperty &other) const { return !(*this == other); }

    std::string name;
    std::string format;
    std::string text;
    float number = 0.0f;
    float scale = -1.0f;
};
