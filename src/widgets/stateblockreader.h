#pragma once
#include "widgets/styleproperty.h"

#include <QString>
#include <QStringList>

#include <vector>

// Reads the declaration lines of one block of a designer style sheet, from the
// line after its selector to the closing "}", into scalable declarations.
class StateBlockReader
{
public:
    // `keepTabsInVerbatim` false removes tabs from lines that are written out unchanged.
    static int read(const QStringList &lines, int selectorIndex, float factor, bool keepTabsInVerbatim,
                    std::vector<StyleProperty> &out, bool &closed);

    // The selector scan shared by the state widget and the resize tool's rule parser.
    static bool isSelectorLine(const QString &line, const QString &objectName);
};
