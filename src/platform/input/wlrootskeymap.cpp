/*
 * Builds an XKB keymap as text from a table of symbols, compiles it with xkbcommon and tracks the
 * modifier state its keys produce. A symbol's slot in m_symbols fixes its key code, and source()
 * turns the table into text that rebuild() compiles, swapping map and state together. keyFor()
 * finds or assigns a slot and rebuilds when the table changes; update() then follows each press
 * and release. The set of held keys links the two: rebuild() replays it and keyFor() never
 * reassigns those codes.
 */
#include "platform/input/wlrootskeymap.h"

#include "platform/input/inputlog.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
// Modifier keys and the real modifier each sets (the compat rules give the action).
struct ModifierKey
{
    quint32 sym;
    const char *modifier;
};
const ModifierKey kModifierKeys[] = {
    {XKB_KEY_Shift_L, "Shift"},
    {XKB_KEY_Shift_R, "Shift"},
    {XKB_KEY_Caps_Lock, "Lock"},
    {XKB_KEY_Control_L, "Control"},
    {XKB_KEY_Control_R, "Control"},
    {XKB_KEY_Alt_L, "Mod1"},
    {XKB_KEY_Alt_R, "Mod1"},
    {XKB_KEY_Meta_L, "Mod1"},
    {XKB_KEY_Meta_R, "Mod1"},
    {XKB_KEY_Num_Lock, "Mod2"},
    {XKB_KEY_Super_L, "Mod4"},
    {XKB_KEY_Super_R, "Mod4"},
    {XKB_KEY_ISO_Level3_Shift, "Mod5"},
};

// The name goes straight into the keymap text; an empty result means the symbol has none and
// cannot be given a key.
QString symbolName(quint32 sym)
{
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0)
        return QString();
    return QString::fromLatin1(name);
}
} // namespace

WlrootsKeymap::WlrootsKeymap() : m_context(xkb_context_new(XKB_CONTEXT_NO_FLAGS))
{
    // Codes 9 to 255 give 247 slots, all free; the first map compiled therefore has key codes but
    // no symbols.
    m_symbols.fill(0, int(kLastKey - kFirstKey + 1));
    if (m_context && !rebuild())
        qCWarning(lcPlatformInput) << "virtual keyboard: its keymap does not compile (XKB data missing?)";
}

WlrootsKeymap::~WlrootsKeymap()
{
    if (m_state)
        xkb_state_unref(m_state);
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    if (m_context)
        xkb_context_unref(m_context);
}

QString WlrootsKeymap::source() const
{
    QString keycodes, symbols, modmap;
    // Every code is declared in each map, used or not, so adding a symbol never renumbers a key.
    for (uint kc = 8; kc <= kLastKey; ++kc)
        keycodes += QStringLiteral("  <K%1> = %1;\n").arg(kc);
    for (int i = 0; i < m_symbols.size(); ++i) {
        const quint32 sym = m_symbols[i];
        if (!sym)
            continue;
        const uint kc = kFirstKey + uint(i);
        const quint32 upper = xkb_keysym_to_upper(sym);
        // Two levels are written only if the case change goes both ways: a gives A and A gives a,
        // so the key reads [ a, A ]. A itself has no other upper case and gets one level.
        const QString levels = upper != sym && xkb_keysym_to_lower(upper) == sym
                                   ? symbolName(sym) + QStringLiteral(", ") + symbolName(upper)
                                   : symbolName(sym);
        symbols += QStringLiteral("  key <K%1> { [ %2 ] };\n").arg(kc).arg(levels);
        for (const ModifierKey &m : kModifierKeys)
            if (m.sym == sym)
                modmap += QStringLiteral("  modifier_map %1 { <K%2> };\n").arg(QLatin1String(m.modifier)).arg(kc);
    }
    // The modifier_map lines follow the keys inside the xkb_symbols block, since they refer to
    // keys by code name.
    return QStringLiteral("xkb_keymap {\n"
                          "xkb_keycodes \"palvento\" {\n  minimum = 8;\n  maximum = %1;\n%2};\n"
                          "xkb_types \"palvento\" { include \"complete\" };\n"
                          "xkb_compat \"palvento\" { include \"complete\" };\n"
                          "xkb_symbols \"palvento\" {\n%3%4};\n"
                          "};\n")
        .arg(kLastKey)
        .arg(keycodes, symbols, modmap);
}

// Until the new map has compiled and been written out as text nothing is replaced, so on false the
// previous map, text and state still stand.
bool WlrootsKeymap::rebuild()
{
    const QByteArray src = source().toUtf8();
    xkb_keymap *keymap =
        xkb_keymap_new_from_string(m_context, src.constData(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) {
        xkb_keymap_unref(keymap);
        return false;
    }
    m_text.assign(text, std::strlen(text) + 1);
    free(text);
    xkb_state *state = xkb_state_new(keymap);
    // The keys held keep their codes: pressed again in the new state, they set what
    // they set before (and their release then clears it); the locks are carried over.
    if (m_state) {
        for (uint kc : qAsConst(m_down))
            xkb_state_update_key(state, kc, XKB_KEY_DOWN);
        // The locks come from the last update(), not from the replay: a held Caps Lock pressed
        // again there would otherwise toggle the lock by itself.
        xkb_state_update_mask(state, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                              xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED), m_mods[2], 0, 0, m_mods[3]);
        xkb_state_unref(m_state);
    }
    if (m_keymap)
        xkb_keymap_unref(m_keymap);
    m_keymap = keymap;
    m_state = state;
    return true;
}

// A returned code holds only until the slots are given up below, so ask again for each press
// instead of storing it.
uint WlrootsKeymap::keyFor(quint32 sym, bool *changed)
{
    *changed = false;
    if (!m_keymap || sym == XKB_KEY_NoSymbol || symbolName(sym).isEmpty())
        return 0;
    // A capital letter typed by itself has its own key; the key of its small letter
    // gives it with Shift only.
    const auto found = m_keyOf.constFind(sym);
    if (found != m_keyOf.constEnd())
        return found.value();
    int slot = m_symbols.indexOf(0);
    if (slot < 0) {
        qCInfo(lcPlatformInput) << "virtual keyboard: every key code is used, its keymap starts again";
        // Held keys keep their slots because their release must still refer to the same symbol.
        // With none held, the 248th symbol gets slot 0, code 9, again.
        for (int i = 0; i < m_symbols.size(); ++i) {
            if (!m_down.contains(kFirstKey + uint(i))) {
                m_keyOf.remove(m_symbols[i]);
                m_symbols[i] = 0;
            }
        }
        slot = m_symbols.indexOf(0);
        if (slot < 0)
            return 0;
    }
    m_symbols[slot] = sym;
    const uint kc = kFirstKey + uint(slot);
    if (!rebuild()) {
        qCWarning(lcPlatformInput) << "virtual keyboard: no key for symbol" << symbolName(sym);
        // Left in the table, the symbol would be part of every later source() and make those
        // compilations fail too.
        m_symbols[slot] = 0;
        rebuild();
        return 0;
    }
    // Entered only once the map has compiled, so a symbol that failed is tried afresh next time.
    m_keyOf.insert(sym, kc);
    *changed = true;
    return kc;
}

bool WlrootsKeymap::update(uint keycode, bool down)
{
    if (!m_state)
        return false;
    if (down)
        m_down.insert(keycode);
    else
        m_down.remove(keycode);
    xkb_state_update_key(m_state, keycode, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // This order is relied on elsewhere: rebuild() takes the locks from index 2 and the group from
    // index 3. Pressing Shift turns the first value from 0 to 1 and gives true; an ordinary letter
    // usually leaves all four alone.
    const uint mods[4] = {xkb_state_serialize_mods(m_state, XKB_STATE_MODS_DEPRESSED),
                          xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LATCHED),
                          xkb_state_serialize_mods(m_state, XKB_STATE_MODS_LOCKED),
                          xkb_state_serialize_layout(m_state, XKB_STATE_LAYOUT_EFFECTIVE)};
    const bool changed = !std::equal(mods, mods + 4, m_mods);
    std::copy(mods, mods + 4, m_mods);
    return changed;
}

void WlrootsKeymap::modifiers(uint *depressed, uint *latched, uint *locked, uint *group) const
{
    *depressed = m_mods[0];
    *latched = m_mods[1];
    *locked = m_mods[2];
    *group = m_mods[3];
}

quint32 WlrootsKeymap::symbolAt(uint keycode) const
{
    if (!m_keymap)
        return 0;
    const xkb_keysym_t *syms = nullptr;
    const int n = xkb_keymap_key_get_syms_by_level(m_keymap, keycode, 0, 0, &syms);
    return n > 0 ? syms[0] : 0;
}

// Unlike symbolAt(), this follows update(): the key of a gives A while Shift is held.
quint32 WlrootsKeymap::symbolNow(uint keycode) const
{
    return m_state ? xkb_state_key_get_one_sym(m_state, keycode) : 0;
}

} // namespace platform
