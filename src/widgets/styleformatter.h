#pragma once
#include "widgets/styleproperty.h"

#include <string>

// Turns one declaration into text. The format is interpreted by our own
// substitution, never handed to printf: "%.Nf"/"%f" take the scaled number,
// "%s" the text, "%%" a percent sign; any other '%' is written as it stands.
class StyleFormatter
{
public:
    std::string format(const StyleProperty &property) const;

    // Expands `format` with the given number and text (shared by the other builders).
    static std::string substitute(const std::string &format, double number, const std::string &text);
};
