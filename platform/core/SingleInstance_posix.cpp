#include "platform/core/SingleInstance.h" // IWYU pragma: associated

#include <cerrno>
#include <fcntl.h>
#include <QByteArray>
#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder opened without following a link, and kept only when it is this user's own and
// closed to others: what is then made in it lands in that very folder, whatever is swapped
// in at its name meanwhile. -1 when it is not to be used.
int openPrivateFolder(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The user's runtime folder; created only when asked to. The fallback's name can be taken
// by anyone first: a folder there that is not this user's own is not used, and there is
// then no guard.
int guardFolder(bool create) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        const int fd = openPrivateFolder(runtime);
        if (fd >= 0) return fd;
    }
    QByteArray temp = qgetenv("TMPDIR");
    if (!temp.startsWith('/')) temp = "/tmp";
    const QByteArray fallback = temp + "/qlmedit-" + QByteArray::number(uint(::geteuid()));
    if (create) ::mkdir(fallback.constData(), 0700);
    return openPrivateFolder(fallback);
}

// The guard's file in its folder; -1 when there is no usable folder or file.
int openGuard(const QString& name, bool create) {
    const int folder = guardFolder(create);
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
