#pragma once
#include "connect/discovereddevice.h"

#include <QWidget>

namespace Ui {
class VornixDeviceItemWidget;
}

// One row of the device list: a white card with the receiver's name, its
// address and a Connect button.
class VornixDeviceItemWidget : public QWidget
{
    Q_OBJECT
public:
    VornixDeviceItemWidget(QWidget *parent, const DiscoveredDevice &record);
    ~VornixDeviceItemWidget() override;

    bool havePassword() const;
    bool isWindows() const;
    const DiscoveredDevice &record() const { return m_record; }

signals:
    void connect_device(QString ip, QString, QString);

private slots:
    void on_btnConnect_clicked();

private:
    Ui::VornixDeviceItemWidget *ui;
    DiscoveredDevice m_record;
    float m_scale = 1.0f;
};
