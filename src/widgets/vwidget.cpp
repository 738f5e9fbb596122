/*
 * Takes a one-time snapshot at construction; accepting mouse moves stops them from propagating to
 * the parent widget.
 */
#include "widgets/vwidget.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QMouseEvent>

VWidget::VWidget(QWidget *parent)
    : QWidget(parent)
{
    screen = QApplication::desktop()->screenNumber(this);
    initialWidth = width();
    initialHeight = height();
}

void VWidget::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
}
