#pragma once
// The sender's view of the per-user settings and of the virtual monitor's place on the
// desktop. Every call reads anew, so a value written elsewhere counts at the next call.

#include <QString>

QString readClientName();
// Stores this client's name ("client_name" of Palvento.ini).
void writeClientName(const QString &name);
int readAspectRatio();
int getHardwareEncode();
// The extended screen is on: the saved choice, never on a Wayland desktop (there the
// whole screen is cast, and the log says so once).
int getExtendScreenEnable();

// Name under which the family's virtual display driver shows its monitor.
extern const char *const kVirtualMonitorDescription;

// Writes the virtual monitor's width, height, left and top; leaves the outputs as they
// were when no virtual monitor is present. Always returns 0.
int getVirtualMonitorGeometry(int &width, int &height, int &left, int &top);

// True when there is no virtual monitor or it duplicates the primary screen.
bool isVirtualMonitorOnPrimary();
