#include "connect/posteddevicelists.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

struct Ledger
{
    QMutex mutex;
    QHash<DiscoveredDeviceList *, const void *> posted; // list -> worker
    QSet<DiscoveredDeviceList *> revoked;               // emptied stubs, address kept
    ~Ledger()
    {
        for (DiscoveredDeviceList *l : qAsConst(revoked))
            delete l;
        // Lists still posted at exit belong to workers never stopped; free them too.
        for (auto it = posted.cbegin(); it != posted.cend(); ++it)
            delete it.key();
    }
};

Ledger &ledger()
{
    static Ledger l;
    return l;
}

} // namespace

namespace PostedDeviceLists {

void post(const void *owner, DiscoveredDeviceList *list)
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    l.posted.insert(list, owner);
}

std::unique_ptr<DiscoveredDeviceList> take(void *raw)
{
    auto *list = static_cast<DiscoveredDeviceList *>(raw);
    if (!list)
        return std::make_unique<DiscoveredDeviceList>();
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    if (l.revoked.remove(list)) {
        // Its worker stopped before this delivery and freed the records; the caller
        // owns the emptied stub like any other list.
        return std::unique_ptr<DiscoveredDeviceList>(list);
    }
    l.posted.remove(list);
    return std::unique_ptr<DiscoveredDeviceList>(list);
}

void revokeAll(const void *owner)
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    for (auto it = l.posted.begin(); it != l.posted.end();) {
        if (it.value() == owner) {
            DiscoveredDeviceList *list = it.key();
            list->clear();
            l.revoked.insert(list);
            it = l.posted.erase(it);
        } else {
            ++it;
        }
    }
}

int pendingCount(const void *owner)
{
    Ledger &l = ledger();
    QMutexLocker lock(&l.mutex);
    int n = 0;
    for (auto it = l.posted.cbegin(); it != l.posted.cend(); ++it)
        n += it.value() == owner ? 1 : 0;
    return n;
}

} // namespace PostedDeviceLists

std::unique_ptr<DiscoveredDeviceList> takeDeviceList(void *list)
{
    return PostedDeviceLists::take(list);
}
