#pragma once
#include <QMap>
#include <QSet>
#include <QVector>

#include <string>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace platform {

// The keymap of a virtual keyboard that types any X keysym: every symbol asked for
// gets a key of its own (a letter its lower and upper case on two levels, so that a
// held Shift gives the capital), added to the map as it is first needed. The map is
// compiled here (xkbcommon) and handed to the compositor whole, as text. It also
// keeps the modifier state the keys pressed give, which the virtual keyboard has to
// send itself.
class WlrootsKeymap
{
public:
    WlrootsKeymap();
    ~WlrootsKeymap();
    WlrootsKeymap(const WlrootsKeymap &) = delete;
    WlrootsKeymap &operator=(const WlrootsKeymap &) = delete;

    // False when the keymap could not be compiled (no XKB data on the machine).
    bool isValid() const { return m_keymap != nullptr; }

    // The X key code (evdev + 8) that types sym at its first level; added, with a new
    // map, when sym had none (*changed set). 0 for no symbol. When every key code is
    // taken, the keys not held down are given up and the map starts again.
    uint keyFor(quint32 sym, bool *changed);
    // The current map as text (XKB_KEYMAP_FORMAT_TEXT_V1), NUL included.
    const std::string &text() const { return m_text; }

    // A key went down or up; true when the modifier state changed.
    bool update(uint keycode, bool down);
    void modifiers(uint *depressed, uint *latched, uint *locked, uint *group) const;

    // The symbol the key gives at its first level, and with the state now (tests).
    quint32 symbolAt(uint keycode) const;
    quint32 symbolNow(uint keycode) const;

    static constexpr uint kFirstKey = 9;
    static constexpr uint kLastKey = 255; // X clients (XWayland) take key codes up to 255

private:
    bool rebuild();
    QString source() const;

    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    xkb_state *m_state = nullptr;
    std::string m_text;
    QVector<quint32> m_symbols; // index i: key code kFirstKey + i; 0 = free
    QMap<quint32, uint> m_keyOf;
    QSet<uint> m_down;
    uint m_mods[4] = {0, 0, 0, 0};
};

} // namespace platform
