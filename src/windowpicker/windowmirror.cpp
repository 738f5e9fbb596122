#include "windowpicker/windowmirror.h"

#include "shell/logging/qslog.h"
#include "windowpicker/mirroritem.h"

#include "ui_windowmirror.h"

WindowMirror::WindowMirror(QWidget *parent) : QWidget(parent), ui(new Ui::WindowMirror)
{
    ui->setupUi(this);
    window_list = ui->window_list;
    setAttribute(Qt::WA_TranslucentBackground);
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
    emit signalDeleteItem();
}
