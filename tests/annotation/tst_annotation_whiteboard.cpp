// The simple whiteboard and the side panel as widgets: their signals, sizes
// and animations.
#include "platform/backends.h"
#include "annotation/whiteboard/drawcontrolsimpledialog.h"
#include "annotation/whiteboard/drawcontrolsimpledialogtool.h"
#include "annotation/whiteboard/drawwindow.h"
#include "annotation/whiteboard/openwindow.h"
#include "annotation/whiteboard/remotedesktoptoolbar.h"
#include "annotation/whiteboard/remotedesktopwidget.h"
#include "annotation/whiteboard/remotedrawtoolbar.h"
#include "annotation/whiteboard/scribblearea.h"
#include "annotationtestkit.h"
#include "platform/folders/publicfolder.h"
#include "platform/tick.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "widgets/screenmetrics.h"

#include <QPainterPath>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace annotationtest;

namespace {
// Gives nullptr when no push button has this name. The search goes through all levels below root,
// so a button inside a nested frame is found without naming the frame.
QPushButton *button(QWidget *root, const char *name)
{
    return root->findChild<QPushButton *>(QString::fromLatin1(name));
}
} // namespace

// The tests follow the whiteboard from its canvas and window to its open button, control bar and
// picker, then the side panel. Each builds its own widgets, but some settings belong to the whole
// process: the public folder, the screen size, the tick source and the stored pen value. The first
// is set once for the run, and the other three are put back after use.
class TstAnnotationWhiteboard : public QObject
{
    Q_OBJECT
    QTemporaryDir publicDir;

private slots:
    // Runs once before the first test, so the override is in place before a board is created. The
    // folder is a member because it has to exist for the whole run, and QTemporaryDir deletes it
    // when the test object is destroyed.
    void initTestCase()
    {
        platform::setPublicFolderOverride(publicDir.path());
    }
    void cleanup() { setScreenSizeOverride(QSize()); }

    void canvasStrokes()
    {
        ScribbleArea area;
        area.resize(300, 200);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // The image is 128 pixels larger than the widget in both directions: 300 + 128 = 428 and
        // 200 + 128 = 328.
        QCOMPARE(area.image().size(), QSize(428, 328));
        QCOMPARE(area.penWidth(), 3);
        QCOMPARE(area.penColor(), QColor(255, 0, 0));
        // A click starts a stroke at the press point and ends it there.
        press(&area, QPoint(50, 50));
        release(&area, QPoint(50, 50));
        QCOMPARE(area.strokePath()->currentPosition(), QPointF(50, 50));
        // Moves of up to 4 pixels draw nothing.
        press(&area, QPoint(100, 100));
        // This move is exactly 4 pixels on both axes, the largest that is still ignored. The path
        // holds just its starting point, one element.
        moveTo(&area, QPoint(104, 104));
        QCOMPARE(area.strokePath()->elementCount(), 1);
        QCOMPARE(area.image().pixel(102, 102), QRgb(ScribbleArea::BlankPixel));
        // Now the pointer is 10 pixels from the press point in x, so a curve is added.
        // QPainterPath stores a curve as three elements, which with the starting point makes 4.
        moveTo(&area, QPoint(110, 104));
        QCOMPARE(area.strokePath()->elementCount(), 4);
        // The release draws the rest of the stroke. The last move stopped at x = 110, so the pixel
        // at x = 180 can only have been coloured by the piece that runs to the release point at
        // 200.
        release(&area, QPoint(200, 104));
        QVERIFY(qRed(area.image().pixel(180, 104)) > 150);
        area.clearImage();
        QCOMPARE(area.image().pixel(180, 104), QRgb(ScribbleArea::BlankPixel));
    }

    void boardSlots()
    {
        DrawWindow board;
        QSignalSpy closed(&board, &DrawWindow::signalClose);
        // Widths of zero or less are ignored, so the default of 3 survives both calls. An invalid
        // QColor is ignored further down in the same way and leaves the pen red.
        board.penWidth(0);
        board.penWidth(-4);
        QCOMPARE(board.scribble()->penWidth(), 3);
        board.penWidth(13);
        QCOMPARE(board.scribble()->penWidth(), 13);
        board.penColor(QColor());
        QCOMPARE(board.scribble()->penColor(), QColor(255, 0, 0));
        board.penColor(QColor("#008000"));
        QCOMPARE(board.scribble()->penColor(), QColor("#008000"));
        // Opening shows the board and its panel together, with the panel at x = 50. That position
        // is applied when the panel is not yet visible, so a panel moved by the user stays put on
        // a second open.
        board.open_click();
        QVERIFY(board.isVisible());
        QVERIFY(board.panel()->isVisible());
        QCOMPARE(board.panel()->pos().x(), 50);
        board.panel()->move(300, 300);
        board.open_click();
        QCOMPARE(board.panel()->pos(), QPoint(300, 300)); // a visible panel stays
        // QWidget::close returns false when the close event is refused, and the board stays on
        // screen. Escape does not close it either. The ways out tested here are Close_All and the
        // panel's hide button.
        QVERIFY(!board.close());                          // the window system cannot close it
        QVERIFY(board.isVisible());
        QTest::keyClick(&board, Qt::Key_Escape);
        QVERIFY(board.isVisible());
        // Close_All hides both windows and sends signalClose once. The panel's hide button, tried
        // after reopening, also hides the board and sends the signal, which brings the total to 2.
        board.Close_All();
        QVERIFY(board.isHidden());
        QVERIFY(board.panel()->isHidden());
        QCOMPARE(closed.count(), 1);
        board.open_click();
        QTest::mouseClick(button(board.panel(), "btn_hide"), Qt::LeftButton);
        QVERIFY(board.isHidden());
        QCOMPARE(closed.count(), 2);
    }

    void openButtonSide_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("side");
        // The side does not simply follow the width. Scaling 52 from 1920 would give about 37 at
        // 1366 and 104 at 3840, but the expected sides are 44 and 105.
        QTest::newRow("1920") << 1920 << 52;
        QTest::newRow("1366") << 1366 << 44;
        QTest::newRow("3840") << 3840 << 105;
    }
    void openButtonSide()
    {
        QFETCH(int, width);
        QFETCH(int, side);
        // The height is worked out in whole numbers for a 16:9 screen, so 1366 gives 768.375, cut
        // to 768.
        setScreenSizeOverride(QSize(width, width * 9 / 16));
        OpenWindow open;
        QCOMPARE(open.size(), QSize(side, side));
    }

    void openButtonClickOrHold()
    {
        quint32 now = 1000;
        // Replaces the clock with a variable, so the length of a press is exact and the test need
        // not wait. The lambda holds a reference to now, so adding to now moves the time that the
        // button sees between press and release.
        platform::updateBackends([&](platform::Backends &b) { b.tick = [&now]() { return now; }; });
        OpenWindow open;
        open.show();
        QVERIFY(QTest::qWaitForWindowExposed(&open));
        QSignalSpy clicks(&open, &OpenWindow::SignalClick);
        QPushButton *b = button(&open, "pushButton");
        QTest::mousePress(b, Qt::LeftButton);
        now += 250; // held: a drag
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(clicks.count(), 0);
        QVERIFY(open.isVisible());
        // The held press sent no click and left the window visible, so the same button can be
        // pressed again. This time 150 passes instead of 250, which counts as a click: the signal
        // is sent and the window hides.
        QTest::mousePress(b, Qt::LeftButton);
        now += 150;
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QVERIFY(open.isHidden());
        // The lambda refers to a local variable of this test, so it is removed before that
        // variable goes out of scope. Otherwise a later tick call would read memory that is gone.
        platform::updateBackends([&](platform::Backends &b) { b.tick = nullptr; });
    }

    void barSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("bar");
        QTest::addColumn<QSize>("row");
        QTest::addColumn<QSize>("picker");
        QTest::newRow("1920") << 1920 << QSize(250, 50) << QSize(200, 50) << QSize(250, 58);
        // This is the 1920 row times 2560 / 1920 with fractions cut off: 250 gives 333, 50 gives
        // 66.7 and then 66, and the picker's 58 gives 77.3 and then 77.
        QTest::newRow("2560") << 2560 << QSize(333, 66) << QSize(266, 66) << QSize(333, 77);
    }
    void barSizes()
    {
        QFETCH(int, width);
        QFETCH(QSize, bar);
        QFETCH(QSize, row);
        QFETCH(QSize, picker);
        setScreenSizeOverride(QSize(width, width * 9 / 16));
        // Declared before the dialog because the dialog is given its address. Locals are destroyed
        // in reverse order, so the board outlives the dialog.
        QWidget board;
        DrawControlSimpleDialog dialog(&board);
        QCOMPARE(dialog.size(), bar);
        QCOMPARE(dialog.normalSize(), bar);
        // Collapsed, the bar is a square whose side is its own height, 50 by 50 at 1920. The
        // picker starts closed, which here means a height of 0 while fullSize already gives the
        // opened size.
        QCOMPARE(dialog.minimumBarSize(), QSize(bar.height(), bar.height()));
        QCOMPARE(dialog.findChild<QWidget *>("widget_context")->size(), row);
        QCOMPARE(dialog.picker()->fullSize(), picker);
        QCOMPARE(dialog.picker()->height(), 0);
    }

    void barSignals()
    {
        QWidget board;
        DrawControlSimpleDialog dialog(&board);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy clear(&dialog, &DrawControlSimpleDialog::SignalClear);
        QSignalSpy colours(&dialog, &DrawControlSimpleDialog::SignalColor);
        QSignalSpy widths(&dialog, &DrawControlSimpleDialog::SignalValue);
        // Clear is passed on only while the board is visible. The same click is repeated after
        // board.show() and then sends the signal.
        QTest::mouseClick(button(&dialog, "btn_clear"), Qt::LeftButton);
        QCOMPARE(clear.count(), 0); // the board is hidden
        board.show();
        QTest::mouseClick(button(&dialog, "btn_clear"), Qt::LeftButton);
        QCOMPARE(clear.count(), 1);
        DrawControlSimpleDialogTool *picker = dialog.picker();
        QVERIFY(button(picker, "btn_color_2")->isChecked());
        QVERIFY(button(picker, "btn_size_1")->isChecked());
        // A closed picker has no height, so it is set to its full size directly before its buttons
        // are clicked. This skips the opening animation, which has a test of its own.
        picker->resize(picker->fullSize());
        QTest::mouseClick(button(picker, "btn_color_4"), Qt::LeftButton);
        QTest::mouseClick(button(picker, "btn_color_5"), Qt::LeftButton);
        QTest::mouseClick(button(picker, "btn_size_3"), Qt::LeftButton);
        QTest::mouseClick(button(picker, "btn_size_5"), Qt::LeftButton);
        QCOMPARE(colours.count(), 2);
        QCOMPARE(colours.at(0).at(0).value<QColor>(), QColor("#008000"));
        QCOMPARE(colours.at(1).at(0).value<QColor>(), QColor("#ffa500"));
        QCOMPARE(widths.count(), 2);
        QCOMPARE(widths.at(0).at(0).toInt(), 13);
        QCOMPARE(widths.at(1).at(0).toInt(), 20);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QTest::keyClick(picker, Qt::Key_Escape);
        QVERIFY(picker->isVisible());
    }

    void pickerAnimations()
    {
        QWidget board;
        DrawControlSimpleDialog dialog(&board);
        dialog.move(400, 600);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        DrawControlSimpleDialogTool *picker = dialog.picker();
        QTest::mouseClick(button(&dialog, "btn_pen"), Qt::LeftButton);
        auto *grow = picker->findChild<QPropertyAnimation *>();
        QVERIFY(grow);
        QCOMPARE(grow->duration(), 300);
        // The picker opens upwards from the bar. At y = 600 with a height of 58 it starts at 543
        // and its last row is 543 + 57 = 600, so it overlaps the bar's top row by one pixel.
        QCOMPARE(grow->endValue().toRect(), QRect(QPoint(400, 600 - 58 + 1), QSize(250, 58)));
        // 50 ms is well inside the 300 ms opening, so the second press meets a picker that is
        // still growing.
        QTest::qWait(50);
        // Pressed again while still opening: closes from the full size.
        QTest::mouseClick(button(&dialog, "btn_pen"), Qt::LeftButton);
        QPropertyAnimation *shrink = nullptr;
        // Both animations are children of the picker at this point, so the closing one is found as
        // the child that is not the opening one. Its start value is the full rectangle, even
        // though the picker had not reached that size.
        for (QPropertyAnimation *a : picker->findChildren<QPropertyAnimation *>())
            if (a != grow)
                shrink = a;
        QVERIFY(shrink);
        QCOMPARE(shrink->startValue().toRect(), QRect(QPoint(400, 600 - 58 + 1), QSize(250, 58)));
        QCOMPARE(shrink->endValue().toRect(), QRect(QPoint(400, 600), QSize(250, 0)));
        QTRY_VERIFY(picker->findChildren<QPropertyAnimation *>().isEmpty()); // they delete themselves
        // Closing shrinks the picker to zero height but does not hide it. Pressing the handle
        // below really hides it, so the two states must not be confused.
        QVERIFY(picker->isVisible());

        // The handle collapses the bar while it is pressed and grows it back in 200 ms.
        QPushButton *handle = button(&dialog, "btn_move");
        QTest::mousePress(handle, Qt::LeftButton);
        QCOMPARE(dialog.size(), dialog.minimumBarSize());
        QVERIFY(picker->isHidden());
        QTest::mouseRelease(handle, Qt::LeftButton);
        QVERIFY(dialog.sizeAnimation());
        QCOMPARE(dialog.sizeAnimation()->duration(), 200);
        QTRY_COMPARE(dialog.size(), dialog.normalSize());
        // Moving the bar carries the picker along above it.
        dialog.move(500, 700);
        QTRY_COMPARE(picker->pos(), QPoint(500, 700 - 58 + 1));
    }

    // The two bars share a button layout but rest in opposite states: drawing is off on the
    // desktop bar and on for the drawing bar. The codes sent are 8 for draw on, 16 for draw off,
    // 32 for clear and 4 for close.
    void sideToolbars()
    {
        RemoteDesktopToolBar desk;
        RemoteDrawToolBar draw;
        QVERIFY(!button(&desk, "btnDraw")->isChecked());
        QVERIFY(button(&draw, "btnDraw")->isChecked());
        QCOMPARE(desk.minimumSize(), QSize(75, 268));
        desk.show();
        draw.show();
        QVERIFY(QTest::qWaitForWindowExposed(&desk));
        QSignalSpy codes(&desk, &RemoteDesktopToolBar::onMenuClicked);
        QTest::mouseClick(button(&desk, "btnDraw"), Qt::LeftButton);
        QTest::mouseClick(button(&desk, "btnDraw"), Qt::LeftButton);
        QTest::mouseClick(button(&desk, "btnClear"), Qt::LeftButton);
        QTest::mouseClick(button(&desk, "btnClose"), Qt::LeftButton);
        QCOMPARE(codes.count(), 4);
        QCOMPARE(codes.at(0).at(0).toInt(), 8);
        QCOMPARE(codes.at(1).at(0).toInt(), 16);
        QCOMPARE(codes.at(2).at(0).toInt(), 32);
        QCOMPARE(codes.at(3).at(0).toInt(), 4);
        // Puts both buttons into the state opposite to their resting one. Hiding and showing the
        // bars must bring the resting states back, and the unchanged count shows that the desktop
        // bar does this without sending a code.
        QTest::mouseClick(button(&desk, "btnDraw"), Qt::LeftButton);
        QTest::mouseClick(button(&draw, "btnDraw"), Qt::LeftButton);
        desk.hide();
        draw.hide();
        const int before = codes.count();
        desk.show();
        draw.show();
        QVERIFY(!button(&desk, "btnDraw")->isChecked());
        QVERIFY(button(&draw, "btnDraw")->isChecked());
        QCOMPARE(codes.count(), before);
    }

    void sideWidgetSizes_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QSize>("tab");
        QTest::addColumn<QSize>("bar");
        QTest::newRow("1920") << 1920 << QSize(80, 250) << QSize(45, 99) << QSize(75, 268);
        // The widget and tab grow with the screen width, so 80 becomes 106 and 45 becomes 60. The
        // bar's height does not: it is 268 here as at 1920, and 400 at 3840. Those numbers fit a
        // height of 200 that is scaled but never goes below 268.
        QTest::newRow("2560") << 2560 << QSize(106, 333) << QSize(60, 132) << QSize(100, 268);
        QTest::newRow("3840") << 3840 << QSize(160, 500) << QSize(90, 198) << QSize(150, 400);
    }
    void sideWidgetSizes()
    {
        QFETCH(int, width);
        QFETCH(QSize, widget);
        QFETCH(QSize, tab);
        QFETCH(QSize, bar);
        setScreenSizeOverride(QSize(width, width * 9 / 16));
        RemoteDesktopWidget w;
        w.showWindow(true); // placed on the screen by its first resize event
        QCOMPARE(w.size(), widget);
        QCOMPARE(w.tab()->size(), tab);
        QCOMPARE(w.toolBar()->size(), bar);
        // At 1920x1080 the widget sits against the right edge, centred in height: x = 1920 - 80 =
        // 1840 and y = 540 - 125 = 415.
        QCOMPARE(w.pos(), QPoint(width - widget.width(), width * 9 / 16 / 2 - widget.height() / 2));
        QCOMPARE(w.tab()->pos(), QPoint(widget.width() - tab.width(), widget.height() / 2 - tab.height() / 2));
        // Bar positions are relative to the widget. Hidden means x = 80, just past the right edge,
        // and shown means x = 80 - 75 = 5. At 1920 the bar is taller than the widget, so y is (250
        // - 268) / 2 = -9 in both cases.
        QCOMPARE(w.hiddenPosition(), QPoint(widget.width(), (widget.height() - bar.height()) / 2));
        QCOMPARE(w.shownPosition(), QPoint(widget.width() - bar.width(), (widget.height() - bar.height()) / 2));
        QCOMPARE(w.slideIn()->duration(), 200);
        QCOMPARE(w.slideIn()->easingCurve().type(), QEasingCurve::Linear);
    }

    void sideWidgetCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("visibleAfter");
        // Lists the arguments expected from Signal_draw_show in order, so its length is also the
        // expected number of signals. An empty list means that none may come.
        QTest::addColumn<QList<bool>>("drawShow");
        QTest::addColumn<int>("clears");
        QTest::newRow("4") << 4 << true << QList<bool>{} << 0;
        QTest::newRow("8") << 8 << false << QList<bool>{true} << 0;
        QTest::newRow("16") << 16 << true << QList<bool>{false} << 0;
        QTest::newRow("32") << 32 << true << QList<bool>{} << 1;
        // 64 is none of the codes the side bars send in sideToolbars. It has to pass without a
        // signal and without changing visibility.
        QTest::newRow("64") << 64 << true << QList<bool>{} << 0;
    }
    void sideWidgetCodes()
    {
        QFETCH(int, code);
        QFETCH(bool, visibleAfter);
        QFETCH(QList<bool>, drawShow);
        QFETCH(int, clears);
        RemoteDesktopWidget w;
        w.showWindow(true);
        QVERIFY(w.isVisible());
        QSignalSpy shows(&w, &RemoteDesktopWidget::Signal_draw_show);
        QSignalSpy clear(&w, &RemoteDesktopWidget::Signal_draw_clear);
        w.onMenuClicked(code);
        QCOMPARE(w.isVisible(), visibleAfter);
        QCOMPARE(shows.count(), drawShow.size());
        for (int i = 0; i < drawShow.size(); ++i)
            QCOMPARE(shows.at(i).at(0).toBool(), drawShow.at(i));
        QCOMPARE(clear.count(), clears);
        // In the row above the widget was visible already, so code 16 could not show that it
        // brings the widget back. Hiding it first does.
        if (code == 16) {
            w.hide();
            w.onMenuClicked(16);
            QVERIFY(w.isVisible()); // 16 shows a hidden widget
        }
    }

    void sideWidgetSlides()
    {
        RemoteDesktopWidget w;
        w.showWindow(true);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The tab disappears as soon as it is clicked, while the bar takes its slide time to
        // arrive, so its position is polled. Code 4 runs the slide the other way.
        QTest::mouseClick(w.tab(), Qt::LeftButton);
        QVERIFY(w.tab()->isHidden());
        QVERIFY(w.toolBar()->isVisible());
        QTRY_COMPARE(w.toolBar()->pos(), w.shownPosition());
        w.onMenuClicked(4);
        QTRY_COMPARE(w.toolBar()->pos(), w.hiddenPosition());
        QTRY_VERIFY(w.tab()->isVisible()); // the tab returns when the slide ends
        QVERIFY(w.toolBar()->isVisible()); // out of sight, not hidden
    }

    void sideWidgetTab_data()
    {
        QTest::addColumn<int>("pen");
        QTest::addColumn<bool>("tabBefore");
        QTest::addColumn<bool>("tabAfter");
        // The stored value decides what showWindow does with the tab: 0 hides it, 1 shows it, and
        // 2 leaves it as it was. For that reason 2 needs a row for both starting states.
        QTest::newRow("0 hides") << 0 << true << false;
        QTest::newRow("1 shows") << 1 << false << true;
        QTest::newRow("2 keeps shown") << 2 << true << true;
        QTest::newRow("2 keeps hidden") << 2 << false << false;
    }
    void sideWidgetTab()
    {
        QFETCH(int, pen);
        QFETCH(bool, tabBefore);
        QFETCH(bool, tabAfter);
        // These values are shared by the whole process, so the old one is saved here. It is
        // written back before the final check, because a failing QCOMPARE leaves the function and
        // would otherwise keep the changed value for later code.
        auto values = GlobalVarStorage::instance()->get()->values;
        const int saved = values->annotatorPen;
        RemoteDesktopWidget w;
        // The tab's parent is not shown yet, so this sets just the tab's own flag. isVisible
        // becomes true once showWindow has shown the parent as well, which is why the check comes
        // after that call.
        w.tab()->setVisible(tabBefore);
        values->annotatorPen = pen;
        w.showWindow(true);
        values->annotatorPen = saved;
        QCOMPARE(w.tab()->isVisible(), tabAfter);
    }
};

// Starts a QApplication and runs the class. The generated moc file is included below it because
// the Q_OBJECT class is declared in this .cpp file and not in a header.
QTEST_MAIN(TstAnnotationWhiteboard)
#include "tst_annotation_whiteboard.moc"
