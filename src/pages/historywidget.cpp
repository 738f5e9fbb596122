#include "pages/historywidget.h"
#include "ui_historywidget.h"

#include "pages/devicelistresources.h"

HistoryWidget::HistoryWidget(QWidget *parent) : QWidget(parent), ui(new Ui::HistoryWidget)
{
    DeviceListResources::ensureLoaded();
    ui->setupUi(this);
}

HistoryWidget::~HistoryWidget()
{
    delete ui;
}
