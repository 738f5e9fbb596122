/*
 * Runs the small bar of the pen ball, turning its three buttons into signals. Opening and closing
 * hide the bar before the signal goes out, while saving leaves the hiding to the receiver.
 */
#include "annotation/drawdesktoptoolbar.h"

#include "annotation/annotationgeometry.h"
#include "annotation/annotationresources.h"
#include "annotation/buttonlook.h"
#include "annotation/penpalette.h"
#include "ui_drawdesktoptoolbar.h"
#include "widgets/screenmetrics.h"

DrawDesktopToolBar::DrawDesktopToolBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::DrawDesktopToolBar)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    // Qt::Tool makes the bar a window of its own, even when it is given a parent.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QSize screen = primaryScreenSize();
    // Placement and scaling must use the same design size, so change 440x70 in both calls.
    move(annotationgeometry::cornerPlacement(screen, QSize(440, 70), 32, 91));
    resize(annotationgeometry::widthScaled(screen, QSize(440, 70)));
}

DrawDesktopToolBar::~DrawDesktopToolBar()
{
    delete ui;
}

void DrawDesktopToolBar::on_draw_btn_clicked()
{
    hide();
    emit signal_desktop_open_draw();
}

void DrawDesktopToolBar::on_close_btn_clicked()
{
    hide();
    emit signal_desktop_close();
}

void DrawDesktopToolBar::on_save_btn_clicked()
{
    // DrawSuspendBall::slot_desktop_save hides the bar, then waits before the grab.
    emit signal_desktop_save();
}

void DrawDesktopToolBar::penColorChange(QColor colour)
{
    const int n = penpalette::indexOf(colour);
    if (n == 0)
        return;
    buttonlook::Look look;
    look.normal = QStringLiteral("btn_pen_color%1.png").arg(n);
    look.radius = 0;
    ui->draw_btn->setStyleSheet(buttonlook::sheet(ui->draw_btn->objectName(), look));
}

void DrawDesktopToolBar::showAt(const QPoint *point)
{
    // A null point shows the bar where it last was.
    if (point)
        move(*point);
    show();
}
