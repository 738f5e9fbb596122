/*
 * Holds the process's one logger and carries each statement to the destinations. Helper collects a
 * statement's items, and its destructor adds level and time and calls Logger::write. The level is
 * tested in the logging macros, not in write, which passes on whatever it gets.
 */
#include "shell/logging/qslog.h"

#include <QDateTime>

namespace QsLogging {

namespace {
Logger *sInstance = nullptr;
// Indexed by the level's number, so the order must follow the enum. The empty last text belongs to
// OffLevel.
const char *const kLevelTexts[] = {"TRACE", "DEBUG", "INFO ", "WARN ", "ERROR", "FATAL", ""};
} // namespace

QString levelToText(int level)
{
    if (level < TraceLevel || level > OffLevel)
        return QStringLiteral("INFO ");
    return QString::fromLatin1(kLevelTexts[level]);
}

Level levelFromText(const QString &text, bool *ok)
{
    // Only the beginning is compared, so a whole log line will do. OffLevel is left out because
    // its empty text would match everything.
    for (int l = TraceLevel; l < OffLevel; ++l) {
        if (text.startsWith(QLatin1String(kLevelTexts[l]))) {
            if (ok)
                *ok = true;
            return static_cast<Level>(l);
        }
    }
    if (ok)
        *ok = false;
    return OffLevel;
}

Logger &Logger::instance()
{
    // The first call happens at start-up before any other thread exists.
    if (!sInstance)
        sInstance = new Logger;
    return *sInstance;
}

void Logger::deleteInstance()
{
    delete sInstance;
    // Cleared so that a later instance() builds a new logger, with no destinations and at
    // InfoLevel.
    sInstance = nullptr;
}

Logger::Logger() : level(InfoLevel) { destinations.reserve(2); }
Logger::~Logger() = default;

void Logger::addDestination(DestinationPtr destination)
{
    QMutexLocker lock(&mutex);
    destinations.push_back(destination);
}

void Logger::removeDestination(const DestinationPtr &destination)
{
    QMutexLocker lock(&mutex);
    const int i = destinations.indexOf(destination);
    if (i >= 0)
        destinations.remove(i);
}

void Logger::setLoggingLevel(Level newLevel) { level.storeRelaxed(newLevel); }
Level Logger::loggingLevel() const { return static_cast<Level>(level.loadRelaxed()); }

void Logger::write(const QString &message, Level lvl)
{
    // The lock keeps lines from different threads apart. It isn't recursive, so a destination must
    // not log from its own write.
    QMutexLocker lock(&mutex);
    for (const DestinationPtr &d : qAsConst(destinations))
        d->write(message, lvl);
}

Logger::Helper::~Helper()
{
    // Passing the three texts in one arg call leaves a %1 inside the message untouched.
    const QString line = QStringLiteral("%1 %2 %3")
                             .arg(levelToText(level),
                                  QDateTime::currentDateTime().toString(
                                      QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")),
                                  buffer);
    Logger::instance().write(line, level);
}

} // namespace QsLogging

const char *QsLogging::sourcePath(const char *file)
{
    const char *root = PC_SOURCE_ROOT;
    const char *f = file;
    while (*root && *f == *root) {
        ++root;
        ++f;
    }
    if (!*root)
        return f;
    // The root matched only in part, so the path is taken from its start again. The result points
    // into file and nothing is copied.
    f = file;
    while (f[0] == '.' && f[1] == '.' && f[2] == '/')
        f += 3;
    return f;
}
