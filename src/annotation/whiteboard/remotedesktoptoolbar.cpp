#include "annotation/whiteboard/remotedesktoptoolbar.h"

#include "annotation/annotationresources.h"
#include "ui_remotedesktoptoolbar.h"

#include <QShowEvent>

RemoteDesktopToolBar::RemoteDesktopToolBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RemoteDesktopToolBar)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->btnDraw->setChecked(false);
    connect(ui->btnClose, &QPushButton::clicked, this, &RemoteDesktopToolBar::onClicked);
    connect(ui->btnClear, &QPushButton::clicked, this, &RemoteDesktopToolBar::onClicked);
}

RemoteDesktopToolBar::~RemoteDesktopToolBar()
{
    delete ui;
}

void RemoteDesktopToolBar::onClicked()
{
    if (sender() == ui->btnClose)
        emit onMenuClicked(4);
    else if (sender() == ui->btnClear)
        emit onMenuClicked(32);
}

void RemoteDesktopToolBar::on_btnDraw_clicked(bool checked)
{
    emit onMenuClicked(checked ? 8 : 16);
}

void RemoteDesktopToolBar::showEvent(QShowEvent *event)
{
    // Each showing starts from the bar's own draw state, silently.
    ui->btnDraw->setChecked(false);
    QWidget::showEvent(event);
}
