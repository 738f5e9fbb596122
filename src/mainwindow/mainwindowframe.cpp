/*
 * Derives one scale from the screen size and applies it to the form's lengths, spacers, margins
 * and fonts, then handles the window's shape, shadow, dragging and placement. fitToScreen has to
 * run first, since the later steps multiply design sizes by the scale it sets. The window is
 * larger than its visible panel: a 10 pixel band surrounds it for the shadow and a reserved strip
 * lies below, so the sizing, painting and centring code each allow for them.
 */
#include "mainwindow/mainwindowframe.h"

#include "platform/tick.h"
#include "shell/common.h"
#include "shell/logging/qslog.h"
#include "shell/sendersettings.h"
#include "ui_vornixclientmain.h"
#include "widgets/screenmetrics.h"
#include "widgets/seethrough.h"

#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

// The window is the QObject parent, so it deletes this frame along with its other children.
MainWindowFrame::MainWindowFrame(QMainWindow *window, Ui::VornixClientMain *form,
                                 std::function<bool(const QString &)> openFolder)
    : QObject(window), mWindow(window), ui(form), mOpenFolder(std::move(openFolder))
{
}

void MainWindowFrame::fitToScreen()
{
    // The panel is 44 percent of the screen's long side but at least 860 wide, in the proportion
    // 860 to 630. A long side of 1920 gives 844, so 860 is used: the window is 880 by 800 and the
    // scale 1. With 2560 the panel is 1126 wide, the window 1146 by 994 and the scale about 1.31.
    const int d = int(qMax(screenLongSide() * 0.44, 860.0));
    mWindow->resize(d + 20, (d * 630) / 860 + mHeightReserve + 20);
    mScale = float(d / 860.0);
}

// Call this once, after fitToScreen: it multiplies the lengths the widgets have now, so a second
// call would enlarge them again.
void MainWindowFrame::scaleForm(const QList<QWidget *> &ownScale)
{
    // Fixed lengths of the form are design sizes; they grow with the window. A
    // length fixed in one direction only (the title bar's height) grows as a
    // whole: a minimum grown past its maximum would leave the widget larger than
    // the room the layout gives it, pushed down out of its place.
    const auto scaleFixed = [this](QWidget *w) {
        const QSize s = w->minimumSize();
        const QSize most = w->maximumSize();
        if (s == most) {
            w->setFixedSize(int(s.width() * mScale), int(s.height() * mScale));
            return;
        }
        if (s.height() > 0)
            w->setMinimumSize(int(s.width() * mScale), int(s.height() * mScale));
        if (s.height() > 0 && most.height() == s.height())
            w->setMaximumHeight(w->minimumHeight());
        if (s.height() > 0 && s.width() > 0 && most.width() == s.width())
            w->setMaximumWidth(w->minimumWidth());
    };
    // A widget in ownScale shields everything beneath it too; otherwise its children would be
    // scaled twice.
    const auto scalesItself = [&ownScale](QWidget *w) {
        for (QWidget *own : ownScale)
            if (w == own || own->isAncestorOf(w))
                return true;
        return false;
    };
    const QList<QWidget *> all = ui->centralwidget->findChildren<QWidget *>();
    for (QWidget *w : all)
        if (!scalesItself(w))
            scaleFixed(w);
    const QList<QLayout *> layouts = ui->centralwidget->findChildren<QLayout *>();
    for (QLayout *layout : layouts) {
        for (int i = 0; i < layout->count(); ++i) {
            QSpacerItem *spacer = layout->itemAt(i)->spacerItem();
            if (!spacer)
                continue;
            const QSizePolicy policy = spacer->sizePolicy();
            const QSize hint = spacer->sizeHint();
            spacer->changeSize(int(hint.width() * mScale), int(hint.height() * mScale), policy.horizontalPolicy(),
                               policy.verticalPolicy());
        }
        // A layout does not notice changeSize by itself and would go on using its cached sizes
        // without this.
        layout->invalidate();
    }
    ui->widget_connected_title->layout()->setContentsMargins(int(40 * mScale), 0, int(32 * mScale), 0);
    ui->widget_main_title->layout()->setContentsMargins(int(24 * mScale), 0, int(14 * mScale), 0);
    ui->widget_9->layout()->setContentsMargins(int(24 * mScale), 0, int(24 * mScale), int(8 * mScale));

    // These sizes are set after the general pass and replace whatever it gave the two buttons.
    ui->btn_fullscreen->setFixedSize(int(40 * mScale), int(40 * mScale));
    ui->btn_disconnect_device->setFixedSize(int(40 * mScale), int(40 * mScale));
    // The list pages have no layout to follow their size, so this object watches their resize
    // events and places the contents itself.
    ui->page_not_find_device->installEventFilter(this);
    ui->page_devices->installEventFilter(this);
    scaleFonts();
}

void MainWindowFrame::scaleFonts()
{
    const struct
    {
        QWidget *widget;
        int size;
    } sizes[] = {
        {ui->label_title, 18},        {ui->label_connect_to, 18},    {ui->label_name, 18},
        {ui->label_ip, 12},           {ui->label_fullscreen, 12},    {ui->label_shortcut, 12},
        {ui->label_disconnect, 12},   {ui->label_connected_state, 14}, {ui->btn_tv_mirror, 18},
        {ui->btn_screen_share, 18},   {ui->label_loading, 20},       {ui->label_source, 13},
        {ui->btn_mirror_select_text, 13},
    };
    for (const auto &entry : sizes) {
        QFont font = entry.widget->font();
        // Qt accepts only pixel sizes above zero, hence the lower bound of 1.
        font.setPixelSize(qMax(1, int(entry.size * mScale)));
        font.setWeight(50);
        entry.widget->setFont(font);
    }
}

// The two list pages host their page widgets without a layout: the page widget
// sits at the top left and the settings button in the top right corner.
void MainWindowFrame::layoutPages()
{
    // At scale 1 on a page 860 wide, the button's left edge is at 860 - 28 - 18 = 814.
    const int side = int(28 * mScale);
    const int margin = int(18 * mScale);
    ui->widget_not_found->setGeometry(ui->page_not_find_device->rect());
    ui->widget_devices->setGeometry(ui->page_devices->rect());
    ui->btn_settings->move(ui->page_not_find_device->width() - side - margin, margin);
    ui->btn_settings_2->move(ui->page_devices->width() - side - margin, margin);
}

bool MainWindowFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize
        && (watched == ui->page_not_find_device || watched == ui->page_devices))
        layoutPages();
    // The event is only observed; returning false lets the page still handle its own resize.
    return false;
}

// Without a compositing manager the window is cut to its panel, and to the
// address history while that hangs below the panel: the strip under the panel
// and the shadow band are then no part of the window.
void MainWindowFrame::initShape(QWidget *historyPopup)
{
    // The pop-up may be destroyed before the shaper calls the lambda again, so the lambda holds a
    // guarded pointer and checks it.
    const QPointer<QWidget> popup(historyPopup);
    auto *shaper = new seethrough::Shaper(mWindow, [this, popup] {
        QRegion shape = seethrough::cardRegion(mWindow, ui->widget_main, int(8 * mScale));
        if (popup && popup->isVisible())
            shape += popup->geometry().adjusted(10, 10, -10, -10);
        return shape;
    });
    shaper->watch(ui->widget_main);
    shaper->watch(historyPopup);
}

// The reserved strip is taken off the height first, so that w is centred on the panel and not on
// the whole window. At scale 1, a window 800 high and a w of 200 give an offset of (800 - 150 -
// 200) / 2 = 225 from the top.
QPoint MainWindowFrame::centerPosFor(QWidget *w) const
{
    const QRect me = mWindow->frameGeometry();
    const int x = me.x() + (me.width() - w->width()) / 2;
    const int y = int((float(me.height()) - float(mHeightReserve) * mScale - float(w->height())) * 0.5f + me.y());
    return QPoint(x, y);
}

void MainWindowFrame::bringToFront()
{
    mWindow->show();
    mWindow->raise();
    bringWindowToFront(platform::WindowHandle(mWindow->winId()), false);
}

void MainWindowFrame::centerOnPrimaryScreen()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || getExtendScreenEnable() == 0)
        return;
    const QRect g = screen->geometry();
    // Only a left edge beyond the primary screen's width triggers the move. With a width of 1920,
    // an 880 wide window at x 2000 goes to x 520.
    if (mWindow->x() > g.width())
        mWindow->move((g.width() - mWindow->width()) / 2, (g.height() - mWindow->height()) / 2);
}

void MainWindowFrame::paint(QPaintEvent *event)
{
    static bool firstPaint = true;
    if (firstPaint) {
        firstPaint = false;
        QLOG_INFO() << "VornixClientMain::paintEvent first paint";
    }
    const int width = mWindow->width();
    const int height = mWindow->height();
    QPainter painter(mWindow);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRect(10, 10, width - 20, height - 20), Qt::transparent);
    // The shadow lines lie in the outer 10 pixels (and their antialiased neighbours):
    // a repaint well inside them (the spinner turning, a button's hover) draws none.
    const QRect clearOfShadow(12, 12, width - 24, height - mHeightReserve - 24);
    if (clearOfShadow.contains(event->rect()))
        return;
    QColor colour(Qt::black);
    // Each outline lies one pixel further out and is fainter: alpha 15 at inset 10 falls to 1 at
    // inset 1.
    for (int i = 0; i < 10; ++i) {
        colour.setAlpha(int(15 - 1.5 * i));
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(10 - i, 10 - i, width - 20 + 2 * i, height - 20 - mHeightReserve + 2 * i);
    }
}

void MainWindowFrame::mousePress(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        mDragging = true;
        // Keeping the grab point's offset lets the window follow the pointer without jumping its
        // corner to it.
        mDragOffset = event->globalPos() - mWindow->pos();
        event->accept();
    }
    // Presses of every button count here, not only those that start a drag.
    countTitleClicks();
}

void MainWindowFrame::mouseMove(QMouseEvent *event)
{
    // The held button is checked as well, so a move without it does not drag the window even if
    // the release never arrived.
    if (mDragging && (event->buttons() & Qt::LeftButton)) {
        mWindow->move(event->globalPos() - mDragOffset);
        event->accept();
    }
}

void MainWindowFrame::mouseRelease() { mDragging = false; }

void MainWindowFrame::countTitleClicks()
{
    static int count = 0;
    static quint32 last = 0;
    static bool first = true;
    const quint32 now = platform::tickMs();
    // The unsigned difference stays right when the tick counter wraps: from 4294967000 to 100 is
    // 396 ms, still a quick click. A gap of 500 ms or more starts the count over.
    if (first || quint32(now - last) < 500)
        ++count;
    else
        count = 0;
    first = false;
    last = now;
    if (count >= 10) {
        QLOG_DEBUG() << "VornixClientMain::countTitleClicks open the log folder";
        const QString folder = getLogDirPath();
        if (!mOpenFolder(folder))
            QLOG_WARN() << "no file browser could show the log folder" << folder;
        count = 0;
    }
}
