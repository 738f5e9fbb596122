/*
 * Declares a row that renders its entry once, in the constructor, and keeps no copy of it.
 */
#pragma once
#include "connect/ipconnectdata.h"

#include <QWidget>

namespace Ui {
class IPConnectHistoryItem;
}

// One line of the address-history pop-up: "address (name)".
class IPConnectHistoryItem : public QWidget
{
    Q_OBJECT
public:
    IPConnectHistoryItem(QWidget *parent, const IPConnectData &entry);
    ~IPConnectHistoryItem() override;

    // Gives the full text, before any elision.
    static QString lineText(const IPConnectData &entry);

private:
    Ui::IPConnectHistoryItem *ui;
    // Stays 1 up to a long side of 1920 pixels.
    float m_scale = 1.0f;
};
