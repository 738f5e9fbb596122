#pragma once
#include <QByteArray>

// Listings of the present devices of one device class, by index: 0 mouse,
// 1 system, 2 USB, 3 network adapter, 4 keyboard, 5 media. memberIndex -1 lists
// every device as one "description\n" line; another index lists that device's
// twelve labelled properties. Results: 0, or the error code of the last step
// that failed.

// Appends to the zero-terminated text in buffer, never writing past bufferSize
// bytes (the terminator included); a listing that does not fit is cut at a line
// end and gives the "insufficient buffer" error. -1 when classIndex or reserved
// is -1, -2 when buffer is null or bufferSize is not positive.
int getDeviceClassInfo(int classIndex, int reserved, int memberIndex, char *buffer, int bufferSize);

// The same listing into a growing text: every device fits.
int dumpDeviceClass(int memberIndex, int classIndex, QByteArray &out);
