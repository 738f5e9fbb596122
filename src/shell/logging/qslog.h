#pragma once
// Process-wide logger. A statement is `QLOG_DEBUG() << items...;` and becomes one
// line "LEVEL yyyy-MM-dd hh:mm:ss.zzz path @ line items..." in every destination.

#include "shell/logging/qslogdest.h"
#include "shell/logging/qsloglevel.h"

#include <QDebug>
#include <QMutex>
#include <QSharedPointer>
#include <QString>
#include <QVector>

namespace QsLogging {

class Destination;

class Logger
{
public:
    static Logger &instance();
    static void deleteInstance();

    void addDestination(DestinationPtr destination);
    void removeDestination(const DestinationPtr &destination);
    void setLoggingLevel(Level newLevel);
    Level loggingLevel() const;

    // Hands one finished line to every destination, in registration order.
    void write(const QString &message, Level level);

    // One statement: collects its items and writes the line when destroyed.
    class Helper
    {
    public:
        explicit Helper(Level logLevel) : level(logLevel), qtDebug(&buffer) {}
        ~Helper();
        QDebug &stream() { return qtDebug; }

    private:
        Level level;
        QString buffer;
        QDebug qtDebug;
    };

private:
    Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;
    ~Logger();

    QMutex mutex;
    QAtomicInt level;
    QVector<DestinationPtr> destinations;
};

// Path of a source file relative to the source root, for log lines. A build that
// compiles with relative paths (a compiler cache's base folder) gives paths such as
// "../../src/x.cpp"; their leading "../" steps are dropped.
const char *sourcePath(const char *file);

} // namespace QsLogging

// The loop form runs the statement at most once and, unlike an if/else, is safe inside
// an unbraced if of the caller.
#define QLOG_AT(lvl)                                                                     \
    for (bool qslogOnce = QsLogging::Logger::instance().loggingLevel() <= (lvl); qslogOnce; \
         qslogOnce = false)                                                              \
        QsLogging::Logger::Helper(lvl).stream() << QsLogging::sourcePath(__FILE__) << '@' << __LINE__

#define QLOG_TRACE() QLOG_AT(QsLogging::TraceLevel)
#define QLOG_DEBUG() QLOG_AT(QsLogging::DebugLevel)
#define QLOG_INFO() QLOG_AT(QsLogging::InfoLevel)
#define QLOG_WARN() QLOG_AT(QsLogging::WarnLevel)
#define QLOG_ERROR() QLOG_AT(QsLogging::ErrorLevel)
#define QLOG_FATAL() QLOG_AT(QsLogging::FatalLevel)
