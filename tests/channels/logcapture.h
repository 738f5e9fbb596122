/*
 * Registers an in-memory destination with the shared logger on construction and removes it on
 * destruction, so a test can search what was logged in between. Writers and readers meet in one
 * list under the destination's mutex, and readers get a copy of it.
 */
#pragma once
// Keeps every log line written while it lives, from any thread.

#include "shell/logging/qslog.h"

#include <QMutex>
#include <QStringList>

class LogCapture
{
public:
    LogCapture()
    {
        // Trace is the lowest level, so no line is filtered out before it reaches m_dest.
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(m_dest);
    }
    ~LogCapture() { QsLogging::Logger::instance().removeDestination(m_dest); }

    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &l : m_memory->lines())
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    bool contains(const QString &text) const { return count(text) > 0; }
    QStringList lines() const { return m_memory->lines(); }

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
    // m_dest is initialised from this pointer, so it has to stay declared first.
    Memory *m_memory = new Memory;
    QsLogging::DestinationPtr m_dest{m_memory};
};
