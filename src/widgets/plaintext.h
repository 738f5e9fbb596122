#pragma once
#include <QFont>
#include <QString>

class QWidget;

// Texts that come from receivers and other hosts on the network (names, file
// names, addresses) are never read as markup: a label that shows one is set to
// plain text, a tool tip carries it escaped, and where the design has a fixed
// width the text is elided to it.
namespace plaintext {

// A tool tip that shows the text as it is: Qt reads a tool tip as rich text when
// it looks like markup, so such a text is escaped.
QString toolTip(const QString &text);

// The text elided to at most width pixels in the font (whole when it fits).
QString elided(const QString &text, const QFont &font, int width, Qt::TextElideMode mode = Qt::ElideRight);

// The text elided to one line of the widget that will show it, in its font.
// The widget is laid out first, so this holds before its window is shown (a
// widget on a stack's page: the page on show).
QString elidedFor(const QString &text, QWidget *shownIn, Qt::TextElideMode mode = Qt::ElideRight);

} // namespace plaintext
