/*
 * Offers the program one overlay window that takes annotation input as text messages and from its
 * own bars. Parsers and show calls work through signals, while the slots keep bars, ball and
 * canvas in step.
 */
#pragma once
#include "annotation/drawtypes.h"
#include "annotation/idialogvisibility.h"
#include "shell/globalconfig/globalvar.h"

#include <QMainWindow>
#include <QMutex>
#include <QString>
#include <QTimer>

#include <memory>

class DrawBoardToolBar;
class DrawEraserToolBar;
class DrawPenStyleToolBar;
class DrawSuspendBall;
class GlobalVarStorage;
class RemoteScribbleArea;

// The full-screen annotation overlay: the canvas, its three bars and the pen
// ball, opened and closed by the main window and the ball.
//
// The main window opens it with instance()->LocalShowDrawBoard(true), ends the
// annotation with DrawSuspendBall::instance()->setBallVisible(false), and
// connects DrawSuspendBall::signalLocalShowDraw to LocalShowDrawBoard.
class RemoteDrawWindow : public QMainWindow, public IDialogVisibility
{
    Q_OBJECT
public:
    // Creates the window on the first call, which belongs on the GUI thread as for any widget.
    static RemoteDrawWindow *instance();

    void parsePenMessage(QString msg, QString ip);
    // The position is scaled from the sender's grid to the primary screen.
    void parsePointMessage(QString msg, QString ip);
    void penColorToBars(QColor colour);
    void showBoardToolBar();
    // Wipes ink and undo history through Signal_draw_clear; the window stays open.
    void clearDrawing();

    RemoteScribbleArea *drawCanvas() const { return canvas; }
    DrawBoardToolBar *boardBar() const { return boardToolBar; }
    DrawPenStyleToolBar *penStyleBar() const { return penStyleToolBar; }
    DrawEraserToolBar *eraserBar() const { return eraserToolBar; }
    DrawSuspendBall *penBall() const { return ball; }
    float scale() const { return drawScale; }
    QString lastSavePath() const { return savePath; }

signals:
    void Signal_draw_undo();
    void Signal_draw_clear();
    void Signal_draw_point(DrawEvent event, QString ip);
    void showSignal(bool show);
    void DrawPrepareSignal(DrawPen pen, QString ip);
    void Signal_desktop_show(bool show);

public slots:
    void LocalShowDrawBoard(bool showable);
    void ClientShowWindow(bool show);
    void slot_allToolBarHidden();
    void on_dialog_visibility_change(bool visiable) override;
    void set_main_pos_ptr(QWidget *main) override;
    // Overloads the QShowEvent handler of the base class and is no event handler itself: it opens
    // or closes the overlay.
    void showEvent(bool show);
    void onMenuClicked(int hint);
    void LocalDrawClose(bool checked);
    void setPencilColor(QColor color);
    void setPencilWidth(int width);
    void PenStyleIsHidden(bool checked);
    void PenStyleHidden();
    void EraserToolBarHidden();
    void EraserToolBarIsHidden();
    void AllToolBarHidden();
    void slot_btn_last();
    void slot_btn_next();
    void slot_closelastline();
    void slot_onlastline();
    void slot_closenextline();
    void slot_onnextline();
    void slot_closeEraserHidden();

protected:
    using QMainWindow::showEvent;
    void resizeEvent(QResizeEvent *event) override;

private:
    explicit RemoteDrawWindow(QWidget *parent = nullptr);
    ~RemoteDrawWindow() override = default;
    void takeSnapshot();
    void refreshBackdrop(bool opening);

    // Held by parsePointMessage() while it parses and emits.
    QMutex messageMutex;
    RemoteScribbleArea *canvas = nullptr;
    // Must stay declared before globalVar, whose initialiser reads it.
    GlobalVarStorage *settings;
    std::shared_ptr<GlobalVar> globalVar;
    // Primary screen width divided by 1920, but not below 1; set once in the constructor.
    float drawScale = 1.0f;
    // Names from the latest snapshot, empty until one has been taken.
    QString saveFileName, savePath, saveDir;
    // Delays the snapshot until the hidden bars have left the screen.
    QTimer saveTimer;
    DrawSuspendBall *ball = nullptr;
    DrawBoardToolBar *boardToolBar = nullptr;
    DrawPenStyleToolBar *penStyleToolBar = nullptr;
    DrawEraserToolBar *eraserToolBar = nullptr;
};
