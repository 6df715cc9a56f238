#include "platform/core/ReplacementFile_posix.h" // IWYU pragma: associated

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <QFile>
#include <QRandomGenerator>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int closeKeepingErrno(int fd) {
    const int saved = errno;
    const int rc = ::close(fd);
    errno = saved;
    return rc;
}

// Random enough that a name another writer picked is rarely met twice.
QByteArray randomSuffix() {
    QByteArray s = QByteArray::number(QRandomGenerator::system()->generate(), 36);
    return s.left(8);
}

} // namespace

// The kernel copies: a reflink where the file system shares extents, else copy_file_range,
// else sendfile; a read/write loop only where none of these works.
bool CopyContent(int in, int out, off_t size) {
    if (::ioctl(out, FICLONE, in) == 0) return true;
    off_t done = 0;
    bool rangeWorks = true;
    while (done < size && rangeWorks) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(size - done), 0);
        if (n > 0) {
            done += n;
        } else if (n == 0) { // NOLINT(bugprone-branch-clone): errno is unset here, so it
            return false;    // comes before the errno tests; the source shrank under us
        } else if (errno == EINTR) {
            continue;
        } else if (done == 0 &&
                   (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
            rangeWorks = false;
        } else {
            return false;
        }
    }
    if (done >= size) return true;
    while (done < size) {
        const ssize_t n = ::sendfile(out, in, nullptr, size_t(size - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && done == 0 && (errno == EINVAL || errno == ENOSYS)) {
            break;
        } else {
            return false;
        }
    }
    if (done >= size) return true;
    char buffer[1 << 16];
    while (done < size) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        if (!WriteAll(out, buffer, size_t(n))) return false;
        done += n;
    }
    return true;
}

// In pieces: one write of a whole large image has the kernel cache it in large blocks of free
// memory, which a virtual machine's balloon may have handed back to its host (1 GiB: 0.2 to
// 3.4 s in one write, depending on what ran before; 0.26 to 0.33 s in pieces of 64 or
// 256 KiB).
constexpr size_t kWritePiece = size_t(256) << 10;

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, std::min(size, kWritePiece));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

ReplacementFile::~ReplacementFile() {
    Discard();
    closeFolder();
}

void ReplacementFile::closeFolder() {
    if (folder_ >= 0) closeKeepingErrno(folder_);
    folder_ = -1;
}

// A writer killed after naming its finished file and before renaming it leaves that name
// behind: remove such names of ours for this target, regular files of this user only.
void RemoveLeftoversIn(int folder, const QByteArray& leaf) {
    const QByteArray namePrefix = TempNamePrefix(leaf);
    const int dirFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return;
    }
    const int saved = errno;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        const QByteArray suffix = name.mid(namePrefix.size());
        if (!name.startsWith(namePrefix) || suffix.isEmpty() || suffix.size() > 8) continue;
        if (!std::all_of(suffix.begin(), suffix.end(), [](char c) {
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            }))
            continue;
        struct stat st;
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid())
            ::unlinkat(dirFd, entry->d_name, 0);
    }
    ::closedir(dir);
    errno = saved;
}

QByteArray TempNamePrefix(const QByteArray& leaf) {
    // Hidden, and short enough to stay within NAME_MAX for any name the target may have.
    return '.' + leaf.left(200) + ".qlmtmp-";
}

bool ReplacementFile::Create(int dirFd, const QByteArray& leaf) {
    Discard();
    closeFolder();
    target_ = leaf;
    folder_ = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (folder_ < 0 || leaf.isEmpty()) return false;
    RemoveLeftoversIn(folder_, target_);
    // A file without a name first: a process killed while writing it leaves nothing behind.
    // It gets its name through /proc at the end, so it needs /proc.
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = ::openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (fd_ >= 0) return true;
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL)
            return false; // the folder takes no new file
    }
    // File systems without unnamed files get a hidden one beside the target.
    for (int tries = 0; tries < 100 && fd_ < 0; ++tries) {
        const QByteArray name = tempName(randomSuffix());
        fd_ = ::openat(folder_, name.constData(),
                       O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ >= 0)
            temp_ = name;
        else if (errno != EEXIST)
            break;
    }
    return fd_ >= 0;
}

QByteArray ReplacementFile::tempName(const QByteArray& suffix) const {
    return TempNamePrefix(target_) + suffix;
}

bool ReplacementFile::Commit() {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (::fsync(fd_) != 0) {
        Discard();
        return false;
    }
    if (temp_.isEmpty()) {
        // Give the finished file a name of its own, then move it over the target.
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
        for (int tries = 0; tries < 100 && temp_.isEmpty(); ++tries) {
            const QByteArray name = tempName(randomSuffix());
            if (::linkat(AT_FDCWD, self.constData(), folder_, name.constData(),
                         AT_SYMLINK_FOLLOW) == 0)
                temp_ = name;
            else if (errno != EEXIST)
                break;
        }
        if (temp_.isEmpty()) {
            Discard();
            return false;
        }
    }
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!closed || ::renameat(folder_, temp_.constData(), folder_, target_.constData()) != 0) {
        Discard();
        return false;
    }
    temp_.clear();
    ::fsync(folder_);
    return true;
}

void ReplacementFile::Discard() {
    if (fd_ >= 0) {
        closeKeepingErrno(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        const int saved = errno;
        ::unlinkat(folder_, temp_.constData(), 0);
        errno = saved;
        temp_.clear();
    }
}

mode_t NewFileMode(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mode & ~mask;
}
