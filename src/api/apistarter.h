#pragma once
#include "api/apisettings.h"

class VornixTCPServer;

// Starts the local control API when the setting settings.ini /api/port names a
// port (0, the default, leaves it off). Call once from the GUI thread at
// start-up, with the main window's setting writers; returns the listener (owned
// by the API, lives to process end) or null.
VornixTCPServer *startLocalControlApi(const ApiSettingWriters &writers);
