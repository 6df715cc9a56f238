#include "platform/core/FileHandle.h" // IWYU pragma: associated

#include "platform/core/ReplacementFile_posix.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <QChar>
#include <QFile>
#include <QList>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// As many links in a row as the kernel follows.
constexpr int kMaxLinkHops = 40;

int fdOf(const FileHandle& handle) {
    return int(handle.Native());
}

FileStamp stampOf(const struct stat& st) {
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedSec = st.st_mtim.tv_sec;
    stamp.modifiedNsec = st.st_mtim.tv_nsec;
    stamp.changedSec = st.st_ctim.tv_sec;
    stamp.changedNsec = st.st_ctim.tv_nsec;
    return stamp;
}

FileFacts factsOf(const struct stat& st) {
    FileFacts facts;
    facts.stamp = stampOf(st);
    facts.regular = S_ISREG(st.st_mode);
    facts.links = qint64(st.st_nlink);
    facts.mode = quint32(st.st_mode & 07777);
    facts.owner = st.st_uid;
    facts.group = st.st_gid;
    return facts;
}

// Another entry of the folder whose name reads as the same text: the text was decoded from
// bytes that are no UTF-8, and encoding it again names another file.
bool ambiguous(int dir, const QString& text, const QByteArray& bytes) {
    if (!text.contains(QChar(0xFFFD))) return false;
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return true;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return true;
    }
    bool found = false;
    while (const dirent* entry = ::readdir(d)) {
        const QByteArray name(entry->d_name);
        if (name != bytes && QFile::decodeName(name) == text) found = true;
    }
    ::closedir(d);
    return found;
}

struct Part {
    QByteArray bytes;
    QString text; // as the user gave it; empty for a link's target, whose bytes are exact
};

QList<Part> partsOf(const QString& path) {
    QList<Part> parts;
    for (const QString& p : path.split(u'/', Qt::SkipEmptyParts))
        parts.append({QFile::encodeName(p), p});
    return parts;
}

QList<Part> partsOf(const QByteArray& path) {
    QList<Part> parts;
    for (const QByteArray& p : path.split('/'))
        if (!p.isEmpty()) parts.append({p, QString()});
    return parts;
}

FileHandle openFolder(int at, const QByteArray& name) {
    return FileHandle(
        ::openat(at, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool readLink(int dir, const QByteArray& name, QByteArray* target) {
    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(dir, name.constData(), link, sizeof link);
    if (n <= 0 || size_t(n) >= sizeof link) return false;
    *target = QByteArray(link, n);
    return true;
}

FileHandle walk(FileHandle cur, const QList<Part>& parts, int& hops);

// Whether a link of this owner may lead into the folder reached: a link of this user's or
// root's anywhere, anyone else's only into a folder of its own.
bool mayLeadInto(const FileHandle& folder, uid_t linkOwner) {
    if (linkOwner == 0 || linkOwner == ::geteuid()) return true;
    struct stat st;
    return ::fstat(fdOf(folder), &st) == 0 && st.st_uid == linkOwner;
}

// A link met on the way: followed when it is this user's or root's, or when it leads into a
// folder of its own owner's; never across into another user's.
FileHandle followFolderLink(const FileHandle& at, const Part& part, const struct stat& link,
                            int& hops) {
    QByteArray target;
    if (++hops > kMaxLinkHops || !readLink(fdOf(at), part.bytes, &target)) return FileHandle();
    FileHandle from = openFolder(target.startsWith('/') ? AT_FDCWD : fdOf(at),
                                 target.startsWith('/') ? QByteArray("/") : QByteArray("."));
    FileHandle reached = walk(std::move(from), partsOf(target), hops);
    return reached.Valid() && mayLeadInto(reached, link.st_uid) ? std::move(reached) : FileHandle();
}

FileHandle walk(FileHandle cur, const QList<Part>& parts, int& hops) {
    for (const Part& part : parts) {
        if (!cur.Valid()) return cur;
        if (part.bytes == ".") continue;
        if (!part.text.isEmpty() && ambiguous(fdOf(cur), part.text, part.bytes))
            return FileHandle();
        FileHandle next = openFolder(fdOf(cur), part.bytes);
        if (!next.Valid()) {
            struct stat st;
            if ((errno != ELOOP && errno != ENOTDIR) ||
                ::fstatat(fdOf(cur), part.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISLNK(st.st_mode))
                return FileHandle();
            next = followFolderLink(cur, part, st, hops);
        }
        cur = std::move(next);
    }
    return cur;
}

// The kernel's protected_symlinks rule: a link in a sticky folder that others may write is
// followed only when it is the follower's or the folder owner's.
bool mayFollow(int folder, const struct stat& link) {
    struct stat st;
    if (::fstat(folder, &st) != 0) return false;
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

// linkOwner: the owner of the link that led here, whose target's folder must pass
// mayLeadInto; none (-1) for the name as given.
HeldName reach(FileHandle start, const QList<Part>& all, bool follow, int& hops,
               uid_t linkOwner = uid_t(-1)) {
    if (all.isEmpty()) return {};
    const Part& last = all.constLast();
    FileHandle folder = walk(std::move(start), all.first(all.size() - 1), hops);
    if (!folder.Valid() || last.bytes == "." || last.bytes == "..") return {};
    if (linkOwner != uid_t(-1) && !mayLeadInto(folder, linkOwner)) return {};
    if (!last.text.isEmpty() && ambiguous(fdOf(folder), last.text, last.bytes)) return {};
    struct stat st;
    if (follow && ::fstatat(fdOf(folder), last.bytes.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode)) {
        QByteArray target;
        if (!mayFollow(fdOf(folder), st) || ++hops > kMaxLinkHops ||
            !readLink(fdOf(folder), last.bytes, &target) || target.endsWith('/'))
            return {};
        FileHandle from =
            target.startsWith('/') ? openFolder(AT_FDCWD, "/") : openFolder(fdOf(folder), ".");
        return reach(std::move(from), partsOf(target), follow, hops, st.st_uid);
    }
    // The folder that is written in is opened for reading, so that it can be synced and
    // listed; one that may only be entered serves as it is.
    FileHandle readable(::openat(fdOf(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return {readable.Valid() ? std::move(readable) : std::move(folder), last.bytes};
}

} // namespace

void FileHandle::Close() {
    if (native_ >= 0) {
        const int saved = errno;
        ::close(int(native_));
        errno = saved;
    }
    native_ = -1;
}

bool FileHandle::CloseChecked() {
    const int fd = int(native_);
    native_ = -1;
    return fd >= 0 && ::close(fd) == 0;
}

FileFacts FactsOf(const FileHandle& file) {
    struct stat st;
    if (!file.Valid() || ::fstat(fdOf(file), &st) != 0) return {};
    return factsOf(st);
}

FileFacts FactsIn(const FileHandle& folder, const QByteArray& leaf) {
    struct stat st;
    if (!folder.Valid() || leaf.isEmpty() ||
        ::fstatat(fdOf(folder), leaf.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    return factsOf(st);
}

HeldName ReachName(const QString& path, bool follow) {
    if (path.isEmpty() || path.endsWith(u'/')) return {};
    int hops = 0;
    FileHandle start = openFolder(AT_FDCWD, path.startsWith(u'/') ? "/" : ".");
    return reach(std::move(start), partsOf(path), follow, hops);
}

FileHandle OpenIn(const FileHandle& folder, const QByteArray& leaf, OpenFor purpose) {
    if (!folder.Valid() || leaf.isEmpty()) return FileHandle();
    const int mode = purpose == OpenFor::Reading ? O_RDONLY : O_WRONLY;
    return FileHandle(
        ::openat(fdOf(folder), leaf.constData(), mode | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
}

bool ReadExactly(const FileHandle& file, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fdOf(file), data + done, size - done, off_t(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += size_t(got);
    }
    return true;
}

void ReadingSequentially(const FileHandle& file) {
    ::posix_fadvise(fdOf(file), 0, 0, POSIX_FADV_SEQUENTIAL);
}

bool CopyInto(const FileHandle& source, const FileHandle& folder, const QByteArray& leaf) {
    struct stat src;
    if (!source.Valid() || !folder.Valid() || leaf.isEmpty() || ::fstat(fdOf(source), &src) != 0 ||
        !S_ISREG(src.st_mode))
        return false;
    struct stat dst;
    if (::fstatat(fdOf(folder), leaf.constData(), &dst, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(dst.st_mode)) {
        // The same file under this name would be destroyed by the copy.
        if ((dst.st_dev == src.st_dev && dst.st_ino == src.st_ino) || !S_ISREG(dst.st_mode) ||
            ::faccessat(fdOf(folder), leaf.constData(), W_OK, AT_EACCESS) != 0)
            return false;
    }
    ReplacementFile out;
    // As cp makes it: the source's mode less the umask, without set-ID or sticky bits (root's
    // copy of a user's set-user-ID program would run as root).
    return out.Create(fdOf(folder), leaf) &&
           ::fchmod(out.Fd(), NewFileMode(src.st_mode & 0777)) == 0 &&
           CopyContent(fdOf(source), out.Fd(), src.st_size) && out.Commit();
}

void RemoveLeftovers(const FileHandle& folder, const QByteArray& leaf) {
    if (folder.Valid() && !leaf.isEmpty()) RemoveLeftoversIn(fdOf(folder), leaf);
}

bool WriteInPlace(const FileHandle& file, const FileFacts& facts, const char* data, size_t size) {
    const int fd = fdOf(file);
    if (facts.regular && qint64(size) > qint64(facts.stamp.size)) {
        if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 && errno != EOPNOTSUPP &&
            errno != ENOSYS)
            return false;
    }
    if (::lseek(fd, 0, SEEK_SET) < 0 && facts.regular) return false;
    if (!WriteAll(fd, data, size)) return false;
    return !facts.regular || (::ftruncate(fd, off_t(size)) == 0 && ::fsync(fd) == 0);
}

struct NewVersion::Impl {
    ReplacementFile file;
};

NewVersion::NewVersion() : impl_(new Impl) {}

NewVersion::~NewVersion() {
    delete impl_;
}

NewVersion::Begun NewVersion::Begin(const FileHandle& folder, const QByteArray& leaf,
                                    const FileFacts* existing) {
    if (!folder.Valid()) return Begun::Failed;
    if (!impl_->file.Create(fdOf(folder), leaf))
        return errno == EACCES || errno == EPERM || errno == EROFS ? Begun::FolderRefuses
                                                                   : Begun::Failed;
    // The new file takes the old one's mode, or a new file's: never its own private 0600,
    // and never set-ID or sticky bits, which root's write would otherwise hand on.
    if (::fchmod(impl_->file.Fd(), existing ? existing->mode & 0777 : NewFileMode()) != 0) {
        impl_->file.Discard();
        return Begun::Failed;
    }
    if (existing) {
        // Only root may give a file away; elsewhere the file belongs to whoever saved it.
        [[maybe_unused]] const int givenAway =
            ::fchown(impl_->file.Fd(), existing->owner, existing->group);
    }
    return Begun::Ok;
}

bool NewVersion::Write(const char* data, size_t size) {
    return impl_->file.Fd() >= 0 && WriteAll(impl_->file.Fd(), data, size);
}

bool NewVersion::Complete() {
    return impl_->file.Fd() >= 0 && ::fsync(impl_->file.Fd()) == 0;
}

bool NewVersion::Commit() {
    return impl_->file.Commit();
}

void NewVersion::Discard() {
    impl_->file.Discard();
}

bool DeleteFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    return !name.isEmpty() && ::unlink(name.constData()) == 0;
}
