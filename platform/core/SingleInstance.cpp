#include "platform/core/SingleInstance.h"

#include <cerrno>
#include <fcntl.h>
#include <QFile>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool privateFolder(const QByteArray& path) {
    struct stat st;
    return ::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The user's runtime folder; created only when asked to. The fallback's name can be taken
// by anyone first: a folder there that is not this user's own is not used, and there is
// then no guard.
QByteArray guardFolder(bool create) {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && privateFolder(runtime)) return runtime;
    QByteArray temp = qgetenv("TMPDIR");
    if (!temp.startsWith('/')) temp = "/tmp";
    const QByteArray fallback = temp + "/qlmedit-" + QByteArray::number(uint(::geteuid()));
    if (create) ::mkdir(fallback.constData(), 0700);
    return privateFolder(fallback) ? fallback : QByteArray();
}

QByteArray guardPath(const QString& name, bool create) {
    const QByteArray folder = guardFolder(create);
    return folder.isEmpty() ? QByteArray() : folder + '/' + QFile::encodeName(name) + ".lock";
}

} // namespace

bool GuardExists(const QString& name) {
    const QByteArray path = guardPath(name, false);
    if (path.isEmpty()) return false;
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // A file left by a process that has ended is not held by anyone.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

bool CreateGuard(const QString& name) {
    const QByteArray path = guardPath(name, true);
    if (path.isEmpty()) return false;
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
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
