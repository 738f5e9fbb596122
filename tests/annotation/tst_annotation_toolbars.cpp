// The overlay's bars: places and sizes on three screens, the signals their
// buttons send and the buttons they uncheck, and the looks they are given.
#include "annotation/drawboardtoolbar.h"
#include "annotation/drawdesktoptoolbar.h"
#include "annotation/drawerasertoolbar.h"
#include "annotation/drawpenstyletoolbar.h"
#include "widgets/screenmetrics.h"

#include <QSignalSpy>
#include <QTest>

#include <QLabel>
#include <QPushButton>
#include <QSlider>

namespace {
// Looks up a child by object name and type T at any depth under root, since findChild searches
// recursively. A child with the right name but another type counts as missing too. A missing child
// ends the whole program through qFatal, so callers use the result without a null check.
template <typename T>
T *w(QWidget *root, const char *name)
{
    T *child = root->findChild<T *>(QString::fromLatin1(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}
} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without that ending, which then runs once per row.
// The tests build their bars as locals, so button states and signal connections do not pass from
// one row to the next. The screen size override is what the rows share.
class TstAnnotationToolbars : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each row, even when a check has failed. QCOMPARE and QVERIFY return
    // from the test at once on failure, so a reset at the end of a test body could be skipped and
    // the size would leak into later tests.
    void cleanup() { setScreenSizeOverride(QSize()); }

    void placesAndSizes_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QRect>("pen");
        QTest::addColumn<QRect>("board");
        QTest::addColumn<QRect>("eraser");
        QTest::addColumn<QRect>("ballBar");
        QTest::addColumn<int>("sliderWidth");
        // The other rows follow from this one, with fractions cut off. At 2560 the factor is 2560
        // / 1920, so the pen bar's width 235 becomes 313.3 and then 313. The portrait row uses
        // 1080 / 1920 for sizes, so 235 gives 132 and the slider's 130 gives 73. Its bars stay as
        // far from the bottom edge as here: 1080 - 691 and 1920 - 1531 are both 389.
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(1482, 691, 235, 213) << QRect(1480, 911, 408, 78)
                                   << QRect(1498, 822, 144, 78) << QRect(1448, 919, 440, 70) << 130;
        QTest::newRow("2560x1440") << QSize(2560, 1440) << QRect(1976, 921, 313, 284) << QRect(1974, 1214, 544, 104)
                                   << QRect(1998, 1096, 192, 104) << QRect(1931, 1225, 586, 93) << 173;
        QTest::newRow("1080x1920") << QSize(1080, 1920) << QRect(834, 1531, 132, 119) << QRect(833, 1751, 229, 43)
                                   << QRect(843, 1662, 81, 43) << QRect(815, 1759, 247, 39) << 73;
    }
    void placesAndSizes()
    {
        QFETCH(QSize, screen);
        QFETCH(QRect, pen);
        QFETCH(QRect, board);
        QFETCH(QRect, eraser);
        QFETCH(QRect, ballBar);
        QFETCH(int, sliderWidth);
        // This has to come before the four bars are built. They are measured without being shown
        // or resized, so their geometry is already settled when the constructors return.
        setScreenSizeOverride(screen);
        DrawPenStyleToolBar penBar;
        DrawBoardToolBar boardBar;
        DrawEraserToolBar eraserBar;
        DrawDesktopToolBar desktopBar;
        QCOMPARE(QRect(penBar.pos(), penBar.size()), pen);
        QCOMPARE(QRect(boardBar.pos(), boardBar.size()), board);
        QCOMPARE(QRect(eraserBar.pos(), eraserBar.size()), eraser);
        QCOMPARE(QRect(desktopBar.pos(), desktopBar.size()), ballBar);
        QCOMPARE(w<QWidget>(&penBar, "widget_slider")->width(), sliderWidth);
        // The mask drops window flags this test does not care about. The result is compared with
        // the full set rather than tested for non-zero, because Qt::Tool is made of several bits,
        // some shared with other window types, and one matching bit would otherwise pass.
        QCOMPARE(int(penBar.windowFlags() & (Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)),
                 int(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint));
        // The text scale differs from the size scale on a portrait screen, where the width is
        // divided by 1080 instead of 1920. So 14 px stays 14 at 1080x1920, while 2560x1440 gives
        // 14 * 1.333 = 18.67, cut to 18.
        QVERIFY(w<QLabel>(&penBar, "label_rgba")->styleSheet().contains(
            QString("font-size: %1px").arg(int(14 * (screen.width() >= screen.height() ? screen.width() / 1920.0
                                                                                    : screen.width() / 1080.0)))));
    }

    void boardClicks_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<bool>("openAfter");
        // openAfter is the pen button's state after the click. The test starts with that button
        // checked, so clicking it toggles it off. Close also unchecks it, while the other four
        // buttons leave it alone.
        QTest::newRow("pen") << "btn_open" << "signal_btn_open_clicked" << false;
        QTest::newRow("eraser") << "btn_clear" << "signal_btn_clear_clicked" << true;
        QTest::newRow("undo") << "btn_last" << "signal_btn_last_clicked" << true;
        QTest::newRow("redo") << "btn_next" << "signal_btn_next_clicked" << true;
        QTest::newRow("save") << "btn_save" << "signal_btn_save_clicked" << true;
        QTest::newRow("close") << "btn_close" << "signal_btn_close_clicked" << false;
    }
    // Checks all the buttons first, clicks one, then looks at which signal came and which buttons
    // are still checked. Starting with everything checked is what makes the unchecking visible.
    void boardClicks()
    {
        QFETCH(QString, button);
        QFETCH(QString, signal);
        QFETCH(bool, openAfter);
        DrawBoardToolBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.drawCursorChange(false); // pen mode: the pen button shows checked
        QVERIFY(w<QPushButton>(&bar, "btn_open")->isChecked());
        bar.eraserAndLastAndNextOpen(); // the eraser button can show checked too
        const QList<QPushButton *> checkable{w<QPushButton>(&bar, "btn_last"), w<QPushButton>(&bar, "btn_next"),
                                             w<QPushButton>(&bar, "btn_save"), w<QPushButton>(&bar, "btn_clear")};
        // setChecked does nothing on a button that is not checkable, so the state is read back at
        // once. Without that, the last loop could pass on buttons that had never been checked.
        for (QPushButton *b : checkable) {
            b->setChecked(true);
            QVERIFY2(b->isChecked(), qPrintable(b->objectName()));
        }

        // All six signals write to one list, connected after the setup so that nothing sent
        // earlier is recorded. Comparing the list with a single name proves that the expected
        // signal came once and that none of the other five came with it.
        QStringList emitted;
        QList<bool> args;
        connect(&bar, &DrawBoardToolBar::signal_btn_open_clicked, this,
                [&](bool c) { emitted << "signal_btn_open_clicked"; args << c; });
        connect(&bar, &DrawBoardToolBar::signal_btn_clear_clicked, this, [&]() { emitted << "signal_btn_clear_clicked"; });
        connect(&bar, &DrawBoardToolBar::signal_btn_last_clicked, this, [&]() { emitted << "signal_btn_last_clicked"; });
        connect(&bar, &DrawBoardToolBar::signal_btn_next_clicked, this, [&]() { emitted << "signal_btn_next_clicked"; });
        connect(&bar, &DrawBoardToolBar::signal_btn_save_clicked, this, [&]() { emitted << "signal_btn_save_clicked"; });
        connect(&bar, &DrawBoardToolBar::signal_btn_close_clicked, this,
                [&](bool c) { emitted << "signal_btn_close_clicked"; args << c; });

        // The name comes from the data row as a QString, so this does not go through w(). A wrong
        // name here fails the one row instead of ending the program.
        auto *target = bar.findChild<QPushButton *>(button);
        QVERIFY(target);
        QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(emitted, QStringList{signal});
        if (!args.isEmpty())
            QCOMPARE(args.first(), false); // the pen button was checked, the close button is not checkable
        QCOMPARE(w<QPushButton>(&bar, "btn_open")->isChecked(), openAfter);
        // Every click unchecks each of the other buttons.
        for (QPushButton *other : checkable)
            if (other != target)
                QVERIFY2(!other->isChecked(), qPrintable(other->objectName()));
    }

    // A new bar starts with the pen button unchecked, and the signal carries the state after the
    // click. Two clicks therefore send true and then false.
    void penButtonTogglesItsSignal()
    {
        DrawBoardToolBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy spy(&bar, &DrawBoardToolBar::signal_btn_open_clicked);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_open"), Qt::LeftButton);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_open"), Qt::LeftButton);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), true);
        QCOMPARE(spy.at(1).at(0).toBool(), false);
    }

    // The looks are read as image names in the style sheets. Matching "btn_last.png" with its
    // extension matters: neither "btn_last_disable.png" nor "btn_last_on.png" contains that text,
    // so the enabled, disabled and highlighted pictures can be told apart.
    void boardLooks()
    {
        DrawBoardToolBar bar;
        QVERIFY(w<QPushButton>(&bar, "btn_last")->styleSheet().contains("btn_last_disable.png"));
        QVERIFY(w<QPushButton>(&bar, "btn_next")->styleSheet().contains("btn_next_disable.png"));
        bar.lastLineOpen();
        QVERIFY(w<QPushButton>(&bar, "btn_last")->styleSheet().contains("btn_last.png"));
        QVERIFY(w<QPushButton>(&bar, "btn_last")->styleSheet().contains("btn_last_on.png"));
        bar.nextLineOpen();
        QVERIFY(w<QPushButton>(&bar, "btn_next")->styleSheet().contains("btn_next_on.png"));
        bar.lastLineClose();
        QVERIFY(!w<QPushButton>(&bar, "btn_last")->styleSheet().contains("btn_last.png"));

        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // Clicking close takes the highlighted picture away, and it stays away until
        // resetCloseButton puts it back. Code that reuses the bar after a close has to make that
        // call to get the normal look again.
        QTest::mouseClick(w<QPushButton>(&bar, "btn_close"), Qt::LeftButton);
        QVERIFY(!w<QPushButton>(&bar, "btn_close")->styleSheet().contains("btn_close_on.png"));
        bar.resetCloseButton();
        QVERIFY(w<QPushButton>(&bar, "btn_close")->styleSheet().contains("btn_close_on.png"));

        // With true the bar goes to eraser mode: the pen button is unchecked and the eraser button
        // gets its highlighted picture. boardClicks uses false for the opposite, pen mode.
        bar.drawCursorChange(true);
        QVERIFY(!w<QPushButton>(&bar, "btn_open")->isChecked());
        QVERIFY(w<QPushButton>(&bar, "btn_clear")->styleSheet().contains("btn_eraser_center_on.png"));
        // The eraser button keeps a checked state only between the Open and Close calls. After
        // Open a click checks it. Close unchecks it, and a further click then leaves it unchecked.
        bar.eraserAndLastAndNextOpen();
        QTest::mouseClick(w<QPushButton>(&bar, "btn_clear"), Qt::LeftButton);
        QVERIFY(w<QPushButton>(&bar, "btn_clear")->isChecked());
        bar.eraserAndLastAndNextClose();
        QVERIFY(!w<QPushButton>(&bar, "btn_clear")->isChecked());
        QTest::mouseClick(w<QPushButton>(&bar, "btn_clear"), Qt::LeftButton);
        QVERIFY(!w<QPushButton>(&bar, "btn_clear")->isChecked());
    }

    void penIcons_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("icon"); // empty: unchanged
        QTest::newRow("light blue") << QColor(1, 197, 213) << "btn_pen_color7.png";
        QTest::newRow("purple") << QColor(217, 58, 200) << "btn_pen_color8.png";
        QTest::newRow("white") << QColor(255, 255, 255) << "btn_pen_color1.png";
        // The match includes alpha. These are the same red, green and blue values as in the first
        // two rows, but an alpha below 255 means that neither bar changes its picture.
        QTest::newRow("light blue at 200") << QColor(1, 197, 213, 200) << "";
        QTest::newRow("purple at 128") << QColor(217, 58, 200, 128) << "";
        QTest::newRow("off the palette") << QColor(255, 254, 0) << "";
    }
    void penIcons()
    {
        QFETCH(QColor, colour);
        QFETCH(QString, icon);
        DrawBoardToolBar board;
        DrawDesktopToolBar ballBar;
        // Both style sheets are saved before the change, because a colour without a picture must
        // leave them exactly as they were, not merely without a new icon name.
        const QString boardBefore = w<QPushButton>(&board, "btn_open")->styleSheet();
        const QString ballBefore = w<QPushButton>(&ballBar, "draw_btn")->styleSheet();
        board.penColorChange(colour);
        ballBar.penColorChange(colour);
        if (icon.isEmpty()) {
            QCOMPARE(w<QPushButton>(&board, "btn_open")->styleSheet(), boardBefore);
            QCOMPARE(w<QPushButton>(&ballBar, "draw_btn")->styleSheet(), ballBefore);
        } else {
            QVERIFY(w<QPushButton>(&board, "btn_open")->styleSheet().contains(icon));
            // QString::replace edits the string in place, so it works on a copy. For the first row
            // the copy becomes "btn_pen_color7_on.png", and the next line can still look for the
            // plain "btn_pen_color7.png".
            QVERIFY(w<QPushButton>(&board, "btn_open")->styleSheet().contains(QString(icon).replace(".png", "_on.png")));
            QVERIFY(w<QPushButton>(&ballBar, "draw_btn")->styleSheet().contains(icon));
        }
    }

    // The clean button is a toggle whose signal carries its new state, while the clear button
    // sends one signal and does not stay checked. The steps build on each other, since each click
    // starts from the state the one before it left.
    void eraserBar()
    {
        DrawEraserToolBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        QSignalSpy clean(&bar, &DrawEraserToolBar::signal_draw_clean);
        QSignalSpy clear(&bar, &DrawEraserToolBar::signal_draw_clear);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_eraser_clean"), Qt::LeftButton);
        QCOMPARE(clean.count(), 1);
        QCOMPARE(clean.last().at(0).toBool(), true);
        QVERIFY(w<QPushButton>(&bar, "btn_eraser_clean")->isChecked());
        // Calling the slot directly with true while the button is already checked sends the signal
        // again and leaves the button checked. That is why the next click sends false.
        bar.on_btn_eraser_clean_clicked(true);
        QCOMPARE(clean.count(), 2);
        QCOMPARE(clean.last().at(0).toBool(), true);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_eraser_clean"), Qt::LeftButton);
        QCOMPARE(clean.last().at(0).toBool(), false);
        QVERIFY(!w<QPushButton>(&bar, "btn_eraser_clean")->isChecked());
        bar.on_btn_eraser_clean_clicked(true);
        // The count is taken after the direct call, so it includes that call's signal. The reset
        // must then uncheck the button without sending anything, and the clear button must not
        // cause a clean signal either.
        const int before = clean.count();
        bar.resetEraserButton();
        QVERIFY(!w<QPushButton>(&bar, "btn_eraser_clean")->isChecked());
        QCOMPARE(clean.count(), before);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_eraser_clear"), Qt::LeftButton);
        QCOMPARE(clear.count(), 1);
        QVERIFY(!w<QPushButton>(&bar, "btn_eraser_clear")->isChecked());
        QCOMPARE(clean.count(), before);
    }

    void ballBarHidesBeforeItsSignals_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("hiddenAtSignal");
        // hiddenAtSignal is what a receiver sees while its slot runs. Opening the drawing and
        // closing hide the bar before they signal, whereas saving signals with the bar still
        // shown.
        QTest::newRow("open") << "draw_btn" << true;
        QTest::newRow("close") << "close_btn" << true;
        QTest::newRow("save") << "save_btn" << false;
    }
    void ballBarHidesBeforeItsSignals()
    {
        QFETCH(QString, button);
        QFETCH(bool, hiddenAtSignal);
        DrawDesktopToolBar bar;
        bar.showAt(nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        int calls = 0;
        bool hidden = false;
        // The connections are direct because sender and receiver live in the same thread, so probe
        // runs inside the emit and records the state at that moment. Reading isHidden after the
        // click could not tell hiding before the signal from hiding after it. The counter covers
        // all three signals, so a second one would show up as 2.
        auto probe = [&]() { ++calls; hidden = bar.isHidden(); };
        connect(&bar, &DrawDesktopToolBar::signal_desktop_open_draw, this, probe);
        connect(&bar, &DrawDesktopToolBar::signal_desktop_close, this, probe);
        connect(&bar, &DrawDesktopToolBar::signal_desktop_save, this, probe);
        QTest::mouseClick(bar.findChild<QPushButton *>(button), Qt::LeftButton);
        QCOMPARE(calls, 1);
        QCOMPARE(hidden, hiddenAtSignal);
    }

    void percentages_data()
    {
        QTest::addColumn<int>("opacity");
        QTest::addColumn<QString>("text");
        // The percentage is opacity * 100 / 255 with the fraction cut off, not rounded. So 254
        // gives 99.6 and shows 99%, 127 gives 49.8 and shows 49%, and 2 gives 0.78 and shows 0%.
        QTest::newRow("255") << 255 << "100%";
        QTest::newRow("254") << 254 << "99%";
        QTest::newRow("128") << 128 << "50%";
        QTest::newRow("127") << 127 << "49%";
        QTest::newRow("3") << 3 << "1%";
        QTest::newRow("2") << 2 << "0%";
        QTest::newRow("1") << 1 << "0%";
        QTest::newRow("0") << 0 << "0%";
    }
    void percentages()
    {
        QFETCH(int, opacity);
        QFETCH(QString, text);
        DrawPenStyleToolBar bar;
        QCOMPARE(w<QLabel>(&bar, "label_rgba_value")->text(), QString("100%"));
        QSignalSpy colours(&bar, &DrawPenStyleToolBar::draw_style_color);
        // QSlider reports a value only when it changes, so row 255 first goes to 0 and then back
        // up. The other rows go to 254 first. For row 254 the second call changes nothing, and the
        // signal checked below is the one from the first move.
        w<QSlider>(&bar, "horizontalSlider")->setValue(opacity == 255 ? 0 : 255 - 1); // move first, then stop there
        w<QSlider>(&bar, "horizontalSlider")->setValue(opacity);
        QCOMPARE(w<QLabel>(&bar, "label_rgba_value")->text(), text);
        QCOMPARE(colours.last().at(0).value<QColor>().alpha(), opacity);
        // Before any colour click the panel's colour is its blue entry.
        QCOMPARE(colours.last().at(0).value<QColor>().rgb(), QColor(25, 68, 205).rgb());
    }

    void colourClickCarriesTheOpacity()
    {
        DrawPenStyleToolBar bar;
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        // The spy is created after these moves, so their signals are not counted. What remains is
        // the last position, 128, which the colour click below must carry as its alpha.
        for (int v : {40, 200, 90, 128})
            w<QSlider>(&bar, "horizontalSlider")->setValue(v);
        QSignalSpy colours(&bar, &DrawPenStyleToolBar::draw_style_color);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_color_2"), Qt::LeftButton);
        QCOMPARE(colours.count(), 1);
        QCOMPARE(colours.at(0).at(0).value<QColor>(), QColor(25, 68, 205, 128));
        QTest::mouseClick(w<QPushButton>(&bar, "btn_color_2"), Qt::LeftButton); // already checked: again
        QCOMPARE(colours.count(), 2);
        QVERIFY(w<QPushButton>(&bar, "btn_color_2")->isChecked());

        w<QSlider>(&bar, "horizontalSlider")->setValue(100);
        // setPenColor changes the current colour but leaves the slider and its label alone. The
        // label still shows 39%, from 100 * 100 / 255 = 39.2, although the colour just set is
        // fully opaque.
        bar.setPenColor(QColor(255, 0, 0, 255));
        QCOMPARE(bar.currentColor(), QColor(255, 0, 0, 255));
        QCOMPARE(w<QSlider>(&bar, "horizontalSlider")->value(), 100);
        QCOMPARE(w<QLabel>(&bar, "label_rgba_value")->text(), QString("39%"));
        // Moving the slider sends a colour signal as well, so the spy is emptied before the next
        // click is counted. That click takes its alpha from the slider's 100, not from the 255
        // given to setPenColor.
        colours.clear();
        QTest::mouseClick(w<QPushButton>(&bar, "btn_color_4"), Qt::LeftButton);
        QCOMPARE(colours.count(), 1);
        QCOMPARE(colours.at(0).at(0).value<QColor>(), QColor(16, 183, 41, 100));
        QVERIFY(!w<QPushButton>(&bar, "btn_color_2")->isChecked());

        // Buttons 1, 2 and 3 stand for widths 5, 8 and 11. Clicking a button that is already
        // checked sends its width again, so the four clicks give 5, 11, 11 and 8. Just the last
        // one clicked stays checked.
        QSignalSpy widths(&bar, &DrawPenStyleToolBar::draw_style_width);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_width_1"), Qt::LeftButton);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_width_3"), Qt::LeftButton);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_width_3"), Qt::LeftButton);
        QTest::mouseClick(w<QPushButton>(&bar, "btn_width_2"), Qt::LeftButton);
        QCOMPARE(widths.count(), 4);
        QCOMPARE(widths.at(0).at(0).toInt(), 5);
        QCOMPARE(widths.at(1).at(0).toInt(), 11);
        QCOMPARE(widths.at(2).at(0).toInt(), 11);
        QCOMPARE(widths.at(3).at(0).toInt(), 8);
        QVERIFY(w<QPushButton>(&bar, "btn_width_2")->isChecked() && !w<QPushButton>(&bar, "btn_width_3")->isChecked());
    }
};

// Supplies main() with a QApplication, which widgets need, and runs the class. The moc include
// after it is needed because a Q_OBJECT class defined in a .cpp file has its meta-object code
// compiled into that same file.
QTEST_MAIN(TstAnnotationToolbars)
#include "tst_annotation_toolbars.moc"
