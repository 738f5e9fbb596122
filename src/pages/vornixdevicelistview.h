#pragma once
#include "connect/boundeddevicelist.h"
#include "connect/devicelistlookup.h"
#include "connect/discovereddevice.h"

#include <QListWidget>
#include <QMutex>

#include <atomic>

// The receivers discovery found, one row per record, sorted by name. The
// connection helper reads the records from its worker threads through
// findDevice, under the list's own mutex.
class VornixDeviceListView : public QListWidget, public DeviceListLookup, private BoundedDeviceList::Changes
{
    Q_OBJECT
public:
    explicit VornixDeviceListView(QWidget *parent = nullptr);
    ~VornixDeviceListView() override;

    // The program's one list view, or null; callable from any thread.
    static VornixDeviceListView *instance();

    // Merge one pass's finds. At most MaxListedDevices rows: a newcomer to a
    // full list replaces the least recently seen row that did not answer the
    // latest probes, or is not listed. now: the tick of the sighting.
    void updateDeviceList(const DiscoveredDeviceList &list);
    void updateCrossDeviceList(const DiscoveredDeviceList &list);
    void updateDeviceList(const DiscoveredDeviceList &list, quint32 now);
    void updateCrossDeviceList(const DiscoveredDeviceList &list, quint32 now);
    void clearStaleDevices();
    void clearDevices();
    bool findDevice(const QString &ip, DiscoveredDevice *out) override;
    void autoConnect();
    void addDeviceRow(const DiscoveredDevice &record, int row);

    // Copies for inspection (GUI thread).
    DiscoveredDeviceList records() const;
    DiscoveredDeviceList seenList() const;
    int rowHeight() const { return m_rowHeight; }

signals:
    void connect_device_signal(QString ip, QString, QString);

public slots:
    void connect_device(QString ip, QString name, QString sn);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // The rows follow the records.
    void recordRemoved(int index) override;
    void recordInserted(int index, const DiscoveredDevice &record) override;
    void merge(const DiscoveredDeviceList &list, BoundedDeviceList::Feed feed, quint32 now);

    BoundedDeviceList m_list;
    mutable QMutex m_mutex; // guards m_list
    int m_rowHeight = 60;
    int m_lastDragY = 0;
    bool m_logAdds = false;
};
