#pragma once
#include "connect/messenger.h"

#include <QMutex>
#include <QStringList>

// Every notification and outgoing message of a Messenger, in order, as text:
// "code", "code:value", "code:'text'" and "send:bytes".
class MessengerRecorder : public QObject
{
public:
    explicit MessengerRecorder(Messenger *m)
    {
        connect(m, QOverload<short>::of(&Messenger::signalCmd), this,
                [this](short c) { add(QString::number(c)); });
        connect(m, QOverload<short, short>::of(&Messenger::signalCmd), this,
                [this](short c, short v) { add(QStringLiteral("%1:%2").arg(c).arg(v)); });
        connect(m, QOverload<short, QString>::of(&Messenger::signalCmd), this,
                [this](short c, const QString &t) { add(QStringLiteral("%1:'%2'").arg(c).arg(t)); });
    }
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
