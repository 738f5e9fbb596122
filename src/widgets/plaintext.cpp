#include "widgets/plaintext.h"

#include <QFontMetrics>
#include <QTextDocument>

namespace plaintext {

QString toolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

QString elided(const QString &text, const QFont &font, int width, Qt::TextElideMode mode)
{
    return QFontMetrics(font).elidedText(text, mode, qMax(0, width));
}

} // namespace plaintext
