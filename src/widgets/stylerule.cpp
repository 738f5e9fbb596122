/*
 * Builds a selector template once in the constructor and fills it with declarations on demand.
 * Both render functions format properties and pass the text through wrap, which works on a copy,
 * so one rule can be rendered repeatedly with different contents.
 */
#include "widgets/stylerule.h"

StyleRule::StyleRule(const std::string &objectName, const std::string &className,
                     const std::string &subControl, const std::string &pseudoState)
    : objectName(objectName), className(className), subControl(subControl), pseudoState(pseudoState)
{
    // Empty parts leave out their separator too: class QListView, object modeListView, sub-control
    // item and state hover give "QListView#modeListView::item:hover{%s}".
    selectorFormat = className;
    if (!objectName.empty())
        selectorFormat += "#" + objectName;
    if (!subControl.empty())
        selectorFormat += "::" + subControl;
    if (!pseudoState.empty())
        selectorFormat += ":" + pseudoState;
    selectorFormat += "{%s}";
}

void StyleRule::setProperties(const std::vector<StyleProperty> &list)
{
    properties = list;
}

std::string StyleRule::wrap(const std::string &declarations) const
{
    // The selector parts are inserted literally: only the placeholder the
    // constructor put before the closing brace is replaced.
    const size_t at = selectorFormat.rfind("%s");
    // A default-constructed rule has no placeholder, so its empty selector comes back and the
    // declarations are dropped.
    if (at == std::string::npos)
        return selectorFormat;
    std::string out = selectorFormat;
    out.replace(at, 2, declarations);
    return out;
}

std::string StyleRule::render() const
{
    if (properties.empty() || selectorFormat.empty())
        return std::string();
    std::string body;
    // Declarations are joined in list order with nothing between them, so each must bring its own
    // semicolon.
    for (const StyleProperty &p : properties)
        body += formatter.format(p);
    return wrap(body);
}

std::string StyleRule::renderProperty(const StyleProperty &property) const
{
    if (selectorFormat.empty())
        return std::string();
    return wrap(formatter.format(property));
}
