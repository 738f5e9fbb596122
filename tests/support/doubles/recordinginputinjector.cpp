/*
 * Turns each injected input call into one line of text and appends it to a list that tests read
 * back. The overrides format their arguments, pass the line to add() and report success. The list
 * is touched only under the mutex, so calls from several threads are recorded one at a time and
 * calls() returns a consistent copy.
 */
#include "doubles/recordinginputinjector.h"

namespace platform {

// Lowercase and unpadded: 175 gives 0xaf, 10 gives 0xa.
static QString hex(quint32 v) { return QStringLiteral("0x") + QString::number(v, 16); }

void RecordingInputInjector::add(const QString &line)
{
    QMutexLocker lock(&m_mutex);
    m_calls.append(line);
}

bool RecordingInputInjector::moveTo(const QPoint &pos)
{
    add(QStringLiteral("move %1,%2").arg(pos.x()).arg(pos.y()));
    return true;
}

bool RecordingInputInjector::button(MouseButton b, bool down)
{
    // A button that is neither left nor right is written as middle.
    const char *name = b == MouseButton::Left ? "left" : b == MouseButton::Right ? "right" : "middle";
    add(QStringLiteral("button %1 %2").arg(QLatin1String(name), down ? QStringLiteral("down") : QStringLiteral("up")));
    return true;
}

bool RecordingInputInjector::wheel(int amount)
{
    add(QStringLiteral("wheel %1").arg(amount));
    return true;
}

bool RecordingInputInjector::key(quint32 keysym, bool down)
{
    add(QStringLiteral("key %1 %2").arg(hex(keysym), down ? QStringLiteral("down") : QStringLiteral("up")));
    return true;
}

bool RecordingInputInjector::virtualKey(quint8 vk, bool down)
{
    add(QStringLiteral("vk %1 %2").arg(hex(vk), down ? QStringLiteral("down") : QStringLiteral("up")));
    return true;
}

bool RecordingInputInjector::typeCharacter(uint codePoint)
{
    add(QStringLiteral("char %1").arg(hex(codePoint)));
    return true;
}

bool RecordingInputInjector::injectTouch(const QVector<TouchContact> &contacts)
{
    // The whole batch becomes one line, contacts separated by spaces. An empty batch still records
    // a line, with nothing after the word touch.
    QStringList parts;
    for (const TouchContact &c : contacts)
        parts << QStringLiteral("%1:%2,%3:%4").arg(c.pointerId).arg(c.location.x()).arg(c.location.y()).arg(hex(c.pointerFlags));
    add(QStringLiteral("touch ") + parts.join(QLatin1Char(' ')));
    return true;
}

QStringList RecordingInputInjector::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

void RecordingInputInjector::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

} // namespace platform
