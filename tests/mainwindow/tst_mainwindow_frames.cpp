// The see-through frames of the main window, its dialogs, its menus and the
// window picker, on the test's own display: once with a compositing manager
// (a stand-in owns the compositing selection, as a real manager does) and once
// without. With one the windows are translucent and unshaped; without one they
// are opaque and shaped to their card, so that nothing outside the card belongs
// to the window: the X server itself is asked which window lies under a point.
#include "connect/ipconnectdatahelper.h"
#include "mainwindow/mainwindowsettings.h"
#include "mainwindow/vornixclientmain.h"
#include "pages/dialogabout.h"
#include "pages/dialogpublic.h"
#include "pages/ipconnecthistorywidget.h"
#include "pages/widget_voice.h"
#include "platform/window/compositing.h"
#include "connect/testenv.h"
#include "testparts.h"
#include "windowwidgets.h"
#include "widgets/screenmetrics.h"
#include "windowpicker/startmirror.h"

#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <X11/Xlib.h>

namespace {

// Owns _NET_WM_CM_S<screen> for as long as it lives, as a compositing manager does.
class CompositorStandIn
{
public:
    CompositorStandIn()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(dpy));
        selection = XInternAtom(dpy, name.constData(), False);
        XSetSelectionOwner(dpy, selection, win, CurrentTime);
        XSync(dpy, False);
    }
    ~CompositorStandIn()
    {
        if (!dpy)
            return;
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    bool owns() const { return dpy && XGetSelectionOwner(dpy, selection) == win; }

private:
    Display *dpy = nullptr;
    Window win = 0;
    Atom selection = 0;
};

// The top-level X window under a point of the screen, as the server routes a
// click there (window shapes included).
class XProbe
{
public:
    XProbe() : dpy(XOpenDisplay(nullptr)) {}
    ~XProbe()
    {
        if (dpy)
            XCloseDisplay(dpy);
    }
    WId windowAt(const QPoint &global) const
    {
        const Window root = DefaultRootWindow(dpy);
        XWarpPointer(dpy, None, root, 0, 0, 0, 0, global.x(), global.y());
        Window rootOut = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(dpy, root, &rootOut, &child, &rx, &ry, &wx, &wy, &mask);
        return WId(child);
    }

private:
    Display *dpy;
};

struct Case
{
    QWidget *window;
    QRect card; // in the window's coordinates
    int radius;
    QPoint outside; // a point of the window's rectangle outside the card
};

} // namespace

class TstMainWindowFrames : public QObject
{
    Q_OBJECT
    TestHome home;

    // Checks one window: attributes, shape and where the server sends clicks.
    void checkFrame(const Case &c, bool compositing, const XProbe &probe)
    {
        QWidget *w = c.window;
        const QByteArray name = w->objectName().toLatin1();
        QVERIFY2(QTest::qWaitForWindowExposed(w), name.constData());
        QCOMPARE(w->testAttribute(Qt::WA_TranslucentBackground), compositing);
        const QPoint inside = w->mapToGlobal(c.card.center());
        const QPoint outside = w->mapToGlobal(c.outside);
        if (compositing) {
            // As it always was: the whole window, surround included, is the window's.
            QVERIFY2(w->mask().isEmpty(), name.constData());
            QTRY_COMPARE(probe.windowAt(outside), w->winId());
            return;
        }
        const QRegion mask = w->mask();
        QVERIFY2(!mask.isEmpty(), name.constData());
        QCOMPARE(mask.boundingRect(), c.card);
        QVERIFY(mask.contains(c.card.center()));
        QVERIFY(!mask.contains(c.outside));
        if (c.radius > 1) {
            // Round corners: the corner pixel is cut, the arc's ends are kept.
            QVERIFY(!mask.contains(c.card.topLeft()));
            QVERIFY(!mask.contains(c.card.bottomRight()));
            QVERIFY(mask.contains(QPoint(c.card.left() + c.radius, c.card.top())));
            QVERIFY(mask.contains(QPoint(c.card.left(), c.card.top() + c.radius)));
            QVERIFY(mask.contains(QPoint(c.card.right() - c.radius, c.card.bottom())));
        } else {
            QVERIFY(mask.contains(c.card.topLeft()));
            QVERIFY(mask.contains(c.card.bottomRight()));
        }
        QTRY_VERIFY2(probe.windowAt(inside) == w->winId(), name.constData());
        QTRY_VERIFY2(probe.windowAt(outside) != w->winId(), name.constData());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(useTemporaryHome(home));
        writeClientName(QStringLiteral("Desk PC"));
    }

    void frames_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::addColumn<QSize>("screen");
        QTest::newRow("compositing manager") << true << QSize(1920, 1080);
        QTest::newRow("none") << false << QSize(1920, 1080);
        QTest::newRow("none, 2880") << false << QSize(2880, 1620);
    }
    void frames()
    {
        QFETCH(bool, compositing);
        QFETCH(QSize, screen);
        std::unique_ptr<CompositorStandIn> manager;
        if (compositing) {
            manager = std::make_unique<CompositorStandIn>();
            QVERIFY(manager->owns());
        }
        QCOMPARE(platform::compositingManagerRunning(), compositing);
        setScreenSizeOverride(screen);
        XProbe probe;

        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.move(0, 0);
        w.show();
        const float scale = float(qMax(screenLongSide() * 0.44, 860.0)) / 860.0f;
        QWidget *panel = windowWidget<QWidget>(w, "widget_main");
        const QRect card(panel->mapTo(&w, QPoint(0, 0)), panel->size());
        QVERIFY(card.bottom() < w.height() - 100); // the strip below the card
        checkFrame({&w, card, int(8 * scale), QPoint(card.center().x(), card.bottom() + 60)}, compositing, probe);
        if (QTest::currentTestFailed())
            return;

        // The address history hangs out of the card into the strip below it.
        IPConnectDataHelper::instance()->parse(QStringLiteral("10.0.0.21&Room A&1^10.0.0.22&Room B&2^10.0.0.23&Room C&3^10.0.0.24&Room D&4^10.0.0.25&Room E&5"));
        w.showIPConnectHistoryEvent(QString());
        auto *history = w.findChild<IPConnectHistoryWidget *>();
        QVERIFY(history);
        QTRY_VERIFY(history->isVisible());
        const QRect hanging = history->geometry().adjusted(10, 10, -10, -10);
        QVERIFY(hanging.bottom() > card.bottom());
        const QPoint below(hanging.center().x(), card.bottom() + 4);
        if (!compositing) {
            QTRY_VERIFY(w.mask().contains(below));
            QTRY_COMPARE(probe.windowAt(w.mapToGlobal(below)), w.winId());
        }
        w.hideIPConnectHistoryEvent();
        if (!compositing)
            QTRY_VERIFY(!w.mask().contains(below));

        // A dialog, and a message over it.
        DialogAbout *about = topLevelOf<DialogAbout>();
        w.showAboutDialog();
        QWidget *aboutPanel = about->findChild<QWidget *>(QStringLiteral("widget"));
        QVERIFY(aboutPanel);
        const QRect aboutCard(aboutPanel->mapTo(about, QPoint(0, 0)), aboutPanel->size());
        // A dialog's shape keeps a hair line around its panel.
        checkFrame({about, aboutCard.adjusted(-1, -1, 1, 1), 11, QPoint(3, about->height() / 2)}, compositing, probe);
        if (QTest::currentTestFailed())
            return;
        DialogPublic messagePrompt;
        DialogPublic *message = &messagePrompt;
        message->showMessage(QString(), QStringLiteral("The receiver ended the session."));
        message->move(w.centerPosFor(message));
        message->show();
        checkFrame({message, QRect(9, 9, message->width() - 18, message->height() - 18), 11,
                    QPoint(message->width() / 2, 4)},
                   compositing, probe);
        if (QTest::currentTestFailed())
            return;
        if (!compositing) {
            // The message's band lies over the About dialog: clicks there reach it.
            const QPoint band = message->mapToGlobal(QPoint(message->width() / 2, 4));
            QVERIFY(about->geometry().contains(band));
            QTRY_COMPARE(probe.windowAt(band), about->winId());
        }
        message->hide();
        about->hide();

        // A menu.
        QMenu *menu = windowMenu(w, "SettingsMenu");
        menu->popup(QPoint(300, 300)); // on the screen, whatever its pretended size
        checkFrame({menu, menu->rect(), 8, QPoint(0, 0)}, compositing, probe);
        if (QTest::currentTestFailed())
            return;
        menu->hide();

        // The volume pop-up over the connected page: a rounded card of its own.
        windowWidget<QStackedWidget>(w, "stackedWidget")->setCurrentIndex(2);
        auto *volume = windowChild<widget_voice>(w);
        w.on_btn_voice_clicked();
        checkFrame({volume, volume->rect(), volume->width() / 4, QPoint(0, 0)}, compositing, probe);
        if (QTest::currentTestFailed())
            return;
        volume->hide();

        // The window picker's frame.
        StartMirror picker;
        picker.ShowIt(true);
        QWidget *pickerCard = picker.findChild<QWidget *>(QStringLiteral("widget_start_mirror_background"));
        QVERIFY(pickerCard);
        const QRect pickerRect(pickerCard->mapTo(&picker, QPoint(0, 0)), pickerCard->size());
        QVERIFY(pickerRect.left() > 0);
        checkFrame({&picker, pickerRect, 12, QPoint(1, 1)}, compositing, probe);
        if (QTest::currentTestFailed())
            return;
        picker.HideIt();
        setScreenSizeOverride(QSize());
    }

    // The title bar lies on the panel's own title band, its text and buttons
    // centred in it, and the connected page's header starts right under it.
    void titleBar_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1920") << QSize(1920, 1080);
        QTest::newRow("2880") << QSize(2880, 1620);
        QTest::newRow("3840") << QSize(3840, 2160);
    }
    void titleBar()
    {
        QFETCH(QSize, screen);
        setScreenSizeOverride(screen);
        VornixClientMain w(std::make_unique<TestParts>(), nullptr);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const auto part = [&w](const char *name) { return windowWidget<QWidget>(w, name); };
        windowWidget<QStackedWidget>(w, "stackedWidget")->setCurrentIndex(VornixClientMain::PageConnected);
        const float scale = float(qMax(screenLongSide() * 0.44, 860.0)) / 860.0f;
        const auto at = [&w](QWidget *x) { return QRect(x->mapTo(&w, QPoint(0, 0)), x->size()); };
        const QRect panel = at(part("widget_main"));
        const QRect bar = at(part("widget_main_title"));
        QTRY_COMPARE(bar.top(), panel.top());
        QCOMPARE(bar.height(), int(48 * scale));
        // The text's own line box and the buttons sit in the middle of the bar.
        const QRect title = at(part("label_title"));
        QVERIFY(qAbs(title.center().y() - bar.center().y()) <= 1);
        QVERIFY(qAbs(at(part("btn_close")).center().y() - bar.center().y()) <= 1);
        // No strip of the page between the bar and the connected page's header.
        QTRY_COMPARE(at(part("widget_connected_title")).top(), bar.bottom() + 1);
        QCOMPARE(part("widget_connected_title")->height(), int(96 * scale));
        setScreenSizeOverride(QSize());
    }
};

QTEST_MAIN(TstMainWindowFrames)
#include "tst_mainwindow_frames.moc"
