#include "pages/vornixdevicelistview.h"

#include "connect/connectserverhelper.h"
#include "connect/devicerecords.h"
#include "pages/vornixdeviceitemwidget.h"
#include "platform/tick.h"
#include "shell/logging/qslog.h"
#include "widgets/screenmetrics.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>
#include <mutex>

namespace {
std::atomic<VornixDeviceListView *> g_instance{nullptr};
// Held while the pointer is withdrawn and while a worker reads through it, so
// a lookup never runs into a list that is being destroyed.
QMutex g_instanceMutex;

// What the connection helper gets: the lookup goes through the pointer under
// the instance lock.
class SharedLookup : public DeviceListLookup
{
public:
    bool findDevice(const QString &ip, DiscoveredDevice *record) override
    {
        QMutexLocker lock(&g_instanceMutex);
        VornixDeviceListView *view = g_instance.load();
        return view && view->findDevice(ip, record);
    }
};
SharedLookup g_sharedLookup;

DeviceListLookup *currentLookup()
{
    return VornixDeviceListView::instance() ? &g_sharedLookup : nullptr;
}
} // namespace

VornixDeviceListView::VornixDeviceListView(QWidget *parent) : QListWidget(parent)
{
    const int longSide = screenLongSide();
    if (longSide > 1920)
        m_rowHeight = int(longSide * 60 / 1920);
    m_collator = QCollator(QLocale(QLocale::Chinese, QLocale::AnyCountry));
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    m_collator.setNumericMode(false);
    m_collator.setIgnorePunctuation(false);

    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #EEEEEE; }"));

    {
        QMutexLocker lock(&g_instanceMutex);
        g_instance.store(this);
    }
    static std::once_flag wired;
    std::call_once(wired, [] { ConnectServerHelper::instance()->setDeviceListSource(&currentLookup); });
}

VornixDeviceListView::~VornixDeviceListView()
{
    QMutexLocker lock(&g_instanceMutex);
    VornixDeviceListView *self = this;
    g_instance.compare_exchange_strong(self, nullptr);
}

VornixDeviceListView *VornixDeviceListView::instance()
{
    return g_instance.load();
}

int VornixDeviceListView::insertPosition(const DiscoveredDevice &record) const
{
    for (int i = 0; i < m_records.size(); ++i)
        if (!(m_collator.compare(m_records.at(i).name, record.name) < 0))
            return i;
    return m_records.size();
}

void VornixDeviceListView::removeRecord(int index)
{
    if (index >= 0 && index < m_records.size()) {
        // Its sighting goes too, so that the seen list stays as short as the rows.
        const DiscoveredDevice gone = m_records.takeAt(index);
        m_lastSeen.removeAt(index);
        for (int i = m_seen.size() - 1; i >= 0; --i)
            if (m_seen.at(i).sameAs(gone))
                m_seen.removeAt(i);
    }
    if (index >= 0 && index < count()) {
        QWidget *w = itemWidget(item(index));
        delete takeItem(index);
        if (w)
            w->deleteLater();
    }
}

template <typename Changed, typename Same, typename IndexOfSame>
void VornixDeviceListView::merge(const DiscoveredDeviceList &list, Changed changed, Same same, IndexOfSame indexOfSame,
                                 bool logAdds, quint32 now)
{
    QMutexLocker lock(&m_mutex);
    int notListed = 0;
    for (const DiscoveredDevice &d : list) {
        const int i = changed(m_records, d);
        if (i >= 0)
            removeRecord(i);
        const int known = indexOfSame(m_records, d);
        if (known >= 0) {
            m_lastSeen[known] = now;
            if (!same(m_seen, d))
                m_seen.append(d);
            continue;
        }
        if (m_records.size() >= MaxListedDevices) {
            const int evict = indexToEvict(m_lastSeen, now);
            if (evict < 0) {
                ++notListed;
                continue;
            }
            removeRecord(evict);
        }
        if (!same(m_seen, d))
            m_seen.append(d);
        const int p = insertPosition(d);
        m_records.insert(p, d);
        m_lastSeen.insert(p, now);
        if (logAdds)
            QLOG_DEBUG() << "add cross device" << d.ip << d.name;
        addDeviceRow(d, p);
    }
    if (notListed > 0)
        QLOG_WARN() << "device list full (" << MaxListedDevices << "rows seen lately):" << notListed
                    << "receivers not listed";
}

void VornixDeviceListView::updateDeviceList(const DiscoveredDeviceList &list)
{
    updateDeviceList(list, platform::tickMs());
}

void VornixDeviceListView::updateCrossDeviceList(const DiscoveredDeviceList &list)
{
    updateCrossDeviceList(list, platform::tickMs());
}

void VornixDeviceListView::updateDeviceList(const DiscoveredDeviceList &list, quint32 now)
{
    merge(list, &indexOfChangedDevice, &containsSameDevice, &indexOfSameDevice, false, now);
}

void VornixDeviceListView::updateCrossDeviceList(const DiscoveredDeviceList &list, quint32 now)
{
    merge(list, &indexOfChangedCrossDevice, &containsSameCrossDevice, &indexOfSameCrossDevice, true, now);
}

void VornixDeviceListView::addDeviceRow(const DiscoveredDevice &record, int row)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    auto *widget = new VornixDeviceItemWidget(this, record);
    connect(widget, &VornixDeviceItemWidget::connect_device, this, &VornixDeviceListView::connect_device);
    insertItem(row, item);
    setItemWidget(item, widget);
}

void VornixDeviceListView::clearStaleDevices()
{
    QMutexLocker lock(&m_mutex);
    for (int i = 0; i < m_records.size();) {
        const DiscoveredDevice &d = m_records.at(i);
        const bool keep = d.sn.isEmpty() ? containsSameCrossDevice(m_seen, d) : containsSameDevice(m_seen, d);
        if (keep)
            ++i;
        else
            removeRecord(i);
    }
    m_seen.clear();
}

void VornixDeviceListView::clearDevices()
{
    QMutexLocker lock(&m_mutex);
    m_records.clear();
    m_lastSeen.clear();
    m_seen.clear();
    while (count() > 0)
        removeRecord(0);
}

bool VornixDeviceListView::findDevice(const QString &ip, DiscoveredDevice *out)
{
    QMutexLocker lock(&m_mutex);
    for (const DiscoveredDevice &d : qAsConst(m_records)) {
        if (d.ip == ip && !d.sn.isEmpty()) {
            if (out)
                *out = d;
            return true;
        }
    }
    return false;
}

void VornixDeviceListView::autoConnect()
{
    DiscoveredDevice d;
    {
        QMutexLocker lock(&m_mutex);
        if (m_records.size() != 1 || !m_records.first().ip.endsWith(QLatin1String(".1")))
            return;
        d = m_records.first();
    }
    QLOG_DEBUG() << "autoConnect:" << d.name;
    connect_device(d.ip, d.name, d.sn);
}

void VornixDeviceListView::connect_device(QString ip, QString name, QString sn)
{
    emit connect_device_signal(ip, name, sn);
}

DiscoveredDeviceList VornixDeviceListView::records() const
{
    QMutexLocker lock(&m_mutex);
    return m_records;
}

DiscoveredDeviceList VornixDeviceListView::seenList() const
{
    QMutexLocker lock(&m_mutex);
    return m_seen;
}

void VornixDeviceListView::mousePressEvent(QMouseEvent *event)
{
    m_lastDragY = int(std::lround(event->localPos().y()));
    QListWidget::mousePressEvent(event);
}

void VornixDeviceListView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() != Qt::LeftButton)
        return;
    const int y = int(std::lround(event->localPos().y()));
    const int d = 2 * (y - m_lastDragY);
    // Qt 5.15 scrolls by angleDelta; a legacy-delta-only event would not move the list.
    QWheelEvent wheel(event->localPos(), event->screenPos(), QPoint(), QPoint(0, d), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheelEvent(&wheel);
    m_lastDragY = y;
}
