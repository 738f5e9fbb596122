/*
 * Runs the annotation overlay window: it wires the canvas to the three tool bars and the ball, and
 * turns text messages into drawing events. The message parsers emit signals that the canvas
 * receives, and a pen message also queues the opening of the window. Local opening and closing
 * pass through showSignal to showEvent(bool), which first switches bars and cursor in
 * on_dialog_visibility_change() and then shows or hides the window. Pen colour changes made here
 * go through setPencilColor(), so that canvas, board bar and ball agree.
 */
#include "annotation/remotedrawwindow.h"

#include "annotation/annotationresources.h"
#include "annotation/boardsnapshot.h"
#include "annotation/drawboardtoolbar.h"
#include "annotation/drawdesktoptoolbar.h"
#include "annotation/drawerasertoolbar.h"
#include "annotation/drawpenstyletoolbar.h"
#include "annotation/drawsuspendball.h"
#include "annotation/remotescribblearea.h"
#include "platform/window/compositing.h"
#include "shell/globalconfig/globalconfigutil.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "shell/logging/qslog.h"
#include "widgets/screenmetrics.h"

#include <QDebug>
#include <QGuiApplication>
#include <QMutex>
#include <QScreen>

RemoteDrawWindow *RemoteDrawWindow::instance()
{
    static QMutex mutex;
    static RemoteDrawWindow *window = nullptr;
    if (!window) {
        QMutexLocker lock(&mutex);
        if (!window)
            window = new RemoteDrawWindow;
    }
    return window;
}

RemoteDrawWindow::RemoteDrawWindow(QWidget *parent)
    : QMainWindow(parent)
    , settings(GlobalVarStorage::instance())
    , globalVar(settings->get())
{
    AnnotationResources::ensureLoaded();
    ball = DrawSuspendBall::instance();

    canvas = new RemoteScribbleArea(this);
    setCentralWidget(canvas);

    const QSize screen = primaryScreenSize();
    // Screens up to 1920 pixels wide keep the scale 1; a width of 2560 gives about 1.33.
    if (screen.width() > 1920) {
        drawScale = screen.width() / 1920.0f;
        QLOG_DEBUG() << "draw scale:" << drawScale;
    }

    boardToolBar = new DrawBoardToolBar(this);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_open_clicked, this, &RemoteDrawWindow::PenStyleIsHidden);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_clear_clicked, this, &RemoteDrawWindow::EraserToolBarIsHidden);
    // Undo and redo have two receivers each: the canvas changes its lines, then the window closes
    // the pen style and eraser bars. Direct connections run in the order they were made.
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_last_clicked, canvas, &RemoteScribbleArea::deleteLastLine);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_next_clicked, canvas, &RemoteScribbleArea::AddNextLine);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_last_clicked, this, &RemoteDrawWindow::slot_btn_last);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_next_clicked, this, &RemoteDrawWindow::slot_btn_next);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_save_clicked, this, &RemoteDrawWindow::AllToolBarHidden);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_close_clicked, this, &RemoteDrawWindow::LocalDrawClose);
    connect(boardToolBar, &DrawBoardToolBar::signal_btn_close_clicked, canvas, &RemoteScribbleArea::deletePathInfo);
    connect(canvas, &RemoteScribbleArea::signalCursor, boardToolBar, &DrawBoardToolBar::drawCursorChange);
    boardToolBar->hide();

    penStyleToolBar = new DrawPenStyleToolBar(this);
    connect(penStyleToolBar, &DrawPenStyleToolBar::draw_style_color, this, &RemoteDrawWindow::setPencilColor);
    connect(penStyleToolBar, &DrawPenStyleToolBar::draw_style_width, this, &RemoteDrawWindow::setPencilWidth);

    eraserToolBar = new DrawEraserToolBar(this);
    connect(eraserToolBar, &DrawEraserToolBar::signal_draw_clear, canvas, &RemoteScribbleArea::clearImage);
    connect(eraserToolBar, &DrawEraserToolBar::signal_draw_clean, canvas, &RemoteScribbleArea::SetCanEraserByMouse);
    eraserToolBar->hide();

    // Flags and translucency are set before winId() below forces the native window into being,
    // because they affect how it is created.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(screen);

    // A queued connection has to copy its arguments by type, so both structs are registered before
    // any signal carries them from another thread.
    qRegisterMetaType<DrawEvent>("DrawEvent");
    qRegisterMetaType<DrawPen>("DrawPen");

    connect(this, &RemoteDrawWindow::Signal_draw_clear, canvas, &RemoteScribbleArea::clearImage);
    connect(this, &RemoteDrawWindow::Signal_draw_point, canvas, &RemoteScribbleArea::drawEvent);
    // The base class has a showEvent() for QShowEvent as well, so the overload taking a bool must
    // be picked by hand.
    connect(this, &RemoteDrawWindow::showSignal, this, qOverload<bool>(&RemoteDrawWindow::showEvent));
    connect(this, &RemoteDrawWindow::DrawPrepareSignal, canvas, &RemoteScribbleArea::DrawPrepare);
    globalVar->maps->windowHandles[GlobalVarStorage::AnnotationWindowId] = platform::WindowHandle(winId());
    connect(canvas, &RemoteScribbleArea::drawPenStyleToolBar_hide, this, &RemoteDrawWindow::PenStyleHidden);
    connect(canvas, &RemoteScribbleArea::drawEraserToolBar_hide, this, &RemoteDrawWindow::EraserToolBarHidden);
    connect(canvas, &RemoteScribbleArea::cleanEraserHidden, this, &RemoteDrawWindow::slot_closeEraserHidden);
    connect(ball, &DrawSuspendBall::allTollBarHidden, this, &RemoteDrawWindow::slot_allToolBarHidden);
    connect(canvas, &RemoteScribbleArea::CloseLastLine, this, &RemoteDrawWindow::slot_closelastline);
    connect(canvas, &RemoteScribbleArea::OnLastLine, this, &RemoteDrawWindow::slot_onlastline);
    connect(canvas, &RemoteScribbleArea::CloseNextLine, this, &RemoteDrawWindow::slot_closenextline);
    connect(canvas, &RemoteScribbleArea::OnNextLine, this, &RemoteDrawWindow::slot_onnextline);
    connect(canvas, &RemoteScribbleArea::signal_eraserAndLastAndNextOpen, boardToolBar,
            &DrawBoardToolBar::eraserAndLastAndNextOpen);
    connect(canvas, &RemoteScribbleArea::signal_eraserAndLastAndNextClose, boardToolBar,
            &DrawBoardToolBar::eraserAndLastAndNextClose);
    connect(canvas, &RemoteScribbleArea::signalHideDrawWindow, this, &RemoteDrawWindow::slot_allToolBarHidden);

    saveTimer.setSingleShot(true);
    connect(&saveTimer, &QTimer::timeout, this, &RemoteDrawWindow::takeSnapshot);
}

// Emitting instead of calling showEvent(bool) means that a call from another thread is queued to
// the window's own thread.
void RemoteDrawWindow::LocalShowDrawBoard(bool showable)
{
    emit showSignal(showable);
}

// Passing false only wipes the ink and leaves the window open; slot_allToolBarHidden() and
// showEvent(false) are what hide it.
void RemoteDrawWindow::ClientShowWindow(bool show)
{
    if (!show) {
        emit Signal_draw_clear();
        return;
    }
    // The backdrop comes before show(), or the grabbed picture could contain the overlay itself.
    refreshBackdrop(true);
    this->show();
    // The board bar replaces the ball only if the ball's desktop bar is open at this moment;
    // otherwise bars and ball stay as they are.
    if (!boardToolBar->isVisible() && ball->desktopToolBar()->isVisible()) {
        eraserToolBar->resetEraserButton();
        boardToolBar->show();
        boardToolBar->resetCloseButton();
        update();
        ball->hide();
    }
    GlobalConfigUtil::instance()->setWindowTopMost(platform::WindowHandle(ball->winId()));
}

void RemoteDrawWindow::slot_allToolBarHidden()
{
    boardToolBar->hide();
    eraserToolBar->hide();
    penStyleToolBar->hide();
    hide();
    refreshBackdrop(false);
}

// The annotatorPen value decides: 0 only restores the default cursor, 1 swaps the bars and the
// ball, and other values change nothing. The window itself is shown or hidden by showEvent(bool),
// not here.
void RemoteDrawWindow::on_dialog_visibility_change(bool visiable)
{
    const int pen = globalVar->values->annotatorPen;
    if (pen == 0) {
        canvas->uninitCursor();
        return;
    }
    if (pen != 1)
        return;
    if (visiable) {
        eraserToolBar->resetEraserButton();
        boardToolBar->show();
        boardToolBar->resetCloseButton();
        update();
        ball->desktopToolBar()->hide();
        ball->hide();
        eraserToolBar->hide();
        // Eraser mode must be off before initView() runs, since that call picks the cursor by it.
        canvas->SetCanEraserByMouse(false);
        canvas->setDrawingEnabled(true);
        eraserToolBar->resetEraserButton();
        canvas->initView();
        // Each opening starts with opaque red. setPencilColor() does not reach the pen style bar,
        // which is therefore told separately.
        setPencilColor(QColor(255, 0, 0, 255));
        penStyleToolBar->setPenColor(QColor(255, 0, 0, 255));
    } else {
        boardToolBar->hide();
        canvas->setDrawingEnabled(false);
        canvas->uninitCursor();
        penStyleToolBar->hide();
        ball->desktopToolBar()->hide();
        ball->show();
    }
}

void RemoteDrawWindow::set_main_pos_ptr(QWidget *)
{
}

// Sets the picture painted below the ink; a null pixmap means none. Closing drops it, so the next
// opening takes a current one.
void RemoteDrawWindow::refreshBackdrop(bool opening)
{
    // Without a compositing manager the window cannot be see-through: the
    // desktop as it was at opening is painted under the ink instead.
    if (!opening || platform::compositingManagerRunning()) {
        canvas->setBackdrop(QPixmap());
        return;
    }
    // A further pen message while the overlay is open ends here; a new grab would catch the
    // overlay's own ink and bars.
    if (isVisible() && !canvas->backdrop().isNull())
        return; // already open: keep the picture taken when it opened
    // Window id 0 means the whole screen. Without a primary screen the backdrop stays empty.
    QScreen *screen = QGuiApplication::primaryScreen();
    canvas->setBackdrop(screen ? screen->grabWindow(0) : QPixmap());
}

// On opening, bars and cursor are settled and the backdrop is taken before the window appears. On
// closing, the ink is wiped first, so nothing old shows at the next opening, and the backdrop goes
// once the window is hidden.
void RemoteDrawWindow::showEvent(bool show)
{
    on_dialog_visibility_change(show);
    if (show) {
        refreshBackdrop(true);
        this->show();
    } else {
        emit Signal_draw_clear();
        hide();
        refreshBackdrop(false);
    }
}

void RemoteDrawWindow::onMenuClicked(int)
{
}

// Leaves eraser mode before closing, so that the canvas and the eraser button both start in pen
// mode next time. The hiding itself follows from showSignal.
void RemoteDrawWindow::LocalDrawClose(bool)
{
    canvas->SetCanEraserByMouse(false);
    eraserToolBar->resetEraserButton();
    emit showSignal(false);
}

void RemoteDrawWindow::setPencilColor(QColor color)
{
    canvas->setPenColor(color);
    boardToolBar->penColorChange(color);
    ball->penColorChange(color);
}

void RemoteDrawWindow::setPencilWidth(int width)
{
    canvas->penWidth = width;
}

// Toggles the pen style bar, despite its name. Eraser mode ends in both directions, because
// choosing a pen means drawing again.
void RemoteDrawWindow::PenStyleIsHidden(bool)
{
    penStyleToolBar->setVisible(penStyleToolBar->isHidden());
    if (!isHidden())
        eraserToolBar->hide();
    canvas->SetCanEraserByMouse(false);
    eraserToolBar->resetEraserButton();
}

void RemoteDrawWindow::PenStyleHidden()
{
    penStyleToolBar->hide();
}

void RemoteDrawWindow::EraserToolBarHidden()
{
    eraserToolBar->hide();
}

// Toggles the eraser bar. Opening it also runs the clean button's handler with true; closing it
// does not itself touch the canvas's eraser mode.
void RemoteDrawWindow::EraserToolBarIsHidden()
{
    if (eraserToolBar->isHidden()) {
        eraserToolBar->show();
        eraserToolBar->on_btn_eraser_clean_clicked(true);
    } else {
        eraserToolBar->hide();
    }
    if (!isHidden())
        penStyleToolBar->hide();
}

// Saving happens in two steps: the bars are hidden now, and the picture is taken 100 ms later,
// when the event loop has had time to repaint without them. A second click within that time
// restarts the timer, so one snapshot results.
void RemoteDrawWindow::AllToolBarHidden()
{
    boardToolBar->hide();
    eraserToolBar->hide();
    penStyleToolBar->hide();
    saveTimer.setSingleShot(true);
    saveTimer.start(100);
}

// Second step of saving. It keeps the names for lastSavePath() and brings back the board bar; the
// pen style and eraser bars stay closed.
void RemoteDrawWindow::takeSnapshot()
{
    const BoardSnapshot::Names names = BoardSnapshot::take(this);
    saveDir = names.saveDir;
    saveFileName = names.saveFileName;
    savePath = names.savePath;
    eraserToolBar->resetEraserButton();
    boardToolBar->show();
    boardToolBar->resetCloseButton();
    update();
}

void RemoteDrawWindow::slot_btn_last()
{
    eraserToolBar->hide();
    penStyleToolBar->hide();
}

void RemoteDrawWindow::slot_btn_next()
{
    eraserToolBar->hide();
    penStyleToolBar->hide();
}

void RemoteDrawWindow::slot_closelastline()
{
    boardToolBar->lastLineClose();
}

void RemoteDrawWindow::slot_onlastline()
{
    boardToolBar->lastLineOpen();
}

void RemoteDrawWindow::slot_closenextline()
{
    boardToolBar->nextLineClose();
}

void RemoteDrawWindow::slot_onnextline()
{
    boardToolBar->nextLineOpen();
}

void RemoteDrawWindow::slot_closeEraserHidden()
{
    eraserToolBar->resetEraserButton();
}

// Recolours the board bar and the ball only. The canvas pen keeps its colour, unlike with
// setPencilColor().
void RemoteDrawWindow::penColorToBars(QColor colour)
{
    boardToolBar->penColorChange(colour);
    ball->penColorChange(colour);
}

void RemoteDrawWindow::showBoardToolBar()
{
    eraserToolBar->resetEraserButton();
    boardToolBar->show();
    boardToolBar->resetCloseButton();
    update();
}

void RemoteDrawWindow::clearDrawing()
{
    emit Signal_draw_clear();
}

void RemoteDrawWindow::resizeEvent(QResizeEvent *)
{
}

// Reads a decimal colour number and a width parted by a space. "16711680 5" is 0xFF0000, so the
// shifts give red 255, green 0, blue 0 and a width of 5. Bits above the lowest 24 are dropped and
// the alpha is 255. Fewer than two parts are ignored, as are parts after the second.
void RemoteDrawWindow::parsePenMessage(QString msg, QString ip)
{
    qDebug() << "value:" << msg;
    const QStringList parts = msg.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return;
    const int v = parts.at(0).toInt(nullptr, 10);
    DrawPen pen;
    pen.color = QColor((v >> 16) & 255, (v >> 8) & 255, v & 255, 255);
    pen.width = parts.at(1).toInt(nullptr, 10);
    // The pen is sent before the window opens, so the author's colour is known first. The opening
    // is queued and runs in the window's event loop, whichever thread calls this.
    emit DrawPrepareSignal(pen, ip);
    QMetaObject::invokeMethod(this, "ClientShowWindow", Qt::QueuedConnection, Q_ARG(bool, true));
}

// Reads an event type, x and y. Empty parts are kept, so a doubled space makes four parts and the
// message is dropped. The lock holds until after the emit, which lets callers from several threads
// deliver one point at a time.
void RemoteDrawWindow::parsePointMessage(QString msg, QString ip)
{
    QMutexLocker lock(&messageMutex);
    const QStringList parts = msg.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (parts.size() != 3)
        return;
    const QSize screen = primaryScreenSize();
    DrawEvent event;
    event.type = parts.at(0).toInt(nullptr, 10);
    const double x = parts.at(1).toDouble();
    const double y = parts.at(2).toDouble();
    // Senders use a 1280 by 720 grid. On a 1920 by 1080 screen "2 640 360" becomes a pen move to
    // (960, 540).
    event.pos = QPoint(qRound(x * screen.width() / 1280.0), qRound(y * screen.height() / 720.0));
    emit Signal_draw_point(event, ip);
}
