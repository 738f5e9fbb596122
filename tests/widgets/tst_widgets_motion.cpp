// Sliding stack and frameless helper: slides, swipes and drags, driven by
// synthetic events (no window manager involved).
#include "widgets/ncframelesshelper.h"
#include "widgets/qanimationstackedwidget.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QRubberBand>
#include <QTest>

namespace {

// Tests the sliding stack and the frameless helper by their visible results: current page, grabbed
// pixels, window geometry and cursor shape. sendMouse turns a global point into a mouse event and
// delivers it directly to the widget, so the real pointer plays no part. addPages fills a stack
// with plain pages whose colours come from pageColor, and waitIdle lets the event loop run until a
// slide has ended. Slots ending in _data supply the rows for the test of the same name. The
// helper's edge width is static, so the test that changes it sets it back to 8.
void sendMouse(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button = Qt::LeftButton)
{
    // For a window at (100,100), the global point (108,200) becomes the local point (8,100).
    const QPoint local = global - w->geometry().topLeft();
    // The buttons held during the event: none on a release, none on a move sent with NoButton,
    // which acts as a hover, and otherwise the given button, so a move counts as a drag.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton
                                  : type == QEvent::MouseMove && button == Qt::NoButton ? Qt::NoButton
                                                                                         : Qt::MouseButtons(button);
    // Qt reports a causing button only for presses and releases, so a move carries NoButton here
    // and shows its drag through the held buttons.
    QMouseEvent e(type, QPointF(local), QPointF(local), QPointF(global),
                  type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The colours repeat after four pages, so page 4 looks like page 0. The swipe test uses five
// pages, but compares indexes instead of colours.
QColor pageColor(int i)
{
    static const QColor colors[] = {QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 60, 210), QColor(220, 200, 20)};
    return colors[i % 4];
}

// Pages of one plain colour each, so a grab tells them apart.
void addPages(QStackedWidget &stack, int n)
{
    for (int i = 0; i < n; ++i) {
        auto *page = new QLabel(QString("page %1").arg(i));
        // Keeps the text in the bottom right corner, away from the pixels at half height that the
        // slide test samples.
        page->setAlignment(Qt::AlignBottom | Qt::AlignRight);
        // Without this a child label doesn't fill its background, and the page colour would be
        // missing from the grab.
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, pageColor(i));
        page->setPalette(p);
        stack.addWidget(page);
    }
}

bool waitIdle(QAnimationStackedWidget &stack)
{
    // Generous bound: the slide takes 400 ms.
    return QTest::qWaitFor([&] { return !stack.isAnimating(); }, 10000);
}

} // namespace

class TstWidgetsMotion : public QObject
{
    Q_OBJECT

private slots:
    void emptyStackIgnoresNext();
    void slideToNextPage_data();
    void slideToNextPage();
    void nextDuringSlideIsIgnored();
    void changeCurrentIndexSlidesOn();
    void swipes_data();
    void swipes();
    void timerTurnsPages();

    void drags_data();
    void drags();
    void edgeWidth();
    void rubberBandMove();
    void resizeCursor();
    void detachAndDestroy();
};

// With no pages the index is -1, and neither call may start a slide.
void TstWidgetsMotion::emptyStackIgnoresNext()
{
    QAnimationStackedWidget stack;
    stack.next();
    stack.ChangeCurrentIndex(0);
    QVERIFY(!stack.isAnimating());
    QCOMPARE(stack.currentIndex(), -1);
    // An idle stack paints nothing of its own: only its background.
    stack.resize(120, 80);
    const QImage shot = stack.grab().toImage();
    const QRgb background = stack.palette().color(QPalette::Window).rgb();
    // Samples every seventh pixel in both directions: 18 columns by 12 rows for a grab of 120x80
    // pixels.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            QCOMPARE(shot.pixel(x, y), background);
}

void TstWidgetsMotion::slideToNextPage_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("first to second") << 3 << 0 << 1;
    QTest::newRow("last wraps to first") << 3 << 2 << 0;
    // With one page the next page is the same one, yet the slide still has to run and end on index
    // 0.
    QTest::newRow("single page onto itself") << 1 << 0 << 0;
}

void TstWidgetsMotion::slideToNextPage()
{
    QFETCH(int, pages);
    QFETCH(int, from);
    QFETCH(int, to);
    QAnimationStackedWidget stack;
    addPages(stack, pages);
    stack.resize(300, 200);
    stack.setCurrentIndex(from);
    stack.show();
    QVERIFY(QTest::qWaitForWindowExposed(&stack));
    stack.next();
    QVERIFY(stack.isAnimating());
    // The old page is hidden as soon as the slide starts; what the grab below shows of it is
    // painted by the stack.
    QVERIFY(stack.widget(from)->isHidden());
    // Mid-slide the right part of the old page stands on the left, the new page
    // fills the rest.
    stack.valueChanged_slot(QVariant(120));
    // The value 120 puts the seam at x = 120 of 300, so 5 and 115 fall on the old page and 125 and
    // 295 on the new one. The grab follows without a return to the event loop, so the running
    // animation can't move the seam in between.
    const QImage shot = stack.grab().toImage();
    QCOMPARE(shot.pixelColor(5, 100), pageColor(from));
    QCOMPARE(shot.pixelColor(115, 100), pageColor(from));
    QCOMPARE(shot.pixelColor(125, 100), pageColor(to));
    QCOMPARE(shot.pixelColor(295, 100), pageColor(to));
    QVERIFY(waitIdle(stack));
    QCOMPARE(stack.currentIndex(), to);
    QVERIFY(stack.currentWidget()->isVisible());
}

void TstWidgetsMotion::nextDuringSlideIsIgnored()
{
    QAnimationStackedWidget stack;
    addPages(stack, 4);
    stack.next();
    // Only the first call counts. If the other two were queued, the stack would end on page 3
    // instead of 1.
    stack.next();
    stack.next();
    QVERIFY(waitIdle(stack));
    QCOMPARE(stack.currentIndex(), 1);
}

void TstWidgetsMotion::changeCurrentIndexSlidesOn()
{
    QAnimationStackedWidget stack;
    addPages(stack, 4);
    // The given index is where the slide starts, not where it ends: from page 2 the stack moves on
    // to page 3.
    stack.ChangeCurrentIndex(2);
    QVERIFY(stack.isAnimating());
    QVERIFY(waitIdle(stack));
    QCOMPARE(stack.currentIndex(), 3);
}

void TstWidgetsMotion::swipes_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("timerRestarted");
    QTest::newRow("right swipe goes back") << 1 << QPoint(100, 50) << QPoint(110, 50) << 0 << true;
    QTest::newRow("left swipe goes on") << 1 << QPoint(110, 50) << QPoint(100, 50) << 2 << true;
    // A swipe must be longer than 5 pixels: 5 changes nothing and leaves the timer stopped, while
    // 6 in the next row turns the page.
    QTest::newRow("exactly 5 pixels") << 1 << QPoint(100, 50) << QPoint(105, 50) << 1 << false;
    QTest::newRow("6 pixels") << 1 << QPoint(100, 50) << QPoint(106, 50) << 0 << true;
    // On page 3 a right swipe isn't counted at all, so the timer stays off. On the first page, in
    // the next row, it does count and starts the timer, though there is no page to go back to.
    QTest::newRow("right swipe on page 3") << 3 << QPoint(100, 50) << QPoint(150, 50) << 3 << false;
    QTest::newRow("right swipe on first page") << 0 << QPoint(100, 50) << QPoint(150, 50) << 0 << true;
    QTest::newRow("left swipe on last page") << 4 << QPoint(150, 50) << QPoint(100, 50) << 4 << true;
    QTest::newRow("vertical only") << 1 << QPoint(100, 10) << QPoint(100, 150) << 1 << false;
}

void TstWidgetsMotion::swipes()
{
    QFETCH(int, start);
    QFETCH(QPoint, press);
    QFETCH(QPoint, release);
    QFETCH(int, expected);
    QFETCH(bool, timerRestarted);
    QAnimationStackedWidget stack;
    addPages(stack, 5);
    stack.resize(300, 200);
    stack.setCurrentIndex(start);
    sendMouse(&stack, QEvent::MouseButtonPress, press);
    sendMouse(&stack, QEvent::MouseButtonRelease, release);
    // Read without waitIdle, because a swipe is expected to change the index at once.
    QCOMPARE(stack.currentIndex(), expected);
    QCOMPARE(stack.pageTimer().isActive(), timerRestarted); // a counted swipe (re)starts the page timer
}

void TstWidgetsMotion::timerTurnsPages()
{
    QAnimationStackedWidget stack;
    addPages(stack, 3);
    stack.setIntervalChange();
    QCOMPARE(stack.pageTimer().interval(), 10000);
    QVERIFY(stack.pageTimer().isActive());
    // 20 ms replaces the default 10 seconds to keep the test short. The check is for any page but
    // 0, since the timer may have turned more than one by the time it is read.
    stack.setIntervalChange(20);
    QVERIFY(QTest::qWaitFor([&] { return stack.currentIndex() != 0; }, 10000));
}

// A dragged edge goes to the pointer and doesn't move by the distance travelled: pressed at 108
// and dragged to 80, the left edge lands on 80, and the width grows from 300 to 320.
void TstWidgetsMotion::drags_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<QRect>("expected");
    // The window is at (100,100) with size 300x200 and a minimum of 100x80.
    QTest::newRow("8 px inside the left edge resizes") << QPoint(108, 200) << QPoint(80, 200) << QRect(80, 100, 320, 200);
    // 109 - 100 = 9 is outside the 8 pixel edge, so the window moves by the pointer's (-20,-10)
    // and keeps its size.
    QTest::newRow("9 px inside moves") << QPoint(109, 200) << QPoint(89, 190) << QRect(80, 90, 300, 200);
    QTest::newRow("left edge past the right edge") << QPoint(100, 200) << QPoint(500, 200) << QRect(100, 100, 300, 200);
    // The right edge is at 399, so a left edge at 350 would leave a width of 50, under the minimum
    // of 100. Such a resize is dropped whole, not cut to the minimum.
    QTest::newRow("below the minimum width") << QPoint(100, 200) << QPoint(350, 200) << QRect(100, 100, 300, 200);
    // The last pixel inside is (399,299). Dragged to (449,349), the size becomes 449 - 100 + 1 =
    // 350 by 250.
    QTest::newRow("bottom-right corner") << QPoint(399, 299) << QPoint(449, 349) << QRect(100, 100, 350, 250);
    QTest::newRow("top edge") << QPoint(250, 100) << QPoint(250, 60) << QRect(100, 60, 300, 240);
    QTest::newRow("below the minimum height") << QPoint(250, 299) << QPoint(250, 150) << QRect(100, 100, 300, 200);
}

void TstWidgetsMotion::drags()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, to);
    QFETCH(QRect, expected);
    NcFramelessHelper helper;
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setMinimumSize(100, 80);
    window.setGeometry(100, 100, 300, 200);
    helper.attach(&window);
    // Attaching a second time must make no difference; the expected rectangles are those of a
    // single handler.
    helper.attach(&window);
    // Without mouse tracking, moves with no button held would not reach the window, and the cursor
    // could not change at the edges.
    QVERIFY(window.hasMouseTracking());
    sendMouse(&window, QEvent::MouseButtonPress, press);
    sendMouse(&window, QEvent::MouseMove, to);
    sendMouse(&window, QEvent::MouseButtonRelease, to);
    QCOMPARE(window.geometry(), expected);
}

void TstWidgetsMotion::edgeWidth()
{
    QCOMPARE(NcFramelessHelper::edgeWidth(), 8);
    NcFramelessHelper::setEdgeWidth(4);
    NcFramelessHelper::setEdgeWidth(-1);
    // The negative width is refused and the earlier 4 stays.
    QCOMPARE(NcFramelessHelper::edgeWidth(), 4);
    NcFramelessHelper::setEdgeWidth(8);
}

void TstWidgetsMotion::rubberBandMove()
{
    NcFramelessHelper helper;
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 300, 200);
    helper.attach(&window);
    helper.setRubberBandForMove(true);
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(200, 200));
    sendMouse(&window, QEvent::MouseMove, QPoint(260, 230));
    QCOMPARE(window.pos(), QPoint(100, 100)); // the band moves, the window waits
    sendMouse(&window, QEvent::MouseButtonRelease, QPoint(260, 230));
    // The pointer travelled (60,30), and the release applies it in one step: (100,100) becomes
    // (160,130).
    QCOMPARE(window.geometry(), QRect(160, 130, 300, 200));
    helper.setRubberBandForMove(false);
}

void TstWidgetsMotion::resizeCursor()
{
    NcFramelessHelper helper;
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 300, 200);
    helper.attach(&window);
    // A hover 2 pixels inside the left edge. The next points are the bottom-right corner and the
    // top edge, each with its own cursor.
    sendMouse(&window, QEvent::MouseMove, QPoint(102, 200), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeHorCursor);
    sendMouse(&window, QEvent::MouseMove, QPoint(399, 299), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeFDiagCursor);
    sendMouse(&window, QEvent::MouseMove, QPoint(250, 101), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::SizeVerCursor);
    // Back in the middle the arrow must return, or the resize cursor would stick.
    sendMouse(&window, QEvent::MouseMove, QPoint(250, 200), Qt::NoButton);
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

void TstWidgetsMotion::detachAndDestroy()
{
    // Held by pointer so that the test decides when the helper dies: after gone is deleted, but
    // while window still exists.
    auto helper = std::make_unique<NcFramelessHelper>();
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setGeometry(100, 100, 300, 200);
    helper->attach(&window);
    helper->detach(&window);
    QVERIFY(!helper->isAttached(&window));
    QVERIFY(!window.hasMouseTracking());
    // The same kind of drag would move an attached window; after detach it must stay at (100,100).
    sendMouse(&window, QEvent::MouseButtonPress, QPoint(200, 200));
    sendMouse(&window, QEvent::MouseMove, QPoint(260, 230));
    QCOMPARE(window.pos(), QPoint(100, 100));

    // A widget deleted while attached is forgotten, so the helper's teardown is safe.
    auto *gone = new QWidget(nullptr, Qt::FramelessWindowHint);
    helper->setRubberBandForResize(true);
    helper->attach(gone);
    delete gone;
    helper.reset();
}

// Creates the QApplication and runs the private slots. The moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TstWidgetsMotion)
#include "tst_widgets_motion.moc"
