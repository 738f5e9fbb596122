// The window picker over the simulated window system and the recording
// compositor: forms, choices, the walk's rules, tiles and their thumbnails,
// and a window that stops answering.
#include "doubles/recordingthumbnails.h"
#include "doubles/simulatedwindowcatalog.h"
#include "platform/backends.h"
#include "platform/window/x11windowcatalog.h"
#include "support/desktopscope.h"
#include "widgets/screenmetrics.h"
#include "widgets/vwidgetbutton.h"
#include "windowpicker/pickerfixture.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTranslator>
#include <QWheelEvent>
#include <QtTest>

#include <memory>

using platform::RecordingThumbnails;
using platform::SimulatedWindow;
using platform::SimulatedWindowCatalog;

namespace {

// RGB32 has no transparency, so a pixel read back from such a picture can be compared directly
// with a qRgb() value.
QImage solid(QColor c, QSize size = QSize(320, 180))
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// The colours are fixed because iconFallbacks() looks for them again: the blue content in the
// screenshot, the red in the window's own icon.
SimulatedWindow plain(const QString &title)
{
    SimulatedWindow w;
    w.title = title;
    w.content = solid(QColor(40, 120, 200));
    w.smallIcon = solid(Qt::red, QSize(16, 16));
    return w;
}

} // namespace

// init() gives each test row a new simulated catalog, recording compositor and picker. A test adds
// windows, lets open() or walk() bring a walk to its end, then compares the picker's records, its
// tiles and the queued reports. Expected sizes are for a screen of 1920x1080 unless a test sets
// another and makes a new picker for it.
class tst_WindowPicker : public QObject
{
    Q_OBJECT

private:
    // The platform backends hold plain pointers to the catalog and the compositor, and these
    // members own them. cleanup() therefore takes the pointers out of the backends before it frees
    // the objects.
    std::unique_ptr<SimulatedWindowCatalog> catalog;
    std::unique_ptr<RecordingThumbnails> thumbs;
    std::unique_ptr<StartMirror> picker;
    std::unique_ptr<PickerReports> reports;

    platform::WindowHandle add(const QString &title) { return catalog->addWindow(plain(title)); }
    // Shows the panel and returns when its walk has ended. The last processEvents() delivers the
    // queued signals, so reports is up to date when the test goes on.
    void open(bool full)
    {
        picker->ShowIt(full);
        QVERIFY(QTest::qWaitForWindowExposed(picker.get()));
        QVERIFY(picker->waitForWalks(20000));
        QCoreApplication::processEvents();
    }
    // Runs another walk on the open panel, for tests that changed the catalog after open(). As
    // there, queued signals are delivered before it returns.
    void walk()
    {
        picker->startUpdateListAsync();
        QVERIFY(picker->waitForWalks(20000));
        QCoreApplication::processEvents();
    }
    // Presses and releases in the middle of the widget, then runs the event loop once so that
    // queued reactions get their turn.
    static void press(QWidget *w)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(w->width() / 2, w->height() / 2));
        QCoreApplication::processEvents();
    }

private slots:
    // Fixes the size the picker scales by, so the pixel values expected below do not depend on the
    // display the tests run on.
    void initTestCase()
    {
        setScreenSizeOverride(QSize(1920, 1080));
    }
    // The doubles have to be in the backends before the picker is made, so that it starts out on
    // the simulated windows and not on the real ones.
    void init()
    {
        // The bounds are static and outlive a picker. Setting them here keeps the 8000 of
        // hungWindowDoesNotBlockGuiThread() from reaching the tests after it.
        StartMirror::setQueryBounds(0, 0);
        catalog.reset(new SimulatedWindowCatalog);
        thumbs.reset(new RecordingThumbnails);
        platform::updateBackends([&](platform::Backends &b) { b.windows = catalog.get(); });
        platform::updateBackends([&](platform::Backends &b) { b.thumbnails = thumbs.get(); });
        picker.reset(new StartMirror);
        reports.reset(new PickerReports(picker.get()));
    }
    // Takes things down in the reverse order of use: reports, running walks, picker, backends, and
    // the doubles last. A walk still under way would otherwise ask a catalog that is already gone.
    void cleanup()
    {
        reports.reset();
        if (picker)
            picker->waitForWalks(20000);
        picker.reset();
        // Objects handed to deleteLater() are deleted here, while the catalog and the compositor
        // still exist. Later, their destructors could reach for a double that has been freed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::updateBackends([&](platform::Backends &b) { b.thumbnails = nullptr; });
        platform::updateBackends([&](platform::Backends &b) { b.windows = nullptr; });
        catalog.reset();
        thumbs.reset();
    }

    // The window-only form has nothing to start without a window, so its button is disabled at
    // zero. The full form also offers the screen choices and can start with no window at all.
    void startButtonByForm_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("windows");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("window-only, none") << false << 0 << false;
        QTest::newRow("window-only, one") << false << 1 << true;
        QTest::newRow("window-only, three") << false << 3 << true;
        QTest::newRow("full, none") << true << 0 << true;
        QTest::newRow("full, two") << true << 2 << true;
    }
    // Windows are added before the panel opens, so the first walk already finds them. The screen
    // choices must be visible in the full form and hidden in the other.
    void startButtonByForm()
    {
        QFETCH(bool, full);
        QFETCH(int, windows);
        QFETCH(bool, enabled);
        for (int i = 0; i < windows; ++i)
            add(QStringLiteral("Window %1").arg(i));
        open(full);
        QCOMPARE(picker->startButton->isEnabled(), enabled);
        QCOMPARE(picker->otherMirror->isVisible(), full);
        QCOMPARE(tilesOf(picker.get()).size(), windows);
    }

    // On a Wayland desktop the X11 list holds XWayland windows only: the picker
    // walks no windows, shows its note where the tiles were
    // and offers no extended screen; the start needs no chosen tile. The picker
    // asks the desktop's capabilities, so an installed set decides over the session.
    void waylandNoteStandsInForTheTiles_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("wayland");   // the session kind
        QTest::addColumn<bool>("installed"); // a set of capabilities is installed
        QTest::addColumn<bool>("live");      // its live windows
        QTest::addColumn<bool>("extended");  // its extended screen
        QTest::newRow("window-only, Wayland") << false << true << false << false << false;
        QTest::newRow("window-only, X11") << false << false << false << true << true;
        QTest::newRow("full, Wayland") << true << true << false << false << false;
        QTest::newRow("full, X11") << true << false << false << true << true;
        QTest::newRow("full, X11 session, no live windows") << true << false << true << false << true;
        QTest::newRow("full, X11 session, no extended screen") << true << false << true << true << false;
        QTest::newRow("full, Wayland session, both offered") << true << true << true << true << true;
    }
    void waylandNoteStandsInForTheTiles()
    {
        QFETCH(bool, full);
        QFETCH(bool, wayland);
        QFETCH(bool, installed);
        QFETCH(bool, live);
        QFETCH(bool, extended);
        DesktopScope desktop(wayland);
        // Rows without an installed set leave the capabilities to the session kind. In those rows
        // live and extended are just the expected outcome, and in the others they are the input as
        // well.
        if (installed)
            desktop.install([&](platform::DesktopCapabilities &c) {
                c.liveWindows = live;
                c.extendedScreen = extended;
            });
        // Two windows are in the catalog in each row, so zero tiles means they were not walked,
        // and not that there were none to find.
        add(QStringLiteral("Slides"));
        add(QStringLiteral("Notes"));
        picker.reset(new StartMirror); // the capabilities are read when the picker is made
        reports.reset(new PickerReports(picker.get()));
        open(full);
        QWidget *note = picker->findChild<QWidget *>(QStringLiteral("widget_wayland_note"));
        QVERIFY(note);
        QCOMPARE(note->isVisible(), !live);
        QCOMPARE(picker->windowList()->isVisible(), live);
        QCOMPARE(tilesOf(picker.get()).size(), live ? 2 : 0);
        QCOMPARE(picker->windows().size(), live ? 2 : 0);
        // isVisible() takes the parents into account. In the window-only form the choice is
        // therefore invisible even where an extended screen is offered, as in the row
        // "window-only, X11".
        QCOMPARE(picker->findChild<QWidget *>(QStringLiteral("widget_expand_screen"))->isVisible(), full && extended);
        QVERIFY(picker->startButton->isEnabled());
    }

    // The look of the panel: the title heads the window-only form alone, the
    // buttons fill their cells with our art, the one-line screen-choice label
    // keeps inside its choice, and a scroll bar shows only when a tile is cut off.
    void titleOnlyOnWindowChoicePage()
    {
        // Opens the full form, the window-only form and the full form again on the same picker,
        // because the title has to follow each change of form and not just the first.
        add(QStringLiteral("Slides"));
        auto *title = picker->findChild<QLabel *>(QStringLiteral("label_title"));
        auto *close = picker->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
        QVERIFY(title && close);
        open(true);
        QVERIFY(!title->isVisible());
        // Measured in the picker's own coordinates, so a panel that opens elsewhere on the screen
        // does not disturb the comparison with the second form.
        const QRect closeInFull(close->mapTo(picker.get(), QPoint(0, 0)), close->size());
        picker->HideIt();
        open(false);
        QVERIFY(title->isVisible());
        // No translator is installed here, so the label shows its source string.
        QCOMPARE(title->text(), QStringLiteral("str_chose_window_hint"));
        // The title's place is kept: the close button stays where it was.
        QCOMPARE(QRect(close->mapTo(picker.get(), QPoint(0, 0)), close->size()), closeInFull);
        picker->HideIt();
        open(true);
        QVERIFY(!title->isVisible());
    }

    void buttonsFillTheirCellsWithOurArt_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("2880x1620") << QSize(2880, 1620);
    }
    // Compares pixels of the painted buttons and not just their geometry, since a style sheet
    // picture can fail to fill a cell that has the right size.
    void buttonsFillTheirCellsWithOurArt()
    {
        QFETCH(QSize, screen);
        setScreenSizeOverride(screen);
        // A failing QVERIFY returns from the function at once. The guard puts the size back in
        // that case too, so later tests keep their 1920x1080.
        const auto restore = qScopeGuard([] { setScreenSizeOverride(QSize(1920, 1080)); });
        // The picker from init() was made for 1920x1080, so one is made anew under the size of
        // this row.
        picker.reset(new StartMirror);
        reports.reset(new PickerReports(picker.get()));
        open(true);
        const double s = screen.width() / 1920.0;

        // The start button: the accent of a primary button, across its cell, at least 36 px high.
        QPushButton *start = picker->startButton;
        QVERIFY(start->styleSheet().contains(QLatin1String("connected_share_button_btn_normal.png")));
        QVERIFY2(start->height() >= int(36 * s), qPrintable(QString::number(start->height())));
        const QImage shot = start->grab().toImage();
        const QColor accent(0xFA, 0x5F, 0x33);
        // Samples near the left edge, near the right edge and close to the top, clear of the text
        // in the middle. With a height of 36 at scale 1 the third point is at y = 18 - 16 = 2.
        // Each channel may be off by up to 15, which leaves room for shading in the picture.
        for (const QPoint &at : {QPoint(shot.width() / 20, shot.height() / 2), QPoint(shot.width() * 19 / 20, shot.height() / 2),
                                 QPoint(shot.width() / 2, shot.height() / 2 - int(16 * s))}) {
            const QColor c = shot.pixelColor(at);
            QVERIFY2(qAbs(c.red() - accent.red()) < 16 && qAbs(c.green() - accent.green()) < 16
                         && qAbs(c.blue() - accent.blue()) < 16,
                     qPrintable(QStringLiteral("%1 at %2,%3 of %4x%5").arg(c.name()).arg(at.x()).arg(at.y())
                                    .arg(shot.width()).arg(shot.height())));
        }

        // The close button is square, so its cross is not squashed; the cross sits in the middle.
        auto *close = picker->findChild<QPushButton *>(QStringLiteral("pushButton_close"));
        // One pixel of difference is allowed for rounding in the layout.
        QVERIFY2(qAbs(close->width() - close->height()) <= 1, qPrintable(QStringLiteral("%1x%2").arg(close->width()).arg(close->height())));
        QVERIFY(close->width() >= int(40 * s));
        // The two strokes of the cross meet in the middle, so that pixel has the line colour.
        // White has a blue value of 0xFF and would fail the limit of 0xC0.
        const QImage cross = close->grab().toImage();
        const QPoint mid(cross.width() / 2, cross.height() / 2);
        QVERIFY2(cross.pixelColor(mid).blue() < 0xC0, qPrintable(cross.pixelColor(mid).name())); // line colour, not white
    }

    void extendLabelStaysInItsChoice_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QString>("lang");
        // Makes eight rows, two sizes by four languages, with names such as "1920x1080 en".
        for (const QSize &size : {QSize(1920, 1080), QSize(2880, 1620)})
            for (const char *lang : {"en", "ru", "es", "vi"})
                QTest::addRow("%dx%d %s", size.width(), size.height(), lang) << size << QString::fromLatin1(lang);
    }
    void extendLabelStaysInItsChoice()
    {
        QFETCH(QSize, screen);
        QFETCH(QString, lang);
        setScreenSizeOverride(screen);
        QTranslator translator;
        // Loaded and installed before the picker is made, so that its labels are filled with
        // translated text from the start.
        QVERIFY(translator.load(QStringLiteral(":/lang/%1.qm").arg(lang)));
        QCoreApplication::installTranslator(&translator);
        // Declared after the translator and so run before its destructor: the translator is
        // removed from the application first and destroyed afterwards. It also runs when a check
        // fails midway.
        const auto restore = qScopeGuard([&] {
            QCoreApplication::removeTranslator(&translator);
            setScreenSizeOverride(QSize(1920, 1080));
        });
        picker.reset(new StartMirror);
        reports.reset(new PickerReports(picker.get()));
        open(true);
        const double s = screen.width() / 1920.0;
        auto *body = picker->findChild<QWidget *>(QStringLiteral("widget_expand_screen_body"));
        auto *mirrorBody = picker->findChild<QWidget *>(QStringLiteral("widget_screen_mirror_body"));
        auto *label = picker->findChild<QLabel *>(QStringLiteral("label_expand_screen"));
        QVERIFY(body && mirrorBody && label);
        // Source strings begin with "str_", so a label that still does has no translation. Its
        // width would say nothing about the language under test.
        QVERIFY(!label->text().startsWith(QLatin1String("str_")));
        // The choice keeps the width of its neighbour (the layout may round one a pixel
        // apart): the text does not widen it.
        QVERIFY2(qAbs(body->width() - mirrorBody->width()) <= 1,
                 qPrintable(QStringLiteral("%1 and %2").arg(body->width()).arg(mirrorBody->width())));
        // The text, centred, leaves the 3 px border and 6 px on each side free.
        const int advance = QFontMetrics(label->font()).horizontalAdvance(label->text());
        // The text is centred, so half of the label's spare width lies to its left: in a label 100
        // wide, a text of 60 starts at 20. That point is then mapped into the choice.
        const int left = label->mapTo(body, QPoint((label->width() - advance) / 2, 0)).x();
        // 9 is the border of 3 plus the margin of 6. It gives 9 px at 1920 wide and 13 at 2880,
        // where 13.5 is cut off.
        const int free = int(9 * s);
        QVERIFY2(left >= free && left + advance <= body->width() - free,
                 qPrintable(QStringLiteral("text %1..%2 in a choice %3 wide").arg(left).arg(left + advance).arg(body->width())));
        // The English text keeps the size of the label's sheet, scaled with the screen.
        if (lang == QLatin1String("en"))
            QCOMPARE(QFontInfo(label->font()).pixelSize(), int(14 * float(s)));
    }

    // The list has four tiles to a row. The window-only form has room for two rows, so five
    // windows fit and nine do not. The full form has room for one, so the bar appears between four
    // and five windows.
    void scrollBarOnlyWhenATileIsCutOff_data()
    {
        QTest::addColumn<bool>("full");
        QTest::addColumn<int>("windows");
        QTest::addColumn<bool>("bar");
        QTest::newRow("window-only, two rows") << false << 5 << false;
        QTest::newRow("window-only, three rows") << false << 9 << true;
        QTest::newRow("full, one row") << true << 4 << false;
        QTest::newRow("full, two rows") << true << 5 << true;
    }
    void scrollBarOnlyWhenATileIsCutOff()
    {
        QFETCH(bool, full);
        QFETCH(int, windows);
        QFETCH(bool, bar);
        QList<platform::WindowHandle> handles;
        for (int i = 0; i < windows; ++i)
            handles << add(QStringLiteral("Window %1").arg(i));
        open(full);
        // The tiles and the bar are waited for with QTRY, because they may still be settling when
        // open() returns.
        QTRY_COMPARE(tilesOf(picker.get()).size(), windows);
        QListWidget *list = picker->windowList()->listWidget();
        QTRY_COMPARE(list->verticalScrollBar()->isVisible(), bar);
        // The policy is checked as well: with ScrollBarAlwaysOff the bar cannot come up for a
        // pixel or two of rounding in the layout.
        QCOMPARE(list->verticalScrollBarPolicy(), bar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        // What fits cannot be scrolled away either.
        if (!bar) {
            // An angle of -120 is one notch downwards. It is sent to the viewport, where the list
            // receives its wheel events, and the value has to stay at the minimum.
            QWheelEvent wheel(QPointF(10, 10), list->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(list->viewport(), &wheel);
            QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->minimum());
        }
        // The bar goes when the windows do.
        picker->HideIt();
        // Leaves just the first window. The removal happens while the panel is hidden, so it is
        // the walk of the next opening that finds them gone.
        for (int i = 1; i < windows; ++i)
            catalog->removeWindow(handles.at(i));
        open(full);
        QTRY_COMPARE(tilesOf(picker.get()).size(), 1);
        QVERIFY(!list->verticalScrollBar()->isVisible());
    }

    // With one window in the window-only form there is nothing to decide: it is chosen without a
    // click, the mode becomes the window mode, and neither screen choice stays checked.
    void loneWindowIsChosenAndChecked()
    {
        const platform::WindowHandle only = add(QStringLiteral("Slides"));
        open(false);
        QCOMPARE(picker->currentMirrorTool(), int(MIRROR_TOOL_APP));
        QVERIFY(picker->windows().value(only).selected);
        QVERIFY(reports->windows.contains(only));
        // Compared as a set, because the same window may be announced more than once. What matters
        // is that no other window was.
        QCOMPARE(QSet<platform::WindowHandle>(reports->windows.begin(), reports->windows.end()), QSet<platform::WindowHandle>{only});
        MirrorItem *tile = tileFor(picker.get(), only);
        QVERIFY(tile);
        QVERIFY(tile->tileButton()->isChecked());
        QVERIFY(!picker->toolButton(MIRROR_TOOL_SCREEN)->isChecked());
        QVERIFY(!picker->toolButton(MIRROR_TOOL_EXTEND)->isChecked());
    }

    // Covers both rules of choice in the window-only form: with nothing chosen the topmost window
    // is taken, and a window already chosen is kept.
    void windowModeChoosesTopmost()
    {
        const platform::WindowHandle bottom = add(QStringLiteral("Bottom"));
        const platform::WindowHandle middle = add(QStringLiteral("Middle"));
        const platform::WindowHandle top = add(QStringLiteral("Top"));
        open(false);
        // The index counts from the top, starting at 1. A window added later lies above the
        // earlier ones, so the last one added has index 1.
        const auto map = picker->windows();
        QCOMPARE(map.value(top).index, 1);
        QCOMPARE(map.value(middle).index, 2);
        QCOMPARE(map.value(bottom).index, 3);
        QVERIFY(map.value(top).selected);
        QVERIFY(!map.value(middle).selected && !map.value(bottom).selected);
        QCOMPARE(reports->windows.last(), top);
        // A window chosen earlier takes the choice back at the next walk.
        press(tileFor(picker.get(), bottom)->tileButton());
        QTRY_COMPARE(reports->windows.last(), bottom);
        // Middle is now the topmost window and would be chosen if the walk applied the rule for a
        // new form again. Bottom has to keep the choice and be announced once more.
        catalog->raise(middle);
        reports->clear();
        walk();
        QVERIFY(picker->windows().value(bottom).selected);
        QVERIFY(!picker->windows().value(middle).selected);
        QCOMPARE(reports->windows.last(), bottom);
        QVERIFY(tileFor(picker.get(), bottom)->tileButton()->isChecked());
        QVERIFY(!tileFor(picker.get(), middle)->tileButton()->isChecked());
    }

    // Closing this form gives up the window choice: the whole screen is announced once, the mode
    // and the checked button follow, and no record stays selected.
    void closingWindowOnlyFormFallsBackToScreen()
    {
        add(QStringLiteral("A"));
        add(QStringLiteral("B"));
        open(false);
        reports->clear();
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("pushButton_close")), Qt::LeftButton);
        QTRY_COMPARE(reports->tools, QList<int>{MIRROR_TOOL_SCREEN});
        QVERIFY(!picker->isVisible());
        QCOMPARE(picker->currentMirrorTool(), int(MIRROR_TOOL_SCREEN));
        QVERIFY(picker->toolButton(MIRROR_TOOL_SCREEN)->isChecked());
        for (const WindowInfo &w : picker->windows())
            QVERIFY(!w.selected);
        // The panel is closed, so isVisible() would be false whatever the state. isHidden() asks
        // the widget's own flag and shows that the screen choices are ready for the next opening.
        QVERIFY(!picker->otherMirror->isHidden());
        // The tiles are thrown away.
        QTRY_COMPARE(tilesOf(picker.get()).size(), 0);
    }

    void closingFullFormAnnouncesNothing()
    {
        add(QStringLiteral("A"));
        open(true);
        reports->clear();
        QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("pushButton_close")), Qt::LeftButton);
        // The signals are queued. Without this turn of the event loop the list would be empty even
        // if the close had announced something.
        QCoreApplication::processEvents();
        QVERIFY(!picker->isVisible());
        QVERIFY(reports->tools.isEmpty());
    }

    // No window is added, so the choices are tested by themselves. They exclude each other, and a
    // click is reported in the order it was made.
    void screenChoices()
    {
        open(true);
        VWidgetButton *screen = picker->toolButton(MIRROR_TOOL_SCREEN);
        VWidgetButton *extend = picker->toolButton(MIRROR_TOOL_EXTEND);
        QVERIFY(screen->isChecked());
        QVERIFY(!extend->isChecked());
        reports->clear();
        // The chosen one clicked again stays chosen and is announced again.
        press(screen);
        QTRY_COMPARE(reports->tools, QList<int>{MIRROR_TOOL_SCREEN});
        QVERIFY(screen->isChecked());
        press(extend);
        // The outer parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QTRY_COMPARE(reports->tools, (QList<int>{MIRROR_TOOL_SCREEN, MIRROR_TOOL_EXTEND}));
        QVERIFY(extend->isChecked());
        QVERIFY(!screen->isChecked());
        // The panel leaves the mode to the main window.
        QCOMPARE(picker->currentMirrorTool(), int(MIRROR_TOOL_SCREEN));
    }

    void walkReannouncesCheckedModeWithoutChosenWindow()
    {
        add(QStringLiteral("A"));
        open(true);
        // Waits for the announcement made by opening the panel. If it came in after the clear()
        // below, it would be counted with those of the second walk.
        QTRY_VERIFY(reports->tools.contains(MIRROR_TOOL_SCREEN));
        picker->MirrorToolChanged(MIRROR_TOOL_EXTEND);
        reports->clear();
        walk();
        // The extend choice was set by the call and not by a click, and no window is chosen, so
        // the walk itself announces it, exactly once.
        QCOMPARE(reports->tools, QList<int>{MIRROR_TOOL_EXTEND});
    }

    void mirrorToolChanged_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<bool>("screen");
        QTest::addColumn<bool>("extend");
        QTest::addColumn<int>("current");
        QTest::newRow("screen") << 0 << true << false << 0;
        QTest::newRow("extend") << 1 << false << true << 1;
        QTest::newRow("app") << 2 << false << false << 2;
        // A chosen window unchecked both choices; the ignored values leave that.
        QTest::newRow("full panel (6) is ignored") << 6 << false << false << 0;
        QTest::newRow("3 is ignored") << 3 << false << false << 0;
    }
    void mirrorToolChanged()
    {
        QFETCH(int, tool);
        QFETCH(bool, screen);
        QFETCH(bool, extend);
        QFETCH(int, current);
        const platform::WindowHandle w = add(QStringLiteral("A"));
        open(true);
        // Each row starts from a chosen window, so there is a selection that the new tool can drop
        // or keep.
        press(tileFor(picker.get(), w)->tileButton());
        QVERIFY(picker->windows().value(w).selected);
        picker->MirrorToolChanged(MirrorTool(tool));
        QCOMPARE(picker->toolButton(MIRROR_TOOL_SCREEN)->isChecked(), screen);
        QCOMPARE(picker->toolButton(MIRROR_TOOL_EXTEND)->isChecked(), extend);
        // Choosing a window does not change the mode by itself. It is still 0 before the call, and
        // 0 is what the ignored values leave behind.
        QCOMPARE(picker->currentMirrorTool(), current);
        // Screen and extend drop the chosen window; app and the ignored values keep it.
        QCOMPARE(picker->windows().value(w).selected, tool >= 2);
    }

    // Most rows change one property of the plain window. Class names are compared whole and with
    // their case: "Program" is skipped, while "program" and "Shell_TrayWnd2" are listed. Being
    // minimised or having an empty title does not exclude a window, and the tray is skipped for
    // its class.
    void skipRules_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<bool>("owned");
        QTest::addColumn<bool>("parented");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("tool");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("listed");
        QTest::newRow("plain") << "Notepad" << false << false << true << false << false << "doc" << true;
        QTest::newRow("Progman is listed") << "Progman" << false << false << true << false << false << "desk" << true;
        QTest::newRow("Program") << "Program" << false << false << true << false << false << "x" << false;
        QTest::newRow("program (case)") << "program" << false << false << true << false << false << "x" << true;
        QTest::newRow("Shell_TrayWnd") << "Shell_TrayWnd" << false << false << true << false << false << "" << false;
        QTest::newRow("ApplicationFrameWindow") << "ApplicationFrameWindow" << false << false << true << false << false << "x" << false;
        QTest::newRow("CoreWindow") << "Windows.UI.Core.CoreWindow" << false << false << true << false << false << "x" << false;
        QTest::newRow("TaskManagerWindow") << "TaskManagerWindow" << false << false << true << false << false << "x" << false;
        QTest::newRow("Shell_TrayWnd2") << "Shell_TrayWnd2" << false << false << true << false << false << "x" << true;
        QTest::newRow("owned") << "Dialog" << true << false << true << false << false << "x" << false;
        QTest::newRow("child") << "Child" << false << true << true << false << false << "x" << false;
        QTest::newRow("invisible") << "Hidden" << false << false << false << false << false << "x" << false;
        QTest::newRow("tool window") << "Palette" << false << false << true << true << false << "x" << false;
        QTest::newRow("minimised") << "Editor" << false << false << true << false << true << "x" << true;
        QTest::newRow("empty title") << "Editor" << false << false << true << false << false << "" << true;
    }
    void skipRules()
    {
        QFETCH(QString, className);
        QFETCH(bool, owned);
        QFETCH(bool, parented);
        QFETCH(bool, visible);
        QFETCH(bool, tool);
        QFETCH(bool, minimised);
        QFETCH(QString, title);
        QFETCH(bool, listed);
        // Serves as owner or parent in the rows that need one.
        const platform::WindowHandle other = add(QStringLiteral("Reference"));
        SimulatedWindow w = plain(title);
        w.className = className;
        w.owner = owned ? other : 0;
        w.parent = parented ? other : 0;
        w.visible = visible;
        w.toolWindow = tool;
        w.minimised = minimised;
        const platform::WindowHandle h = catalog->addWindow(w);
        open(true);
        QCOMPARE(picker->windows().contains(h), listed);
        // Record and tile have to agree, since a window without a record must not be offered in
        // the list.
        QCOMPARE(tileFor(picker.get(), h) != nullptr, listed);
        // The reference window must be listed in each row. Without this check, a walk that found
        // nothing would pass the rows that expect a skipped window.
        QVERIFY(picker->windows().contains(other));
    }

    void skippedWindowLosesItsRecord()
    {
        const platform::WindowHandle a = add(QStringLiteral("A"));
        open(true);
        QVERIFY(picker->windows().contains(a));
        SimulatedWindow w = plain(QStringLiteral("owner"));
        const platform::WindowHandle owner = catalog->addWindow(w);
        Q_UNUSED(owner)
        catalog->setVisible(a, false);
        // A is hidden but still exists, so it is the skip rule that removes its record. The handle
        // stays the same, which lets the window return under it after the next change.
        walk();
        QVERIFY(!picker->windows().contains(a));
        catalog->setVisible(a, true);
        walk();
        QVERIFY(picker->windows().contains(a));
    }

    // A title is read when the window's record is made, and later walks leave it alone. A changed
    // title therefore shows up once the window has been skipped by one walk and found again by the
    // next.
    void firstTitleIsKept()
    {
        const platform::WindowHandle a = add(QStringLiteral("Report draft"));
        open(true);
        catalog->setTitle(a, QStringLiteral("Report final"));
        walk();
        QCOMPARE(picker->windows().value(a).title, QStringLiteral("Report draft"));
        QCOMPARE(tileFor(picker.get(), a)->shownTitle(), QStringLiteral("Report draft"));
        // Once its record is gone, the window is read anew.
        catalog->setVisible(a, false);
        walk();
        catalog->setVisible(a, true);
        walk();
        QCOMPARE(picker->windows().value(a).title, QStringLiteral("Report final"));
    }

    // The full form does not pick a replacement when the chosen window goes away, unlike the
    // window-only form, which chooses by itself.
    void chosenWindowThatHidesIsDroppedSilently()
    {
        const platform::WindowHandle a = add(QStringLiteral("A"));
        const platform::WindowHandle b = add(QStringLiteral("B"));
        open(true);
        press(tileFor(picker.get(), a)->tileButton());
        QTRY_COMPARE(reports->windows, QList<platform::WindowHandle>{a});
        catalog->setVisible(a, false);
        reports->clear();
        walk();
        QVERIFY(!picker->windows().contains(a));
        QVERIFY(picker->windows().contains(b));
        // walk() has delivered the queued signals, so empty lists mean that nothing was sent:
        // neither B in place of A, nor a screen choice.
        QVERIFY(reports->windows.isEmpty());
        QVERIFY(reports->tools.isEmpty());
        QVERIFY(!picker->windows().value(b).selected);
    }

    // The icon is looked for in three steps: the window's own, that of its class, then a stock
    // picture. The first row has both icons and expects red, which proves the order.
    void iconFallbacks_data()
    {
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("ofClass");
        QTest::addColumn<QRgb>("centre");
        QTest::newRow("own icon") << true << true << qRgb(255, 0, 0);
        QTest::newRow("class icon") << false << true << qRgb(0, 255, 0);
        // Black marks the stock row and is not an expected colour. The test then checks the size
        // and a transparent corner instead.
        QTest::newRow("stock icon") << false << false << qRgb(0, 0, 0);
    }
    void iconFallbacks()
    {
        QFETCH(bool, own);
        QFETCH(bool, ofClass);
        QFETCH(QRgb, centre);
        SimulatedWindow w = plain(QStringLiteral("icons"));
        w.smallIcon = own ? solid(Qt::red, QSize(16, 16)) : QImage();
        w.classIcon = ofClass ? solid(Qt::green, QSize(32, 32)) : QImage();
        const platform::WindowHandle h = catalog->addWindow(w);
        open(true);
        const QImage icon = picker->windows().value(h).icon;
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.format(), QImage::Format_ARGB32);
        if (centre != qRgb(0, 0, 0)) {
            // The source is one solid colour, so the middle pixel keeps it even if the icon was
            // scaled.
            QCOMPARE(icon.pixel(icon.width() / 2, icon.height() / 2), centre);
        } else {
            // The stock picture is our own drawing, loaded from the resources.
            QCOMPARE(icon.size(), QSize(48, 48));
            QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
        }
        const QImage shot = picker->windows().value(h).screenshot;
        // The content given by plain() has to arrive in the record unchanged.
        QCOMPARE(shot.format(), QImage::Format_RGB32);
        QCOMPARE(shot.pixel(10, 10), qRgb(40, 120, 200));
    }

    // A title of 24 characters or more is shown as its first 24 and three dots, so exactly 24 gets
    // the dots as well and 23 stays as it is. Characters are counted, not their width: the 26 wide
    // ones are cut after 24 too.
    void titleCut_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("shown");
        const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
        QTest::newRow("30") << thirty << thirty.left(24) + "...";
        QTest::newRow("24") << thirty.left(24) << thirty.left(24) + "...";
        QTest::newRow("23") << thirty.left(23) << thirty.left(23);
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("wide characters") << QStringLiteral("演示文稿演示文稿演示文稿演示文稿演示文稿演示文稿演示")
                                         << QStringLiteral("演示文稿演示文稿演示文稿演示文稿演示文稿演示文稿...");
    }
    void titleCut()
    {
        QFETCH(QString, title);
        QFETCH(QString, shown);
        QCOMPARE(MirrorItem::shortTitle(title), shown);
        const platform::WindowHandle h = add(title);
        open(true);
        QCOMPARE(tileFor(picker.get(), h)->shownTitle(), shown);
        // Just the tile shortens the title. The record keeps it whole for whoever reads it from
        // the picker.
        QCOMPARE(picker->windows().value(h).title, title);
    }

    // One window at a time can be chosen, and three places have to agree on it: the checked tile,
    // the record's selected flag and the announced handle. The screen choices belong to the same
    // exclusion.
    void tileSelection()
    {
        const platform::WindowHandle a = add(QStringLiteral("A"));
        const platform::WindowHandle b = add(QStringLiteral("B"));
        const platform::WindowHandle c = add(QStringLiteral("C"));
        open(true);
        // Drops what the opening announced, so the lists below hold the clicks alone.
        reports->clear();
        press(tileFor(picker.get(), b)->tileButton());
        QTRY_COMPARE(reports->windows, QList<platform::WindowHandle>{b});
        QVERIFY(tileFor(picker.get(), b)->tileButton()->isChecked());
        QVERIFY(!tileFor(picker.get(), a)->tileButton()->isChecked());
        QVERIFY(!tileFor(picker.get(), c)->tileButton()->isChecked());
        QVERIFY(!picker->toolButton(MIRROR_TOOL_SCREEN)->isChecked());
        QVERIFY(picker->windows().value(b).selected);

        // The checked tile clicked again stays checked and tells nobody.
        press(tileFor(picker.get(), b)->tileButton());
        QCoreApplication::processEvents();
        QCOMPARE(reports->windows, QList<platform::WindowHandle>{b});
        QVERIFY(tileFor(picker.get(), b)->tileButton()->isChecked());

        press(tileFor(picker.get(), c)->tileButton());
        QTRY_COMPARE(reports->windows, (QList<platform::WindowHandle>{b, c}));
        QVERIFY(tileFor(picker.get(), c)->tileButton()->isChecked());
        QVERIFY(!tileFor(picker.get(), b)->tileButton()->isChecked());
        QVERIFY(!tileFor(picker.get(), a)->tileButton()->isChecked());
        const auto map = picker->windows();
        QVERIFY(map.value(c).selected && !map.value(b).selected && !map.value(a).selected);

        // A screen choice clears the chosen window, and its tile follows.
        press(picker->toolButton(MIRROR_TOOL_SCREEN));
        QTRY_VERIFY(!tileFor(picker.get(), c)->tileButton()->isChecked());
        QVERIFY(!picker->windows().value(c).selected);
    }

    // A window can close between the walk that listed it and the click on its tile. The choice
    // then falls back to the screen button, and the record goes.
    void choosingGoneWindowFallsBackToScreen()
    {
        const platform::WindowHandle a = add(QStringLiteral("A"));
        const platform::WindowHandle b = add(QStringLiteral("B"));
        open(true);
        press(tileFor(picker.get(), b)->tileButton());
        QTRY_COMPARE(reports->windows, QList<platform::WindowHandle>{b});
        // The test plays the main window here: the picker leaves the mode to it after a click, so
        // the window mode has to be set by hand.
        picker->MirrorToolChanged(MIRROR_TOOL_APP);
        // No walk follows the removal, so the picker still holds a record and a tile for A when it
        // is told to choose it.
        catalog->removeWindow(a);
        reports->clear();
        picker->OnWindowSelected(a);
        // Checked before waiting for a walk: the buttons and the record must be right as soon as
        // the call returns. After the wait they are checked again, since a walk must not bring A
        // back.
        QVERIFY(picker->toolButton(MIRROR_TOOL_SCREEN)->isChecked());
        QVERIFY(!picker->toolButton(MIRROR_TOOL_EXTEND)->isChecked());
        QVERIFY(!picker->windows().contains(a));
        QVERIFY(picker->waitForWalks(20000));
        QVERIFY(!picker->windows().contains(a));
        QVERIFY(picker->windows().contains(b));
        QVERIFY(!reports->windows.contains(a));
        // The checked button changes, but the mode set above stays as it was.
        QCOMPARE(picker->currentMirrorTool(), int(MIRROR_TOOL_APP));
    }

    // The desktop's handle is not treated as a window. It announces the screen tool and, unlike a
    // click on the screen choice, also switches the picker's own mode.
    void choosingDesktopMeansWholeScreen()
    {
        const platform::WindowHandle a = add(QStringLiteral("A"));
        open(false);
        QVERIFY(picker->windows().value(a).selected);
        reports->clear();
        picker->OnWindowSelected(catalog->desktopWindow());
        QCoreApplication::processEvents();
        QCOMPARE(reports->tools, QList<int>{MIRROR_TOOL_SCREEN});
        QCOMPARE(picker->currentMirrorTool(), int(MIRROR_TOOL_SCREEN));
        QVERIFY(!picker->windows().value(a).selected);
        QVERIFY(picker->toolButton(MIRROR_TOOL_SCREEN)->isChecked());
        // Zero is the handle for "no window chosen".
        QCOMPARE(picker->GetSelectedWindow(), platform::WindowHandle(0));
    }

    // Compares what the compositor was told with where the tiles really are, before and after
    // scrolling and after the panel closes.
    void thumbnailRectanglesFollowTiles()
    {
        // Three rows of four in the window-only list; only tiles away from
        // the list's top and left edge, inside its visible part, get one.
        QList<platform::WindowHandle> windows;
        // Prepending gives the list the order of the tiles, so index = row * 4 + column, counted
        // from zero. windows.at(5) is then in the second row and second column.
        for (int i = 0; i < 12; ++i)
            windows.prepend(add(QStringLiteral("Window %1").arg(i))); // topmost first
        open(false);
        QListWidget *list = picker->windowList()->listWidget();
        QTRY_COMPARE(tilesOf(picker.get()).size(), 12);
        QCoreApplication::processEvents();
        // The thumbnails are drawn into the picker's own top-level window, so destination
        // rectangles are in its coordinates, not in those of a tile.
        const platform::WindowHandle picture = platform::WindowHandle(picker->winId());
        for (platform::WindowHandle w : windows) {
            MirrorItem *tile = tileFor(picker.get(), w);
            const QPoint at = tile->pos();
            const QWidget *shot = tile->findChild<QWidget *>(QStringLiteral("label_screenshot"));
            const int shotTop = at.y() + shot->mapTo(tile, QPoint()).y();
            // The first row fails on y > 0, the first column on x > 0, and in the third row the
            // picture starts below the last visible line, height() - 1. Of the twelve tiles, those
            // at 5, 6 and 7 are left.
            const bool expected = at.x() > 0 && at.y() > 0 && shotTop <= list->viewport()->height() - 1;
            RecordingThumbnails::Registration r;
            QCOMPARE(thumbs->liveFor(w, &r), expected);
            if (!expected)
                continue;
            QCOMPARE(r.destination, picture);
            const QPoint corner = shot->mapTo(picker.get(), QPoint());
            QCOMPARE(r.properties.destination.topLeft(), corner);
            QCOMPARE(r.properties.destination.width(), pickerScaledX(160));
            QCOMPARE(r.properties.destination.height(), pickerScaledY(90));
            QCOMPARE(r.properties.opacity, 255);
            QVERIFY(r.properties.visible);
            QVERIFY(!r.properties.sourceClientAreaOnly);
            const MirrorItem::ThumbnailRect rect = tile->thumbnailRect();
            // The rectangle the tile remembers must match the one the compositor was given.
            QCOMPARE(rect.left, corner.x());
            QCOMPARE(rect.right - rect.left, pickerScaledX(160));
        }
        // Row two, columns two to four.
        QCOMPARE(thumbs->live().size(), 3);
        QVERIFY(thumbs->liveFor(windows.at(5)));

        // Scrolled by a row: row two goes to the top edge, row three comes in.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 1);
        QCoreApplication::processEvents();
        // One step of the bar moves the list by a row. Tile 5 reaches the top edge and loses its
        // thumbnail, and tile 9, one row below it, takes over its former place.
        QTRY_VERIFY(!thumbs->liveFor(windows.at(5)));
        QVERIFY(thumbs->liveFor(windows.at(9)));
        QVERIFY(thumbs->count(RecordingThumbnails::Call::Unregister, windows.at(5)) >= 1);

        // Closing the panel throws the tiles and their thumbnails away.
        picker->HideIt();
        // The tiles are removed after HideIt() has returned, hence the wait.
        QTRY_COMPARE(thumbs->live().size(), 0);
    }

    // No walk is started in this test. The tile notices by itself that its window was minimised,
    // hidden or brought back, which is why each change is waited for.
    void thumbnailReappliedAfterMinimiseAndFailure()
    {
        QList<platform::WindowHandle> windows;
        for (int i = 0; i < 8; ++i)
            windows.prepend(add(QStringLiteral("Window %1").arg(i)));
        open(false);
        QTRY_COMPARE(tilesOf(picker.get()).size(), 8);
        const platform::WindowHandle w = windows.at(5); // row two, column two
        QTRY_VERIFY(thumbs->liveFor(w));
        MirrorItem *tile = tileFor(picker.get(), w);
        QVERIFY(tile->thumbnailShown());

        catalog->setMinimised(w, true);
        QTRY_VERIFY_WITH_TIMEOUT(!tile->thumbnailShown(), 5000);
        // Counted once the thumbnail is gone, so any growth afterwards comes from the window's
        // return.
        const int updates = thumbs->count(RecordingThumbnails::Call::Update, w);
        catalog->setMinimised(w, false);
        QTRY_VERIFY_WITH_TIMEOUT(tile->thumbnailShown(), 5000);
        QTRY_VERIFY(thumbs->count(RecordingThumbnails::Call::Update, w) > updates);

        // A refused update drops the registration; the next return registers anew.
        thumbs->failNext(RecordingThumbnails::Call::Update, 1, platform::ThumbnailBadWindow);
        catalog->setVisible(w, false);
        QTRY_VERIFY_WITH_TIMEOUT(!tile->thumbnailShown(), 5000);
        // Taken while the window is hidden. The refused update follows at its return, and the new
        // registration at the return after that.
        const int registrations = thumbs->count(RecordingThumbnails::Call::Register, w);
        catalog->setVisible(w, true);
        QTRY_VERIFY_WITH_TIMEOUT(tile->thumbnailShown(), 5000);
        // The tile counts as shown again, yet its registration is gone: the compositor refused the
        // update, and the tile gave the registration up.
        QTRY_VERIFY(!thumbs->liveFor(w));
        catalog->setMinimised(w, true);
        QTRY_VERIFY_WITH_TIMEOUT(!tile->thumbnailShown(), 5000);
        catalog->setMinimised(w, false);
        QTRY_VERIFY_WITH_TIMEOUT(thumbs->liveFor(w), 5000);
        // One more than before: the tile registered again once and did not keep trying in between.
        QCOMPARE(thumbs->count(RecordingThumbnails::Call::Register, w), registrations + 1);
    }

    void refusedRegistrationLeavesStillPicture()
    {
        QList<platform::WindowHandle> windows;
        for (int i = 0; i < 8; ++i)
            windows.prepend(add(QStringLiteral("Window %1").arg(i)));
        // 100 refusals are far more than the eight tiles need for one attempt each.
        thumbs->failNext(RecordingThumbnails::Call::Register, 100, platform::ThumbnailUnavailable);
        open(false);
        QTRY_COMPARE(tilesOf(picker.get()).size(), 8);
        QCOMPARE(thumbs->live().size(), 0);
        // Tile 5 is in a place where a thumbnail is normally shown, so its missing id comes from
        // the refusal and not from its position.
        MirrorItem *tile = tileFor(picker.get(), windows.at(5));
        QCOMPARE(tile->thumbnailId(), platform::ThumbnailId(0));
        const QLabel *shot = tile->findChild<QLabel *>(QStringLiteral("label_screenshot"));
        // The label still holds the picture taken during the walk, so the tile is not blank
        // without a live thumbnail.
        QVERIFY(!shot->pixmap(Qt::ReturnByValue).isNull());
    }

    // A tile compares the handle first. A record of another window returns -1 and changes nothing,
    // and its own returns 0 and takes over the title and the selection.
    void updateWinInfoTakesOnlyItsWindow()
    {
        const platform::WindowHandle a = add(QStringLiteral("A"));
        const platform::WindowHandle b = add(QStringLiteral("B"));
        open(true);
        MirrorItem *tile = tileFor(picker.get(), a);
        WindowInfo other = picker->windows().value(b);
        other.title = QStringLiteral("changed");
        QCOMPARE(tile->UpdateWinInfo(other), -1);
        QCOMPARE(tile->shownTitle(), QStringLiteral("A"));
        WindowInfo own = picker->windows().value(a);
        own.title = QStringLiteral("Renamed record");
        own.selected = true;
        QCOMPARE(tile->UpdateWinInfo(own), 0);
        QCOMPARE(tile->shownTitle(), QStringLiteral("Renamed record"));
        QVERIFY(tile->tileButton()->isChecked());
        QVERIFY(!tile->thumbnailShown());
    }

    void hungWindowDoesNotBlockGuiThread()
    {
        // Long bounds, so a blocked GUI thread would show as a long wait.
        StartMirror::setQueryBounds(8000, 8000);
        add(QStringLiteral("Answers"));
        const platform::WindowHandle hung = add(QStringLiteral("Stopped answering"));
        catalog->setHung(hung, true);
        QElapsedTimer clock;
        clock.start();
        picker->ShowIt(false);
        // Waits until the walk is really held up in a query. Calls made earlier would not show
        // whether the GUI thread stays free.
        QTRY_VERIFY_WITH_TIMEOUT(catalog->waitingQueries() > 0, 5000);
        // Less than the bound of 8000, so ShowIt() cannot have waited for the query to run out.
        QVERIFY(clock.elapsed() < 6000);
        // The walk waits on the window; the panel's slots do not wait on the walk.
        clock.restart();
        picker->MirrorToolChanged(MIRROR_TOOL_APP);
        picker->uncheckAllWindow();
        picker->OnMirrorTool(true);
        // Called by name through the meta-object, as a queued or string-based caller would reach
        // the slot.
        QMetaObject::invokeMethod(picker.get(), "CheckStartMirrorBtnStatus");
        picker->windows();
        QCoreApplication::processEvents();
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));
        // The query is still waiting, so the calls above did run during the walk and not after it.
        QVERIFY(catalog->waitingQueries() > 0);
        // The window answers within the bound after all, so the walk goes on and lists it.
        catalog->setHung(hung, false);
        QVERIFY(picker->waitForWalks(20000));
        QVERIFY(picker->windows().contains(hung));
    }

    // The counterpart to the test above: the window stays hung, its query runs out, and the walk
    // leaves it out and finishes with the others.
    void hungWindowIsSkippedWithinTheBound()
    {
        const platform::WindowHandle fine = add(QStringLiteral("Answers"));
        const platform::WindowHandle hung = add(QStringLiteral("Stopped answering"));
        catalog->setHung(hung, true);
        QElapsedTimer clock;
        clock.start();
        open(false);
        // Well below the 20000 that open() allows for a walk, so the walk ended through the bound
        // on its queries.
        QVERIFY(clock.elapsed() < 15000);
        QVERIFY(catalog->timedOutQueries() >= 1);
        QVERIFY(!picker->windows().contains(hung));
        QVERIFY(picker->windows().contains(fine));
        // With the hung one out, the answering one is the lone window and chosen.
        QVERIFY(picker->windows().value(fine).selected);
    }

    // The smallest icon that is large enough wins, whatever the order: 22 is large enough, 16 is
    // not. If none is, the largest is taken, and an empty list gives an empty image.
    void pickSmallIcon_data()
    {
        QTest::addColumn<QList<int>>("sizes");
        QTest::addColumn<int>("picked");
        QTest::newRow("16,32,48 -> 32") << QList<int>{16, 32, 48} << 32;
        QTest::newRow("48,22 -> 22") << QList<int>{48, 22} << 22;
        QTest::newRow("only small ones -> largest") << QList<int>{8, 16} << 16;
        QTest::newRow("one") << QList<int>{64} << 64;
        QTest::newRow("none") << QList<int>{} << 0;
    }
    void pickSmallIcon()
    {
        QFETCH(QList<int>, sizes);
        QFETCH(int, picked);
        QVector<quint32> items;
        for (int s : sizes) {
            // An icon is stored as width, height and then width * height pixels, so size 32 takes
            // 2 + 1024 = 1026 items. The size is also written into the pixels' blue part, so a
            // pixel tells which icon it came from.
            items << quint32(s) << quint32(s);
            for (int i = 0; i < s * s; ++i)
                items << (0xff000000u | quint32(s));
        }
        const QImage icon = platform::X11WindowCatalog::pickSmallIcon(items.constData(), items.size());
        // For the empty list this is the width of a null image, 0, and the pixel check is left
        // out.
        QCOMPARE(icon.width(), picked);
        if (picked)
            QCOMPARE(icon.pixel(picked / 2, picked / 2), 0xff000000u | quint32(picked));
        // A list cut short keeps the whole icons before the cut.
        if (items.size() > 10) {
            // One item less leaves the last icon without its final pixel, so it must not be
            // returned. For 16, 32, 48 the cut falls in the 48. A list with a single icon has no
            // whole one before the cut and is not held to this.
            const QImage cut = platform::X11WindowCatalog::pickSmallIcon(items.constData(), items.size() - 1);
            QVERIFY(cut.width() != sizes.last() || sizes.size() == 1);
        }
    }
};

// Supplies main() with an application object and runs the private slots as tests. As the class
// with Q_OBJECT is in a .cpp file, the moc output has to be included after it.
QTEST_MAIN(tst_WindowPicker)
#include "tst_windowpicker.moc"
