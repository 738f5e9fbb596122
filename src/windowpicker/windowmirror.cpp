#include "windowpicker/windowmirror.h"

#include "shell/logging/qslog.h"
#include "windowpicker/mirroritem.h"

#include "ui_windowmirror.h"

#include <QEvent>
#include <QListWidget>
#include <QScrollBar>

WindowMirror::WindowMirror(QWidget *parent) : QWidget(parent), ui(new Ui::WindowMirror)
{
    ui->setupUi(this);
    window_list = ui->window_list;
    setAttribute(Qt::WA_TranslucentBackground);
    window_list->installEventFilter(this);
    updateScrollBar();
}

bool WindowMirror::tilesFit() const
{
    const int count = window_list->count();
    if (count == 0)
        return true;
    // Every tile is as large as the first; the list wraps them into rows.
    const QSize tile = window_list->item(0)->sizeHint();
    if (tile.width() <= 0 || tile.height() <= 0)
        return true;
    const int width = window_list->width() - 2 * window_list->frameWidth();
    const int height = window_list->height() - 2 * window_list->frameWidth();
    const int perRow = qMax(1, width / tile.width());
    const int rows = (count + perRow - 1) / perRow;
    // The last row's transparent gap below its tiles may be cut off: nothing of a tile is lost.
    return (rows - 1) * tile.height() + MirrorItem::shownHeight() <= height;
}

void WindowMirror::updateScrollBar()
{
    // A scroll bar only where a tile would be cut off; otherwise no empty track
    // beside the tiles, and nothing to scroll them away with.
    const bool fit = tilesFit();
    QScrollBar *bar = window_list->verticalScrollBar();
    if (fit)
        bar->setValue(bar->minimum());
    bar->setEnabled(!fit);
    window_list->setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void WindowMirror::addTile(QListWidgetItem *item, QWidget *tile)
{
    window_list->addItem(item);
    window_list->setItemWidget(item, tile);
    updateScrollBar();
}

bool WindowMirror::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window_list && event->type() == QEvent::Resize)
        updateScrollBar();
    return QWidget::eventFilter(watched, event);
}

WindowMirror::~WindowMirror() = default;

void WindowMirror::OnItemSelected(platform::WindowHandle)
{
    // The sending tile stays checked; every other one is unchecked.
    checkOnly(sender());
}

void WindowMirror::checkOnly(QObject *from)
{
    for (int row = 0; row < window_list->count(); ++row) {
        auto *tile = qobject_cast<MirrorItem *>(window_list->itemWidget(window_list->item(row)));
        if (!tile || tile == from)
            continue;
        tile->SetChecked(false);
        QLOG_DEBUG() << "unchecke item: " << tile->title().toLocal8Bit().constData();
    }
}

void WindowMirror::OnUpdateWindowList()
{
    window_list->clear();
    updateScrollBar();
    emit signalDeleteItem();
}
