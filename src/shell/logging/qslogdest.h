/*
 * Declares where log lines can go and how a log file is kept within a size. Callers get shared
 * pointers from the factory and use them through the Destination interface. A file destination
 * drives its strategy in a fixed order: openModeFlag() before opening, initFromFile() after it,
 * then addMessage() and needsRotation() for each line, and rotate() while the file is closed.
 */
#pragma once
#include "shell/logging/qsloglevel.h"

#include <QFile>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTextStream>

#include <cstdio>

namespace QsLogging {

class Destination
{
public:
    virtual ~Destination() = default;
    virtual void write(const QString &message, Level level) = 0;
    virtual bool isValid() = 0;
};
using DestinationPtr = QSharedPointer<Destination>;

// The caller reopens the same file name after rotate(), so an implementation moves or deletes the
// old file but need not create the new one.
class RotationStrategy
{
public:
    virtual ~RotationStrategy() = default;
    virtual void initFromFile(const QFile &file) = 0;
    virtual void addMessage(const QString &message) = 0;
    virtual bool needsRotation() const = 0;
    virtual void rotate() = 0;
    // Combined with write-only text mode at every open, the first one and those after a rotation.
    virtual QIODevice::OpenMode openModeFlag() = 0;
};
using RotationStrategyPtr = QSharedPointer<RotationStrategy>;

// The file starts empty at each opening and then grows without limit.
class NullRotationStrategy : public RotationStrategy
{
public:
    void initFromFile(const QFile &) override {}
    void addMessage(const QString &) override {}
    bool needsRotation() const override { return false; }
    void rotate() override {}
    QIODevice::OpenMode openModeFlag() override { return QIODevice::Truncate; }
};

// Rotates when the file grows beyond the maximum; keeps up to 10 numbered backups.
class SizeRotationStrategy : public RotationStrategy
{
public:
    static constexpr int MaxBackupCount = 10;

    void initFromFile(const QFile &file) override;
    // Sets the same state without a real file, which suits the replaceable file operations below.
    void initFromFile(const QString &filePath, qint64 fileSize);
    void addMessage(const QString &message) override;
    bool needsRotation() const override;
    void rotate() override;
    // Truncating would lose the earlier run's lines at each start.
    QIODevice::OpenMode openModeFlag() override { return QIODevice::Append; }

    // With 0, the initial value, any line that is not empty asks for rotation.
    void setMaxSize(qint64 size) { mMaxSizeInBytes = size; }
    // 25 becomes 10; 0 makes rotate() delete the log instead of keeping copies.
    void setMaxBackups(int backups) { mBackupsCount = qMin(backups, MaxBackupCount); }

protected:
    // Seams so that rotation can run against a fake file system.
    virtual bool removeFile(const QString &path);
    virtual bool fileExists(const QString &path);
    virtual bool renameFile(const QString &from, const QString &to);

private:
    QString mFileName;
    // Set by initFromFile(), raised by addMessage().
    qint64 mCurrentSizeInBytes = 0;
    qint64 mMaxSizeInBytes = 0;
    int mBackupsCount = 0;
};

class FileDestination : public Destination
{
public:
    FileDestination(const QString &filePath, RotationStrategyPtr rotationStrategy);
    void write(const QString &message, Level level) override;
    bool isValid() override { return mFile.isOpen(); }

private:
    QFile mFile;
    // Declared after the file, so it is destroyed first, while its device still exists.
    QTextStream mOutputStream;
    RotationStrategyPtr mRotationStrategy;
};

// The debugger output of the system; on Linux that is the standard error stream.
// Lines below the minimum level are left out: the console may show less than the file.
class DebugOutputDestination : public Destination
{
public:
    explicit DebugOutputDestination(Level minimum = TraceLevel, std::FILE *stream = stderr)
        : mMinimum(minimum), mStream(stream)
    {
    }
    void write(const QString &message, Level level) override;
    bool isValid() override { return true; }

private:
    Level mMinimum;
    // Not owned: it is never closed here.
    std::FILE *mStream;
};

// QObject has to be the first base, as moc requires.
class FunctorDestination : public QObject, public Destination
{
    Q_OBJECT
public:
    using LogFunction = void (*)(const QString &message, Level level);
    explicit FunctorDestination(LogFunction f) : mLogFunction(f) {}
    FunctorDestination(QObject *receiver, const char *member);
    void write(const QString &message, Level level) override;
    bool isValid() override { return true; }

signals:
    // The level travels as int, which a queued connection can copy without registering a type.
    void logMessageReady(const QString &message, int level);

private:
    // Null when built with a receiver; write() then only emits.
    LogFunction mLogFunction = nullptr;
};

class DestinationFactory
{
public:
    static DestinationPtr createFileDestination(const QString &filePath, bool rotate = false,
                                                qint64 maxSizeBytes = 0, int oldLogsToKeep = 0);
    static DestinationPtr createDebugDestination(Level minimum = TraceLevel);
    static DestinationPtr createFunctorDestination(FunctorDestination::LogFunction f);
    static DestinationPtr createFunctorDestination(QObject *receiver, const char *member);
};

} // namespace QsLogging
