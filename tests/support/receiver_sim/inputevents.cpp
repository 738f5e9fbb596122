/*
 * Builds each event from the same zero-filled 8-byte block: blank() sets the type and the byte
 * after it, then each builder writes its numbers in place at fixed offsets, so bytes a type does
 * not use stay zero.
 */
#include "receiver_sim/inputevents.h"

#include <QtEndian>

namespace receiversim {
namespace inputevents {

static QByteArray blank(quint8 type, quint8 b1)
{
    QByteArray e(8, '\0');
    e[0] = char(type);
    e[1] = char(b1);
    return e;
}

// The pointer goes into the event's own buffer, so the offset plus the width of the field written
// there must not pass 8.
static uchar *at(QByteArray &e, int i) { return reinterpret_cast<uchar *>(e.data()) + i; }

QByteArray touch(quint8 action, quint16 x, quint16 y)
{
    QByteArray e = blank(2, action);
    qToBigEndian(x, at(e, 2));
    qToBigEndian(y, at(e, 4));
    return e;
}

// The unit fills the last two bytes: 0x20AC gives 03 00 00 00 00 00 20 AC.
QByteArray unicodeChar(quint16 unit)
{
    QByteArray e = blank(3, 0);
    qToBigEndian(unit, at(e, 6));
    return e;
}

QByteArray key(bool pressed, quint32 keysym)
{
    QByteArray e = blank(4, pressed ? 1 : 0);
    qToBigEndian(keysym, at(e, 4));
    return e;
}

QByteArray mouseBE(quint8 action, quint16 x, quint16 y, quint16 wheel)
{
    QByteArray e = blank(5, action);
    qToBigEndian(x, at(e, 2));
    qToBigEndian(y, at(e, 4));
    qToBigEndian(wheel, at(e, 6));
    return e;
}

// Same offsets as type 5 with each field's bytes swapped: x = 0x0102 is stored as 02 01.
QByteArray mouseLE(quint8 action, quint16 x, quint16 y, quint16 wheel)
{
    QByteArray e = blank(6, action);
    qToLittleEndian(x, at(e, 2));
    qToLittleEndian(y, at(e, 4));
    qToLittleEndian(wheel, at(e, 6));
    return e;
}

QByteArray mediaKey(bool pressed, quint32 code)
{
    QByteArray e = blank(7, pressed ? 1 : 0);
    qToBigEndian(code, at(e, 4));
    return e;
}

} // namespace inputevents
} // namespace receiversim
