#pragma once
// Client side of the virtual display driver: a small C interface, also exported by the
// program under these names.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MonitorDevice MonitorDevice;

typedef struct MonitorImageInfo
{
    int width;
    int height;
    int stride;      // bytes between rows
    uint8_t *pixels; // first row in the shared memory; null while nothing is mapped
} MonitorImageInfo;

enum {
    MONITOR_OK = 0,
    MONITOR_FAILED = 1,
    MONITOR_NO_IMAGE = 2,
    MONITOR_NULL_ARGUMENT = 3,
    MONITOR_CANCELLED = 4,
};

__attribute__((visibility("default"))) int isMonitorDriverReady(void);
__attribute__((visibility("default"))) MonitorDevice *CreateMonitorDevice(void);
__attribute__((visibility("default"))) int PlugInMonitor(MonitorDevice *device);
__attribute__((visibility("default"))) int PlugOutMonitor(MonitorDevice *device);
__attribute__((visibility("default"))) int WaitforMonitorImage(MonitorDevice *device, MonitorImageInfo *info);
__attribute__((visibility("default"))) int CancelWaitMonitorImage(MonitorDevice *device);
__attribute__((visibility("default"))) int DestroyMonitorDevice(MonitorDevice *device);

#ifdef __cplusplus
}

// The stride a record gives, with 0 meaning rows padded to 16 pixels.
int monitorRecordStride(int width, int recordStride);
// True when width x height rows of `stride` bytes lie inside a mapping of `mappedBytes`.
bool monitorImageFits(int width, int height, int stride, long long mappedBytes);
#endif
