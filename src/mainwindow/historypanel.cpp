/*
 * Moves two lists with a matched pair of animation groups and places a pop-up of addresses at a
 * scaled position. Both groups are built once in the constructor and restarted on demand, while a
 * pick in the pop-up is passed on as a signal.
 */
#include "mainwindow/historypanel.h"

#include "pages/ipconnecthistorywidget.h"

#include <QEasingCurve>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QWidget>

HistoryPanel::HistoryPanel(QWidget *window, QWidget *deviceList, QWidget *historyList, float scale)
    : mScale(scale)
{
    // The history list slides in from above while the device list moves down.
    const QPoint a(0, 0), b(0, int(312 * scale)), c(0, int(-312 * scale));
    const auto slide = [](QWidget *w, const QPoint &from, const QPoint &to) {
        auto *animation = new QPropertyAnimation(w, "pos");
        animation->setDuration(300);
        animation->setEasingCurve(QEasingCurve::OutQuad);
        animation->setStartValue(from);
        animation->setEndValue(to);
        return animation;
    };
    // The groups have no parent, so the destructor deletes them; each group owns the slides added
    // to it.
    mShowAnimation = new QParallelAnimationGroup;
    mShowAnimation->addAnimation(slide(deviceList, a, b));
    mShowAnimation->addAnimation(slide(historyList, c, a));
    mHideAnimation = new QParallelAnimationGroup;
    mHideAnimation->addAnimation(slide(deviceList, b, a));
    mHideAnimation->addAnimation(slide(historyList, a, c));

    // The window owns the pop-up (it goes with the window's children).
    mPopup = new IPConnectHistoryWidget(window);
    mPopup->hide();
    connect(mPopup, &IPConnectHistoryWidget::ipClickSignal, this, &HistoryPanel::addressPicked);
}

HistoryPanel::~HistoryPanel()
{
    delete mShowAnimation;
    delete mHideAnimation;
}

QWidget *HistoryPanel::popup() const { return mPopup; }

void HistoryPanel::slide(bool show)
{
    if (show)
        mShowAnimation->start();
    else
        mHideAnimation->start();
}

void HistoryPanel::showAddresses(const QString &name, bool onListPage)
{
    // The guarded pointer turns null if the window destroys the pop-up first.
    if (!mPopup)
        return;
    if (onListPage) {
        // At scale 1.5 this is (457, 829), as the added 10 pixels do not scale.
        mPopup->move(int(298 * mScale + 10), int(546 * mScale + 10));
        mPopup->updateHistory(name);
    } else if (mPopup->isVisible()) {
        mPopup->hide();
    }
}

void HistoryPanel::hideAddresses()
{
    if (mPopup && mPopup->isVisible())
        mPopup->hide();
}
