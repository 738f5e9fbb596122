#pragma once
#include <QSet>
#include <QVector>
#include <QtGlobal>

#include <array>

// Bounds how many of the receiver's 8-byte input messages reach the desktop.
//
// The bound is a token bucket of RatePerSecond messages a second that holds at most
// BurstMessages. The heaviest stream a real receiver produces is a 1000 Hz mouse
// (1000 messages a second) plus two touch contacts moving at up to 250 reports a
// second each (500) plus an on-screen-keyboard burst (a pasted word or phrase: up to
// 128 messages at once). 2000 a second leaves a quarter above the 1500 a second of the
// first two, and a bucket of 512 holds the keyboard burst on top of a quarter second of
// the whole stream arriving in one piece after a Wi-Fi stall. Nothing a person does at
// the receiver comes near it; a flood of thousands of events in one write does.
//
// Every message takes a token for what it moves or presses; a message that also
// releases (mouse type 5 action 0, type 6 actions 1 and 8: a move and a button up; touch
// action 0 while touching: a lift, a new press and its update) pays for its move or press
// like any other. A release releases only what a press that passed holds down: a key or
// button up of one that is not down is dropped, and a message that moves and releases
// a button not down is its move alone.
//
// Over the bound:
// - a release (key up, button up with its move, touch actions 1 and 3) of what is held
//   always passes: nothing the receiver pressed stays down; touch action 0 while touching
//   is cut down to its lift (touch action 3), the new press being dropped;
// - a move is kept back as the latest position of its pointer or contact and handed on
//   when the bucket has room again, or before the next message of the same device;
// - a press is dropped, and so is its release, which would release nothing;
// - anything else (clicks, wheel, characters, the keyboard toggle) is dropped.
// While it drops, one log line a second counts what was dropped.
class InputFloodGate
{
public:
    static constexpr int RatePerSecond = 2000;
    static constexpr int BurstMessages = 512;
    // One dropping log line per this many milliseconds at most.
    static constexpr quint32 LogIntervalMs = 1000;

    using Message = std::array<uchar, 8>;

    InputFloodGate();

    // Decides message m arriving at tick now (ms). touching: a touch contact is down on
    // the desktop. Returns what to handle now, in order: kept-back moves of the same
    // device first, then m itself when it passes.
    QVector<Message> admit(const Message &m, quint32 now, bool touching);
    // The kept-back moves the bucket has room for at tick now, oldest first.
    QVector<Message> release(quint32 now);
    bool holdsMoves() const;
    // Forgets kept-back moves and dropped presses (the input paused).
    void clear();

    // Messages dropped (or replaced while kept back) since the start.
    int dropped() const { return m_droppedTotal; }

private:
    enum class Kind { Release, Move, Press, Lift, Other };
    enum Device { Mouse, Touch, Keyboard, MediaKeys };
    struct Class
    {
        Kind kind = Kind::Other;
        Device device = Keyboard;
        int slot = -1;   // kept-back slot of a move
        quint32 id = 0;  // what a press or release acts on (0: none that is tracked)
        quint32 alsoUp = 0; // a press-and-release (a click): what it leaves up
        bool moves = false; // a release that moves first: its move alone is moveForm()
    };
    struct Held
    {
        bool valid = false;
        Message message{};
        quint64 order = 0;
    };
    static constexpr int Slots = 3; // the mouse pointer, touch contact 0, touch contact 1

    static Class classify(const Message &m, bool touching);
    // The move of a message that moves and releases a button, without the release.
    static Message moveForm(const Message &m);
    QVector<Message> admitMove(const Message &m, int slot, quint32 now);
    static Device deviceOfSlot(int slot);
    void refill(quint32 now);
    bool take();
    void takeHeld(Device device, QVector<Message> *out);
    void countDrop(quint32 now);

    qint64 m_tokens; // in thousandths of a message
    quint32 m_lastRefill = 0;
    bool m_started = false;
    Held m_held[Slots];
    quint64 m_order = 0;
    // Keys, buttons and media keys a press that passed holds down.
    QSet<quint32> m_down;
    int m_droppedTotal = 0;
    int m_droppedSinceLog = 0;
    quint32 m_lastLog = 0;
    bool m_logged = false;
};
