/*
 * Flattens the notifications of a Messenger into one list of short strings, so a test can compare
 * a whole sequence at once. The cmd() overloads build the expected strings exactly as the recorder
 * builds the received ones. A mutex guards the list, and events() returns a copy.
 */
#pragma once
#include "connect/messenger.h"

#include <QMutex>
#include <QStringList>

using C = MessengerCmdCode;

// A notification as MessengerRecorder records it, named by its code.
inline QString cmd(MessengerCmdCode code)
{
    return QString::number(short(code));
}
inline QString cmd(MessengerCmdCode code, int value)
{
    return QStringLiteral("%1:%2").arg(short(code)).arg(value);
}
// The quotes keep a text apart from a number: the value 1 ends in :1, the text 1 in :'1'.
inline QString cmd(MessengerCmdCode code, const QString &text)
{
    return QStringLiteral("%1:'%2'").arg(short(code)).arg(text);
}

// Every notification and outgoing message of a Messenger, in order, as text:
// "code", "code:value", "code:'text'" (as cmd gives them) and "send:bytes".
class MessengerRecorder : public QObject
{
public:
    explicit MessengerRecorder(Messenger *m)
    {
        connect(m, QOverload<short>::of(&Messenger::signalCmd), this,
                [this](short c) { add(cmd(MessengerCmdCode(c))); });
        connect(m, QOverload<short, short>::of(&Messenger::signalCmd), this,
                [this](short c, short v) { add(cmd(MessengerCmdCode(c), v)); });
        connect(m, QOverload<short, QString>::of(&Messenger::signalCmd), this,
                [this](short c, const QString &t) { add(cmd(MessengerCmdCode(c), t)); });
    }
    // Separate from the constructor, so outgoing messages appear in the list only for a test that
    // asks for them, and only from this call on.
    void recordSends(Messenger *m)
    {
        connect(m, &Messenger::send, this, [this](const QByteArray &b) { add("send:" + QString::fromUtf8(b)); });
    }
    QStringList events() const
    {
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    int count(const QString &e) const { return events().count(e); }
    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_events.clear();
    }

private:
    void add(const QString &e)
    {
        QMutexLocker lock(&m_mutex);
        m_events << e;
    }
    mutable QMutex m_mutex;
    QStringList m_events;
};
