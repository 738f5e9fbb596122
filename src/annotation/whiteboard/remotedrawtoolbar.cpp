#include "annotation/whiteboard/remotedrawtoolbar.h"

#include "annotation/annotationresources.h"
#include "ui_remotedrawtoolbar.h"

#include <QShowEvent>

RemoteDrawToolBar::RemoteDrawToolBar(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RemoteDrawToolBar)
{
    AnnotationResources::ensureLoaded();
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->btnDraw->setChecked(true);
    connect(ui->btnClose, &QPushButton::clicked, this, &RemoteDrawToolBar::onClicked);
    connect(ui->btnClear, &QPushButton::clicked, this, &RemoteDrawToolBar::onClicked);
}

RemoteDrawToolBar::~RemoteDrawToolBar()
{
    delete ui;
}

void RemoteDrawToolBar::onClicked()
{
    if (sender() == ui->btnClose)
        emit onMenuClicked(4);
    else if (sender() == ui->btnClear)
        emit onMenuClicked(32);
}

void RemoteDrawToolBar::on_btnDraw_clicked(bool checked)
{
    emit onMenuClicked(checked ? 8 : 16);
}

void RemoteDrawToolBar::showEvent(QShowEvent *event)
{
    // Each showing starts from the bar's own draw state, silently.
    ui->btnDraw->setChecked(true);
    QWidget::showEvent(event);
}
