/*
 * Sorts each input message into release, move, press, lift or other, and weighs it against a token
 * bucket. admit first refills the bucket by the time passed, then passes the message behind the
 * kept-back moves of its device, keeps a move in its slot, or drops the message. While holdsMoves
 * is true the caller must keep calling release, which empties the slots as room returns. m_down
 * ties presses to later releases, so the release of a dropped press goes nowhere. There is no
 * locking: one thread makes the calls.
 */
#include "sender/input/inputfloodgate.h"

#include "sender/input/pointercontrl.h"
#include "shell/logging/qslog.h"

#include <QtEndian>

namespace {
// A rate of 2000 messages a second is 2000 of these units a millisecond, so refill needs no
// division.
constexpr qint64 kGateUnit = 1000; // one message in the bucket's units

// Ids of what a press or release acts on; 0 is none.
constexpr quint32 kKeyId = 0x04000000, kButtonId = 0x05000000, kMediaId = 0x07000000;
constexpr quint32 kLeft = 1, kRight = 2;
} // namespace

InputFloodGate::InputFloodGate() : m_tokens(qint64(BurstMessages) * kGateUnit) {}

// What no case recognises keeps the defaults: kind Other with id 0, which still costs a token.
InputFloodGate::Class InputFloodGate::classify(const Message &m, bool touching)
{
    Class c;
    const uchar *b = m.data();
    const int action = b[1];
    switch (b[0]) {
    case 2:
        c.device = Touch;
        switch (action) {
        case 0: c.kind = touching ? Kind::Lift : Kind::Press; break; // it lifts what touches first
        // These keep id 0, so admit passes them without consulting m_down.
        case 1:
        case 3: c.kind = Kind::Release; break;
        case 2: c.kind = Kind::Press; break;
        case 4: c.kind = Kind::Move; c.slot = 1; break;
        case 5: c.kind = Kind::Move; c.slot = 2; break;
        default: break;
        }
        break;
    case 4: {
        c.device = Keyboard;
        quint32 key = qFromBigEndian<quint32>(b + 4);
        if (key == pointercontrl::KeyToggleKeyboard || !pointercontrl::acceptedKeysym(key))
            break;
        // Folded as injectKeyboard folds it: a press of 'A' (0x41) and a release of 'a' (0x61)
        // share the id 0x04000061.
        if (key >= 'A' && key <= 'Z')
            key += 'a' - 'A';
        c.kind = action ? Kind::Press : Kind::Release;
        c.id = kKeyId | key;
        break;
    }
    case 5:
        c.device = Mouse;
        switch (action) {
        case 0: c.kind = Kind::Release; c.id = kButtonId | kLeft; c.moves = true; c.slot = 0; break;
        case 1: c.kind = Kind::Press; c.id = kButtonId | kLeft; break;
        case 3: c.kind = Kind::Move; c.slot = 0; break;
        // Clicks, wheel: a press together with its release.
        case 4: c.alsoUp = kButtonId | kRight; break;
        // The click ends in a button up, which also ends an earlier left press still recorded in
        // m_down.
        case 5: c.alsoUp = kButtonId | kLeft; break;
        default: break;
        }
        break;
    case 6:
        c.device = Mouse;
        switch (action) {
        case 0: c.kind = Kind::Press; c.id = kButtonId | kLeft; break;
        case 1: c.kind = Kind::Release; c.id = kButtonId | kLeft; c.moves = true; c.slot = 0; break;
        case 2: c.kind = Kind::Move; c.slot = 0; break;
        case 4: c.kind = Kind::Press; c.id = kButtonId | kRight; break;
        case 8: c.kind = Kind::Release; c.id = kButtonId | kRight; c.moves = true; c.slot = 0; break;
        default: break;
        }
        break;
    case 7: {
        c.device = MediaKeys;
        const quint32 key = qFromBigEndian<quint32>(b + 4);
        c.kind = action ? Kind::Press : Kind::Release;
        // Both forms of a key share one id: 0x10AC less 0xFFF is 0xAD, the same as 0xAD sent
        // directly.
        c.id = kMediaId | ((key < 0xFFF ? key : key - 0xFFF) & 0xFF);
        break;
    }
    default:
        break;
    }
    return c;
}

InputFloodGate::Message InputFloodGate::moveForm(const Message &m)
{
    Message move = m;
    move[1] = m[0] == 5 ? 3 : 2; // type 5 action 3, type 6 action 2: the same move, no button
    return move;
}

InputFloodGate::Device InputFloodGate::deviceOfSlot(int slot) { return slot == 0 ? Mouse : Touch; }

void InputFloodGate::refill(quint32 now)
{
    if (!m_started) {
        m_started = true;
        m_lastRefill = now;
        return;
    }
    // Unsigned subtraction survives the tick's wrap: from 0xFFFFFFFB to 5 is 10 ms, worth 20000
    // units or 20 messages.
    const qint64 elapsed = quint32(now - m_lastRefill);
    m_lastRefill = now;
    m_tokens = qMin(qint64(BurstMessages) * kGateUnit, m_tokens + elapsed * RatePerSecond);
}

bool InputFloodGate::take()
{
    // Refusing here keeps the balance from going below zero, so forced passes leave no debt.
    if (m_tokens < kGateUnit)
        return false;
    m_tokens -= kGateUnit;
    return true;
}

void InputFloodGate::takeHeld(Device device, QVector<Message> *out)
{
    // Oldest first, as they arrived.
    for (;;) {
        Held *oldest = nullptr;
        for (int i = 0; i < Slots; ++i)
            if (m_held[i].valid && deviceOfSlot(i) == device && (!oldest || m_held[i].order < oldest->order))
                oldest = &m_held[i];
        if (!oldest)
            return;
        take(); // handed on with or without room: it goes before a message that passes
        out->append(oldest->message);
        oldest->valid = false;
    }
}

void InputFloodGate::countDrop(quint32 now)
{
    ++m_droppedTotal;
    ++m_droppedSinceLog;
    // The first drop logs at once; later ones within the interval add up until a drop after it
    // writes the next line.
    if (m_logged && quint32(now - m_lastLog) < LogIntervalMs)
        return;
    QLOG_ERROR() << "remote input over its bound of" << RatePerSecond << "events a second, dropped"
                 << m_droppedSinceLog;
    m_droppedSinceLog = 0;
    m_lastLog = now;
    m_logged = true;
}

QVector<InputFloodGate::Message> InputFloodGate::admit(const Message &m, quint32 now, bool touching)
{
    refill(now);
    const Class c = classify(m, touching);
    QVector<Message> out;

    if (c.kind == Kind::Release) {
        // remove both tests and forgets the id, so a repeated release finds nothing.
        if (c.id && !m_down.remove(c.id)) {
            // Nothing of it is down: a key up releases nothing, a move and button up is
            // the move alone, and pays for it.
            if (c.moves)
                return admitMove(moveForm(m), c.slot, now);
            return out;
        }
        takeHeld(c.device, &out);
        // The result is ignored on purpose: a release passes even with an empty bucket.
        take();
        out.append(m);
        return out;
    }
    if (c.kind == Kind::Move)
        return admitMove(m, c.slot, now);

    // Kept-back moves pay first: with 1500 units and one such move, 500 remain and the new message
    // is dropped, though the move is still returned.
    takeHeld(c.device, &out);
    if (!take()) {
        countDrop(now);
        if (c.kind == Kind::Lift) {
            // The new press is dropped; what touches is still lifted.
            Message lift = m;
            lift[1] = 3;
            out.append(lift);
        }
        return out;
    }
    // Recorded only once the token is paid, so m_down never names a dropped press.
    if (c.kind == Kind::Press && c.id)
        m_down.insert(c.id);
    if (c.alsoUp)
        m_down.remove(c.alsoUp);
    out.append(m);
    return out;
}

QVector<InputFloodGate::Message> InputFloodGate::admitMove(const Message &m, int slot, quint32 now)
{
    QVector<Message> out;
    Held &h = m_held[slot];
    if (m_tokens < kGateUnit) {
        if (h.valid)
            countDrop(now);
        h.valid = true;
        h.message = m;
        h.order = ++m_order;
        return out;
    }
    if (h.valid) {
        // Cleared before takeHeld, which would otherwise send the outdated position ahead of this
        // one.
        h.valid = false; // this one is newer
        countDrop(now);
    }
    takeHeld(deviceOfSlot(slot), &out);
    if (!take()) {
        // The other contact's kept-back move took the room: this one waits its turn.
        h.valid = true;
        h.message = m;
        h.order = ++m_order;
        return out;
    }
    out.append(m);
    return out;
}

QVector<InputFloodGate::Message> InputFloodGate::release(quint32 now)
{
    refill(now);
    QVector<Message> out;
    // Order counts across devices here, unlike in takeHeld, and a move leaves only when a whole
    // token is there.
    while (m_tokens >= kGateUnit) {
        Held *oldest = nullptr;
        for (Held &h : m_held)
            if (h.valid && (!oldest || h.order < oldest->order))
                oldest = &h;
        if (!oldest)
            break;
        take();
        out.append(oldest->message);
        oldest->valid = false;
    }
    return out;
}

bool InputFloodGate::holdsMoves() const
{
    for (const Held &h : m_held)
        if (h.valid)
            return true;
    return false;
}

void InputFloodGate::clear()
{
    // Tokens and drop counts stay, so clearing grants no new burst. The caller must also lift what
    // the desktop holds, since later releases of it are dropped here.
    for (Held &h : m_held)
        h.valid = false;
    m_down.clear();
}
