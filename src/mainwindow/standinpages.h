#pragma once
// Minimal stand-ins for the device pages and dialogs until the pages area
// provides them; same operations and signals, no looks of their own.
#include "connect/discovereddevice.h"

#include <QDialog>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;

class DevicesWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DevicesWidget(QWidget *parent = nullptr);
    void updateDeviceList(const DiscoveredDeviceList &list);
    void updateCrossDeviceList(const DiscoveredDeviceList &list);
    void autoConnect();
    void refreshDevices();
    void pauseRefresh(bool pause);
    bool isListEmpty() const;
    void setScaleFactor(float s);
    void setNetworkText(const QString &text);
    void clearInput();
    void focusInput();
    void connectByInput(const QString &text);
signals:
    void signalShowEmpty();
    void showHistorySignal(bool show);
private:
    void merge(const DiscoveredDeviceList &list);
    QListWidget *mList;
    QLineEdit *mInput;
    QLabel *mNetwork;
    DiscoveredDeviceList mDevices;
};

class DevieceNotFoundWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DevieceNotFoundWidget(QWidget *parent = nullptr);
    void setScaleFactor(float s);
    void setNetworkState(bool connected);
    void setNetworkText(const QString &text);
    void clearInput();
    void focusInput();
    void connectByInput(const QString &text);
private:
    QLineEdit *mInput;
    QLabel *mNetwork;
};

class HistoryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryWidget(QWidget *parent = nullptr);
};

class IPConnectHistoryWidget : public QWidget
{
    Q_OBJECT
public:
    explicit IPConnectHistoryWidget(QWidget *parent = nullptr);
    void updateHistory(const QString &input);
signals:
    void ipClickSignal(QString ip);
};

class DialogPassword : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPassword(QWidget *parent = nullptr);
    bool execForDevice(const QString &ip, const QString &name, const QString &saved, bool autoSubmit);
    void execIpError();
    QString password() const { return mPassword; }
private:
    QString mPassword;
};

class DialogLoading : public QDialog
{
    Q_OBJECT
public:
    explicit DialogLoading(QWidget *parent = nullptr);
    void showLoading(bool cancelable);
    void setLoadingText(const QString &text);
signals:
    void cancelConnectSignal();
};

class DialogPublic : public QDialog
{
    Q_OBJECT
public:
    explicit DialogPublic(QWidget *parent = nullptr);
    void showInvite(const QString &title, const QString &msg);
    void showRequest(const QString &title, const QString &msg);
    void showMessage(const QString &title, const QString &msg);
    QString text() const;
signals:
    void cancelRequestSignal();
    void allowInviteCastSignal();
    void denyInviteCastSignal();
private:
    QLabel *mText;
};

// The casting hot keys as the hot-key dialog stores them.
QString readCastShortcut();
QString readPauseCastShortcut();
