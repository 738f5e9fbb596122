#pragma once
// Small builders for discovery records and row inspection.
#include "connect/discovereddevice.h"
#include "pages/vornixdevicelistview.h"

#include <QLabel>
#include <QStringList>

inline DiscoveredDevice dev(const QString &name, const QString &ip, const QString &sn = QString())
{
    DiscoveredDevice d;
    d.name = name;
    d.ip = ip;
    d.sn = sn;
    return d;
}

// "name@ip#sn" for every record, in row order.
inline QStringList describe(const DiscoveredDeviceList &list)
{
    QStringList out;
    for (const DiscoveredDevice &d : list)
        out << QStringLiteral("%1@%2#%3").arg(d.name, d.ip, d.sn);
    return out;
}

// What the rows on screen show: "name label|ip label" per row, in row order.
inline QStringList shownRows(VornixDeviceListView *view)
{
    QStringList out;
    for (int i = 0; i < view->count(); ++i) {
        QWidget *w = view->itemWidget(view->item(i));
        if (!w) {
            out << QStringLiteral("<no widget>");
            continue;
        }
        out << w->findChild<QLabel *>(QStringLiteral("name"))->text() + QLatin1Char('|')
                   + w->findChild<QLabel *>(QStringLiteral("ip"))->text();
    }
    return out;
}
