/*
 * Declares the ball as a single object reached through instance(); its private constructor and
 * destructor keep others from creating or deleting one.
 */
#pragma once
#include "shell/globalconfig/globalvar.h"

#include <QColor>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class DrawDesktopToolBar;
class GlobalVarStorage;

namespace Ui {
class DrawSuspendBall;
}

// The floating pen ball at the right edge of the screen: a click reopens the
// annotation, a drag moves it up and down.
class DrawSuspendBall : public QWidget
{
    Q_OBJECT
public:
    // Creates the ball on the first call; as a widget it needs the QApplication to exist and must
    // be used from the GUI thread.
    static DrawSuspendBall *instance();

    void setBallVisible(bool visible);
    void penColorChange(QColor colour);
    void hideAndOpenDraw();

    // The ball keeps ownership of the bar, so callers must not delete it.
    DrawDesktopToolBar *desktopToolBar() const { return toolBar; }
    QPoint homePosition() const { return homePos; }
    int minimumY() const { return minY; }
    int maximumY() const { return maxY; }
    // minX equals maxX, so either one gives the column.
    int columnX() const { return minX; }
    QString lastSavePath() const { return savePath; }

    // Ball geometry on a screen: size, start position and the vertical range.
    struct Geometry
    {
        QSize size;
        QPoint home;
        int x = 0;
        int minY = 0;
        int maxY = 0;
    };
    // Depends on its arguments only, so it can be evaluated for any screen without creating a
    // ball.
    static Geometry geometryFor(const QSize &screen, const QSize &formSize);

signals:
    void signalLocalShowDraw(bool show);
    void allTollBarHidden();

public slots:
    void slot_desktop_open_draw();
    void slot_desktop_close();
    void slot_desktop_save();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    DrawSuspendBall();
    ~DrawSuspendBall() override;
    // Runs from saveTimer, after slot_desktop_save has hidden the ball and the bar.
    void takeSnapshot();

    Ui::DrawSuspendBall *ui;
    // Set during a drag and cleared by the next left press; mouseReleaseEvent uses it to tell a
    // drag from a click.
    bool moved = false;
    bool pressed = false;
    QPoint pressPos;
    // Limits for the ball's top-left corner, in screen pixels.
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    QPoint homePos;
    DrawDesktopToolBar *toolBar = nullptr;
    // Must stay declared before globalVar, whose initializer reads it.
    GlobalVarStorage *settings;
    std::shared_ptr<GlobalVar> globalVar;
    // Names proposed for the last snapshot; the user may have picked another path.
    QString saveDir, saveFileName, savePath;
    QTimer saveTimer;
};
