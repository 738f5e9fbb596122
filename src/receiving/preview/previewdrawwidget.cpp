/*
 * Covers the preview with a canvas and keeps its own copy of the borrowed command sender, beside
 * the one it passes to the canvas. Hiding, detaching and resizing wipe the local ink without a
 * command; clearDrawing also tells the receiver.
 */
#include "receiving/preview/previewdrawwidget.h"

#include "connect/desktop_eventhelper.h"
#include "receiving/receivingresources.h"
#include "receiving/preview/scribbleareav1.h"
#include "ui_previewdrawwidget.h"

#include <QCursor>
#include <QPixmap>

PreviewDrawWidget::PreviewDrawWidget(QWidget *parent) : QWidget(parent), ui(new Ui::PreviewDrawWidget)
{
    ReceivingResources::ensureLoaded();
    ui->setupUi(this);
    // The hot spot (0, 17) puts the active point on the picture's left edge, 17 pixels down.
    setCursor(QCursor(QPixmap(QStringLiteral(":/res/pencil2.png")), 0, 17));
}

PreviewDrawWidget::~PreviewDrawWidget() { delete ui; }

ScribbleAreaV1 *PreviewDrawWidget::canvas() const { return ui->widget_draw; }

void PreviewDrawWidget::setEventHelper(desktop_eventhelper *helper)
{
    commandSender = helper;
    ui->widget_draw->setEventHelper(helper);
}

void PreviewDrawWidget::detachEventHelper()
{
    // Before the preview deletes its sender: no pointer to it stays behind.
    hide();
    ui->widget_draw->clearImage();
    commandSender = nullptr;
    ui->widget_draw->clearAndDetach();
}

void PreviewDrawWidget::hideDrawing()
{
    hide();
    ui->widget_draw->clearImage();
}

void PreviewDrawWidget::clearDrawing()
{
    ui->widget_draw->clearImage();
    if (commandSender)
        commandSender->clearDraw();
}

void PreviewDrawWidget::resizeEvent(QResizeEvent *event)
{
    // Ink is not rescaled, so strokes from the old size are dropped.
    ui->widget_draw->clearImage();
    QWidget::resizeEvent(event);
}
