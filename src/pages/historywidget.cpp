#include "pages/historywidget.h"
#include "ui_historywidget.h"

#include "pages/devicelistresources.h"
#include "pages/pagefonts.h"

#include <QFontInfo>

HistoryWidget::HistoryWidget(QWidget *parent) : QWidget(parent), ui(new Ui::HistoryWidget)
{
    DeviceListResources::ensureLoaded();
    ui->setupUi(this);
    // The form's text is in points; its size in pixels at the design scale is the base.
    m_textPixels = QFontInfo(ui->label_2->font()).pixelSize();
}

void HistoryWidget::setScaleFactor(float s)
{
    resize(int(860 * s), int(312 * s));
    setPagePixelFont(ui->label_2, float(m_textPixels) * s);
}

HistoryWidget::~HistoryWidget()
{
    delete ui;
}
