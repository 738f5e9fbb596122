#include "mainwindow/standinpages.h"

#include "connect/connectserverhelper.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

DevicesWidget::DevicesWidget(QWidget *parent)
    : QWidget(parent), mList(new QListWidget(this)), mInput(new QLineEdit(this)), mNetwork(new QLabel(this))
{
    setObjectName(QStringLiteral("DevicesWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mList);
    layout->addWidget(mInput);
    layout->addWidget(mNetwork);
    mNetwork->setTextFormat(Qt::PlainText);
    connect(mList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = mList->row(item);
        if (row >= 0 && row < mDevices.size())
            ConnectServerHelper::instance()->on_clicked_connect_device(mDevices[row].ip, mDevices[row].name,
                                                                       mDevices[row].sn);
    });
    connect(mInput, &QLineEdit::returnPressed, this, [this] {
        if (!mInput->text().isEmpty() && !ConnectServerHelper::instance()->isBusy())
            ConnectServerHelper::instance()->on_btn_enter_clicked(mInput->text(), false);
    });
}

void DevicesWidget::merge(const DiscoveredDeviceList &list)
{
    for (const DiscoveredDevice &d : list) {
        bool known = false;
        for (DiscoveredDevice &row : mDevices) {
            if (row.ip == d.ip) {
                row = d;
                known = true;
            }
        }
        if (!known)
            mDevices.append(d);
    }
    mList->clear();
    for (const DiscoveredDevice &d : mDevices)
        mList->addItem(d.name + QStringLiteral("  ") + d.ip);
}

void DevicesWidget::updateDeviceList(const DiscoveredDeviceList &list) { merge(list); }
void DevicesWidget::updateCrossDeviceList(const DiscoveredDeviceList &list) { merge(list); }
void DevicesWidget::autoConnect() {}
void DevicesWidget::refreshDevices() {}
void DevicesWidget::pauseRefresh(bool) {}
bool DevicesWidget::isListEmpty() const { return mDevices.isEmpty(); }
void DevicesWidget::setScaleFactor(float s) { resize(int(860 * s), int(560 * s)); }
void DevicesWidget::setNetworkText(const QString &text) { mNetwork->setText(text); }
void DevicesWidget::clearInput() { mInput->clear(); }
void DevicesWidget::focusInput() { mInput->setFocus(Qt::OtherFocusReason); }
void DevicesWidget::connectByInput(const QString &text)
{
    mInput->setText(text);
    emit mInput->returnPressed();
}

DevieceNotFoundWidget::DevieceNotFoundWidget(QWidget *parent)
    : QWidget(parent), mInput(new QLineEdit(this)), mNetwork(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mInput);
    layout->addWidget(mNetwork);
    mNetwork->setTextFormat(Qt::PlainText);
    connect(mInput, &QLineEdit::returnPressed, this, [this] {
        if (!mInput->text().isEmpty() && !ConnectServerHelper::instance()->isBusy())
            ConnectServerHelper::instance()->on_btn_enter_clicked(mInput->text(), false);
    });
}

void DevieceNotFoundWidget::setScaleFactor(float s) { resize(int(860 * s), int(590 * s)); }
void DevieceNotFoundWidget::setNetworkState(bool connected) { mInput->setVisible(connected); }
void DevieceNotFoundWidget::setNetworkText(const QString &text) { mNetwork->setText(text); }
void DevieceNotFoundWidget::clearInput() { mInput->clear(); }
void DevieceNotFoundWidget::focusInput() { mInput->setFocus(Qt::OtherFocusReason); }
void DevieceNotFoundWidget::connectByInput(const QString &text)
{
    mInput->setText(text);
    emit mInput->returnPressed();
}

HistoryWidget::HistoryWidget(QWidget *parent) : QWidget(parent) {}

IPConnectHistoryWidget::IPConnectHistoryWidget(QWidget *parent) : QWidget(parent) {}
void IPConnectHistoryWidget::updateHistory(const QString &) {}

DialogPassword::DialogPassword(QWidget *parent) : QDialog(parent) {}
bool DialogPassword::execForDevice(const QString &, const QString &, const QString &saved, bool)
{
    mPassword = saved;
    return exec() == QDialog::Accepted;
}
void DialogPassword::execIpError() { show(); }

DialogLoading::DialogLoading(QWidget *parent) : QDialog(parent) {}
void DialogLoading::showLoading(bool) { show(); }
void DialogLoading::setLoadingText(const QString &) {}

DialogPublic::DialogPublic(QWidget *parent) : QDialog(parent), mText(new QLabel(this))
{
    mText->setTextFormat(Qt::PlainText);
}
void DialogPublic::showInvite(const QString &, const QString &msg) { showMessage(QString(), msg); }
void DialogPublic::showRequest(const QString &, const QString &msg) { showMessage(QString(), msg); }
void DialogPublic::showMessage(const QString &, const QString &msg)
{
    mText->setText(msg);
    show();
}
QString DialogPublic::text() const { return mText->text(); }

QString readCastShortcut() { return QStringLiteral("Ctrl+E"); }
QString readPauseCastShortcut() { return QStringLiteral("Ctrl+P"); }
