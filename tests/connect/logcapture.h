/*
 * Adds an in-memory destination to the shared logger for the object's lifetime and takes it out
 * again in the destructor. Logging threads append under a mutex, and the queries work on a copy
 * taken under the same mutex, so a search does not see lines logged after it began.
 */
#pragma once
#include "shell/logging/qslog.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// Collects every log line while it lives, from any thread.
class LogCapture
{
public:
    LogCapture()
    {
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(dest);
    }
    ~LogCapture() { QsLogging::Logger::instance().removeDestination(dest); }

    QStringList lines() const { return memory->lines(); }
    bool contains(const QString &text) const
    {
        const QStringList all = lines();
        for (const QString &l : all)
            if (l.contains(text))
                return true;
        return false;
    }
    QString joined() const { return lines().join(QLatin1Char('\n')); }

private:
    class Memory : public QsLogging::Destination
    {
    public:
        void write(const QString &message, QsLogging::Level) override
        {
            QMutexLocker lock(&mutex);
            stored << message;
        }
        bool isValid() override { return true; }
        QStringList lines()
        {
            QMutexLocker lock(&mutex);
            return stored;
        }

    private:
        QMutex mutex;
        QStringList stored;
    };
    // Must stay declared before dest, which is initialised from it; members are set up in order of
    // declaration.
    Memory *memory = new Memory;
    QsLogging::DestinationPtr dest{memory};
};
