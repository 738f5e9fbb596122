#pragma once
#include "platform/input/inputinjector.h"

#include <QMap>
#include <QMutex>
#include <QSet>

// Wraps the desktop's injector and remembers what the receiver holds down (keys, media
// keys, mouse buttons, touch contacts), so that nothing stays pressed once the receiver
// may no longer operate the PC: releaseAll lifts it all, and so does the destructor.
// Every back-end gets this through the wrapper; none has to track it itself.
class HeldInput : public platform::InputInjector
{
public:
    explicit HeldInput(platform::InputInjector *inner);
    ~HeldInput() override;

    bool moveTo(const QPoint &pos) override;
    bool button(platform::MouseButton button, bool down) override;
    bool wheel(int amount) override;
    bool key(quint32 keysym, bool down) override;
    bool virtualKey(quint8 vk, bool down) override;
    bool typeCharacter(uint codePoint) override;
    bool injectTouch(const QVector<platform::TouchContact> &contacts) override;

    // Releases everything still held: touch contacts, buttons, keys, media keys.
    void releaseAll();
    bool touching() const;
    // How many keys, buttons and contacts are held now.
    int heldCount() const;

private:
    platform::InputInjector *m_inner;
    mutable QMutex m_mutex;
    QSet<quint32> m_keys;
    QSet<quint8> m_virtualKeys;
    QSet<int> m_buttons;
    QMap<int, platform::TouchContact> m_contacts; // pointer id -> its last state
};
