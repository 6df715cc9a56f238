#include "platform/core/SingleInstance.h"

#include "platform/core/RuntimeFolder_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <QByteArray>
#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The guard's file in its folder; -1 when there is no usable folder or file.
int openGuard(const QString& name, bool create) {
    const int folder = OpenRuntimeFolder(create);
    if (folder < 0) return -1;
    const QByteArray file = QFile::encodeName(name) + ".lock";
    const int flags = create ? O_RDWR | O_CREAT : O_RDONLY | O_NONBLOCK;
    const int fd = ::openat(folder, file.constData(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(folder);
    return fd;
}

} // namespace

bool GuardExists(const QString& name) {
    const int fd = openGuard(name, false);
    if (fd < 0) return false;
    // A file left by a process that has ended is not held by anyone.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool CreateGuard(const QString& name) {
    const int fd = openGuard(name, true);
    if (fd < 0) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Held open on purpose until the process ends; the kernel then drops the lock.
    return true;
}
