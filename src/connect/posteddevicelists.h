#pragma once
#include "connect/discovereddevice.h"

#include <memory>

// Ledger of the result lists that discovery workers hand to the GUI thread through
// queued void* signals. The receiving slot takes each delivered list (takeDeviceList)
// and owns it from then on. A list whose signal is never delivered (its receiver went
// away first) would otherwise be lost: when its worker stops, the ledger frees the
// records of every list not taken and keeps the emptied list, so that a delivery
// that still comes later takes an empty list instead of freed memory.
namespace PostedDeviceLists {

// Records list as posted by owner; call right before emitting it.
void post(const void *owner, DiscoveredDeviceList *list);

// The receiving side takes ownership of the delivered list: empty when its worker
// stopped before the delivery (never null).
std::unique_ptr<DiscoveredDeviceList> take(void *list);

// The worker stops: the lists it posted that were not taken are freed.
void revokeAll(const void *owner);

// Lists posted by owner and not taken yet (for tests and diagnostics).
int pendingCount(const void *owner);

} // namespace PostedDeviceLists
