#pragma once
#include "platform/input/inputinjector.h"

#include <QMutex>
#include <QStringList>

namespace platform {

// Writes down what would be injected, one line per call ("move 10,20", "button left down",
// "wheel -120", "key 0x61 down", "vk 0xaf up", "char 0xe9", "touch 0:10,20:0x10006 ...").
class RecordingInputInjector : public InputInjector
{
public:
    bool moveTo(const QPoint &pos) override;
    bool button(MouseButton button, bool down) override;
    bool wheel(int amount) override;
    bool key(quint32 keysym, bool down) override;
    bool virtualKey(quint8 vk, bool down) override;
    bool typeCharacter(uint codePoint) override;
    bool injectTouch(const QVector<TouchContact> &contacts) override;

    QStringList calls() const;
    void clear();

private:
    void add(const QString &line);
    mutable QMutex m_mutex;
    QStringList m_calls;
};

} // namespace platform
