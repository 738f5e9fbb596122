#pragma once
// Builders of the 8-byte input events a receiver sends on the remote-input
// connection (byte 0 the type).

#include <QByteArray>

namespace receiversim {
namespace inputevents {

// Type 2: touch; action 0 down, 1 up, 2 second down, 3 both up, 4 move, 5 second move.
QByteArray touch(quint8 action, quint16 x, quint16 y);
// Type 3: one UTF-16 code unit.
QByteArray unicodeChar(quint16 unit);
// Type 4: keyboard; key code is an X keysym.
QByteArray key(bool pressed, quint32 keysym);
// Type 5 (big-endian fields) and type 6 (little-endian fields): mouse.
QByteArray mouseBE(quint8 action, quint16 x, quint16 y, quint16 wheel = 0);
QByteArray mouseLE(quint8 action, quint16 x, quint16 y, quint16 wheel = 0);
// Type 7: media key.
QByteArray mediaKey(bool pressed, quint32 code);

} // namespace inputevents
} // namespace receiversim
