/*
 * Paints a label's text cut to the present width and offers the whole text as a tool tip. The text
 * itself is never changed: shownText works out the cut form anew for painting and for the tool tip
 * test.
 */
#include "widgets/elidedlabel.h"

#include "widgets/plaintext.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

// Painting and eliding both use this rectangle, so the cut text fits the area it is drawn in.
QRect ElidedLabel::textRect() const
{
    const int m = margin();
    return contentsRect().adjusted(m, m, -m, -m);
}

QString ElidedLabel::shownText() const
{
    return plaintext::elided(text(), font(), textRect().width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Room for the ellipsis alone; the height stays the one-line label's.
    const QSize whole = QLabel::minimumSizeHint();
    const int m = 2 * margin() + contentsMargins().left() + contentsMargins().right();
    const int ellipsis = fontMetrics().horizontalAdvance(QChar(0x2026)) + m;
    // A text narrower than the ellipsis keeps its own smaller width.
    return QSize(qMin(whole.width(), ellipsis), whole.height());
}

bool ElidedLabel::event(QEvent *event)
{
    // A tool tip set explicitly wins and is left to QLabel.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (shownText() != text())
            QToolTip::showText(help->globalPos(), plaintext::toolTip(text()), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
    // Swaps left and right alignment in a right-to-left layout.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(&p, textRect(), int(align), palette(), isEnabled(), shownText(), foregroundRole());
}
