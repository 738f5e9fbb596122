/*
 * Keeps the device rows in step with m_list, which merges two discovery feeds and reports its
 * changes through recordRemoved and recordInserted. The connection helper looks devices up through
 * a shared object that finds the current list by g_instance. m_mutex guards the records and
 * g_instanceMutex the list's lifetime; a lookup takes the instance lock first and m_mutex second,
 * so code holding m_mutex must not ask for the instance lock. A click on a row and autoConnect
 * both end in connect_device_signal.
 */
#include "pages/vornixdevicelistview.h"

#include "connect/connectserverhelper.h"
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
// The list created last; null before the first one and after that one is destroyed.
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
        // Held through the whole lookup, so the destructor waits here until the search has
        // finished.
        QMutexLocker lock(&g_instanceMutex);
        VornixDeviceListView *view = g_instance.load();
        return view && view->findDevice(ip, record);
    }
};
SharedLookup g_sharedLookup;

DeviceListLookup *currentLookup()
{
    // Gives the helper null while no list exists; a list that goes away after this check is caught
    // by the null test in findDevice.
    return VornixDeviceListView::instance() ? &g_sharedLookup : nullptr;
}
} // namespace

VornixDeviceListView::VornixDeviceListView(QWidget *parent) : QListWidget(parent)
{
    const int longSide = screenLongSide();
    if (longSide > 1920)
        m_rowHeight = int(longSide * 60 / 1920);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    setStyleSheet(QStringLiteral("QListWidget::item { border-bottom: 1px solid #EEEEEE; }"));

    {
        QMutexLocker lock(&g_instanceMutex);
        g_instance.store(this);
    }
    // Done once per process: currentLookup asks for the list at each call, so a list created later
    // needs no wiring of its own.
    static std::once_flag wired;
    std::call_once(wired, [] { ConnectServerHelper::instance()->setDeviceListSource(&currentLookup); });
}

VornixDeviceListView::~VornixDeviceListView()
{
    QMutexLocker lock(&g_instanceMutex);
    VornixDeviceListView *self = this;
    // Clears the pointer only if it still names this list; when a newer list has stored itself,
    // that one stays reachable.
    g_instance.compare_exchange_strong(self, nullptr);
}

VornixDeviceListView *VornixDeviceListView::instance()
{
    return g_instance.load();
}

void VornixDeviceListView::recordRemoved(int index)
{
    if (index < 0 || index >= count())
        return;
    // Fetched first, because the widget can no longer be found through the item once that is taken
    // out.
    QWidget *w = itemWidget(item(index));
    delete takeItem(index);
    // Deferred to the event loop, so a row can be removed while a signal of its own widget is
    // still being handled.
    if (w)
        w->deleteLater();
}

void VornixDeviceListView::recordInserted(int index, const DiscoveredDevice &record)
{
    if (m_logAdds)
        QLOG_DEBUG() << "add cross device" << record.ip << record.name;
    // Does not lock m_mutex, since merge already holds it while m_list works; the same goes for
    // recordRemoved.
    addDeviceRow(record, index);
}

void VornixDeviceListView::merge(const DiscoveredDeviceList &list, BoundedDeviceList::Feed feed, quint32 now)
{
    QMutexLocker lock(&m_mutex);
    // Set before the merge because recordInserted reads it during the merge; additions are logged
    // for the Mdns feed and not for Broadcast.
    m_logAdds = feed == BoundedDeviceList::Feed::Mdns;
    m_list.merge(list, feed, now, this);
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
    merge(list, BoundedDeviceList::Feed::Broadcast, now);
}

void VornixDeviceListView::updateCrossDeviceList(const DiscoveredDeviceList &list, quint32 now)
{
    merge(list, BoundedDeviceList::Feed::Mdns, now);
}

void VornixDeviceListView::addDeviceRow(const DiscoveredDevice &record, int row)
{
    auto *item = new QListWidgetItem;
    item->setSizeHint(QSize(m_rowHeight, m_rowHeight));
    auto *widget = new VornixDeviceItemWidget(this, record);
    connect(widget, &VornixDeviceItemWidget::connect_device, this, &VornixDeviceListView::connect_device);
    insertItem(row, item);
    // The item must already be in the list, as Qt attaches the widget by the item's position.
    setItemWidget(item, widget);
}

void VornixDeviceListView::clearStaleDevices()
{
    QMutexLocker lock(&m_mutex);
    m_list.clearStale(this);
}

void VornixDeviceListView::clearDevices()
{
    QMutexLocker lock(&m_mutex);
    // This call is given no listener, so the rows are removed by hand below, from the top, as the
    // rest move up each time.
    m_list.clear();
    while (count() > 0)
        recordRemoved(0);
}

// Skips records with an empty sn even when the address matches. The record is copied to out under
// the lock, so the caller can use it after the list has changed; out may be null when the answer
// alone matters.
bool VornixDeviceListView::findDevice(const QString &ip, DiscoveredDevice *out)
{
    QMutexLocker lock(&m_mutex);
    for (const DiscoveredDevice &d : m_list.records()) {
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
        const DiscoveredDeviceList &records = m_list.records();
        if (records.size() != 1 || !records.first().ip.endsWith(QLatin1String(".1")))
            return;
        d = records.first();
    }
    QLOG_DEBUG() << "autoConnect:" << d.name;
    // Called after the lock is released, so a slot that runs at once can call back into the list
    // without waiting for m_mutex.
    connect_device(d.ip, d.name, d.sn);
}

void VornixDeviceListView::connect_device(QString ip, QString name, QString sn)
{
    emit connect_device_signal(ip, name, sn);
}

DiscoveredDeviceList VornixDeviceListView::records() const
{
    // The caller gets its own copy, which later merges do not change.
    QMutexLocker lock(&m_mutex);
    return m_list.records();
}

DiscoveredDeviceList VornixDeviceListView::seenList() const
{
    QMutexLocker lock(&m_mutex);
    return m_list.seen();
}

void VornixDeviceListView::mousePressEvent(QMouseEvent *event)
{
    m_lastDragY = int(std::lround(event->localPos().y()));
    QListWidget::mousePressEvent(event);
}

void VornixDeviceListView::mouseMoveEvent(QMouseEvent *event)
{
    // Other buttons, or the left one together with another, do not drag; the base class gets no
    // move events either way.
    if (event->buttons() != Qt::LeftButton)
        return;
    const int y = int(std::lround(event->localPos().y()));
    // Twice the distance since the last move, not since the press: from y 100 to 90 gives -20,
    // which scrolls down, so the rows follow the pointer.
    const int d = 2 * (y - m_lastDragY);
    // Qt 5.15 scrolls by angleDelta; a legacy-delta-only event would not move the list.
    QWheelEvent wheel(event->localPos(), event->screenPos(), QPoint(), QPoint(0, d), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Handled directly instead of being posted, so the list has scrolled before m_lastDragY moves
    // on.
    wheelEvent(&wheel);
    m_lastDragY = y;
}
