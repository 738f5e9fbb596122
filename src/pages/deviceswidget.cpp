/*
 * Joins the device list and the address entry on one page and mostly passes calls on: device
 * batches go to the list widget, text, focus and key events to the AddressEntry. A chosen device
 * goes from the list straight to ConnectServerHelper without passing through the page. A repeating
 * timer drops stale devices and reports an empty list through signalShowEmpty.
 */
#include "pages/deviceswidget.h"
#include "ui_deviceswidget.h"

#include "connect/connectserverhelper.h"
#include "pages/addressentry.h"
#include "pages/devicelistresources.h"
#include "pages/pagefonts.h"
#include "pages/vornixdevicelistview.h"
#include "shell/logging/qslog.h"

#include <QKeyEvent>

DevicesWidget::DevicesWidget(QWidget *parent) : QWidget(parent), ui(new Ui::DevicesWidget)
{
    // Comes before setupUi so that image paths named in the form already resolve while its widgets
    // are built.
    DeviceListResources::ensureLoaded();
    ui->setupUi(this);
    // The entry works on the form's own widgets, so it can be made only after setupUi. The signals
    // are connected after prepare, so nothing prepare changes comes back through the page's slots.
    m_entry = std::make_unique<AddressEntry>(ui->lineEdit_pincode, ui->label_empty, ui->btn_enter, "DevicesWidget");
    m_entry->prepare(tr("str_input_ip_pincode"));
    connect(ui->lineEdit_pincode, &QLineEdit::textChanged, this, &DevicesWidget::textChangeEvent);
    connect(ui->lineEdit_pincode, &MyLineEdit::focusChangeSignal, this, &DevicesWidget::lineEditFocusChangeEvent);

    connect(ui->listWidget, &VornixDeviceListView::connect_device_signal, ConnectServerHelper::instance(),
            &ConnectServerHelper::on_clicked_connect_device);
    connect(&m_clearTimer, &QTimer::timeout, this, &DevicesWidget::clearUselessDevices);
    m_clearTimer.start(m_clearInterval);
}

DevicesWidget::~DevicesWidget()
{
    // The entry is destroyed after this page and may lose its focus on the way; its
    // signals must not reach a page that is already gone.
    disconnect(ui->lineEdit_pincode, nullptr, this, nullptr);
    // Frees only the struct of widget pointers. The widgets are children of the page and go in
    // QWidget's destructor, after m_entry has been destroyed.
    delete ui;
}

VornixDeviceListView *DevicesWidget::deviceList() const
{
    return ui->listWidget;
}

void DevicesWidget::updateDeviceList(const DiscoveredDeviceList &list)
{
    ui->listWidget->updateDeviceList(list);
}

void DevicesWidget::updateCrossDeviceList(const DiscoveredDeviceList &list)
{
    ui->listWidget->updateCrossDeviceList(list);
}

void DevicesWidget::autoConnect()
{
    ui->listWidget->autoConnect();
}

void DevicesWidget::refreshDevices()
{
    on_btn_refresh_devices_clicked();
}

void DevicesWidget::pauseRefresh(bool pause)
{
    // Resuming starts a whole new interval: time that had run before the pause does not count.
    m_clearTimer.stop();
    if (!pause)
        m_clearTimer.start(m_clearInterval);
}

bool DevicesWidget::isListEmpty() const
{
    return ui->listWidget->count() == 0;
}

void DevicesWidget::setScaleFactor(float s)
{
    m_scale = s;
    // The page measures 860 x 560 at scale 1; a scale of 1.5 gives 1290 x 840 and a 24 pixel entry
    // font.
    resize(int(860 * s), int(560 * s));
    setPagePixelFont(ui->label_devices_title, 18 * s, 75);
    setPagePixelFont(ui->btn_expansion, 14 * s);
    setPagePixelFont(ui->lineEdit_pincode, 16 * s);
    setPagePixelFont(ui->label_ssid, 16 * s);
    setPagePixelFont(ui->label_empty, 15 * s);
    ui->btn_expansion->hide();
}

void DevicesWidget::setNetworkText(QString text)
{
    ui->label_ssid->setText(text);
}

void DevicesWidget::clearInput()
{
    m_entry->clearInput();
}

void DevicesWidget::focusInput()
{
    m_entry->focusInput();
}

void DevicesWidget::connectByInput(QString text)
{
    m_entry->connectByInput(text);
}

void DevicesWidget::clearUselessDevices()
{
    QLOG_DEBUG() << "DevicesWidget::clearUselessDevices";
    ui->listWidget->clearStaleDevices();
    // Emitted on each pass that finds the list empty, not just on the one that emptied it, so
    // receivers must cope with repeats.
    if (ui->listWidget->count() == 0)
        emit signalShowEmpty();
}

void DevicesWidget::textChangeEvent(QString name)
{
    m_entry->textChanged(name);
}

void DevicesWidget::lineEditFocusChangeEvent(bool focused)
{
    m_entry->focusChanged(focused);
}

// setupUi ties the on_btn_ slots to their buttons by object name, so renaming a button in the form
// cuts the link without a compile error. This slot emits no signalShowEmpty itself; a list that
// stays empty is reported by the next timer pass, ten seconds later.
void DevicesWidget::on_btn_refresh_devices_clicked()
{
    ui->listWidget->clearDevices();
    m_clearTimer.stop();
    m_clearTimer.start(m_clearInterval);
}

void DevicesWidget::on_btn_enter_clicked()
{
    m_entry->enter();
}

void DevicesWidget::on_btn_expansion_clicked(bool checked)
{
    emit showHistorySignal(checked);
}

void DevicesWidget::keyPressEvent(QKeyEvent *event)
{
    // Only Return on the entry does something; every other key is dropped here.
    m_entry->returnKey(event);
}
