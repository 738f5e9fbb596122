/*
 * Runs the floating ball that leads back to the annotation, together with the small bar it owns.
 * Mouse events separate a drag, which moves the ball within its column, from a click, which hides
 * it and emits signalLocalShowDraw. A save hides both windows, waits on a timer, takes the
 * snapshot and shows the ball again. The limits for dragging are computed once, in the
 * constructor, from the primary screen.
 */
#include "annotation/drawsuspendball.h"

#include "annotation/annotationresources.h"
#include "annotation/boardsnapshot.h"
#include "annotation/drawdesktoptoolbar.h"
#include "annotation/roundedmask.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "ui_drawsuspendball.h"
#include "widgets/screenmetrics.h"

#include <QMouseEvent>

DrawSuspendBall *DrawSuspendBall::instance()
{
    // Lives until the process ends, like the overlay it belongs to.
    static DrawSuspendBall *ball = new DrawSuspendBall;
    return ball;
}

DrawSuspendBall::Geometry DrawSuspendBall::geometryFor(const QSize &screen, const QSize &formSize)
{
    const int W = screen.width();
    const int H = screen.height();
    const int w = formSize.width();
    const int h = formSize.height();
    // On 1920x1080 a 60x60 form gives x = 1860, maxY = 1020, a home y of 1080 - 150 = 930 and a
    // size of 60x60. On 1080x1920 the size is 1080 * 60 / 1920 = 33.
    const double B = W < H ? 1920.0 : 1080.0;
    Geometry g;
    g.x = W - (w * W) / 1920;
    g.minY = 0;
    g.maxY = int(H - (h * H) / B);
    g.home = QPoint(W - (w * W) / 1920, int(H - ((h + 90) * H) / B));
    g.size = QSize(W * 60 / 1920, W * 60 / 1920);
    return g;
}

DrawSuspendBall::DrawSuspendBall()
    : QWidget(nullptr)
    , ui(new Ui::DrawSuspendBall)
    , settings(GlobalVarStorage::instance())
    , globalVar(settings->get())
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setWindowOpacity(1.0);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    // Needs the form's size from setupUi, so it must run before the resize below.
    const Geometry g = geometryFor(primaryScreenSize(), size());
    // Equal limits pin the ball to one column, so a drag can only change its height.
    minX = maxX = g.x;
    minY = g.minY;
    maxY = g.maxY;
    homePos = g.home;
    move(homePos);
    resize(g.size);

    // Created without a parent, so the destructor has to delete it.
    toolBar = new DrawDesktopToolBar(nullptr);
    connect(toolBar, &DrawDesktopToolBar::signal_desktop_open_draw, this, &DrawSuspendBall::slot_desktop_open_draw);
    connect(toolBar, &DrawDesktopToolBar::signal_desktop_close, this, &DrawSuspendBall::slot_desktop_close);
    connect(toolBar, &DrawDesktopToolBar::signal_desktop_save, this, &DrawSuspendBall::slot_desktop_save);

    saveTimer.setSingleShot(true);
    connect(&saveTimer, &QTimer::timeout, this, &DrawSuspendBall::takeSnapshot);
}

DrawSuspendBall::~DrawSuspendBall()
{
    delete toolBar;
    delete ui;
}

// With annotatorPen set, the ball simply follows `visible`. With 0 the bar is hidden and
// allTollBarHidden is emitted, and a request to show does not bring up the ball.
void DrawSuspendBall::setBallVisible(bool visible)
{
    if (globalVar->values->annotatorPen != 0) {
        setVisible(visible);
        return;
    }
    toolBar->hide();
    emit allTollBarHidden();
    if (!visible)
        hide();
}

void DrawSuspendBall::penColorChange(QColor colour)
{
    toolBar->penColorChange(colour);
}

void DrawSuspendBall::hideAndOpenDraw()
{
    hide();
    emit signalLocalShowDraw(true);
}

void DrawSuspendBall::slot_desktop_open_draw()
{
    // No hide here, unlike hideAndOpenDraw: the bar has already hidden itself before signalling.
    emit signalLocalShowDraw(true);
}

void DrawSuspendBall::slot_desktop_close()
{
    show();
}

void DrawSuspendBall::slot_desktop_save()
{
    hide();
    toolBar->hide();
    saveTimer.setSingleShot(true);
    // The 100 ms let the screen repaint without the ball and the bar before the grab. A second
    // request within that time restarts the timer, so one snapshot results.
    saveTimer.start(100);
}

void DrawSuspendBall::takeSnapshot()
{
    const BoardSnapshot::Names names = BoardSnapshot::take(this);
    saveDir = names.saveDir;
    saveFileName = names.saveFileName;
    savePath = names.savePath;
    // Only the ball returns, whether or not a file was written; the bar stays hidden.
    show();
}

void DrawSuspendBall::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    moved = false;
    pressed = true;
    // The grab point inside the ball; mouseMoveEvent subtracts it so the ball does not jump under
    // the cursor.
    pressPos = event->pos();
    QWidget::mousePressEvent(event);
}

void DrawSuspendBall::mouseMoveEvent(QMouseEvent *event)
{
    if (pressed) {
        QPoint corner = event->globalPos() - pressPos;
        // Clamping the corner keeps the ball in its column and between minY and maxY, however far
        // the mouse goes.
        corner.setX(qBound(minX, corner.x(), maxX));
        corner.setY(qBound(minY, corner.y(), maxY));
        move(corner);
        // Compares the new corner with the press point inside the ball: any
        // real movement away from the screen's corner counts as a drag.
        if (qAbs(corner.x() - pressPos.x()) > 10 || corner.y() - pressPos.y() > 10)
            moved = true;
    }
    QWidget::mouseMoveEvent(event);
}

// After a drag the ball stays where it was dropped. Otherwise the release counts as a click and
// does what hideAndOpenDraw does.
void DrawSuspendBall::mouseReleaseEvent(QMouseEvent *event)
{
    if (moved) {
        pressed = false;
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed = false;
    hide();
    emit signalLocalShowDraw(true);
}

void DrawSuspendBall::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Half the width as radius makes the square window a circle.
    roundedmask::apply(this, width() / 2.0);
}
