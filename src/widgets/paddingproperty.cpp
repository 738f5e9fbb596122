/*
 * Joins the name and the sides in CSS order into one declaration; the name must bring its own
 * colon, as only spaces and the closing semicolon are added.
 */
#include "widgets/paddingproperty.h"

#include "widgets/styleformatter.h"

PaddingProperty::PaddingProperty(float t, float r, float b, float l)
    : top(t), right(r), bottom(b), left(l)
{
}

std::string PaddingProperty::render() const
{
    const std::string px = "%.0fpx";
    return name + StyleFormatter::substitute(px, top, {}) + " " + StyleFormatter::substitute(px, right, {})
        + " " + StyleFormatter::substitute(px, bottom, {}) + " " + StyleFormatter::substitute(px, left, {}) + ";";
}
