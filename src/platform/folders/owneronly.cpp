#include "platform/folders/owneronly.h"

#include <QFile>
#include <QLoggingCategory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcOwnerOnly, "pc.platform.owneronly")

namespace platform {

bool restrictFileToOwner(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW: a link at the name is not opened; O_NONBLOCK: nor does a FIFO hang the open.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        qCDebug(lcOwnerOnly) << "not restricted:" << path << "cannot be opened as a file";
        return false;
    }
    struct stat st;
    bool done = false;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        qCWarning(lcOwnerOnly) << "not restricted:" << path << "is not a plain file of this user";
    else
        done = (st.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return done;
}

} // namespace platform
