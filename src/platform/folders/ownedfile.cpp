/*
 * Opens a file for appending, and later renames it, where somebody else could swap what stands at
 * the name. openOwnedFileForAppend() takes a descriptor from openDescriptor(), which continues an
 * entry that isOwnPlainFile() accepts or else removes it and creates a new one, and hands it to
 * the QFile. renameOpenFile() needs that QFile still open, to compare it with the name.
 */
#include "platform/folders/ownedfile.h"

#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcOwnedFile, "pc.platform.ownedfile")

namespace platform {
namespace {

// Asked of the descriptor, not the name, so the answer is about the very file that will be
// written.
bool isOwnPlainFile(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1;
}

int openDescriptor(const QString &path, bool keep, bool *kept)
{
    *kept = false;
    const QByteArray name = QFile::encodeName(path);
    if (keep) {
        // O_NONBLOCK: a FIFO planted at the name must not hang the open.
        const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0 && isOwnPlainFile(fd)) {
            ::fcntl(fd, F_SETFL, O_APPEND);
            *kept = true;
            return fd;
        }
        if (fd >= 0) {
            qCWarning(lcOwnedFile) << "not continuing" << path << ": not a plain file of this user";
            ::close(fd);
        }
    }
    // A missing entry is as good as a removed one; a folder at the name makes unlink, and so the
    // open, fail.
    if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        qCWarning(lcOwnedFile) << "cannot remove" << path << ":" << std::strerror(errno);
        return -1;
    }
    // O_EXCL makes this fail when something has appeared at the name since the unlink.
    const int fd = ::open(name.constData(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        qCWarning(lcOwnedFile) << "cannot create" << path << ":" << std::strerror(errno);
    return fd;
}

} // namespace

bool openOwnedFileForAppend(QFile &file, const QString &path, bool keep, bool *kept)
{
    const int fd = openDescriptor(path, keep, kept);
    if (fd < 0)
        return false;
    // Once this succeeds the QFile closes the descriptor.
    if (!file.open(fd, QIODevice::ReadWrite | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool renameOpenFile(const QFile &file, const QString &from, const QString &to)
{
    const int fd = file.handle();
    struct stat written, named;
    const QByteArray fromName = QFile::encodeName(from);
    // Device and inode together identify a file. lstat looks at the entry itself, so a symbolic
    // link to the written file does not match.
    if (::fstat(fd, &written) != 0 || ::lstat(fromName.constData(), &named) != 0 || written.st_dev != named.st_dev
        || written.st_ino != named.st_ino) {
        qCWarning(lcOwnedFile) << from << "no longer names the file written";
        return false;
    }
    if (std::rename(fromName.constData(), QFile::encodeName(to).constData()) != 0) {
        qCWarning(lcOwnedFile) << "cannot rename" << from << "to" << to << ":" << std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace platform
