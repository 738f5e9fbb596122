/*
 * Splits the lines of a style-sheet block into properties whose first pixel length can be scaled
 * later. The lines are gathered in a local list, and the caller's list receives them only once the
 * closing brace is found. The returned index and the closed flag tell the caller where the block
 * ended and whether it ended at all.
 */
#include "widgets/stateblockreader.h"

#include <QRegularExpression>

int StateBlockReader::read(const QStringList &lines, int selectorIndex, float factor, bool keepTabsInVerbatim,
                           std::vector<StyleProperty> &out, bool &closed)
{
    static const QRegularExpression pxLength(QStringLiteral("\\d+px"));
    std::vector<StyleProperty> list;
    closed = false;
    for (int i = selectorIndex + 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // This test comes before the one for the closing brace, so a line holding both braces is
        // skipped and does not end the block.
        if (line.isEmpty() || line.contains(QLatin1Char('{')))
            continue;
        if (line.contains(QLatin1Char('}'))) {
            out = list;
            closed = true;
            return i;
        }
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 2)
            continue;
        if (parts.size() >= 3 && line.contains(QLatin1String("background"))) {
            // A resource URL carries its own colon: write the line out as it stands.
            QString verbatim = line;
            if (!keepTabsInVerbatim)
                verbatim.remove(QLatin1Char('\t'));
            // The whole line travels as the name with an empty format, so the formatter writes it
            // out without interpreting percent signs; scale -1 means no number.
            list.emplace_back(verbatim.toUtf8().toStdString(), std::string(), std::string(), 0.0f, -1.0f);
            continue;
        }
        QString name = parts.at(0);
        name.remove(QLatin1Char('\t'));
        name.remove(QLatin1Char('\n'));
        QString value = parts.at(1).trimmed();
        // Only the first length is scaled; any further ones stay as written.
        const QRegularExpressionMatch first = pxLength.match(value);
        // With factor 1.5, "border: 2px solid red;" becomes the name "border", the format ":%.0fpx
        // solid red;" and the number 2, which later renders as "border:3px solid red;".
        if (first.hasMatch())
            value.replace(first.capturedStart(), first.capturedLength(), QStringLiteral("%.0fpx"));
        QString format = QStringLiteral(":") + value;
        format.remove(QLatin1Char('\t'));
        format.remove(QLatin1Char('\n'));
        float number = 0.0f;
        const QRegularExpressionMatch inLine = pxLength.match(line);
        if (inLine.hasMatch()) {
            QString digits = inLine.captured(0);
            // Drops the "px" so that toInt sees digits only.
            digits.chop(2);
            number = float(digits.toInt());
        }
        list.emplace_back(name.toUtf8().toStdString(), format.toUtf8().toStdString(), std::string(), number, factor);
    }
    // The lines ran out before a closing brace: the caller gets an empty list, closed stays false,
    // and the index lies past the last line.
    out.clear();
    return lines.size();
}

bool StateBlockReader::isSelectorLine(const QString &line, const QString &objectName)
{
    // A line with either brace is refused, so a selector is found only when its opening brace
    // stands on another line.
    static const QRegularExpression brace(QStringLiteral("({)|(})"));
    if (line.contains(brace))
        return false;
    return line.contains(objectName);
}
