/*
 * Reads pixels back from an X screen of 1280x800 and compares them with a pattern window whose
 * colour at each point patternAt can compute. One large pattern window is made in initTestCase and
 * stays up for the tests that follow, which grab through platform::ScreenCapture or
 * desktop_dccapture. Painting lags behind showing a window, so most pixel checks grab again and
 * again until the pattern appears or 10 seconds pass. Positions are counted from the corner of the
 * desktop, of the frame or of the pattern, and the tests subtract top-left corners to go from one
 * to another.
 */
#include "platform/capture/screencapture.h"
#include "platform/window/windowcatalog.h"
#include "sender/capture/desktop_dccapture.h"

#include "sender/capture/patternwidget.h"
#include "sender/capture/privatexserver.h"

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QtTest>

#include <vector>

namespace {
// Must equal the size given to PC_PRIVATE_X_TEST_MAIN at the end; initTestCase compares it with
// the real desktop before any pixel is read.
const QSize kScreen(1280, 800);
// Covers columns 100 to 1279 and rows 100 to 699. The pointer positions of the cursor test all lie
// on it, while (50, 50) stays outside.
const QRect kPatternRect(100, 100, 1180, 600); // reaches the right edge
const QRgb kCursorColour = qRgb(255, 0, 0);
constexpr int kCursorSide = 16;
} // namespace

class TestScreenGrab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void screenCapturePixels_data();
    void screenCapturePixels();
    void screenCaptureRejectsBadSizes_data();
    void screenCaptureRejectsBadSizes();
    void desktopGrabPixelsAndStride();
    void cursorDrawnAtPointer_data();
    void cursorDrawnAtPointer();
    void windowTargetGrab();
    void windowPartlyOffScreen();

private:
    bool patternShownAt(const unsigned char *frame, int frameWidth, const QPoint &origin,
                        const QRect &part);
    // Owned by the test object and without a parent. It stays null when initTestCase stops at the
    // size check, and deleting null does nothing.
    PatternWidget *m_pattern = nullptr;
};

void TestScreenGrab::initTestCase()
{
    QCOMPARE(platform::ScreenCapture::desktopSize(), kScreen);
    m_pattern = new PatternWidget(kPatternRect);
    QPixmap red(kCursorSide, kCursorSide);
    red.fill(QColor(kCursorColour));
    // Hot spot in the middle: the drawn image must still start at the pointer.
    m_pattern->setCursor(QCursor(red, 8, 8));
    m_pattern->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pattern));
}

void TestScreenGrab::cleanupTestCase()
{
    delete m_pattern;
}

// Samples each 7th row and 13th column rather than each pixel: a part of 301x123 takes 24 x 18 =
// 432 samples. An empty part gives true without reading anything, so the caller must pass a part
// that really lies in the frame.
bool TestScreenGrab::patternShownAt(const unsigned char *frame, int frameWidth,
                                    const QPoint &origin, const QRect &part)
{
    // part: in the pattern's own coordinates; origin: where the pattern's (0,0) is in the frame.
    for (int y = part.top(); y <= part.bottom(); y += 7)
        for (int x = part.left(); x <= part.right(); x += 13)
            if (framePixel(frame, frameWidth, origin.x() + x, origin.y() + y)
                != PatternWidget::patternAt(x, y))
                return false;
    return true;
}

void TestScreenGrab::screenCapturePixels_data()
{
    QTest::addColumn<bool>("shm");
    QTest::addColumn<QRect>("area");
    QTest::newRow("shm, whole screen") << true << QRect(QPoint(0, 0), kScreen);
    QTest::newRow("get-image, whole screen") << false << QRect(QPoint(0, 0), kScreen);
    // Odd position, width and height, so a row of 301 pixels takes 1204 bytes. The area lies
    // wholly on the pattern, and any slip in the offsets or the row length shows.
    QTest::newRow("shm, odd part") << true << QRect(333, 217, 301, 123);
    QTest::newRow("get-image, odd part") << false << QRect(333, 217, 301, 123);
}

void TestScreenGrab::screenCapturePixels()
{
    QFETCH(bool, shm);
    QFETCH(QRect, area);
    platform::ScreenCapture capture(area, shm ? platform::ScreenCapture::Shm::Auto
                                              : platform::ScreenCapture::Shm::Off);
    QVERIFY(capture.isOpen());
    // Without this check the shared-memory rows would still pass if the capture had fallen back to
    // the other way of reading.
    QCOMPARE(capture.usingShm(), shm);
    std::vector<unsigned char> frame(size_t(area.width()) * area.height() * 4);
    // For the area at (333, 217) the origin is (100 - 333, 100 - 217) = (-233, -117) and visible
    // starts at (233, 117), so the first sample is read at (0, 0) of the frame.
    const QPoint origin = kPatternRect.topLeft() - area.topLeft();
    const QRect visible = kPatternRect.intersected(area).translated(-kPatternRect.topLeft());
    QTRY_VERIFY_WITH_TIMEOUT(capture.capture(frame.data(), (long long)frame.size())
                                 && patternShownAt(frame.data(), area.width(), origin, visible),
                             10000);
}

void TestScreenGrab::screenCaptureRejectsBadSizes_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("bufferBytes");
    // 64 x 32 pixels of 4 bytes need 8192 bytes and the call is told 8191. In the two rows after
    // it the buffer is exactly large enough, so only the area can be the reason to refuse: 1200 +
    // 200 = 1400 columns, 790 + 20 = 810 rows.
    QTest::newRow("buffer one byte short") << QRect(0, 0, 64, 32) << 64 * 32 * 4 - 1;
    QTest::newRow("area beyond the right edge") << QRect(1200, 0, 200, 50) << 200 * 50 * 4;
    QTest::newRow("area beyond the bottom") << QRect(0, 790, 40, 20) << 40 * 20 * 4;
    QTest::newRow("empty area") << QRect(0, 0, 0, 10) << 1024;
}

void TestScreenGrab::screenCaptureRejectsBadSizes()
{
    QFETCH(QRect, area);
    QFETCH(int, bufferBytes);
    for (auto shm : {platform::ScreenCapture::Shm::Auto, platform::ScreenCapture::Shm::Off}) {
        platform::ScreenCapture capture(area, shm);
        // Filled with a known byte and 64 bytes longer than the capture is told, so a partial copy
        // and a write past the stated end both show up.
        std::vector<unsigned char> frame(size_t(bufferBytes) + 64, 0x5A);
        QVERIFY(!capture.capture(frame.data(), bufferBytes));
        for (unsigned char b : frame)
            QCOMPARE(b, uchar(0x5A));
    }
}

void TestScreenGrab::desktopGrabPixelsAndStride()
{
    desktop_dccapture grabber(platform::windowCatalog()->desktopWindow());
    QVERIFY(grabber.usingShm());
    QCOMPARE(grabber.width(), kScreen.width());
    QCOMPARE(grabber.height(), kScreen.height());
    QCOMPARE(grabber.getBufferSize(), kScreen.width() * kScreen.height() * 4);
    // A cursor drawn into the frame would cover pattern pixels and fail the comparison.
    grabber.setCaptureCursor(false);
    unsigned char *frame = nullptr;
    // The assignment sits inside the retried condition, so frame ends up holding the pointer from
    // the last grab, which the checks below use.
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab()) != nullptr
                                 && patternShownAt(frame, kScreen.width(), kPatternRect.topLeft(),
                                                   QRect(QPoint(0, 0), kPatternRect.size())),
                             10000);
    QCOMPARE(frame, grabber.getBuffer());
    // Outside the window: the bare root, not the pattern.
    QVERIFY(framePixel(frame, kScreen.width(), 50, 50) != PatternWidget::patternAt(50, 50));
}

void TestScreenGrab::cursorDrawnAtPointer_data()
{
    QTest::addColumn<QRect>("area");     // empty: the whole desktop
    QTest::addColumn<QPoint>("pointer"); // desktop coordinates
    QTest::addColumn<bool>("drawn");
    QTest::newRow("middle of the desktop") << QRect() << QPoint(500, 400) << true;
    // Only 1280 - 1275 = 5 columns of the cursor fit, so the test looks for a red square of 5x16.
    QTest::newRow("clipped at the right edge") << QRect() << QPoint(1275, 400) << true;
    QTest::newRow("inside a screen area") << QRect(200, 150, 400, 300) << QPoint(300, 250) << true;
    QTest::newRow("left of the area: not drawn") << QRect(200, 150, 400, 300) << QPoint(195, 200) << false;
    QTest::newRow("above the area: not drawn") << QRect(200, 150, 400, 300) << QPoint(300, 145) << false;
}

void TestScreenGrab::cursorDrawnAtPointer()
{
    QFETCH(QRect, area);
    QFETCH(QPoint, pointer);
    QFETCH(bool, drawn);
    const platform::WindowHandle desktop = platform::windowCatalog()->desktopWindow();
    // A null area selects the constructor that takes the whole desktop; frameRect below follows
    // the same choice.
    std::unique_ptr<desktop_dccapture> grabber(area.isNull() ? new desktop_dccapture(desktop)
                                                             : new desktop_dccapture(desktop, area));
    const QRect frameRect = area.isNull() ? QRect(QPoint(0, 0), kScreen) : area;
    const int fw = frameRect.width();
    const QPoint at = pointer - frameRect.topLeft();

    QCursor::setPos(pointer);
    // The move is a request to the X server, so the test waits until the new position is reported
    // before it grabs.
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), pointer, 10000);
    const QPoint patternOrigin = kPatternRect.topLeft() - frameRect.topLeft();

    // The pixels of the cursor's square (clipped to the frame), and one beyond
    // its top-left corner diagonally.
    const QRect square = QRect(at, QSize(kCursorSide, kCursorSide)).intersected(QRect(QPoint(0, 0), frameRect.size()));
    auto cursorShown = [&](const unsigned char *frame) {
        for (int y = square.top(); y <= square.bottom(); ++y)
            for (int x = square.left(); x <= square.right(); ++x)
                if (framePixel(frame, fw, x, y) != kCursorColour)
                    return false;
        return true;
    };

    grabber->setCaptureCursor(true);
    unsigned char *frame = nullptr;
    if (drawn) {
        QTRY_VERIFY_WITH_TIMEOUT((frame = grabber->grab()) && cursorShown(frame), 10000);
        // Not shifted by the hot spot: the pixel up-left of the pointer is the pattern's.
        if (at.x() > 0 && at.y() > 0) {
            // For the pointer at (500, 400) this is (499, 399), which is (399, 299) of the
            // pattern. An image shifted back by the hot spot of 8 would have painted it red.
            const QPoint p = at - QPoint(1, 1);
            QCOMPARE(framePixel(frame, fw, p.x(), p.y()),
                     PatternWidget::patternAt(p.x() - patternOrigin.x(), p.y() - patternOrigin.y()));
        }
    } else {
        frame = grabber->grab();
        QVERIFY(frame);
        // Part of the cursor would land in the frame, but none of it is drawn.
        const QRect inFrame = QRect(at, QSize(kCursorSide, kCursorSide)).intersected(QRect(QPoint(0, 0), frameRect.size()));
        // Keeps the row meaningful, since the loop below would check nothing without an overlap.
        // The pointer at (195, 200) is at (-5, 50) in the frame, so columns 0 to 10 and rows 50 to
        // 65 are compared.
        QVERIFY(!inFrame.isEmpty());
        for (int y = inFrame.top(); y <= inFrame.bottom(); ++y)
            for (int x = inFrame.left(); x <= inFrame.right(); ++x)
                QCOMPARE(framePixel(frame, fw, x, y),
                         PatternWidget::patternAt(x - patternOrigin.x(), y - patternOrigin.y()));
    }

    // With the cursor setting off the same place shows the pattern.
    grabber->setCaptureCursor(false);
    frame = grabber->grab();
    QVERIFY(frame);
    if (!square.isEmpty())
        QCOMPARE(framePixel(frame, fw, square.left(), square.top()),
                 PatternWidget::patternAt(square.left() - patternOrigin.x(),
                                          square.top() - patternOrigin.y()));
}

void TestScreenGrab::windowTargetGrab()
{
    PatternWidget window(QRect(700, 120, 240, 160));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Given a window instead of the desktop, the frame has the window's size and starts at its
    // corner: desktop point (700, 120) is (0, 0) here.
    desktop_dccapture grabber(platform::WindowHandle(window.winId()));
    QCOMPARE(grabber.getBufferSize(), 240 * 160 * 4);
    unsigned char *frame = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab())
                                 && patternShownAt(frame, 240, QPoint(0, 0), QRect(0, 0, 240, 160)),
                             10000);
}

void TestScreenGrab::windowPartlyOffScreen()
{
    // 60 pixels hang over the right edge: the rest is still read, in place.
    PatternWidget window(QRect(kScreen.width() - 140, 300, 200, 100));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    desktop_dccapture grabber(platform::WindowHandle(window.winId()));
    // The buffer keeps the window's full size of 200x100. Only columns 0 to 139 are compared,
    // since 1140 + 140 = 1280 is where the screen ends.
    QCOMPARE(grabber.getBufferSize(), 200 * 100 * 4);
    unsigned char *frame = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab())
                                 && patternShownAt(frame, 200, QPoint(0, 0), QRect(0, 0, 140, 100)),
                             10000);
}

PC_PRIVATE_X_TEST_MAIN(TestScreenGrab, 1280, 800)
#include "tst_screengrab.moc"
