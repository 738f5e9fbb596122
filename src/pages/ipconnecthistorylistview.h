#pragma once
#include "connect/ipconnectdata.h"

#include <QList>
#include <QListWidget>

// The lines of the address-history pop-up, newest first, filtered by what was typed.
class IPConnectHistoryListView : public QListWidget
{
    Q_OBJECT
public:
    explicit IPConnectHistoryListView(QWidget *parent = nullptr);

    // Refills the rows from the history store; returns their number.
    int updateData(QString input);
    void appendEntry(const IPConnectData &entry);
    QString ipAt(int row) const;
    int rowHeight() const { return m_rowHeight; }

private:
    int m_rowHeight = 30;
    QList<IPConnectData> m_shown;
};
