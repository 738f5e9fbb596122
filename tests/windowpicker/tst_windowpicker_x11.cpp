// The window picker's platform layers on a real X server of the test's own:
// the bounded window catalogue, the XComposite thumbnails, and a walk over
// real windows whose choice is then cast to the receiver simulator.
#include "platform/backends.h"
#include "platform/x11/x11display.h"
#include "doubles/recordingthumbnails.h"
#include "platform/thumbnail/xcompositethumbnails.h"
#include "platform/window/windowstacking.h"
#include "platform/window/x11windowcatalog.h"
#include "receiver_sim/receiversimthread.h"
#include "sender/desktop_rtsp.h"
#include "shell/socketporttool.h"
#include "widgets/screenmetrics.h"
#include "widgets/vwidgetbutton.h"
#include "windowpicker/pickerfixture.h"

#include "sender/capture/patternwidget.h"
#include "sender/capture/privatexserver.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The test plays the window manager and the other applications.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

using platform::QueryStatus;
using platform::WindowFacts;
using platform::WindowHandle;

namespace {

// Stands in for the other applications on a connection of its own. The catalogue under test sees
// these windows only through the server, so each helper syncs before it returns. Tests that need a
// call without a helper use dpy directly.
class XClient
{
public:
    XClient() : dpy(platform::openX11Display()) {}
    // Windows go first and the connection last, since each request needs it open. A window that a
    // test has destroyed itself must be taken out of made before this runs.
    ~XClient()
    {
        for (Window w : made)
            XDestroyWindow(dpy, w);
        // A root property outlives the client that set it. Left in place, it would hand the next
        // test a stacking list of windows that are gone.
        XDeleteProperty(dpy, DefaultRootWindow(dpy), atom("_NET_CLIENT_LIST_STACKING"));
        XCloseDisplay(dpy);
    }
    Atom atom(const char *name) { return XInternAtom(dpy, name, False); }

    // Makes a 120x90 top-level window, all of them at the same spot, so they overlap and their
    // stacking matters. Mapping is optional because an unmapped window is a case of its own.
    Window window(const char *cls, const QByteArray &utf8Title, bool map = true, bool overrideRedirect = false)
    {
        XSetWindowAttributes a;
        // Only the two attributes named in the value mask below are read by the server, so the
        // rest of the struct may stay unset.
        a.override_redirect = overrideRedirect;
        a.background_pixel = 0x336699;
        const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 10, 10, 120, 90, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XClassHint hint;
        // XClassHint takes writable char pointers. These local copies provide them and must live
        // until XSetClassHint has returned.
        QByteArray instance("palvento-test");
        QByteArray klass(cls);
        hint.res_name = instance.data();
        hint.res_class = klass.data();
        XSetClassHint(dpy, w, &hint);
        // A null title leaves _NET_WM_NAME unset, which the legacy window in catalogFacts relies
        // on. An empty but non-null one would still create the property.
        if (!utf8Title.isNull())
            XChangeProperty(dpy, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                            reinterpret_cast<const unsigned char *>(utf8Title.constData()), utf8Title.size());
        if (map)
            XMapWindow(dpy, w);
        // Waits until the server has handled the requests. Without it, a query on another
        // connection could arrive before the window exists.
        XSync(dpy, False);
        made.push_back(w);
        return w;
    }
    // For format 32, Xlib expects an array of C longs even where a long has 64 bits, hence the
    // element type. The length counts elements, not bytes. An empty vector leaves a property that
    // exists but holds nothing.
    void setLongs(Window w, const char *name, Atom type, const std::vector<unsigned long> &values)
    {
        XChangeProperty(dpy, w, atom(name), type, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(values.data()), int(values.size()));
        XSync(dpy, False);
    }
    // The property lists the bottom window first, the reverse of what the catalogue's zOrder
    // returns.
    void setStacking(const std::vector<unsigned long> &bottomFirst)
    {
        setLongs(DefaultRootWindow(dpy), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, bottomFirst);
    }
    // Removes the property altogether. An empty list would be a different case: a manager that
    // reports no windows.
    void clearStacking()
    {
        XDeleteProperty(dpy, DefaultRootWindow(dpy), atom("_NET_CLIENT_LIST_STACKING"));
        XSync(dpy, False);
    }

    Display *dpy;
    // Kept in creation order; restorePlacement counts on its first window being the first entry.
    std::vector<Window> made;
};

// Reads the root window, not a widget, so it returns whatever is on top at that screen position,
// including what another X client has drawn there.
QRgb screenPixel(const QPoint &at)
{
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixel(0, 0);
}

// Compares channel by channel and ignores alpha. With tolerance 8, a red of 20 accepts 12 to 28,
// and one channel out of range is enough to fail.
bool near(QRgb a, QRgb b, int tolerance)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

} // namespace

// Qt Test runs the private slots one after another on the same X server, so each test has to clear
// away its windows and root properties before the next begins.
class tst_WindowPickerX11 : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        setScreenSizeOverride(QSize(1920, 1080));
        QVERIFY(m_dir.isValid());
        // Files written under a relative path now land in the temporary directory.
        QVERIFY(QDir::setCurrent(m_dir.path()));
        // Must come before the first writableLocation call below; otherwise the settings would be
        // written to the user's real directories.
        QStandardPaths::setTestModeEnabled(true);
        QSettings s(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + "/settings.ini",
                    QSettings::IniFormat);
        s.setValue("HardwareEncode", 0);
        s.setValue("virtual_audio_enable", 0);
        QSettings(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Vornix.ini"), QSettings::IniFormat).setValue("/Video/fps", 10);
    }

    void catalogFacts()
    {
        XClient x;
        platform::X11WindowCatalog catalog;
        const Window plain = x.window("Notepad", "Präsentation – Alpha");
        const Window owner = x.window("Owner", "owner");
        const Window dialog = x.window("Dialog", "dialog");
        // The transient hint is what makes the dialog an owned window; its parent is still
        // reported as 0.
        XSetTransientForHint(x.dpy, dialog, owner);
        const Window tool = x.window("Palette", "tool");
        x.setLongs(tool, "_NET_WM_WINDOW_TYPE", XA_ATOM, {x.atom("_NET_WM_WINDOW_TYPE_UTILITY")});
        const Window dock = x.window("Panel", "dock");
        // A window may list several types in order of preference. The dock type comes first here,
        // and the normal type after it must not turn the window back into an ordinary one.
        x.setLongs(dock, "_NET_WM_WINDOW_TYPE", XA_ATOM,
                   {x.atom("_NET_WM_WINDOW_TYPE_DOCK"), x.atom("_NET_WM_WINDOW_TYPE_NORMAL")});
        // Has no window type at all: override-redirect alone must be enough for it to count as a
        // tool window.
        const Window menu = x.window("Menu", "menu", true, true);
        const Window hidden = x.window("Hidden", "hidden", false);
        const Window iconic = x.window("Iconic", "iconic", false);
        // 3 is IconicState and 0 means no icon window. Like the hidden window this one is
        // unmapped, but with the state set it must be reported as visible and minimised rather
        // than invisible.
        x.setLongs(iconic, "WM_STATE", x.atom("WM_STATE"), {3, 0});
        const Window legacy = x.window("Legacy", QByteArray());
        // XStoreName sets only the older WM_NAME, so the title has to come from there when
        // _NET_WM_NAME is absent.
        XStoreName(x.dpy, legacy, "Old style");
        XSync(x.dpy, False);

        struct Row
        {
            Window w;
            const char *cls;
            bool owned, visible, minimised, tool;
        };
        const Row rows[] = {
            {plain, "Notepad", false, true, false, false},  {dialog, "Dialog", true, true, false, false},
            {tool, "Palette", false, true, false, true},    {dock, "Panel", false, true, false, true},
            {menu, "Menu", false, true, false, true},       {hidden, "Hidden", false, false, false, false},
            {iconic, "Iconic", false, true, true, false},
        };
        // The parent is 0 in each row: a direct child of the root is reported as having no parent,
        // not with the root's id.
        for (const Row &r : rows) {
            WindowFacts f;
            QCOMPARE(catalog.facts(WindowHandle(r.w), &f, 2000), QueryStatus::Ok);
            QCOMPARE(f.className, QString::fromLatin1(r.cls));
            QCOMPARE(f.owner != 0, r.owned);
            QCOMPARE(f.visible, r.visible);
            QCOMPARE(f.minimised, r.minimised);
            QCOMPARE(f.toolWindow, r.tool);
            QCOMPARE(f.parent, WindowHandle(0));
        }
        // The rows check only whether there is an owner; this checks that it is the right one.
        WindowFacts f;
        QCOMPARE(catalog.facts(WindowHandle(dialog), &f, 2000), QueryStatus::Ok);
        QCOMPARE(f.owner, WindowHandle(owner));

        QString title;
        QCOMPARE(catalog.title(WindowHandle(plain), &title, 4095, 2000), QueryStatus::Ok);
        QCOMPARE(title, QStringLiteral("Präsentation – Alpha"));
        // The limit counts characters, not UTF-8 bytes: the five letters of "Präse" take six
        // bytes, and a cut at five bytes would lose the last one.
        QCOMPARE(catalog.title(WindowHandle(plain), &title, 5, 2000), QueryStatus::Ok);
        QCOMPARE(title, QStringLiteral("Präse"));
        QCOMPARE(catalog.title(WindowHandle(legacy), &title, 4095, 2000), QueryStatus::Ok);
        QCOMPARE(title, QStringLiteral("Old style"));

        // A child window of an application window is no top-level window.
        const Window child = XCreateSimpleWindow(x.dpy, plain, 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(x.dpy, child);
        XSync(x.dpy, False);
        QCOMPARE(catalog.facts(WindowHandle(child), &f, 2000), QueryStatus::Ok);
        QCOMPARE(f.parent, WindowHandle(plain));

        // The icon property is a run of width, height and then ARGB pixels, here 16x16 in opaque
        // blue followed by 32x32 in opaque red. The different colours show which picture was
        // taken, and the 32x32 one is expected.
        std::vector<unsigned long> icon{16, 16};
        icon.insert(icon.end(), 16 * 16, 0xff0000ffUL);
        icon.push_back(32);
        icon.push_back(32);
        icon.insert(icon.end(), 32 * 32, 0xffff0000UL);
        x.setLongs(plain, "_NET_WM_ICON", XA_CARDINAL, icon);
        QImage small;
        QCOMPARE(catalog.smallIcon(WindowHandle(plain), &small, 2000), QueryStatus::Ok);
        QCOMPARE(small.size(), QSize(32, 32));
        QCOMPARE(small.pixel(5, 5), 0xffff0000u);
        // Having no icon is not an error: the status is Ok and the image null. As small still
        // holds the red icon, this also shows that the old result is overwritten.
        QCOMPARE(catalog.smallIcon(WindowHandle(owner), &small, 2000), QueryStatus::Ok);
        QVERIFY(small.isNull());

        const WindowHandle gone = WindowHandle(x.window("Gone", "gone"));
        XDestroyWindow(x.dpy, Window(gone));
        // The destruction must have reached the server before the catalogue asks, or it could
        // still find the window.
        XSync(x.dpy, False);
        QCOMPARE(catalog.facts(gone, &f, 2000), QueryStatus::NoWindow);
        QCOMPARE(catalog.title(gone, &title, 10, 2000), QueryStatus::NoWindow);
        QVERIFY(!catalog.isWindow(gone, 2000));
        QVERIFY(catalog.isWindow(WindowHandle(plain), 2000));
        // X resource ids have their top three bits clear, so no window can have this one.
        QVERIFY(!catalog.isWindow(0xE0000010ULL, 2000));
    }

    // Bringing back the window a cast is about to show: the test plays the window
    // manager and reads what it is asked. A minimised and maximised window is asked
    // to drop both maximised states; a maximised one keeps them; every existing
    // window is activated; a closed one is not asked anything.
    void restorePlacement_data()
    {
        QTest::addColumn<long>("wmState"); // 0: none
        QTest::addColumn<QStringList>("netState");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("dropsMaximised");
        const QStringList max{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"};
        QTest::newRow("normal") << long(NormalState) << QStringList() << true << false;
        QTest::newRow("maximised") << long(NormalState) << max << true << false;
        // Both maximised states plus a minimised one: the one combination, in either of its two
        // forms, where the states must be dropped.
        QTest::newRow("minimised and maximised") << long(IconicState) << (QStringList{"_NET_WM_STATE_HIDDEN"} + max)
                                                 << true << true;
        // WM_STATE says normal here, so _NET_WM_STATE_HIDDEN alone has to count as minimised.
        QTest::newRow("hidden by the manager, maximised") << long(NormalState)
                                                          << (QStringList{"_NET_WM_STATE_HIDDEN"} + max) << true << true;
        QTest::newRow("minimised") << long(IconicState) << QStringList() << true << false;
        // With only one direction maximised the window is not treated as maximised, so nothing is
        // dropped.
        QTest::newRow("maximised one way only, minimised") << long(IconicState)
                                                           << QStringList{"_NET_WM_STATE_MAXIMIZED_VERT"} << true << false;
        QTest::newRow("closed") << long(NormalState) << QStringList() << false << false;
    }
    void restorePlacement()
    {
        QFETCH(long, wmState);
        QFETCH(QStringList, netState);
        QFETCH(bool, exists);
        QFETCH(bool, dropsMaximised);
        XClient x;
        const Window target = x.window("Slides", "slides", false);
        // The marker exists in every row, so its activation gives the loop below an end even when
        // the target is closed and nothing is asked of it.
        const Window marker = x.window("Marker", "marker", false);
        const Atom wmStateAtom = x.atom("WM_STATE");
        x.setLongs(target, "WM_STATE", wmStateAtom, {static_cast<unsigned long>(wmState), 0});
        std::vector<unsigned long> states;
        for (const QString &name : netState)
            states.push_back(x.atom(name.toLatin1().constData()));
        x.setLongs(target, "_NET_WM_STATE", XA_ATOM, states);
        if (!exists) {
            XDestroyWindow(x.dpy, target);
            // The target was created first, so it is the first entry. Removing it keeps the
            // destructor from destroying it a second time.
            x.made.erase(x.made.begin());
            XSync(x.dpy, False);
        }
        // The manager's connection: the only one that redirects the root's children.
        Display *wm = platform::openX11Display();
        QVERIFY(wm);
        // With redirection selected, another client's map call becomes a MapRequest here instead
        // of mapping the window, and messages sent to the root for the manager arrive too. The
        // sync puts this in force before the first request is made; a later selection would miss
        // events.
        XSelectInput(wm, DefaultRootWindow(wm), SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(wm, False);

        QCOMPARE(platform::restoreWindowPlacement(target), exists);
        QVERIFY(platform::raiseWindow(marker, false)); // its activation ends what the row reads

        const Atom netWmState = x.atom("_NET_WM_STATE");
        const Atom active = x.atom("_NET_ACTIVE_WINDOW");
        const Atom vert = x.atom("_NET_WM_STATE_MAXIMIZED_VERT");
        const Atom horz = x.atom("_NET_WM_STATE_MAXIMIZED_HORZ");
        bool droppedMaximised = false, targetActivated = false, targetMapRequested = false, done = false;
        QElapsedTimer t;
        t.start();
        // XNextEvent blocks on an empty queue, so XPending is asked first. That keeps the
        // five-second limit effective and lets Qt's events run during the wait.
        while (!done && t.elapsed() < 5000) {
            if (!XPending(wm)) {
                QTest::qWait(10);
                continue;
            }
            XEvent ev;
            XNextEvent(wm, &ev);
            if (ev.type == MapRequest && ev.xmaprequest.window == target)
                targetMapRequested = true;
            if (ev.type != ClientMessage)
                continue;
            const XClientMessageEvent &m = ev.xclient;
            // The conditional picks which flag to set: the marker's activation ends the loop, and
            // one for any other window counts as the target's. In the closed row such a stray
            // activation therefore fails the test.
            if (m.message_type == active)
                (m.window == marker ? done : targetActivated) = true;
            // A first value of 0 means remove the state. Both directions must be named in one
            // message, in either order; two separate messages would not count.
            if (m.message_type == netWmState && m.window == target && m.data.l[0] == 0
                && ((Atom(m.data.l[1]) == vert && Atom(m.data.l[2]) == horz)
                    || (Atom(m.data.l[1]) == horz && Atom(m.data.l[2]) == vert)))
                droppedMaximised = true;
        }
        XCloseDisplay(wm);
        // Checked before the flags, because a false flag means something only once the marker
        // shows that the earlier requests have been read.
        QVERIFY2(done, "the marker window's activation never arrived");
        QCOMPARE(droppedMaximised, dropsMaximised);
        QCOMPARE(targetActivated, exists);
        QCOMPARE(targetMapRequested, exists); // mapping brings a minimised window back
    }

    void catalogZOrder()
    {
        XClient x;
        platform::X11WindowCatalog catalog;
        const Window a = x.window("A", "a");
        const Window b = x.window("B", "b");
        const Window c = x.window("C", "c");
        x.setStacking({a, b, c});
        // The property is bottom first and the result top first, so a, b, c comes back as c, b, a.
        QCOMPARE(catalog.zOrder(2000), (QList<WindowHandle>{c, b, a}));
        // Without a window manager the server's own stacking counts.
        x.clearStacking();
        // New windows are placed on top, which gives c, b, a from the top; raising a makes it a,
        // c, b. That differs from both creation order and its reverse, so neither can pass by
        // accident.
        XRaiseWindow(x.dpy, a);
        XSync(x.dpy, False);
        const QList<WindowHandle> order = catalog.zOrder(2000);
        QVERIFY(order.indexOf(a) >= 0 && order.indexOf(c) >= 0);
        QCOMPARE(order.indexOf(a), 0);
        QVERIFY(order.indexOf(c) < order.indexOf(b));
    }

    void xcompositeThumbnailShowsCoveredWindow()
    {
        const QColor green(20, 200, 60);
        PatternWidget source(QRect(60, 60, 320, 180), green);
        source.show();
        QVERIFY(QTest::qWaitForWindowExposed(&source));
        PatternWidget destination(QRect(900, 200, 500, 400), Qt::white);
        destination.show();
        QVERIFY(QTest::qWaitForWindowExposed(&destination));
        // Waits for the destination's own white to be on screen, so that a later green pixel can
        // only come from the thumbnail.
        QTRY_COMPARE(screenPixel(QPoint(900 + 140, 200 + 95)), qRgb(255, 255, 255));

        platform::XCompositeThumbnails thumbs;
        platform::ThumbnailId id = 0;
        QCOMPARE(thumbs.registerThumbnail(WindowHandle(destination.winId()), WindowHandle(source.winId()), &id),
                 int(platform::ThumbnailOk));
        QVERIFY(id != 0);
        platform::ThumbnailProperties p;
        p.destination = QRect(40, 40, 200, 120);
        QCOMPARE(thumbs.updateThumbnail(id, p), int(platform::ThumbnailOk));
        // 320x180 into 200x120: 200x112, centred.
        QCOMPARE(platform::XCompositeThumbnails::fitted(QSize(320, 180), p.destination), QRect(40, 44, 200, 112));
        // The centre of the destination rectangle, offset by the widget's place on screen: 40 +
        // 200/2 = 140 across and 40 + 120/2 = 100 down.
        const QPoint inside(900 + 140, 200 + 100);
        QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(inside), green.rgb(), 8), 10000);
        // The band above the fitted picture keeps the destination's own pixels.
        QCOMPARE(screenPixel(QPoint(900 + 140, 200 + 41)), qRgb(255, 255, 255));

        // Covered by another window, the source still shows whole in its thumbnail.
        PatternWidget cover(QRect(40, 40, 400, 300), QColor(200, 20, 20));
        cover.show();
        QVERIFY(QTest::qWaitForWindowExposed(&cover));
        // This point lies inside both the source and the cover, so red here proves that the source
        // really is covered.
        QTRY_COMPARE(screenPixel(QPoint(100, 100)), qRgb(200, 20, 20));
        // Gives the thumbnail time to repaint after the covering. Checked at once, a picture
        // painted earlier would pass as well.
        QTest::qWait(3 * platform::XCompositeThumbnails::PaintIntervalMs);
        QVERIFY(near(screenPixel(inside), green.rgb(), 8));

        // Moved: the picture follows the rectangle.
        p.destination = QRect(260, 200, 200, 120);
        QCOMPARE(thumbs.updateThumbnail(id, p), int(platform::ThumbnailOk));
        // The centre of the new rectangle, 260 + 100 and 200 + 60. The old rectangle ends before x
        // = 240, so the two do not overlap and the old spot must turn white again.
        QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(QPoint(900 + 360, 200 + 260)), green.rgb(), 8), 10000);
        QTRY_COMPARE(screenPixel(inside), qRgb(255, 255, 255));

        QCOMPARE(thumbs.unregisterThumbnail(id), int(platform::ThumbnailOk));
        // Unregistering also has to wipe the picture, and from then on the id is refused even
        // though the properties are still valid.
        QTRY_COMPARE(screenPixel(QPoint(900 + 360, 200 + 260)), qRgb(255, 255, 255));
        QCOMPARE(thumbs.updateThumbnail(id, p), int(platform::ThumbnailBadId));
    }

    void xcompositeThumbnailOfClosedWindowFails()
    {
        // Created on the heap so that the test can close it while its thumbnail is still
        // registered.
        auto *source = new PatternWidget(QRect(60, 60, 200, 100), Qt::blue);
        source->show();
        QVERIFY(QTest::qWaitForWindowExposed(source));
        PatternWidget destination(QRect(900, 200, 300, 200), Qt::white);
        destination.show();
        QVERIFY(QTest::qWaitForWindowExposed(&destination));
        platform::XCompositeThumbnails thumbs;
        platform::ThumbnailId id = 0;
        QCOMPARE(thumbs.registerThumbnail(WindowHandle(destination.winId()), WindowHandle(source->winId()), &id),
                 int(platform::ThumbnailOk));
        platform::ThumbnailProperties p;
        p.destination = QRect(10, 10, 100, 50);
        QCOMPARE(thumbs.updateThumbnail(id, p), int(platform::ThumbnailOk));
        // Point (60, 35) of the destination, the middle of the rectangle. The source is 200x100
        // and the rectangle 100x50, the same shape, so the picture fills it without bands.
        QTRY_VERIFY_WITH_TIMEOUT(near(screenPixel(QPoint(960, 235)), QColor(Qt::blue).rgb(), 8), 10000);
        delete source;
        // Polled, since the loss of the source may take a while to be noticed. The id is still
        // registered, so the answer must be a bad window, not a bad id.
        QTRY_COMPARE_WITH_TIMEOUT(thumbs.updateThumbnail(id, p), int(platform::ThumbnailBadWindow), 10000);
        QTRY_COMPARE(screenPixel(QPoint(960, 235)), qRgb(255, 255, 255));
    }

    void pickerListsRealWindowsAndItsChoiceIsCast()
    {
        platform::RecordingThumbnails thumbs;
        // The backend table holds a plain pointer to this local object, so it has to be cleared
        // again before the test returns.
        platform::updateBackends([&](platform::Backends &b) { b.thumbnails = &thumbs; });
        QWidget mainWindow;
        mainWindow.setGeometry(1400, 700, 300, 200);
        mainWindow.setWindowTitle(QStringLiteral("Palvento main"));
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        const QColor slideColour(210, 60, 40);
        PatternWidget slides(QRect(100, 100, 400, 300), slideColour);
        slides.setWindowTitle(QStringLiteral("Quarterly slides"));
        QPixmap red(32, 32);
        red.fill(Qt::red);
        slides.setWindowIcon(QIcon(red));
        slides.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slides));
        PatternWidget notes(QRect(600, 150, 320, 240));
        notes.setWindowTitle(QStringLiteral("Notes"));
        notes.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notes));
        const platform::WindowHandle a = platform::WindowHandle(slides.winId()), b = platform::WindowHandle(notes.winId());

        StartMirror picker;
        PickerReports reports(&picker);
        // Set before the picker is shown: the main window is on screen like the others, yet must
        // not appear in the list checked below.
        picker.mainWindow = &mainWindow;
        picker.ShowIt(true);
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Windows, icons and screenshots are read only after the walks have ended; earlier the map
        // could be incomplete.
        QVERIFY(picker.waitForWalks(30000));
        const auto map = picker.windows();
        const QList<platform::WindowHandle> keys = map.keys();
        // Compared as sets, because the map sorts by window id and that order says nothing about
        // stacking.
        QCOMPARE(QSet<platform::WindowHandle>(keys.begin(), keys.end()), (QSet<platform::WindowHandle>{a, b}));
        QCOMPARE(map.value(b).index, 1); // shown last, so on top
        QCOMPARE(map.value(a).index, 2);
        QCOMPARE(map.value(a).title, QStringLiteral("Quarterly slides"));
        QCOMPARE(map.value(a).icon.pixel(10, 10), QColor(Qt::red).rgb());
        QCOMPARE(map.value(b).icon.size(), QSize(48, 48)); // the stock icon
        QVERIFY(near(map.value(a).screenshot.pixel(200, 150), slideColour.rgb(), 2));
        // Each place in the pattern has its own expected colour, so an exact match at (30, 40)
        // shows that the screenshot is neither shifted nor scaled there. The mask leaves alpha
        // out.
        QCOMPARE(map.value(b).screenshot.pixel(30, 40) & 0xffffff, PatternWidget::patternAt(30, 40) & 0xffffff);
        QCOMPARE(tilesOf(&picker).size(), 2);

        MirrorItem *tile = tileFor(&picker, a);
        QVERIFY(tile);
        // The press alone must make the choice; no release is sent. The comparison below also
        // demands exactly one report.
        QTest::mousePress(tile->tileButton(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTRY_COMPARE(reports.windows, QList<platform::WindowHandle>{a});
        QVERIFY(!picker.toolButton(MIRROR_TOOL_SCREEN)->isChecked());
        picker.HideIt();
        platform::updateBackends([&](platform::Backends &b) { b.thumbnails = nullptr; });

        // The main window casts what the picker chose.
        receiversim::ReceiverSimThread host;
        host.sim()->setPorts(receiversim::SimPorts::ephemeral());
        QVERIFY(host.start());
        // The ports are chosen when the simulator starts, so they can be read only after start has
        // succeeded.
        const receiversim::SimPorts ports = host.sim()->boundPorts();
        socketPortTool::getInstance()->resetPorts();
        // Maps the two fixed port numbers to those the simulator was given. This has to be in
        // place before the session is created below.
        socketPortTool::getInstance()->pausePortJson(QJsonDocument(QJsonObject{
            {"hasChanged", true}, {"ports", QJsonObject{{"51040", ports.session}, {"51030", ports.frames}}}}).toJson());
        {
            desktop_rtsp session("127.0.0.1", reports.windows.last(), true, false);
            session.startRTSP();
            QTRY_VERIFY_WITH_TIMEOUT(host.sim()->videoFramesDecoded() > 0, 30000);
            // A decoded frame and a stored picture are waited for separately, as the pixel check
            // below needs the picture itself.
            QTRY_VERIFY_WITH_TIMEOUT(!host.sim()->lastPicture().isNull(), 10000);
            session.stopRTSP();
        }
        const QImage picture = host.sim()->lastPicture();
        // A tolerance of 24, against 2 for the screenshot, because the picture has been through
        // lossy video coding. The centre is used since it holds the slide colour at any scale.
        QVERIFY2(near(picture.pixel(picture.width() / 2, picture.height() / 2), slideColour.rgb(), 24),
                 qPrintable(QString::number(picture.pixel(picture.width() / 2, picture.height() / 2), 16)));
        const QSize frame = host.sim()->videoFrameSize();
        // The window's own shape, whatever scaling the receiver asked for.
        QVERIFY2(qAbs(double(frame.width()) / frame.height() - 400.0 / 300.0) < 0.05,
                 qPrintable(QStringLiteral("%1x%2").arg(frame.width()).arg(frame.height())));
    }

private:
    // A member, so the directory that initTestCase makes current lasts for all tests and is
    // removed with the test object.
    QTemporaryDir m_dir;
};

PC_PRIVATE_X_TEST_MAIN(tst_WindowPickerX11, 1920, 1080)
#include "tst_windowpicker_x11.moc"
