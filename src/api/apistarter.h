#pragma once

class VornixTCPServer;

// Starts the local control API when the setting settings.ini /api/port names a
// port (0, the default, leaves it off). Call once from the GUI thread at
// start-up; returns the listener (owned by the API, lives to process end) or null.
VornixTCPServer *startLocalControlApi();
