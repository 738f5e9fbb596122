/*
 * Slides a toolbar in and out of a small window at the right edge of the screen. The tab starts
 * the slide in and hides; the toolbar's menu codes start the slide out, and the tab returns when
 * that animation ends. Codes for drawing and clearing are passed on as signals, and drawing hides
 * the panel until it is switched off. Each resize recomputes the two end positions and closes the
 * toolbar.
 */
#include "annotation/whiteboard/remotedesktopwidget.h"

#include "annotation/annotationresources.h"
#include "annotation/whiteboard/remotedesktoptoolbar.h"
#include "shell/globalconfig/globalvarstorage.h"
#include "shell/logging/qslog.h"
#include "widgets/screenmetrics.h"

#include <QPropertyAnimation>
#include <QPushButton>

RemoteDesktopWidget::RemoteDesktopWidget(QWidget *parent)
    : QWidget(parent)
    , settings(GlobalVarStorage::instance()->get())
{
    AnnotationResources::ensureLoaded();
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);

    const QSize screen = primaryScreenSize();
    // Sizes only grow: a width of 2560 gives 1.333, so the panel is 106 by 333 instead of 80 by
    // 250.
    if (screen.width() > 1920) {
        drawScale = screen.width() / 1920.0f;
        QLOG_DEBUG() << "draw scale:" << drawScale;
    }
    const float s = drawScale;
    const QSize own(int(80 * s), int(250 * s));

    tabButton = new QPushButton(this);
    tabButton->setFocusPolicy(Qt::NoFocus);
    tabButton->setStyleSheet(
        QStringLiteral("background-color:transparent;border-image: url(:/res/icon_arrow_left.png);"));
    tabButton->resize(int(45 * s), int(99 * s));
    tabButton->move(own.width() - tabButton->width(), own.height() / 2 - tabButton->height() / 2);

    bar = new RemoteDesktopToolBar(this);
    bar->resize(int(75 * s), int(200 * s));
    bar->hide();

    // The hidden position lies just past the panel's right edge, where the parent clips the
    // toolbar. At scale 1 the bar moves from (80, 25) to (5, 25).
    hiddenPos = QPoint(own.width(), (own.height() - bar->height()) / 2);
    shownPos = QPoint(own.width() - bar->width(), (own.height() - bar->height()) / 2);
    inAnimation = new QPropertyAnimation(bar, "pos", this);
    inAnimation->setDuration(200);
    inAnimation->setEasingCurve(QEasingCurve::Linear);
    inAnimation->setStartValue(hiddenPos);
    inAnimation->setEndValue(shownPos);
    outAnimation = new QPropertyAnimation(bar, "pos", this);
    outAnimation->setDuration(200);
    outAnimation->setEasingCurve(QEasingCurve::Linear);
    outAnimation->setStartValue(shownPos);
    outAnimation->setEndValue(hiddenPos);

    connect(tabButton, &QPushButton::clicked, this, &RemoteDesktopWidget::showToolBar);
    connect(bar, &RemoteDesktopToolBar::onMenuClicked, this, &RemoteDesktopWidget::onMenuClicked);
    // Waiting for the end keeps the tab from overlapping the sliding toolbar.
    connect(outAnimation, &QPropertyAnimation::finished, this, &RemoteDesktopWidget::showRightMenu);
    // qOverload picks the slot taking a bool over QWidget's event handler of the same name.
    connect(this, &RemoteDesktopWidget::showSignal, this, qOverload<bool>(&RemoteDesktopWidget::showEvent));
    // Comes last because resizeEvent() places the tab and toolbar, which must exist by then.
    resize(own);
}

void RemoteDesktopWidget::placeChildren()
{
    const int W = width();
    const int H = height();
    hiddenPos = QPoint(W, (H - bar->height()) / 2);
    shownPos = QPoint(W - bar->width(), (H - bar->height()) / 2);
    // The toolbar is parked at its shown place but hidden; showToolBar() starts it from hiddenPos
    // again.
    bar->move(shownPos);
    bar->hide();
    tabButton->move(W - tabButton->width(), H / 2 - tabButton->height() / 2);
}

void RemoteDesktopWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
    const QSize screen = primaryScreenSize();
    // A panel of 80 by 250 on a 1920 by 1080 screen goes to (1840, 415).
    move(screen.width() - width(), screen.height() / 2 - height() / 2);
}

void RemoteDesktopWidget::showToolBar()
{
    // Set again because a resize may have changed the positions since construction.
    inAnimation->setStartValue(hiddenPos);
    inAnimation->setEndValue(shownPos);
    // Started before show(), so the toolbar first appears at its hidden position.
    inAnimation->start();
    bar->show();
    tabButton->hide();
}

// The toolbar is not hidden at the end, only moved out of the visible area.
void RemoteDesktopWidget::hideToolBar()
{
    outAnimation->setStartValue(shownPos);
    outAnimation->setEndValue(hiddenPos);
    outAnimation->start();
}

void RemoteDesktopWidget::showRightMenu()
{
    tabButton->show();
}

void RemoteDesktopWidget::hideRightMenu()
{
    tabButton->hide();
}

void RemoteDesktopWidget::showWindow(bool show)
{
    emit showSignal(show);
}

void RemoteDesktopWidget::showEvent(bool show)
{
    setVisible(show);
    // Read at each showing, so a changed setting counts from the next one. Values other than 0 and
    // 1 leave the tab as it is.
    const int pen = settings->values->annotatorPen;
    if (pen == 0)
        tabButton->hide();
    else if (pen == 1)
        tabButton->show();
}

void RemoteDesktopWidget::onMenuClicked(int code)
{
    QLOG_DEBUG() << "DesktopWidget Menu clicked " << code;
    switch (code) {
    case 4:
        hideToolBar();
        break;
    case 8:
        // Hides the whole panel while drawing; the toolbar is also sent out so that it is folded
        // when the panel returns.
        emit showSignal(false);
        hideToolBar();
        emit Signal_draw_show(true);
        break;
    case 16:
        // Drawing off brings the panel back before the drawing view is told to go.
        emit showSignal(true);
        emit Signal_draw_show(false);
        break;
    case 32:
        emit Signal_draw_clear();
        break;
    default:
        break;
    }
}
