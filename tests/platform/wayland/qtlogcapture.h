#pragma once
// The platform layer's log lines (it writes through Qt's categories) while one of
// these lives, from any thread; they are passed on to the handler before it.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class QtLogCapture
{
public:
    QtLogCapture()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&QtLogCapture::handler);
    }
    ~QtLogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    bool contains(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        for (const QString &l : m_lines)
            if (l.contains(text))
                return true;
        return false;
    }
    int count(const QString &text) const
    {
        QMutexLocker lock(&m_mutex);
        int n = 0;
        for (const QString &l : m_lines)
            n += l.contains(text) ? 1 : 0;
        return n;
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (QtLogCapture *self = s_self) {
            QMutexLocker lock(&self->m_mutex);
            self->m_lines << text;
        }
        if (s_self && s_self->m_previous)
            s_self->m_previous(type, context, text);
    }
    static inline QtLogCapture *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QStringList m_lines;
};
