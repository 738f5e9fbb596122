/*
 * Joins the drawing canvas with the floating bar and passes the bar's signals to the canvas.
 * open_click() shows both, and closing clears the strokes and the backdrop before signalClose is
 * sent. Without a compositing manager the board cannot be see-through, so a picture of the screen
 * stands behind the strokes.
 */
#include "annotation/whiteboard/drawwindow.h"

#include "annotation/annotationresources.h"
#include "annotation/whiteboard/drawcontrolsimpledialog.h"
#include "annotation/whiteboard/scribblearea.h"
#include "platform/window/compositing.h"
#include "widgets/screenmetrics.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

DrawWindow::DrawWindow(QWidget *parent)
    : QMainWindow(parent)
{
    AnnotationResources::ensureLoaded();
    canvas = new ScribbleArea(this);
    setCentralWidget(canvas);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(primaryScreenSize());
    // The parent passed here is also the board whose visibility the bar checks before it sends a
    // clear. The bar starts hidden.
    control = new DrawControlSimpleDialog(this);
    connect(control, &DrawControlSimpleDialog::SignalClear, canvas, &ScribbleArea::clearImage);
    connect(control, &DrawControlSimpleDialog::SignalColor, this, &DrawWindow::penColor);
    connect(control, &DrawControlSimpleDialog::SignalValue, this, &DrawWindow::penWidth);
    connect(control, &DrawControlSimpleDialog::SignalClose, this, &DrawWindow::close_click);
    // The cursor's active point is pixel (0, 17) of the picture.
    setCursor(QCursor(QPixmap(QStringLiteral(":/res/pencil2.png")), 0, 17));
}

void DrawWindow::open_click()
{
    // The picture is taken before show() and only while hidden, or the board itself would be in
    // it.
    if (isHidden() && !platform::compositingManagerRunning()) {
        QScreen *screen = QGuiApplication::primaryScreen();
        canvas->setBackdrop(screen ? screen->grabWindow(0) : QPixmap());
    }
    show();
    if (control->isHidden()) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        const int height = screen ? screen->availableGeometry().height() : primaryScreenSize().height();
        // An available height of 1080 puts the bar at y = 972.
        control->move(50, int(0.9 * height));
        control->show();
    }
}

void DrawWindow::Close_All()
{
    if (!control->isHidden()) {
        control->hideTool();
        control->hide();
    }
    canvas->clearImage();
    // open_click() sets no backdrop when a compositing manager runs, so an old picture would
    // otherwise stay.
    canvas->setBackdrop(QPixmap());
    hide();
    emit signalClose();
}

void DrawWindow::penColor(QColor colour)
{
    // An unparsable colour name yields an invalid colour, and the current pen is then kept.
    if (colour.isValid())
        canvas->setPenColor(colour);
}

void DrawWindow::penWidth(int width)
{
    if (width > 0)
        canvas->setPenWidth(width);
}

// The bar has hidden itself and its picker before this runs; Close_All() has to do that on its
// own.
void DrawWindow::close_click()
{
    canvas->clearImage();
    canvas->setBackdrop(QPixmap());
    hide();
    emit signalClose();
}

void DrawWindow::closeEvent(QCloseEvent *event)
{
    event->ignore(); // only the bar's buttons close the board
}

void DrawWindow::keyPressEvent(QKeyEvent *event)
{
    event->ignore();
}
