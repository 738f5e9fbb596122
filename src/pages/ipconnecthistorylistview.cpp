/*
 * Fills the list from the history store and remembers the entry behind each row. updateData
 * empties both the rows and m_shown, then appendEntry adds to both, so a row number is also an
 * index into m_shown.
 */
#include "pages/ipconnecthistorylistview.h"

#include "connect/ipconnectdatahelper.h"
#include "pages/ipconnecthistoryitem.h"
#include "shell/logging/qslog.h"
#include "widgets/screenmetrics.h"

IPConnectHistoryListView::IPConnectHistoryListView(QWidget *parent) : QListWidget(parent)
{
    const int longSide = screenLongSide();
    if (longSide > 1920)
        m_rowHeight = int(longSide * 30 / 1920);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

int IPConnectHistoryListView::updateData(QString input)
{
    QLOG_DEBUG() << "IPConnectHistoryListView::updateData" << " input:" << input;
    clear();
    m_shown.clear();
    const QList<IPConnectData> history = IPConnectDataHelper::instance()->list();
    if (history.isEmpty())
        return 0;
    if (input.isEmpty())
        QLOG_DEBUG() << "input isEmpty";
    else
        QLOG_DEBUG() << "input is not Empty input is:" << input;
    // Runs from the end of the store to its start, which puts the last stored entry on top.
    for (int i = history.size() - 1; i >= 0; --i) {
        const IPConnectData &e = history.at(i);
        if (input.isEmpty() || e.ip.startsWith(input, Qt::CaseSensitive))
            appendEntry(e);
    }
    return m_shown.size();
}

void IPConnectHistoryListView::appendEntry(const IPConnectData &entry)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    addItem(item);
    setItemWidget(item, new IPConnectHistoryItem(this, entry));
    m_shown.append(entry);
}

QString IPConnectHistoryListView::ipAt(int row) const
{
    // A row of -1, Qt's answer for an item not in the list, also gives an empty address.
    if (row < 0 || row >= m_shown.size())
        return QString();
    return m_shown.at(row).ip;
}
