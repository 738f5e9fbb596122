/*
 * Turns three buttons into menu codes sent through one signal, and puts the draw button back to
 * its starting state at every showing.
 */
#include "annotation/whiteboard/remotesidetoolbar.h"

#include "annotation/annotationresources.h"
#include "ui_remotesidetoolbar.h"

#include <QShowEvent>

RemoteSideToolBar::RemoteSideToolBar(const char *name, bool drawChecked, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::RemoteSideToolBar)
    , drawChecked(drawChecked)
{
    AnnotationResources::ensureLoaded();
    // Set before setupUi(), which gives a name only to a widget that has none.
    setObjectName(QLatin1String(name));
    ui->setupUi(this);
    setAttribute(Qt::WA_StyledBackground);
    ui->btnDraw->setChecked(drawChecked);
    connect(ui->btnClose, &QPushButton::clicked, this, &RemoteSideToolBar::onClicked);
    connect(ui->btnClear, &QPushButton::clicked, this, &RemoteSideToolBar::onClicked);
}

RemoteSideToolBar::~RemoteSideToolBar()
{
    delete ui;
}

void RemoteSideToolBar::onClicked()
{
    // One slot serves both buttons, so sender() tells which was clicked; a direct call sends
    // nothing.
    if (sender() == ui->btnClose)
        emit onMenuClicked(4);
    else if (sender() == ui->btnClear)
        emit onMenuClicked(32);
}

// Runs on clicked, which setChecked() does not send, so resetting the button reports no code.
void RemoteSideToolBar::on_btnDraw_clicked(bool checked)
{
    emit onMenuClicked(checked ? 8 : 16);
}

void RemoteSideToolBar::showEvent(QShowEvent *event)
{
    // Each showing starts from the bar's own draw state, silently.
    ui->btnDraw->setChecked(drawChecked);
    QWidget::showEvent(event);
}
