/*
 * Adds an in-memory destination to the shared logger on construction and removes it on
 * destruction, so the captured lines can be read back as a list or as one newline-joined text.
 */
#pragma once
// Collects log lines in memory while it lives, so tests see what was logged.
#include "shell/logging/qslog.h"

#include <QStringList>

class LogCapture
{
public:
    LogCapture() : mDest(new Memory)
    {
        QsLogging::Logger::instance().setLoggingLevel(QsLogging::TraceLevel);
        QsLogging::Logger::instance().addDestination(mDest);
    }
    ~LogCapture() { QsLogging::Logger::instance().removeDestination(mDest); }
    // The cast holds because only the constructor sets mDest, and it stores a Memory there.
    QStringList lines() const { return static_cast<Memory *>(mDest.data())->lines; }
    QString all() const { return lines().join(QLatin1Char('\n')); }

private:
    struct Memory : QsLogging::Destination
    {
        void write(const QString &message, QsLogging::Level) override { lines << message; }
        bool isValid() override { return true; }
        QStringList lines;
    };
    QsLogging::DestinationPtr mDest;
};
