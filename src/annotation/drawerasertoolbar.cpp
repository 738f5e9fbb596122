/*
 * Runs the eraser panel, which passes the eraser switch and the clear request on as signals and
 * erases nothing itself.
 */
#include "annotation/drawerasertoolbar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/annotationresources.h"
#include "ui_drawerasertoolbar.h"
#include "widgets/screenmetrics.h"

DrawEraserToolBar::DrawEraserToolBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DrawEraserToolBar)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    const QSize screen = primaryScreenSize();
    // On a 1920x1080 screen this gives x = 1920 - 422 = 1498 and y = 1080 - 258 = 822.
    move(annotationgeometry::cornerPlacement(screen, QSize(144, 78), 278, 180));
    resize(annotationgeometry::widthScaled(screen, QSize(144, 78)));
}

DrawEraserToolBar::~DrawEraserToolBar()
{
    delete ui;
}

void DrawEraserToolBar::resetEraserButton()
{
    // Does not emit clicked, so signal_draw_clean is not sent.
    ui->btn_eraser_clean->setChecked(false);
}

void DrawEraserToolBar::on_btn_eraser_clean_clicked(bool checked)
{
    emit signal_draw_clean(checked);
    // Set again after the signal, so the clicked state holds even if a directly connected receiver
    // called resetEraserButton.
    ui->btn_eraser_clean->setChecked(checked);
}

void DrawEraserToolBar::on_btn_eraser_clear_clicked()
{
    emit signal_draw_clear();
}
