/*
 * Writes finished log lines to a file, a C stream or a callback. The file destination puts each
 * line to its rotation strategy first: the strategy counts the bytes, tells when the limit is
 * passed and moves the files, while the destination closes and reopens the log around that move.
 * The strategy takes name and size from the file, so it is initialised anew after every open.
 * Trouble with the files is told on stderr, not through the logger.
 */
#include "shell/logging/qslogdest.h"

#include "shell/privatefiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTextCodec>

#include <cstdio>

namespace QsLogging {

namespace {
void toStderr(const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fputc('\n', stderr);
}
} // namespace

void SizeRotationStrategy::initFromFile(const QFile &file)
{
    mFileName = file.fileName();
    // In append mode this includes what earlier runs left, so the limit holds for the file, not
    // for one run.
    mCurrentSizeInBytes = file.size();
}

void SizeRotationStrategy::initFromFile(const QString &filePath, qint64 fileSize)
{
    mFileName = filePath;
    mCurrentSizeInBytes = fileSize;
}

void SizeRotationStrategy::addMessage(const QString &message)
{
    // Counted in UTF-8 bytes, as the stream writes them, not in characters: "é" adds 2.
    mCurrentSizeInBytes += message.toUtf8().size();
}

bool SizeRotationStrategy::needsRotation() const
{
    // A file of exactly the maximum size stays.
    return mCurrentSizeInBytes > mMaxSizeInBytes;
}

void SizeRotationStrategy::rotate()
{
    // Without backups the log is deleted, and the caller's reopening starts an empty one.
    if (!mBackupsCount) {
        if (!removeFile(mFileName))
            toStderr(QStringLiteral("QsLog: backup delete failed ") + mFileName);
        return;
    }

    const QString pattern = mFileName + QStringLiteral(".%1");
    int lastExisting = 0;
    // Looks for the unbroken run of copies from .1 up; those behind a gap stay where they are. The
    // cap leaves out the last number, which has no successor: with 3 backups and .1 to .3 present
    // the result is 2, so .2 replaces .3.
    for (int i = 1; i <= mBackupsCount; ++i) {
        if (!fileExists(pattern.arg(i)))
            break;
        lastExisting = qMin(i, mBackupsCount - 1);
    }
    // Highest number first, so that no copy is moved onto one that has yet to move.
    for (int i = lastExisting; i >= 1; --i) {
        const QString oldName = pattern.arg(i);
        const QString newName = pattern.arg(i + 1);
        // QFile::rename() does not overwrite, so the target has to go first.
        removeFile(newName);
        if (!renameFile(oldName, newName))
            toStderr(QStringLiteral("QsLog: could not rename backup ") + oldName
                     + QStringLiteral(" to ") + newName);
    }
    const QString newName = pattern.arg(1);
    if (fileExists(newName))
        removeFile(newName);
    if (!renameFile(mFileName, newName))
        toStderr(QStringLiteral("QsLog: could not rename log ") + mFileName + QStringLiteral(" to ")
                 + newName);
}

bool SizeRotationStrategy::removeFile(const QString &path) { return QFile::remove(path); }
bool SizeRotationStrategy::fileExists(const QString &path) { return QFile::exists(path); }
bool SizeRotationStrategy::renameFile(const QString &from, const QString &to)
{
    return QFile::rename(from, to);
}

FileDestination::FileDestination(const QString &filePath, RotationStrategyPtr rotationStrategy)
    : mRotationStrategy(rotationStrategy)
{
    mFile.setFileName(filePath);
    // The log names receivers, their addresses and this PC's hardware address:
    // it and its numbered copies are for the user alone, also those of earlier runs.
    makePrivateFile(filePath);
    const QFileInfo info(filePath);
    const QStringList copies =
        info.dir().entryList({info.fileName() + QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    for (const QString &copy : copies)
        makePrivateFile(info.dir().filePath(copy));
    if (!mFile.open(QFile::WriteOnly | QFile::Text | mRotationStrategy->openModeFlag()))
        toStderr(QStringLiteral("QsLog: could not open log file ") + filePath);
    mOutputStream.setDevice(&mFile);
    // Set after each setDevice(), which returns the stream to its default codec.
    mOutputStream.setCodec(QTextCodec::codecForName("UTF-8"));
    mRotationStrategy->initFromFile(mFile);
}

void FileDestination::write(const QString &message, Level)
{
    // Counted before it is written: the line that would pass the limit already goes to the new
    // file.
    mRotationStrategy->addMessage(message);
    if (mRotationStrategy->needsRotation()) {
        // Detaching flushes the stream, so it comes while the file is still open.
        mOutputStream.setDevice(nullptr);
        mFile.close();
        mRotationStrategy->rotate();
        // After the move the name is free; creating the file here gives it owner-only rights
        // before open() could create it with the usual ones.
        makePrivateFile(mFile.fileName());
        if (!mFile.open(QFile::WriteOnly | QFile::Text | mRotationStrategy->openModeFlag()))
            toStderr(QStringLiteral("QsLog: could not reopen log file ") + mFile.fileName());
        // If the move failed, the size read here is still over the limit and the next line tries
        // again.
        mRotationStrategy->initFromFile(mFile);
        mOutputStream.setDevice(&mFile);
        mOutputStream.setCodec(QTextCodec::codecForName("UTF-8"));
    }
    mOutputStream << message << Qt::endl;
    mOutputStream.flush();
}

void DebugOutputDestination::write(const QString &message, Level level)
{
    if (level < mMinimum)
        return;
    const QByteArray bytes = message.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), mStream);
}

FunctorDestination::FunctorDestination(QObject *receiver, const char *member)
{
    // Queued: the slot runs later in the receiver's thread, and write() does not wait for it.
    connect(this, SIGNAL(logMessageReady(QString, int)), receiver, member, Qt::QueuedConnection);
}

void FunctorDestination::write(const QString &message, Level level)
{
    // The function is called directly and gets trace lines too; the signal leaves them out.
    if (mLogFunction)
        mLogFunction(message, level);
    if (level > TraceLevel)
        emit logMessageReady(message, level);
}

DestinationPtr DestinationFactory::createFileDestination(const QString &filePath, bool rotate,
                                                         qint64 maxSizeBytes, int oldLogsToKeep)
{
    RotationStrategyPtr strategy;
    // Without rotation the size and the number of old logs are ignored, and opening empties the
    // file.
    if (rotate) {
        auto *s = new SizeRotationStrategy;
        s->setMaxSize(maxSizeBytes);
        s->setMaxBackups(oldLogsToKeep);
        strategy.reset(s);
    } else {
        strategy.reset(new NullRotationStrategy);
    }
    return DestinationPtr(new FileDestination(filePath, strategy));
}

DestinationPtr DestinationFactory::createDebugDestination(Level minimum)
{
    return DestinationPtr(new DebugOutputDestination(minimum));
}

DestinationPtr DestinationFactory::createFunctorDestination(FunctorDestination::LogFunction f)
{
    return DestinationPtr(new FunctorDestination(f));
}

DestinationPtr DestinationFactory::createFunctorDestination(QObject *receiver, const char *member)
{
    return DestinationPtr(new FunctorDestination(receiver, member));
}

} // namespace QsLogging
