/*
 * Shares a file-backed memory block between processes and uses one-byte locks on that file to tell
 * who is alive, who may change the data and who owns a mark. create() needs the liveness byte
 * exclusively before it resets the file, while attach() takes it shared and then looks for another
 * holder. Both leave the descriptor in mFd, and the claims last as long as it stays open. Failures
 * during either go through fail(), which records the error and releases what was acquired so far.
 */
#include "platform/sharedmem/sharedsegment.h"

#include "platform/folders/runtimedir.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// Lock bytes lie far past the data, so they never overlap it.
constexpr off_t LiveByte = off_t(1) << 30;
// Well apart from the marks: mark 0 is at LiveByte + 16 and mark 3 at LiveByte + 19. Indexes count
// up from 0, as negative ones would run towards this byte.
constexpr off_t MutexByte = LiveByte + 1;
constexpr off_t MarkBase = LiveByte + 16;

bool setLock(int fd, short type, off_t at, bool wait)
{
    struct flock fl;
    // Open-file-description locks require l_pid to be 0, otherwise fcntl() refuses the call.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    int r;
    do {
        r = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl);
    } while (r == -1 && errno == EINTR);
    return r == 0;
}

// Asks whether an exclusive lock could be placed, so shared and exclusive locks of others both
// count. Locks taken through the same open file never conflict with the question, so the caller's
// own claim is not reported. A failed query counts as not held.
bool heldByOther(int fd, off_t at)
{
    struct flock fl;
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    if (::fcntl(fd, F_OFD_GETLK, &fl) != 0)
        return false;
    return fl.l_type != F_UNLCK;
}

// Keeps the key a single file name: "app/one" becomes "shm-app_one". The key "app_one" gives the
// same name, so keys must differ in more than the replaced characters.
QString fileNameForKey(const QString &key)
{
    QString name = key;
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    }
    return QStringLiteral("shm-") + name;
}
} // namespace

SharedSegment::SharedSegment(const QString &key)
    : mKey(key), mPath(runtimeDir() + QLatin1Char('/') + fileNameForKey(key))
{
}

SharedSegment::~SharedSegment()
{
    detach();
}

// Leaves the object detached, with the claims gone along with the descriptor, and returns false so
// that callers can return its result directly. The error text is built in the callers' arguments,
// before munmap() or close() here can change errno.
bool SharedSegment::fail(Error e, const QString &text)
{
    mError = e;
    mErrorString = text;
    if (mData) {
        ::munmap(mData, size_t(mSize));
        mData = nullptr;
    }
    if (mFd >= 0) {
        ::close(mFd);
        mFd = -1;
    }
    mSize = 0;
    return false;
}

bool SharedSegment::create(int size)
{
    if (isAttached())
        return fail(AlreadyExists, QStringLiteral("already attached"));
    if (size <= 0)
        return fail(SystemError, QStringLiteral("invalid size"));
    // Opened without O_TRUNC, because at this point the file may still be the live block of
    // another process.
    mFd = ::open(QFile::encodeName(mPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (mFd < 0)
        return fail(SystemError, QString::fromLocal8Bit(std::strerror(errno)));
    // An exclusive liveness claim succeeds only when nobody holds the block: then
    // whatever the file holds is left over from ended holders and is reset.
    if (!setLock(mFd, F_WRLCK, LiveByte, false))
        return fail(AlreadyExists, QStringLiteral("segment exists"));
    // Cutting to 0 first drops old contents; growing again then yields only zero bytes. Setting
    // the size directly would keep the old bytes.
    if (::ftruncate(mFd, 0) != 0 || ::ftruncate(mFd, size) != 0)
        return fail(SystemError, QString::fromLocal8Bit(std::strerror(errno)));
    void *p = ::mmap(nullptr, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
    if (p == MAP_FAILED)
        return fail(SystemError, QString::fromLocal8Bit(std::strerror(errno)));
    mData = p;
    mSize = size;
    // Downgrade to a shared claim so that others can join.
    setLock(mFd, F_RDLCK, LiveByte, false);
    mError = NoError;
    mErrorString.clear();
    return true;
}

bool SharedSegment::attach()
{
    if (isAttached())
        return true;
    mFd = ::open(QFile::encodeName(mPath).constData(), O_RDWR | O_CLOEXEC);
    if (mFd < 0)
        return fail(errno == ENOENT ? NotFound : SystemError,
                    QString::fromLocal8Bit(std::strerror(errno)));
    // Waits while a creator initialises the block (it holds the claim exclusively).
    if (!setLock(mFd, F_RDLCK, LiveByte, true))
        return fail(SystemError, QString::fromLocal8Bit(std::strerror(errno)));
    // Our own shared claim does not count here. Without another holder the file is only a
    // leftover, and fail() drops our claim again.
    if (!heldByOther(mFd, LiveByte))
        return fail(NotFound, QStringLiteral("no live holder"));
    struct stat st;
    // The upper limit is the offset of LiveByte, so the data of an attached block ends before the
    // lock bytes begin.
    if (::fstat(mFd, &st) != 0 || st.st_size <= 0 || st.st_size > (1 << 30))
        return fail(NotFound, QStringLiteral("empty segment"));
    void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, mFd, 0);
    if (p == MAP_FAILED)
        return fail(SystemError, QString::fromLocal8Bit(std::strerror(errno)));
    mData = p;
    mSize = int(st.st_size);
    mError = NoError;
    mErrorString.clear();
    return true;
}

void SharedSegment::detach()
{
    if (mData)
        ::munmap(mData, size_t(mSize));
    mData = nullptr;
    mSize = 0;
    if (mFd >= 0)
        ::close(mFd); // drops every claim of this holder
    mFd = -1;
}

// Belongs to the open file, not to a thread, and does not nest: a second lock() on the same object
// succeeds at once, and one unlock() frees it.
bool SharedSegment::lock()
{
    return mFd >= 0 && setLock(mFd, F_WRLCK, MutexByte, true);
}

bool SharedSegment::lock(int timeoutMs)
{
    if (mFd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    while (!setLock(mFd, F_WRLCK, MutexByte, false)) {
        // These two codes mean that another holder has the byte; other errors would not go away by
        // waiting.
        if (errno != EAGAIN && errno != EACCES)
            return false;
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(2);
    }
    return true;
}

int SharedSegment::currentSize() const
{
    struct stat st;
    if (mFd < 0 || ::fstat(mFd, &st) != 0 || st.st_size < 0)
        return 0;
    return int(qMin<qint64>(qint64(st.st_size), qint64(mSize)));
}

bool SharedSegment::unlock()
{
    return mFd >= 0 && setLock(mFd, F_UNLCK, MutexByte, false);
}

// Does not wait: false means that another holder has the mark or that nothing is attached. A
// claimed mark also ends with detach().
bool SharedSegment::claimMark(int index)
{
    return mFd >= 0 && setLock(mFd, F_WRLCK, MarkBase + index, false);
}

void SharedSegment::releaseMark(int index)
{
    if (mFd >= 0)
        setLock(mFd, F_UNLCK, MarkBase + index, false);
}

bool SharedSegment::markHeldByOther(int index) const
{
    return mFd >= 0 && heldByOther(mFd, MarkBase + index);
}

} // namespace platform
