/*
 * Passes input on to another injector while remembering which keys, buttons and touch contacts are
 * down, so that releaseAll can lift whatever is left. Calls that hold nothing down go straight
 * through. The others inject and update the record under one mutex, which keeps the two in step
 * across threads.
 */
#include "sender/input/heldinput.h"

#include "shell/logging/qslog.h"

using platform::MouseButton;
using platform::TouchContact;

namespace {
// Notes a press that was injected, forgets on any release; returns done.
template <typename T>
bool note(QSet<T> &held, T what, bool down, bool done)
{
    // A failed press is not recorded, but a release is forgotten even if its injection failed, so
    // releaseAll will not try it again.
    if (down && done)
        held.insert(what);
    else if (!down)
        held.remove(what);
    return done;
}
} // namespace

HeldInput::HeldInput(platform::InputInjector *inner) : m_inner(inner) {}

// The inner injector must still be alive here, since anything held is released through it.
HeldInput::~HeldInput() { releaseAll(); }

bool HeldInput::moveTo(const QPoint &pos) { return m_inner->moveTo(pos); }

bool HeldInput::button(MouseButton b, bool down)
{
    QMutexLocker lock(&m_mutex);
    // The injection is an argument, so it runs before note records its result, with the lock
    // already held.
    return note(m_buttons, int(b), down, m_inner->button(b, down));
}

bool HeldInput::wheel(int amount) { return m_inner->wheel(amount); }

bool HeldInput::key(quint32 keysym, bool down)
{
    QMutexLocker lock(&m_mutex);
    return note(m_keys, keysym, down, m_inner->key(keysym, down));
}

bool HeldInput::virtualKey(quint8 vk, bool down)
{
    QMutexLocker lock(&m_mutex);
    return note(m_virtualKeys, vk, down, m_inner->virtualKey(vk, down));
}

bool HeldInput::typeCharacter(uint codePoint) { return m_inner->typeCharacter(codePoint); }

bool HeldInput::injectTouch(const QVector<TouchContact> &contacts)
{
    QMutexLocker lock(&m_mutex);
    const bool done = m_inner->injectTouch(contacts);
    for (const TouchContact &c : contacts) {
        // Contacts are tracked whatever injectTouch returned. Updates replace the stored entry, so
        // a later release carries the contact's latest data; an update for an unknown id is
        // ignored.
        if (c.pointerFlags & platform::TouchUp)
            m_contacts.remove(c.pointerId);
        else if (c.pointerFlags & platform::TouchDown)
            m_contacts.insert(c.pointerId, c);
        else if ((c.pointerFlags & platform::TouchUpdate) && m_contacts.contains(c.pointerId))
            m_contacts.insert(c.pointerId, c);
    }
    return done;
}

void HeldInput::releaseAll()
{
    QMutexLocker lock(&m_mutex);
    const int held = m_contacts.size() + m_buttons.size() + m_keys.size() + m_virtualKeys.size();
    if (!held)
        return;
    QLOG_DEBUG() << "remote input: releasing" << held << "keys, buttons and contacts the receiver left down";
    if (!m_contacts.isEmpty()) {
        QVector<TouchContact> up;
        for (TouchContact c : qAsConst(m_contacts)) {
            // Replaces all flags on a copy, and the lifted contacts then go out together in one
            // call.
            c.pointerFlags = platform::TouchUp;
            up << c;
        }
        m_inner->injectTouch(up);
        m_contacts.clear();
    }
    // Calls the inner injector directly, because going through button() would remove entries from
    // the set being iterated.
    for (int b : qAsConst(m_buttons))
        m_inner->button(MouseButton(b), false);
    m_buttons.clear();
    for (quint32 k : qAsConst(m_keys))
        m_inner->key(k, false);
    m_keys.clear();
    for (quint8 vk : qAsConst(m_virtualKeys))
        m_inner->virtualKey(vk, false);
    m_virtualKeys.clear();
}

bool HeldInput::touching() const
{
    QMutexLocker lock(&m_mutex);
    return !m_contacts.isEmpty();
}

int HeldInput::heldCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_contacts.size() + m_buttons.size() + m_keys.size() + m_virtualKeys.size();
}
