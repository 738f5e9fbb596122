#include "widgets/plaintext.h"

#include <QFontMetrics>
#include <QLayout>
#include <QWidget>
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

QString elidedFor(const QString &text, QWidget *shownIn, Qt::TextElideMode mode)
{
    // A hidden window defers its children's resize events, so their layouts
    // would keep an old size: each layout from the window down to the widget is
    // run here. Polished first, as a style sheet may change fonts and margins.
    QList<QWidget *> chain;
    for (QWidget *w = shownIn->parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.prepend(w);
    shownIn->window()->ensurePolished();
    for (QWidget *w : chain) {
        if (QLayout *layout = w->layout()) {
            layout->activate();
            layout->setGeometry(w->rect());
        }
    }
    return elided(text, shownIn->font(), shownIn->contentsRect().width(), mode);
}

} // namespace plaintext
