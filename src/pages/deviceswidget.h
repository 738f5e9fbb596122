#pragma once
#include "connect/discovereddevice.h"

#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui {
class DevicesWidget;
}
class AddressEntry;
class VornixDeviceListView;

// The main window's page while receivers are known: the device list, the
// address-or-code entry, the current network and a refresh button. It owns
// the timer that makes the list forget receivers that stopped answering.
class DevicesWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ClearIntervalMs = 10000;

    explicit DevicesWidget(QWidget *parent = nullptr);
    ~DevicesWidget() override;

    // The caller keeps the batch; the list copies what it needs.
    void updateDeviceList(const DiscoveredDeviceList &list);
    void updateCrossDeviceList(const DiscoveredDeviceList &list);
    void autoConnect();
    void refreshDevices();
    void pauseRefresh(bool pause);
    bool isListEmpty() const;
    void setScaleFactor(float s);
    void setNetworkText(QString text);
    void clearInput();
    void focusInput();
    void connectByInput(QString text);

    // The clear pass the timer runs.
    void clearUselessDevices();
    VornixDeviceListView *deviceList() const;
    const QTimer &clearTimer() const { return m_clearTimer; }

signals:
    void signalShowEmpty();
    void showHistorySignal(bool);

public slots:
    void textChangeEvent(QString name);
    void lineEditFocusChangeEvent(bool);

private slots:
    void on_btn_refresh_devices_clicked();
    void on_btn_enter_clicked();
    void on_btn_expansion_clicked(bool checked);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::DevicesWidget *ui;
    float m_scale = 1.0f;
    QTimer m_clearTimer;
    int m_clearInterval = ClearIntervalMs;
    std::unique_ptr<AddressEntry> m_entry;
};
