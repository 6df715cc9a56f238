#include "platform/core/RuntimeFolder_posix.h"

#include <fcntl.h>
#include <QByteArray>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

} // namespace

// The fallback's name can be taken by anyone first: a folder there that is not this user's
// own is not used.
int OpenRuntimeFolder(bool create) {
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
