#pragma once
#include "widgets/styleformatter.h"
#include "widgets/styleproperty.h"

#include <string>
#include <vector>

// One style-sheet rule: a selector built from class name, object name,
// sub-control and pseudo-state, and an ordered list of declarations.
class StyleRule
{
public:
    StyleRule() = default;
    StyleRule(const std::string &objectName, const std::string &className,
              const std::string &subControl, const std::string &pseudoState);

    void setProperties(const std::vector<StyleProperty> &properties);
    const std::vector<StyleProperty> &getProperties() const { return properties; }

    // The whole rule; empty text when the rule has no declarations or no selector.
    std::string render() const;
    // The selector around a ready declarations text.
    std::string wrap(const std::string &declarations) const;
    std::string renderProperty(const StyleProperty &property) const;

    const std::string &selector() const { return selectorFormat; }

    std::vector<StyleProperty> properties;
    std::string selectorFormat;
    std::string objectName;
    std::string className;
    std::string subControl;
    std::string pseudoState;

private:
    StyleFormatter formatter;
};
