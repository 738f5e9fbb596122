/*
 * Checks that desktop_pwcapture reads a window's own pixels even under another window, and that
 * the window catalogue answers rightly about order, title, geometry, state, icon and process.
 * Pattern windows supply the known pixels, and frame coordinates equal window coordinates, so no
 * offsets are needed. FakeWindowManager writes the properties that a window manager would keep,
 * and the small helpers fetch the catalogue's answers. What the X server does in its own time,
 * such as mapping, unmapping or destroying a window, is waited for with retries.
 */
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QtTest>

#include "platform/window/windowcatalog.h"
#include "platform/x11/x11display.h"
#include "sender/capture/desktop_pwcapture.h"

#include "sender/capture/patternwidget.h"
#include "sender/capture/privatexserver.h"

// The test plays the window manager: it publishes the client list and window
// states on the root window itself.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

const QRgb kCover = qRgb(0, 200, 0);

// Holds a display connection of its own for as long as it lives. Both setters need that connection
// to be open; only the destructor allows for a null one.
class FakeWindowManager
{
public:
    FakeWindowManager() : m_display(platform::openX11Display()) {}
    ~FakeWindowManager()
    {
        if (m_display) {
            // A property on the root window outlives the connection that set it, so the list is
            // taken away here or later queries would still find the old handles. Closing the
            // display sends the request out.
            XDeleteProperty(m_display, DefaultRootWindow(m_display), atom("_NET_CLIENT_LIST"));
            XCloseDisplay(m_display);
        }
    }

    void setClientList(const QList<platform::WindowHandle> &windows)
    {
        // Xlib takes properties of format 32 as an array of C longs, which are 8 bytes wide on
        // 64-bit Linux, so the handles are widened first. The length passed is the number of
        // elements, not of bytes.
        std::vector<unsigned long> ids(windows.begin(), windows.end());
        XChangeProperty(m_display, DefaultRootWindow(m_display), atom("_NET_CLIENT_LIST"),
                        XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(ids.data()), int(ids.size()));
        // Returns only when the server has handled the change, so a query made right afterwards on
        // another connection sees it. That is why windowQueries can check the list and the hidden
        // state without retries.
        XSync(m_display, False);
    }

    // Replaces the whole state list: hidden leaves that one state, not hidden leaves an empty
    // list, and any other state of the window is dropped.
    void setHidden(platform::WindowHandle window, bool hidden)
    {
        std::vector<unsigned long> state;
        if (hidden)
            state.push_back(atom("_NET_WM_STATE_HIDDEN"));
        XChangeProperty(m_display, Window(window), atom("_NET_WM_STATE"), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char *>(state.data()),
                        int(state.size()));
        XSync(m_display, False);
    }

private:
    Atom atom(const char *name) { return XInternAtom(m_display, name, False); }
    Display *m_display;
};

// The catalogue's answers, with the bound a caller without a deadline uses.
platform::WindowCatalog *windows() { return platform::windowCatalog(); }

// The query's status is not passed on; windowQueries counts on an unknown window leaving the title
// empty, as it does for the geometry and facts below.
QString titleOf(platform::WindowHandle window)
{
    QString title;
    windows()->title(window, &title, 256, platform::kWindowQueryMs);
    return title;
}

QRect geometryOf(platform::WindowHandle window)
{
    QRect geometry;
    windows()->geometry(window, &geometry, platform::kWindowQueryMs);
    return geometry;
}

platform::WindowFacts factsOf(platform::WindowHandle window)
{
    platform::WindowFacts facts;
    windows()->facts(window, &facts, platform::kWindowQueryMs);
    return facts;
}

bool isWindow(platform::WindowHandle window) { return windows()->isWindow(window, platform::kWindowQueryMs); }

// Samples each 5th row and 11th column, so a frame of 400x300 takes 60 x 37 = 2220 samples. An
// empty part gives true.
bool patternIn(const unsigned char *frame, int width, const QRect &part)
{
    for (int y = part.top(); y <= part.bottom(); y += 5)
        for (int x = part.left(); x <= part.right(); x += 11)
            if (framePixel(frame, width, x, y) != PatternWidget::patternAt(x, y))
                return false;
    return true;
}

} // namespace

class TestWindowCapture : public QObject
{
    Q_OBJECT

private slots:
    void coveredWindowCapturedWithOwnContent();
    void cursorDrawnOverWindow_data();
    void cursorDrawnOverWindow();
    void closedWindowGivesWindowGone();
    void windowQueries();
    void iconAndProcess();
};

void TestWindowCapture::coveredWindowCapturedWithOwnContent()
{
    PatternWidget target(QRect(100, 100, 400, 300));
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    // Covers the target from its point (50, 50) to its bottom-right corner, 350x250 pixels in a
    // plain colour. Reading the screen instead of the window would return that colour there.
    PatternWidget cover(QRect(150, 150, 500, 400), QColor(kCover));
    cover.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cover));

    desktop_pwcapture grabber(platform::WindowHandle(target.winId()));
    QCOMPARE(grabber.width(), 400);
    QCOMPARE(grabber.height(), 300);
    QCOMPARE(grabber.getBufferSize(), 400 * 300 * 4);
    grabber.setCaptureCursor(false);
    // The covered part (from (50,50) of the target on) shows the target's pattern.
    unsigned char *frame = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab())
                                 && patternIn(frame, 400, QRect(0, 0, 400, 300)),
                             10000);
    QVERIFY(!grabber.windowGone());
    // The point lies in the covered part, and it is read through image() to show that this view
    // holds the same pixels as the raw frame.
    QCOMPARE(grabber.image().pixel(200, 200), PatternWidget::patternAt(200, 200));
}

void TestWindowCapture::cursorDrawnOverWindow_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<bool>("inImage");
    QTest::newRow("over the window") << QPoint(300, 250) << true;
    QTest::newRow("outside the window") << QPoint(700, 600) << false;
}

void TestWindowCapture::cursorDrawnOverWindow()
{
    QFETCH(QPoint, pointer);
    QFETCH(bool, inImage);
    PatternWidget target(QRect(100, 100, 400, 300));
    QPixmap blue(12, 12);
    blue.fill(Qt::blue);
    target.setCursor(QCursor(blue, 6, 6));
    target.show();
    QVERIFY(QTest::qWaitForWindowExposed(&target));
    QCursor::setPos(pointer);
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), pointer, 10000);

    // The cursor setting is left alone here, so the test also holds the grabber to drawing the
    // cursor by default.
    desktop_pwcapture grabber(platform::WindowHandle(target.winId()));
    const QPoint at = pointer - QPoint(100, 100);
    unsigned char *frame = nullptr;
    if (inImage) {
        QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab())
                                     && framePixel(frame, 400, at.x(), at.y()) == qRgb(0, 0, 255)
                                     && framePixel(frame, 400, at.x() + 11, at.y() + 11) == qRgb(0, 0, 255),
                                 10000);
        // With the pointer at (200, 150) of the window, the blue square runs from there to (211,
        // 161). Shifted by its hot spot of 6 it would start at (194, 144) and cover this pixel at
        // (199, 149).
        QCOMPARE(framePixel(frame, 400, at.x() - 1, at.y() - 1),
                 PatternWidget::patternAt(at.x() - 1, at.y() - 1));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab())
                                     && patternIn(frame, 400, QRect(0, 0, 400, 300)),
                                 10000);
    }
}

void TestWindowCapture::closedWindowGivesWindowGone()
{
    // Made on the heap because the window has to be destroyed in the middle of the test while the
    // grabber lives on.
    auto *target = new PatternWidget(QRect(200, 200, 160, 120));
    target->show();
    QVERIFY(QTest::qWaitForWindowExposed(target));
    const auto handle = platform::WindowHandle(target->winId());
    desktop_pwcapture grabber(handle);
    QTRY_VERIFY_WITH_TIMEOUT(grabber.grab() != nullptr, 10000);
    QVERIFY(isWindow(handle));

    delete target;
    // The window goes once the server has handled the request, so the test waits for that; a grab
    // before it could still succeed.
    QTRY_VERIFY_WITH_TIMEOUT(!isWindow(handle), 10000);
    QVERIFY(grabber.grab() == nullptr);
    QVERIFY(grabber.windowGone());
    // The buffer stays: the pipeline tells a gone window from a failed back-end.
    QCOMPARE(grabber.getBufferSize(), 160 * 120 * 4);
    // A further grab after the loss must fail in the same way rather than bring back the old
    // frame.
    QVERIFY(grabber.grab() == nullptr);
}

void TestWindowCapture::windowQueries()
{
    PatternWidget a(QRect(40, 60, 300, 200));
    // The dash is outside Latin-1, so the title comes back whole only if it is carried as Unicode.
    a.setWindowTitle(QStringLiteral("Präsentation – Alpha"));
    PatternWidget b(QRect(500, 300, 200, 100));
    b.setWindowTitle(QStringLiteral("Beta"));
    a.show();
    b.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    QVERIFY(QTest::qWaitForWindowExposed(&b));
    const auto ha = platform::WindowHandle(a.winId());
    const auto hb = platform::WindowHandle(b.winId());

    FakeWindowManager wm;
    wm.setClientList({ha, hb});
    // Topmost first: the manager lists bottom first.
    QCOMPARE(windows()->zOrder(platform::kWindowQueryMs), (QList<platform::WindowHandle>{hb, ha}));
    QTRY_COMPARE_WITH_TIMEOUT(titleOf(ha), QStringLiteral("Präsentation – Alpha"), 10000);
    QCOMPARE(titleOf(hb), QStringLiteral("Beta"));
    QCOMPARE(geometryOf(ha), QRect(40, 60, 300, 200));
    QCOMPARE(geometryOf(hb), QRect(500, 300, 200, 100));
    QVERIFY(factsOf(ha).viewable);
    QVERIFY(!factsOf(ha).minimised);

    wm.setHidden(ha, true);
    QVERIFY(factsOf(ha).minimised);
    wm.setHidden(ha, false);
    QVERIFY(!factsOf(ha).minimised);

    // Hiding unmaps the window without destroying it: the handle stays valid and only viewable
    // turns false.
    b.hide();
    QTRY_VERIFY_WITH_TIMEOUT(!factsOf(hb).viewable, 10000);

    QVERIFY(windows()->desktopWindow() != 0);
    QVERIFY(isWindow(windows()->desktopWindow()));
    // A handle that names nothing gives empty answers.
    const platform::WindowHandle bogus = 0x3fffff0;
    QVERIFY(!isWindow(bogus));
    QVERIFY(titleOf(bogus).isEmpty());
    QVERIFY(geometryOf(bogus).isNull());
    QVERIFY(!factsOf(bogus).viewable);
}

void TestWindowCapture::iconAndProcess()
{
    PatternWidget a(QRect(40, 60, 100, 80));
    // Two sizes on either side of the limit of 22 pixels: 16 is too small, so 48 must be chosen.
    // Yellow also tells red from blue, since swapping those two channels would give cyan.
    QPixmap small(16, 16), large(48, 48);
    small.fill(Qt::red);
    large.fill(Qt::yellow);
    QIcon icon;
    icon.addPixmap(small);
    icon.addPixmap(large);
    a.setWindowIcon(icon);
    a.show();
    QVERIFY(QTest::qWaitForWindowExposed(&a));
    const auto ha = platform::WindowHandle(a.winId());
    QImage got;
    QTRY_VERIFY_WITH_TIMEOUT(windows()->smallIcon(ha, &got, platform::kWindowQueryMs) == platform::QueryStatus::Ok
                                 && !got.isNull(),
                             10000);
    QCOMPARE(got.size(), QSize(48, 48)); // the smallest at least 22 pixels wide
    QCOMPARE(QColor(got.pixel(10, 10)), QColor(Qt::yellow));
    QCOMPARE(windows()->processId(ha, platform::kWindowQueryMs), qint64(QCoreApplication::applicationPid()));
}

PC_PRIVATE_X_TEST_MAIN(TestWindowCapture, 1024, 768)
#include "tst_windowcapture.moc"
