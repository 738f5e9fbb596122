/*
 * Builds a device row from a copy of the discovery record and reports a click on its button with
 * that record's values. Fonts, button and name width follow the screen: a long side of 3840 pixels
 * gives scale 2, a 32-pixel name font and 400 pixels for the name.
 */
#include "pages/vornixdeviceitemwidget.h"
#include "ui_vornixdeviceitemwidget.h"

#include "connect/serverfeaturebits.h"
#include "pages/devicelistresources.h"
#include "pages/pagefonts.h"
#include "widgets/screenmetrics.h"

#include <QFontMetrics>

VornixDeviceItemWidget::VornixDeviceItemWidget(QWidget *parent, const DiscoveredDevice &record)
    : QWidget(parent), ui(new Ui::VornixDeviceItemWidget), m_record(record)
{
    // Comes before setupUi, so that the resources are there when the form is built.
    DeviceListResources::ensureLoaded();
    ui->setupUi(this);
    setFocusPolicy(Qt::NoFocus);

    int elideWidth = 200;
    const int longSide = screenLongSide();
    if (longSide > 1920) {
        elideWidth = int(longSide * 200 / 1920.0);
        m_scale = float(longSide / 1920.0);
    }
    setPagePixelFont(ui->name, 16 * m_scale);
    setPagePixelFont(ui->ip, 12 * m_scale);
    setPagePixelFont(ui->time, 12 * m_scale);
    setPagePixelFont(ui->btnConnect, 14 * m_scale);
    ui->btnConnect->setMinimumSize(int(96 * m_scale), int(32 * m_scale));

    // Names come from the network: never rendered as markup.
    ui->name->setTextFormat(Qt::PlainText);
    ui->ip->setTextFormat(Qt::PlainText);
    // Measured with the font set above; the label gets the shortened name while m_record keeps the
    // full one.
    ui->name->setText(QFontMetrics(ui->name->font()).elidedText(m_record.name, Qt::ElideRight, elideWidth));
    ui->ip->setText(m_record.ip);
    ui->btnConnect->setText(tr("connect"));
}

VornixDeviceItemWidget::~VornixDeviceItemWidget()
{
    delete ui;
}

bool VornixDeviceItemWidget::havePassword() const
{
    // Worked out from the record's sn text on each call, so no separate flag has to be kept in
    // step with it.
    return ServerFeatureBits::fromText(m_record.sn).havePassword();
}

bool VornixDeviceItemWidget::isWindows() const
{
    return ServerFeatureBits::fromText(m_record.sn).isWindows();
}

void VornixDeviceItemWidget::on_btnConnect_clicked()
{
    // Sends the full name from the record, not the elided text on the label.
    emit connect_device(m_record.ip, m_record.name, m_record.sn);
}
