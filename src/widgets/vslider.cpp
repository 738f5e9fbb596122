/*
 * Builds a slider sheet from three templates sized to the primary screen, and turns left presses
 * into a value. The constructor and applyStyle both assemble the text, but only applyStyle sets it
 * on the widget, so a changed colour waits for that call.
 */
#include "widgets/vslider.h"

#include "widgets/screenmetrics.h"

#include <QDebug>
#include <QMouseEvent>

VSlider::VSlider(QWidget *parent)
    : QSlider(parent),
      grooveTemplate(QStringLiteral(
          "QSlider::groove:horizontal,QSlider::add-page:horizontal{background:#808080;height:%1px;border-radius:%2px;}")),
      subPageTemplate(QStringLiteral(
          "QSlider::sub-page:horizontal{height:%1px;border-radius:%2px;background:qlineargradient(spread:pad,x1:0,y1:0,x2:0,y2:1,stop:0 #%3, stop:1 #%3);}")),
      handleTemplate(QStringLiteral(
          "QSlider::handle:horizontal{width:%1px;margin-top:-%2px;margin-bottom:-%2px;border-radius:%3px;background:qradialgradient(spread:pad, cx:1, cy:1, radius:1, fx:1, fy:1,stop:0 #%4, stop:1 #%4);}"))
{
    assembleStyle();
}

// Takes hex digits without the leading #, which the templates supply.
int VSlider::setColor(const QString &colour)
{
    handleColour = colour;
    return 0;
}

int VSlider::applyStyle()
{
    assembleStyle();
    setStyleSheet(style);
    return 0;
}

void VSlider::assembleStyle()
{
    const int w = primaryScreenSize().width();
    const int b = screenFactorBase();
    // Lengths are truncated: on a screen 1.5 times the base width, 6, 3 and 13 become 9, 4 and 19.
    const int l6 = int(double(w) * 6 / b);
    const int l3 = int(double(w) * 3 / b);
    const int l13 = int(double(w) * 13 / b);
    const QString groove = grooveTemplate.arg(l6).arg(l3);
    const QString subPage = subPageTemplate.arg(l6).arg(l3).arg(handleColour);
    const QString handle = handleTemplate.arg(l13).arg(l3).arg(l6).arg(handleColour);
    // Rebuilt from scratch each time, so repeated styling does not grow the sheet.
    style = groove + subPage + handle;
}

void VSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const int x = event->localPos().toPoint().x();
        const int w = width() > 0 ? width() : 1;
        // Multiplying first keeps precision: for a range of 0 to 100, x of 50 in a width of 200
        // gives 5000 / 200 = 25.
        const int value = minimum() + (maximum() - minimum()) * x / w;
        qDebug() << "VSlider jump to" << value;
        emit jumpClicked(value);
    }
}
