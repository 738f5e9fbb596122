/*
 * Exercises change-driven desktop capture at two levels: an X11 duplication device reading a real
 * 800 by 600 screen, and the desktop_dxgicapture back-end fed by a simulated scene. The simulated
 * tests install a scene as the duplication factory first, build the grabber afterwards, then steer
 * it by giving the scene new images, pointer shapes or queued results between grabs. Picture
 * checks read raw 4-byte pixels out of the returned frame. Where changes are tested, a copy of the
 * earlier picture is compared with the next one against the region the grabber reports, and a
 * shared cleanup takes the factory out again after each test.
 */
#include "platform/backends.h"
#include "platform/capture/duplicationdevice.h"
#include "platform/display/displaydevices.h"
#include "shell/sendersettings.h"
#include "doubles/simulatedduplicationscene.h"
#include "platform/capture/x11duplicationdevice.h"
#include "sender/capture/choosegrabber.h"
#include "sender/capture/desktop_dxgicapture.h"
#include "sender/defaultpipelineenvironment.h"
#include "sender/capture/dxgimanager.h"

#include "sender/capture/patternwidget.h"
#include "sender/capture/privatexserver.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>

#include <cstring>
#include <functional>

using platform::DuplicationOutput;
using platform::DuplicationResult;
using platform::PointerShapeInfo;
using platform::SimulatedDuplicationScene;

// Qt Test carries these enums through QVariant in addColumn and QFETCH, which needs them declared
// as metatypes, at global scope and ahead of their first use.
Q_DECLARE_METATYPE(platform::DuplicationRotation)
Q_DECLARE_METATYPE(platform::DuplicationResult)

namespace {

// Serves both as the expected screen rectangle and as the row length when pixels are read from X11
// frames, so a wrong width here would shift each row that is read.
const QSize kScreen(800, 600);
// qRgb sets the top byte to 0xff, so the value is 0xff204080; the pointer tests below work out
// their expected results from it.
const QRgb kBackground = qRgb(0x20, 0x40, 0x80);

// The name depends on the primary flag alone, so a scene gets distinct names only with at most one
// output of each kind. The rectangle is in desktop coordinates.
DuplicationOutput output(const QRect &rect, bool primary,
                         platform::DuplicationRotation rotation = platform::DuplicationRotation::Identity)
{
    DuplicationOutput o;
    o.name = primary ? QStringLiteral("primary") : QStringLiteral("second");
    o.desktopRect = rect;
    o.primary = primary;
    o.rotation = int(rotation);
    return o;
}

// Every pixel its own colour, so a misplaced or mirrored pixel shows.
QImage uprightImage(const QSize &size)
{
    // qRgb keeps the low 8 bits of each part. As 5 and 7 are odd, red and green do not repeat
    // below 256 pixels a side: x = 52 gives 260, kept as 4, which no smaller x yields. Blue stays
    // at 0x30, so a pixel with another blue value cannot come from this image.
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 5, y * 7, 0x30));
    return image;
}

QImage solid(const QSize &size, QRgb colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Expects rows packed without padding, width pixels of 4 bytes each. The value includes the top
// byte, which is why callers that care about colour alone mask with 0xffffff. Nothing checks that
// x and y lie inside the frame.
quint32 pixelAt(const unsigned char *frame, int width, int x, int y)
{
    // Copying the bytes avoids reading a quint32 through a byte pointer that carries no alignment
    // guarantee.
    quint32 v;
    memcpy(&v, frame + (size_t(y) * width + x) * 4, 4);
    return v;
}

// The pitch is in bytes per row. For a monochrome shape the height counts both masks, so 8 stands
// for a pointer 4 pixels high.
PointerShapeInfo shapeInfo(platform::PointerShapeType type, int w, int h, int pitch)
{
    PointerShapeInfo info;
    info.type = int(type);
    info.width = w;
    info.height = h;
    info.pitch = pitch;
    return info;
}

// Rows are packed, so the matching pitch is w * 4; a shape of 4 by 4 takes 64 bytes with a pitch
// of 16.
QByteArray colourShape(int w, int h, quint32 argb)
{
    QByteArray bytes(w * h * 4, 0);
    for (int i = 0; i < w * h; ++i)
        memcpy(bytes.data() + i * 4, &argb, 4);
    return bytes;
}

// Fails the test at the first pixel where before and after differ outside the change.
bool differencesInside(const std::vector<unsigned char> &before, const unsigned char *after, const QSize &size,
                       const QRegion &change, int *differing)
{
    *differing = 0;
    // Both buffers must hold width * height * 4 packed bytes. All four bytes of a pixel are
    // compared, so a change in the top byte alone counts too. After a failure the count covers
    // just the pixels up to the offending one.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            if (memcmp(&before[(size_t(y) * size.width() + x) * 4], after + (size_t(y) * size.width() + x) * 4, 4)
                != 0) {
                ++*differing;
                if (!change.contains(QPoint(x, y))) {
                    qWarning("pixel %d,%d changed outside the change", x, y);
                    return false;
                }
            }
    return true;
}

// Grabs until the back-end hands out an image (the first one after construction is held back).
unsigned char *firstImage(desktop_dxgicapture &grabber)
{
    // The second grab happens only if the first gave null. The result can still be null when the
    // back-end has failed, so callers check it before reading pixels.
    unsigned char *frame = grabber.grab();
    return frame ? frame : grabber.grab();
}

} // namespace

// Qt Test runs each private slot as a test, takes the rows of a test from the slot of the same
// name ending in _data, and calls cleanup after each test or row. The simulate helper is kept out
// of the slots so that it is not run as a test.
class TestDuplication : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    // The X11 device.
    void x11StillScreenTimesOut();
    void x11ChangeGivesFrame();
    void x11PointerMoveGivesFrame();
    void x11GrabberDeliversDesktop();
    void x11SurfaceOutlivesRelease();
    void x11HeldPictureFollowsPointer();
    void x11ChangeNamesItsArea_data();
    void x11ChangeNamesItsArea();

    // The back-end over a simulated device.
    void firstCaptureHeldBack();
    void waitTimeoutRepeatsImage_data();
    void waitTimeoutRepeatsImage();
    void otherFailureReplacesManager();
    void rotatedOutputComposedUpright_data();
    void rotatedOutputComposedUpright();
    void monochromePointer();
    void maskedColourPointer();
    void colourPointerBlended();
    void oversizedShapeIgnored();
    void pointerSuppressed_data();
    void pointerSuppressed();
    void extendedScreenMode();
    void modeFromSettings_data();
    void modeFromSettings();
    void noOutputsMeansFailedBackEnd();
    void surfaceOfWrongSizeRejected();
    void changeCoversEveryDifference_data();
    void changeCoversEveryDifference();

private:
    std::shared_ptr<SimulatedDuplicationScene> simulate(const QList<DuplicationOutput> &outputs);
};

// A failed QVERIFY or QCOMPARE returns from the test at once, so the factory is reset here and not
// at the end of each test. Otherwise a simulated scene would still be installed for the tests that
// follow.
void TestDuplication::cleanup()
{
    platform::updateBackends([&](platform::Backends &b) { b.duplication = nullptr; });
}

// Must run before the grabber is built, because the grabber gets its device from the factory
// installed here. A replacement device after a failure comes from the scene as well, which is how
// devicesCreated() can reach 2. The returned pointer lets the test change the scene while the
// grabber is using it.
std::shared_ptr<SimulatedDuplicationScene>
TestDuplication::simulate(const QList<DuplicationOutput> &outputs)
{
    auto scene = SimulatedDuplicationScene::create();
    scene->setOutputs(outputs);
    platform::updateBackends([&](platform::Backends &b) { b.duplication = scene->factory(); });
    return scene;
}

// Follows one frame through acquire and release, then checks how acquire answers with nothing new:
// it times out both after a wait and with a wait of zero.
void TestDuplication::x11StillScreenTimesOut()
{
    platform::X11DuplicationDevice device;
    QVERIFY(device.isValid());
    const auto outputs = device.outputs();
    QCOMPARE(outputs.size(), 1);
    QCOMPARE(outputs[0].desktopRect, QRect(QPoint(0, 0), kScreen));
    QVERIFY(outputs[0].primary);

    platform::DuplicationFrameInfo info;
    platform::DuplicationSurface surface;
    // The first acquire delivers the screen at once.
    QCOMPARE(device.acquireNextFrame(0, 200, &info, &surface), DuplicationResult::Ok);
    QCOMPARE(surface.width, kScreen.width());
    QCOMPARE(surface.height, kScreen.height());
    QCOMPARE(surface.pitch, kScreen.width() * 4);
    // A frame is held until released.
    platform::DuplicationFrameInfo again;
    // A separate info is passed for the refused call because the one from the successful acquire
    // is still needed for the shape size below. The refusal leaves the held frame in place, so the
    // release after it succeeds.
    QCOMPARE(device.acquireNextFrame(0, 10, &again, &surface), DuplicationResult::InvalidCall);
    QCOMPARE(device.releaseFrame(0), DuplicationResult::Ok);

    // The size is clamped at 0 because a negative int turned into size_t would ask for an enormous
    // vector. The result of the shape call is not checked, since the frame need not carry a shape.
    std::vector<unsigned char> shape(size_t(std::max(info.pointerShapeBufferSize, 0)));
    int required = 0;
    PointerShapeInfo shapeInfo;
    device.getFramePointerShape(0, int(shape.size()), shape.data(), &required, &shapeInfo);

    // Nothing changes on this private screen: no new frame within the time-out.
    QCOMPARE(device.acquireNextFrame(0, 200, &info, &surface), DuplicationResult::WaitTimeout);
    QCOMPARE(device.acquireNextFrame(0, 0, &info, &surface), DuplicationResult::WaitTimeout);
    // The device has a single output, so index 1 is out of range and is refused instead of timing
    // out.
    QCOMPARE(device.acquireNextFrame(1, 0, &info, &surface), DuplicationResult::InvalidCall);
}

// The first frame is taken and released before the window exists, so a later Ok has to come from
// something that happened after it.
void TestDuplication::x11ChangeGivesFrame()
{
    platform::X11DuplicationDevice device;
    platform::DuplicationFrameInfo info;
    platform::DuplicationSurface surface;
    QCOMPARE(device.acquireNextFrame(0, 200, &info, &surface), DuplicationResult::Ok);
    device.releaseFrame(0);

    const QRgb colour = qRgb(250, 10, 90);
    PatternWidget window(QRect(300, 200, 120, 80), QColor(colour));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // Frames arrive until one shows the window (painting may take more than one damage).
    bool seen = false;
    // Up to 50 tries of 200 ms each give the window about ten seconds. Events are processed in
    // each round because the window belongs to this same thread and cannot paint while the loop
    // waits in acquire.
    for (int i = 0; i < 50 && !seen; ++i) {
        QCoreApplication::processEvents();
        const DuplicationResult r = device.acquireNextFrame(0, 200, &info, &surface);
        if (r == DuplicationResult::Ok) {
            // The window spans x 300 to 419 and y 200 to 279, so (419, 279) is its last pixel and
            // (420, 280) the first one diagonally outside. The pixels are read before the frame is
            // released.
            seen = framePixel(surface.pixels, surface.width, 350, 240) == colour
                && framePixel(surface.pixels, surface.width, 419, 279) == colour
                && framePixel(surface.pixels, surface.width, 420, 280) != colour;
            device.releaseFrame(0);
        } else {
            QCOMPARE(r, DuplicationResult::WaitTimeout);
        }
    }
    QVERIFY2(seen, "a frame shows the new window");
}

// Checks the pointer data that comes with the first frame, waits for the screen to fall still,
// then moves the pointer and expects a frame that reports the new position.
void TestDuplication::x11PointerMoveGivesFrame()
{
    // The pointer is placed and confirmed before the device exists, so the later move to (200,
    // 150) is a real change of position.
    QCursor::setPos(10, 10);
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), QPoint(10, 10), 10000);
    platform::X11DuplicationDevice device;
    platform::DuplicationFrameInfo info;
    platform::DuplicationSurface surface;
    QCOMPARE(device.acquireNextFrame(0, 200, &info, &surface), DuplicationResult::Ok);
    QVERIFY(info.lastMouseUpdateTime != 0);
    QVERIFY(info.pointerShapeBufferSize > 0);
    std::vector<unsigned char> shape(size_t(info.pointerShapeBufferSize));
    int required = 0;
    PointerShapeInfo shapeInfo;
    // A capacity of 4 bytes is too small for the shape. The call must report the size it needs and
    // leave the shape available, since the next call with a full buffer has to succeed.
    QCOMPARE(device.getFramePointerShape(0, 4, shape.data(), &required, &shapeInfo),
             DuplicationResult::MoreData);
    QCOMPARE(required, info.pointerShapeBufferSize);
    QCOMPARE(device.getFramePointerShape(0, int(shape.size()), shape.data(), &required, &shapeInfo),
             DuplicationResult::Ok);
    QCOMPARE(shapeInfo.type, int(platform::PointerShapeType::Color));
    QCOMPARE(shapeInfo.pitch, shapeInfo.width * 4);
    device.releaseFrame(0);
    // Whatever the earlier tests left to repaint settles into a still screen.
    DuplicationResult still = DuplicationResult::Ok;
    // Frames still pending are drained until an acquire times out. Without this the Ok after the
    // pointer move could come from an older repaint.
    for (int i = 0; i < 50 && still == DuplicationResult::Ok; ++i) {
        still = device.acquireNextFrame(0, 100, &info, &surface);
        if (still == DuplicationResult::Ok)
            device.releaseFrame(0);
    }
    QCOMPARE(still, DuplicationResult::WaitTimeout);

    QCursor::setPos(200, 150);
    DuplicationResult r = DuplicationResult::WaitTimeout;
    // The loop ends with the frame still held, and info belongs to that successful acquire; the
    // checks below read it before the release.
    for (int i = 0; i < 50 && r != DuplicationResult::Ok; ++i)
        r = device.acquireNextFrame(0, 200, &info, &surface);
    QCOMPARE(r, DuplicationResult::Ok);
    QVERIFY(info.lastMouseUpdateTime != 0);
    QCOMPARE(info.pointerPosition, QPoint(200, 150));
    QVERIFY(info.pointerVisible);
    device.releaseFrame(0);
}

// Takes the back-end from construction to a settled picture: no buffer at first, then a sized
// buffer with the image held back, then the window's colour, and finally the same buffer again.
void TestDuplication::x11GrabberDeliversDesktop()
{
    const QRgb colour = qRgb(5, 180, 250);
    PatternWidget window(QRect(50, 60, 100, 100), QColor(colour));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    desktop_dxgicapture grabber(0);
    QCOMPARE(grabber.mode(), 1);
    QCOMPARE(grabber.getBufferSize(), 0); // nothing sized yet
    QVERIFY(grabber.grab() == nullptr);   // the first capture is held back
    QCOMPARE(grabber.getBufferSize(), kScreen.width() * kScreen.height() * 4);
    // With the pointer left out of the picture, it cannot cover the pixel being tested. That
    // pixel, (100, 110), is the middle of a window spanning x 50 to 149 and y 60 to 159.
    grabber.setCaptureCursor(false);
    unsigned char *frame = nullptr;
    // The macro evaluates its expression once more after it has succeeded, so frame comes from the
    // last grab made. The null check comes first because a grab may return nothing.
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber.grab())
                                 && framePixel(frame, kScreen.width(), 100, 110) == colour,
                             10000);
    // Still screen: the same buffer again.
    QCOMPARE(grabber.grab(), frame);
}

// The device's surface is the picture the capture hands on: released, it stays as it
// is (also what the caller wrote into it) until an acquire that finds a change.
void TestDuplication::x11SurfaceOutlivesRelease()
{
    platform::X11DuplicationDevice device;
    QVERIFY(device.surfacesOutliveRelease());
    platform::DuplicationFrameInfo info;
    platform::DuplicationSurface surface, last;
    // Until the screen is still (the pointer shape taken); the surface of the last frame stays.
    DuplicationResult r = DuplicationResult::Ok;
    // Each frame's shape is fetched and the frame released before the next acquire, as a held
    // frame would make that acquire fail. The last surface is copied into its own variable so that
    // it survives the acquire that ends the loop with a time-out.
    for (int i = 0; i < 50 && r == DuplicationResult::Ok; ++i) {
        r = device.acquireNextFrame(0, 100, &info, &surface);
        if (r == DuplicationResult::Ok) {
            last = surface;
            std::vector<unsigned char> shape(size_t(std::max(info.pointerShapeBufferSize, 0)));
            int required = 0;
            PointerShapeInfo shapeInfo;
            device.getFramePointerShape(0, int(shape.size()), shape.data(), &required, &shapeInfo);
            QCOMPARE(device.releaseFrame(0), DuplicationResult::Ok);
        }
    }
    QCOMPARE(r, DuplicationResult::WaitTimeout);
    QVERIFY(last.pixels);
    auto *pixels = const_cast<unsigned char *>(last.pixels);
    // Byte offset of pixel (400, 300): with a pitch of 3200 this is 300 * 3200 + 400 * 4 = 961600.
    const size_t at = size_t(300) * size_t(last.pitch) + 400 * 4;
    const quint32 mark = 0x00123456;
    // Writes straight into the device's surface after its release. If a timed-out acquire read the
    // screen again, the mark would be gone.
    std::memcpy(pixels + at, &mark, 4);
    QCOMPARE(device.acquireNextFrame(0, 50, &info, &surface), DuplicationResult::WaitTimeout);
    QCOMPARE(pixelAt(pixels, last.pitch / 4, 400, 300), mark);

    // A change is read into the same surface.
    const QRgb colour = qRgb(200, 30, 120);
    // The window spans x 380 to 439 and y 280 to 339 and so covers the marked pixel. Reading the
    // change in must replace the mark with the window's colour.
    PatternWidget window(QRect(380, 280, 60, 60), QColor(colour));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool seen = false;
    for (int i = 0; i < 50 && !seen; ++i) {
        QCoreApplication::processEvents();
        r = device.acquireNextFrame(0, 200, &info, &surface);
        if (r == DuplicationResult::Ok) {
            // The address must stay the same across changes, as callers keep using the surface
            // after releasing it.
            QCOMPARE(surface.pixels, last.pixels);
            seen = framePixel(surface.pixels, surface.pitch / 4, 400, 300) == colour;
            device.releaseFrame(0);
        } else {
            QCOMPARE(r, DuplicationResult::WaitTimeout);
        }
    }
    QVERIFY2(seen, "the change was read into the surface");
}

namespace {
// Whether a square of side 2 * half around the point holds a pixel of another colour.
bool otherColourAround(const unsigned char *frame, const QPoint &at, int half, QRgb colour)
{
    for (int y = at.y() - half; y < at.y() + half; ++y)
        for (int x = at.x() - half; x < at.x() + half; ++x)
            if (framePixel(frame, kScreen.width(), x, y) != colour)
                return true;
    return false;
}
} // namespace

// The grabber hands on the device's own surface with the pointer drawn into it: where
// the pointer was is given back when it moves without any damage, every difference
// from the picture before lies in the change, and a still screen keeps the pointer in.
void TestDuplication::x11HeldPictureFollowsPointer()
{
    // One colour fills the screen, so any other colour found near a point is taken to be the
    // pointer. The two positions are far enough apart that their squares do not overlap.
    const QRgb colour = qRgb(30, 200, 60);
    PatternWidget window(QRect(QPoint(0, 0), kScreen), QColor(colour));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint from(100, 100), to(400, 300);
    QCursor::setPos(from);
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), from, 10000);

    desktop_dxgicapture grabber(0);
    grabber.setCaptureCursor(true);
    const size_t bytes = size_t(kScreen.width()) * size_t(kScreen.height()) * 4;
    std::vector<unsigned char> before;
    unsigned char *frame = nullptr;
    int checked = 0;
    // Grabs until the picture shows what is asked; each picture's difference from the
    // one before must lie in its change.
    const auto grabUntil = [&](const std::function<bool(const unsigned char *)> &shows) {
        // A grab without a picture is skipped and leaves both frame and the saved copy as they
        // were, so the next comparison is still between two pictures in a row.
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            unsigned char *got = grabber.grab();
            if (!got)
                continue;
            frame = got;
            const FrameChange change = grabber.lastChange();
            int differing = 0;
            // The first picture has nothing to be compared with, and a change marked whole covers
            // any difference; neither counts as checked.
            if (!before.empty() && !change.whole) {
                if (!differencesInside(before, frame, kScreen, change.region, &differing))
                    return false;
                ++checked;
            }
            // The grabber may update its picture in place, so the earlier state has to be copied.
            // Keeping the pointer would compare the buffer with itself.
            before.assign(frame, frame + bytes);
            if (shows(frame))
                return true;
        }
        return false;
    };
    // Pixel (700, 500) lies far from the pointer and shows that the window has been painted. The
    // second condition then shows that the pointer was drawn on it.
    QVERIFY(grabUntil([&](const unsigned char *f) {
        return framePixel(f, kScreen.width(), 700, 500) == colour && otherColourAround(f, from, 16, colour);
    }));
    QCursor::setPos(to);
    QTRY_COMPARE_WITH_TIMEOUT(QCursor::pos(), to, 10000);
    QVERIFY(grabUntil([&](const unsigned char *f) { return otherColourAround(f, to, 16, colour); }));
    QVERIFY2(!otherColourAround(frame, from, 16, colour), "the pointer is taken out where it was");
    // Guards against an empty proof: if each picture had been reported as new all over, no
    // difference would have been compared with a region.
    QVERIFY(checked > 0);

    // Nothing moves: the same picture, pointer still in.
    unsigned char *again = nullptr;
    for (int i = 0; i < 50 && !again; ++i)
        again = grabber.grab();
    QCOMPARE(again, frame);
    QVERIFY(otherColourAround(again, to, 16, colour));
    QVERIFY(!otherColourAround(again, from, 16, colour));
}

// A new window: the change names its area and little else, and every pixel that
// differs from the picture before lies in it. The same for the change-driven
// back-end on its own and for the grabber a desktop cast gets from the machine's
// own environment (whose first picture comes from a plain capture).
void TestDuplication::x11ChangeNamesItsArea_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::newRow("change-driven back-end") << false;
    QTest::newRow("grabber chosen for a desktop cast") << true;
}

// Takes a settled picture as the base, opens a second window, gathers the changes reported until
// that window shows, and then tests the gathered region for being both complete and small.
void TestDuplication::x11ChangeNamesItsArea()
{
    QFETCH(bool, chosen);
    const QRgb first = qRgb(5, 180, 250), second = qRgb(250, 90, 10);
    PatternWidget window(QRect(50, 60, 100, 100), QColor(first));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    std::unique_ptr<IScreenGrabber> grabber;
    if (chosen) {
        // As the pipeline asks the machine before it opens a desktop cast.
        IPipelineEnvironment &env = *DefaultPipelineEnvironment::instance();
        CaptureSituation situation;
        situation.target = env.desktopWindow();
        situation.duplicationAvailable = env.isDuplicationAvailable();
        situation.captureFailedBefore = env.captureFailedBefore();
        situation.desktopArea = env.desktopArea();
        ChosenGrabber made = chooseGrabber(situation, env);
        // The case is about the change-driven grabber, so choosing another kind fails here, before
        // any picture is taken.
        QCOMPARE(made.kind, CaptureBackend::ChangeDriven);
        grabber = std::move(made.grabber);
    } else {
        grabber = std::make_unique<desktop_dxgicapture>(0);
    }
    QVERIFY(grabber);
    // Grabbed once per try: a QTRY would grab again after the first picture.
    unsigned char *frame = nullptr;
    for (int i = 0; i < 200 && !(frame = grabber->grab()); ++i)
        QTest::qWait(50);
    QVERIFY(frame);
    QVERIFY2(grabber->lastChange().whole, "the first picture is new all over");
    // Waits until the first window is painted, so that its own appearance does not count among the
    // changes measured below.
    QTRY_VERIFY_WITH_TIMEOUT((frame = grabber->grab()) && framePixel(frame, kScreen.width(), 100, 110) == first,
                             10000);
    const std::vector<unsigned char> before(frame, frame + grabber->getBufferSize());

    // The window spans x 300 to 340 and y 201 to 229. QRect's right() and bottom() give 340 and
    // 229, the last pixel inside, so seeing the colour there means the far corner has been
    // painted.
    const QRect area(300, 201, 41, 29);
    PatternWidget other(area, QColor(second));
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    // The window may arrive over several grabs, each reporting its own part. The base picture is
    // older than all of them, so the changes have to be added up before they are compared with it.
    FrameChange change = FrameChange::nothing();
    // The comma operator adds the change of each grab that returned a picture, also when the
    // colour is not there yet. Testing the pixel first would lose the parts reported by earlier
    // grabs.
    QTRY_VERIFY_WITH_TIMEOUT(
        (frame = grabber->grab()) && (change.add(grabber->lastChange()), true)
            && framePixel(frame, kScreen.width(), area.right(), area.bottom()) == second,
        10000);
    QVERIFY(!change.whole);
    // Subtracting the region from the window's area leaves nothing exactly when the region covers
    // all of that area.
    QVERIFY((QRegion(area) - change.region).isEmpty());
    // The rectangles of a QRegion do not overlap, so their areas can be summed without counting a
    // pixel twice.
    qint64 changedArea = 0;
    for (const QRect &r : change.region)
        changedArea += qint64(r.width()) * r.height();
    // The region must stay below a tenth of the screen, 48000 of 480000 pixels, while the window
    // itself has 41 * 29 = 1189. This leaves room for some surplus but rejects a change that names
    // most of the screen.
    QVERIFY2(changedArea * 10 < qint64(kScreen.width()) * kScreen.height(),
             qPrintable(QString::number(changedArea)));
    int differing = 0;
    QVERIFY(differencesInside(before, frame, kScreen, change.region, &differing));
    // Each of the window's 1189 pixels took on a new colour, so a smaller count would mean that
    // the comparison missed some.
    QVERIFY(differing >= area.width() * area.height());
}

// The held-back grab already sizes the buffer, 40 * 30 * 4 = 4800 bytes, although it returns null.
// A null frame therefore does not mean that nothing was set up.
void TestDuplication::firstCaptureHeldBack()
{
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    scene->setImage(0, solid(QSize(40, 30), kBackground));
    desktop_dxgicapture grabber(0);
    QVERIFY(grabber.grab() == nullptr);
    QCOMPARE(grabber.getBufferSize(), 40 * 30 * 4);
    unsigned char *frame = grabber.grab();
    QVERIFY(frame);
    QCOMPARE(frame, grabber.getBuffer());
    QCOMPARE(pixelAt(frame, 40, 39, 29) & 0xffffffu, kBackground & 0xffffffu);
    // Both grabs must have given their device frame back, including the one whose image was held
    // back.
    QCOMPARE(scene->heldFrames(), 0);
}

void TestDuplication::waitTimeoutRepeatsImage_data()
{
    QTest::addColumn<DuplicationResult>("result");
    QTest::newRow("wait time-out") << DuplicationResult::WaitTimeout;
    QTest::newRow("access denied") << DuplicationResult::AccessDenied;
}

// Both results mean that the existing image is repeated: the same buffer comes back and the device
// is kept, which the count of 1 created device confirms.
void TestDuplication::waitTimeoutRepeatsImage()
{
    QFETCH(DuplicationResult, result);
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    scene->setImage(0, solid(QSize(40, 30), kBackground));
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    scene->queueResult(0, result);
    QCOMPARE(grabber.grab(), frame);
    // Nothing new in the scene: a time-out, and the same image.
    QCOMPARE(grabber.grab(), frame);
    QCOMPARE(pixelAt(frame, 40, 5, 5) & 0xffffffu, kBackground & 0xffffffu);
    QCOMPARE(scene->devicesCreated(), 1);
}

// A lost device costs one frame: that grab returns null and puts a new manager in place, while the
// buffer keeps its size. The next grab works with the second device.
void TestDuplication::otherFailureReplacesManager()
{
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    desktop_dxgicapture grabber(0);
    QVERIFY(firstImage(grabber));
    const DXGIManager *before = grabber.manager();
    scene->queueResult(0, DuplicationResult::AccessLost);
    QVERIFY(grabber.grab() == nullptr);
    QVERIFY(grabber.manager() != before);
    QCOMPARE(grabber.getBufferSize(), 40 * 30 * 4); // only this frame is skipped
    // The new manager's first image is handed out: the hold-back is once per back-end.
    scene->setImage(0, solid(QSize(40, 30), qRgb(1, 2, 3)));
    unsigned char *frame = grabber.grab();
    QVERIFY(frame);
    QCOMPARE(pixelAt(frame, 40, 0, 0) & 0xffffffu, 0x010203u);
    QCOMPARE(scene->devicesCreated(), 2);
}

// The simulated device hands out the picture turned the opposite way, so the capture has to turn
// it back. For the 90 degree row the image is turned by -90, which puts the upright picture's top
// right pixel, (39, 0), at (0, 0).
void TestDuplication::rotatedOutputComposedUpright_data()
{
    QTest::addColumn<platform::DuplicationRotation>("rotation");
    QTest::addColumn<int>("turnedBy"); // how the device hands the upright picture out
    QTest::newRow("identity") << platform::DuplicationRotation::Identity << 0;
    QTest::newRow("90") << platform::DuplicationRotation::Rotate90 << -90;
    QTest::newRow("180") << platform::DuplicationRotation::Rotate180 << 180;
    QTest::newRow("270") << platform::DuplicationRotation::Rotate270 << 90;
}

void TestDuplication::rotatedOutputComposedUpright()
{
    QFETCH(platform::DuplicationRotation, rotation);
    QFETCH(int, turnedBy);
    // Width and height differ, so for a quarter turn the device's image is 24 by 40 while the
    // desktop stays 40 by 24. Mixing up the two sizes would show.
    const QSize desk(40, 24);
    auto scene = simulate({output(QRect(QPoint(0, 0), desk), true, rotation)});
    const QImage upright = uprightImage(desk);
    scene->setImage(0, upright.transformed(QTransform().rotate(turnedBy)));
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QCOMPARE(grabber.getBufferSize(), desk.width() * desk.height() * 4);
    for (int y = 0; y < desk.height(); ++y)
        for (int x = 0; x < desk.width(); ++x)
            QCOMPARE(pixelAt(frame, desk.width(), x, y) & 0xffffffu, upright.pixel(x, y) & 0xffffffu);
}

// Each of the four combinations of AND and XOR bits is read from a different pointer row; with the
// pointer at (10, 5), rows 0 to 3 land on y 5 to 8.
void TestDuplication::monochromePointer()
{
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    scene->setImage(0, solid(QSize(40, 30), kBackground));
    // 8 pixels wide, 4 rows: AND masks in rows 0-3, XOR masks in rows 4-7.
    const QByteArray masks("\xff\x00\x00\xff" "\x00\x00\xff\xff", 8);
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Monochrome, 8, 8, 1), masks);
    scene->setPointer(QPoint(10, 5), true);
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    const quint32 bg = 0xff000000u | kBackground;
    QCOMPARE(pixelAt(frame, 40, 10, 5), bg);                      // AND 1, XOR 0: transparent
    QCOMPARE(pixelAt(frame, 40, 12, 6), 0xff000000u);             // AND 0, XOR 0: black
    QCOMPARE(pixelAt(frame, 40, 17, 7), 0xffffffffu);             // AND 0, XOR 1: white
    // Inversion flips the colour and keeps the top byte: 0xff204080 becomes 0xffdfbf7f.
    QCOMPARE(pixelAt(frame, 40, 13, 8), bg ^ 0x00ffffffu);        // AND 1, XOR 1: inverted
    QCOMPARE(pixelAt(frame, 40, 10, 9) & 0xffffffu, kBackground & 0xffffffu); // half height only
    QCOMPARE(pixelAt(frame, 40, 18, 6) & 0xffffffu, kBackground & 0xffffffu); // 8 wide only
}

// The top byte of each shape pixel selects the operation: 0 replaces the screen pixel, 0xff XORs
// with it. The second pixel gives 0xff204080 ^ 0xff0000ff = 0x0020407f, and with the top byte set
// again 0xff20407f.
void TestDuplication::maskedColourPointer()
{
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    scene->setImage(0, solid(QSize(40, 30), kBackground));
    QByteArray shape(8, 0);
    const quint32 replace = 0x00112233u, xorWith = 0xff0000ffu;
    memcpy(shape.data(), &replace, 4);
    memcpy(shape.data() + 4, &xorWith, 4);
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::MaskedColor, 2, 1, 8), shape);
    scene->setPointer(QPoint(38, 29), true); // also the bottom-right corner: nothing beyond
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QCOMPARE(pixelAt(frame, 40, 38, 29), replace);
    QCOMPARE(pixelAt(frame, 40, 39, 29), ((0xff000000u | kBackground) ^ xorWith) | 0xff000000u);
}

// The shape's colours are not premultiplied: the clear pixel has white colour bits but must leave
// the black background untouched.
void TestDuplication::colourPointerBlended()
{
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    scene->setImage(0, solid(QSize(40, 30), qRgb(0, 0, 0)));
    QByteArray shape(3 * 4, 0);
    const quint32 px[3] = {0xffff0000u, 0x00ffffffu, 0x80ffffffu}; // opaque red, clear, half white
    memcpy(shape.data(), px, sizeof px);
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Color, 3, 1, 12), shape);
    scene->setPointer(QPoint(4, 4), true);
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QCOMPARE(pixelAt(frame, 40, 4, 4) & 0xffffffu, 0xff0000u);
    QCOMPARE(pixelAt(frame, 40, 5, 4) & 0xffffffu, 0u);
    // Half white over black comes to about 0x80 in each channel. The range from 0x71 to 0x8f
    // accepts different ways of rounding.
    const int grey = int(pixelAt(frame, 40, 6, 4) & 0xff);
    QVERIFY2(grey > 0x70 && grey < 0x90, qPrintable(QString::number(grey)));
}

// A refused shape must not disturb the pointer already known. The output is 200 pixels wide, so
// the shape of 129 would fit on it and is refused for its own size.
void TestDuplication::oversizedShapeIgnored()
{
    auto scene = simulate({output(QRect(0, 0, 200, 160), true)});
    scene->setImage(0, solid(QSize(200, 160), kBackground));
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Color, 4, 4, 16),
                           colourShape(4, 4, 0xffff0000u));
    scene->setPointer(QPoint(10, 10), true);
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QCOMPARE(pixelAt(frame, 200, 10, 10) & 0xffffffu, 0xff0000u);

    // 129 pixels wide: not taken; the red one stays and follows the pointer.
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Color, 129, 4, 129 * 4),
                           colourShape(129, 4, 0xff0000ffu));
    scene->setPointer(QPoint(50, 60), true);
    scene->setImage(0, solid(QSize(200, 160), kBackground));
    frame = grabber.grab();
    QVERIFY(frame);
    QCOMPARE(pixelAt(frame, 200, 50, 60) & 0xffffffu, 0xff0000u);
    // The old place must show the background again, so the pointer has moved and was not just
    // drawn a second time.
    QCOMPARE(pixelAt(frame, 200, 10, 10) & 0xffffffu, kBackground & 0xffffffu);
    QCOMPARE(grabber.manager()->pointerState()->shapeInfo.width, 4);
}

void TestDuplication::pointerSuppressed_data()
{
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("captureCursor");
    QTest::newRow("pointer hidden") << false << true;
    QTest::newRow("cursor capture off") << true << false;
}

// Hiding the pointer and switching cursor capture off both keep it out of the picture, while the
// manager still records its position. In either row the pixel under the pointer must show the
// background.
void TestDuplication::pointerSuppressed()
{
    QFETCH(bool, visible);
    QFETCH(bool, captureCursor);
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    scene->setImage(0, solid(QSize(40, 30), kBackground));
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Color, 4, 4, 16),
                           colourShape(4, 4, 0xffff0000u));
    scene->setPointer(QPoint(10, 10), visible);
    desktop_dxgicapture grabber(0);
    grabber.setCaptureCursor(captureCursor);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QCOMPARE(pixelAt(frame, 40, 10, 10) & 0xffffffu, kBackground & 0xffffffu);
    // The pointer is still followed.
    QVERIFY(grabber.manager()->pointerState());
    QCOMPARE(grabber.manager()->pointerState()->position, QPoint(10, 10));
}

// Mode 2 captures the second output alone, so its left edge becomes x = 0 in the frame. The
// pointer at desktop (45, 5) is drawn at (45 - 40, 5) = (5, 5), and (4, 4) just outside it keeps
// the picture's own colour.
void TestDuplication::extendedScreenMode()
{
    // The extended screen sits right of the primary one.
    auto scene = simulate({output(QRect(0, 0, 40, 30), true), output(QRect(40, 0, 20, 30), false)});
    scene->setImage(0, solid(QSize(40, 30), qRgb(9, 9, 9)));
    scene->setImage(1, uprightImage(QSize(20, 30)));
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Color, 2, 2, 8),
                           colourShape(2, 2, 0xff00ff00u));
    scene->setPointer(QPoint(45, 5), true);
    desktop_dxgicapture grabber(0, 2);
    QCOMPARE(grabber.mode(), 2);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QCOMPARE(grabber.getBufferSize(), 20 * 30 * 4);
    QCOMPARE(pixelAt(frame, 20, 0, 0) & 0xffffffu, uprightImage(QSize(20, 30)).pixel(0, 0) & 0xffffffu);
    QCOMPARE(pixelAt(frame, 20, 5, 5) & 0xffffffu, 0x00ff00u); // pointer relative to the screen
    QCOMPARE(pixelAt(frame, 20, 4, 4) & 0xffffffu, uprightImage(QSize(20, 30)).pixel(4, 4) & 0xffffffu);
}

void TestDuplication::modeFromSettings_data()
{
    QTest::addColumn<int>("extendEnable");
    QTest::addColumn<QPoint>("virtualMonitorAt"); // null: no virtual monitor
    QTest::addColumn<int>("mode");
    QTest::newRow("extend off") << 0 << QPoint(800, 0) << 1;
    QTest::newRow("extend on, monitor extends") << 1 << QPoint(800, 0) << 2;
    QTest::newRow("extend on, monitor duplicates") << 1 << QPoint(0, 0) << 1;
    QTest::newRow("extend on, no monitor") << 1 << QPoint() << 1;
}

void TestDuplication::modeFromSettings()
{
    QFETCH(int, extendEnable);
    QFETCH(QPoint, virtualMonitorAt);
    QFETCH(int, mode);
    // Test mode moves the standard paths to a separate place, so the settings file written and
    // removed below is not the user's own. It stays on for the tests that run after this one.
    QStandardPaths::setTestModeEnabled(true);
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(dir);
    {
        // The inner block ends the life of the QSettings object, which writes the file out before
        // the grabber is built and reads it.
        QSettings settings(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("extend_screen_enable"), QString::number(extendEnable));
    }
    const QString source = QStringLiteral("tst_duplication");
    if (!virtualMonitorAt.isNull() || extendEnable == 0) {
        // The position is captured by value because the source is called later, whenever the
        // displays are listed.
        platform::setExtraDisplaySource(source, [virtualMonitorAt] {
            platform::DisplayDevice d;
            d.description = QLatin1String(kVirtualMonitorDescription);
            d.width = 1920;
            d.height = 1080;
            d.left = virtualMonitorAt.x();
            d.top = virtualMonitorAt.y();
            return QList<platform::DisplayDevice>{d};
        });
    }
    auto scene = simulate({output(QRect(0, 0, 40, 30), true), output(QRect(40, 0, 20, 30), false)});
    desktop_dxgicapture grabber(0);
    // The source and the file are removed before the first check, as a failing check would return
    // and leave them to later tests. This works because the grabber has settled its mode during
    // construction.
    platform::removeExtraDisplaySource(source);
    QFile::remove(dir + QStringLiteral("/settings.ini"));
    QCOMPARE(grabber.mode(), mode);
    QVERIFY(firstImage(grabber));
    // The size shows which output was captured: 20 * 30 * 4 = 2400 bytes for the second one, 4800
    // for the primary.
    QCOMPARE(grabber.getBufferSize(), (mode == 2 ? 20 : 40) * 30 * 4);
}

// A null grab alone could be the ordinary hold-back. A size that remains 0 and a second null tell
// a failed back-end from it.
void TestDuplication::noOutputsMeansFailedBackEnd()
{
    auto scene = simulate({});
    desktop_dxgicapture grabber(0);
    QVERIFY(grabber.grab() == nullptr);
    QCOMPARE(grabber.getBufferSize(), 0);
    QVERIFY(grabber.grab() == nullptr);
    QCOMPARE(grabber.getBufferSize(), 0);

    // No device at all: the same.
    platform::updateBackends([&](platform::Backends &b) { b.duplication = [] { return std::unique_ptr<platform::IDuplicationDevice>(); }; });
    desktop_dxgicapture none(0);
    QVERIFY(none.grab() == nullptr);
    QCOMPARE(none.getBufferSize(), 0);
}

// An image that does not match the output's size is handled like a lost device: no frame, a new
// manager, and the next good image handed out straight away.
void TestDuplication::surfaceOfWrongSizeRejected()
{
    auto scene = simulate({output(QRect(0, 0, 40, 30), true)});
    desktop_dxgicapture grabber(0);
    QVERIFY(firstImage(grabber));
    const DXGIManager *before = grabber.manager();
    scene->setImage(0, solid(QSize(20, 30), kBackground)); // half the output's width
    QVERIFY(grabber.grab() == nullptr);
    QVERIFY(grabber.manager() != before);
    // The frame is released even though its image was refused; a held frame would block the next
    // acquire.
    QCOMPARE(scene->heldFrames(), 0);
    // Once the device hands out whole images again, so does the back-end.
    scene->setImage(0, solid(QSize(40, 30), kBackground));
    QVERIFY(grabber.grab() != nullptr);
    QCOMPARE(scene->devicesCreated(), 2);
}


namespace {
// What happens between the two grabs: an image sent with the changed rectangle, a pointer move,
// both together, an image sent without saying what changed, or nothing.
enum class Step { Part, PointerMoves, PartAndPointer, UntoldImage, Nothing };
} // namespace
// The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Step)

void TestDuplication::changeCoversEveryDifference_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("whole");
    QTest::addColumn<QRegion>("bound"); // all the change may name
    // These rectangles repeat what the test itself uses: the painted part, and a 4 by 4 pointer
    // first at (5, 5) and then at (30, 24). Change them together, or the bound no longer fits the
    // scene.
    const QRect part(11, 12, 6, 5), pointerWas(5, 5, 4, 4), pointerIs(30, 24, 4, 4);
    // The pointer is drawn again where it was: its place counts as changed.
    QTest::newRow("part of the picture") << Step::Part << false << (QRegion(part) + pointerWas);
    QTest::newRow("the pointer moves") << Step::PointerMoves << false << (QRegion(pointerWas) + pointerIs);
    QTest::newRow("both") << Step::PartAndPointer << false << (QRegion(part) + pointerWas + pointerIs);
    QTest::newRow("picture without its parts") << Step::UntoldImage << true << QRegion();
    QTest::newRow("nothing") << Step::Nothing << false << QRegion();
}

// Holds the reported change between two limits: it must contain each pixel that differs and must
// stay inside the bound given for the step.
void TestDuplication::changeCoversEveryDifference()
{
    QFETCH(Step, step);
    QFETCH(bool, whole);
    QFETCH(QRegion, bound);
    const QSize size(40, 30);
    auto scene = simulate({output(QRect(QPoint(0, 0), size), true)});
    QImage picture = uprightImage(size);
    scene->setImage(0, picture);
    // The pointer's blue is 0x10 and the painted part's is 3, while the picture has 0x30
    // throughout, so drawing either one changes each pixel it covers.
    scene->setPointerShape(shapeInfo(platform::PointerShapeType::Color, 4, 4, 16),
                           colourShape(4, 4, 0xff10ff10u));
    scene->setPointer(QPoint(5, 5), true);
    desktop_dxgicapture grabber(0);
    unsigned char *frame = firstImage(grabber);
    QVERIFY(frame);
    QVERIFY2(grabber.lastChange().whole, "a new back-end's first picture is new all over");
    // Copied because the next grab may write into the same buffer.
    const std::vector<unsigned char> before(frame, frame + grabber.getBufferSize());

    const QRect part(11, 12, 6, 5);
    // The temporary painter ends with this statement, so painting is finished before the image is
    // handed on. The part is painted for each step but reaches the scene only in those that call
    // setImage below.
    QPainter(&picture).fillRect(part, QColor(1, 2, 3));
    if (step == Step::Part || step == Step::PartAndPointer)
        scene->setImage(0, picture, {part});
    if (step == Step::UntoldImage)
        scene->setImage(0, picture);
    if (step == Step::PointerMoves || step == Step::PartAndPointer)
        scene->setPointer(QPoint(30, 24), true);

    // Even when nothing happened the grab returns the image again, this time with an empty change.
    frame = grabber.grab();
    QVERIFY(frame);
    const FrameChange change = grabber.lastChange();
    QCOMPARE(change.whole, whole);
    // A change marked whole makes no claim about single areas, so there is no region to check.
    if (whole)
        return;
    QVERIFY2((change.region - bound).isEmpty(), "the change names only what could have changed");
    int differing = 0;
    QVERIFY(differencesInside(before, frame, size, change.region, &differing));
    // Also proves that the step took effect: the picture must differ for each step but Nothing,
    // and must be identical for that one.
    QCOMPARE(differing > 0, step != Step::Nothing);
}

// The size given here has to agree with kScreen, because x11StillScreenTimesOut compares the
// device's output with that constant.
PC_PRIVATE_X_TEST_MAIN(TestDuplication, 800, 600)
#include "tst_duplication.moc"
