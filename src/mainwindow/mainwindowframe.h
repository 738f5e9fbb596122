#pragma once
#include <QObject>
#include <QPoint>
#include <QList>

#include <functional>

class QEvent;
class QMainWindow;
class QMouseEvent;
class QPaintEvent;
class QString;
class QWidget;

namespace Ui {
class VornixClientMain;
}

// The main window's frame: its size for the screen and the scale of its form
// over the design size, the fonts at that scale, the shape cut to the panel
// without a compositor, the shadow band it paints, the drag by the title area
// (and the hidden ten clicks that open the log folder), and where the window
// and the dialogs it centres sit on the desktop. The window forwards its frame
// events here; what it shows inside the panel is not the frame's.
class MainWindowFrame : public QObject
{
    Q_OBJECT
public:
    // openFolder: shows a folder in the desktop's file browser (false: none could).
    MainWindowFrame(QMainWindow *window, Ui::VornixClientMain *form,
                    std::function<bool(const QString &)> openFolder);

    // Sizes the window for the screen; scale() holds from then on.
    void fitToScreen();
    float scale() const { return mScale; }
    // Grows the form's fixed lengths, spacers and margins to the scale and sets
    // its fonts; widgets in ownScale (and their children) scale themselves.
    void scaleForm(const QList<QWidget *> &ownScale);
    // Cuts the window to its panel, and to the address history while that hangs below it.
    void initShape(QWidget *historyPopup);

    // Top-left point that centres w over the window's panel.
    QPoint centerPosFor(QWidget *w) const;
    void bringToFront();
    void centerOnPrimaryScreen();

    // The window's frame events.
    void paint(QPaintEvent *event);
    void mousePress(QMouseEvent *event);
    void mouseMove(QMouseEvent *event);
    void mouseRelease();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scaleFonts();
    void layoutPages();
    void countTitleClicks();

    QMainWindow *mWindow;
    Ui::VornixClientMain *ui;
    std::function<bool(const QString &)> mOpenFolder;
    float mScale = 1.0f;     // the window's size over its design size
    int mHeightReserve = 150; // room below the panel for the address history
    bool mDragging = false;   // the title bar is being dragged
    QPoint mDragOffset;       // where in the window the drag began
};
