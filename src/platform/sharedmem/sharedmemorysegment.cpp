/*
 * Keeps a shared block as a file that each process maps, with flock() on the same descriptor as
 * the lock between them. create() and attach() both open the file and hand the descriptor to
 * map(), which fills m_fd, m_data and m_size together; detach() clears the three again. The lock
 * calls and currentSize() work on m_fd, so they fail or give 0 before a successful create() or
 * attach(). g_folder is shared by all segments and is read once per object, in the constructor.
 */
#include "platform/sharedmem/sharedmemorysegment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex g_mutex;
QString g_folder;

QString segmentPath(const QString &name)
{
    QString folder;
    {
        QMutexLocker lock(&g_mutex);
        folder = g_folder;
    }
    if (folder.isEmpty())
        folder = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("shm-") + name);
}
} // namespace

namespace platform {

SharedMemorySegment::SharedMemorySegment(const QString &name)
    : m_path(segmentPath(name))
{
}

SharedMemorySegment::~SharedMemorySegment()
{
    detach();
    if (m_creator)
        ::unlink(QFile::encodeName(m_path).constData());
}

void SharedMemorySegment::setFolder(const QString &folder)
{
    QMutexLocker lock(&g_mutex);
    g_folder = folder;
}

// Takes over fd: it ends up in m_fd on success and is closed on each failure, so callers must not
// close it. The upper size limit keeps the later conversion to int from overflowing.
bool SharedMemorySegment::map(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > 0x7fffffff) {
        ::close(fd);
        return false;
    }
    void *p = ::mmap(nullptr, size_t(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_data = p;
    m_size = int(st.st_size);
    return true;
}

bool SharedMemorySegment::create(int size)
{
    // Runs before the size check, so a failing create() also gives up the earlier mapping.
    detach();
    if (size <= 0)
        return false;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::ftruncate(fd, size) != 0) {
        ::close(fd);
        return false;
    }
    m_creator = map(fd);
    return m_creator;
}

bool SharedMemorySegment::attach()
{
    if (m_data)
        return true;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    return map(fd);
}

void SharedMemorySegment::detach()
{
    if (m_data)
        ::munmap(m_data, size_t(m_size));
    if (m_fd >= 0)
        ::close(m_fd);
    m_data = nullptr;
    m_fd = -1;
    m_size = 0;
}

bool SharedMemorySegment::lock()
{
    return m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
}

bool SharedMemorySegment::lock(int timeoutMs)
{
    if (m_fd < 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        // The time is checked after a try, so a timeout of 0 still tries once; with 5 the tries
        // come at roughly 0, 2, 4 and 6 ms.
        if (waited.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(2);
    }
}

int SharedMemorySegment::currentSize() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return 0;
    // With 4096 bytes mapped, a file cut to 1024 gives 1024 and one grown to 8192 still gives
    // 4096.
    return int(qMin<qint64>(qint64(st.st_size), qint64(m_size)));
}

void SharedMemorySegment::unlock()
{
    if (m_fd >= 0)
        ::flock(m_fd, LOCK_UN);
}

} // namespace platform
