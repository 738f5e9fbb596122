#pragma once
// Keeps every log line written while it lives, from any thread, at every level
// (it turns the logger's level down to Trace). Tests read what was logged:
//   LogCapture log;
//   ...
//   QTRY_VERIFY(log.contains(QStringLiteral("connection refused")));

#include "shell/logging/qslog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

class LogCapture
{
public:
    LogCapture()
    {
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(m_dest);
    }
    ~LogCapture() { QsLogging::Logger::instance().removeDestination(m_dest); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Every line so far, oldest first.
    QStringList lines() const { return m_memory->lines(); }
    // The lines that contain text.
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &l : lines())
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    // Every line, one a line, for a failure message.
    QString joined() const { return lines().join(QLatin1Char('\n')); }

private:
    class Memory : public QsLogging::Destination
    {
    public:
        void write(const QString &message, QsLogging::Level) override
        {
            QMutexLocker lock(&m_mutex);
            m_lines << message;
        }
        bool isValid() override { return true; }
        QStringList lines()
        {
            QMutexLocker lock(&m_mutex);
            return m_lines;
        }

    private:
        QMutex m_mutex;
        QStringList m_lines;
    };
    Memory *m_memory = new Memory;
    QsLogging::DestinationPtr m_dest{m_memory};
};
