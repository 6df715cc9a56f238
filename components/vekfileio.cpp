#include "components/vekfileio.h"

#include "platform/core/Exception.h"
#include "platform/core/FileOps.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QByteArray>
#include <QFile>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const qint64 kMaxImage = 2147483647;
const size_t kHugePage = size_t(2) << 20;

QString openText(const QString& name) {
    return QStringLiteral("ﾌｧｲﾙ %1 は開けません").arg(name);
}
QString createText(const QString& name) {
    return QStringLiteral("ﾌｧｲﾙ %1 を作成できません").arg(name);
}
QString memoryText() {
    return QStringLiteral("ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");
}
QString readText() {
    return QStringLiteral("ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
}
QString writeText() {
    return QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
}

// Offset plus distance wraps like the 32-bit arithmetic that the positions are defined in.
qint64 position(qint32 offset, qint32 distance) {
    return qint32(quint32(offset) + quint32(distance));
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

} // namespace

TVekFileDump::TVekFileDump(QObject* owner) : QObject(owner) {}

TVekFileDump::~TVekFileDump() {
    release();
}

void TVekFileDump::release() {
    if (data_) ::munmap(data_, capacity_);
    data_ = nullptr;
    size_ = 0;
    capacity_ = 0;
}

// Anonymous mappings: zero-filled, growable in place with mremap, and backed by huge pages
// where the kernel offers them, which makes loading a large file several times faster.
void TVekFileDump::resize(size_t size) {
    if (size <= capacity_) {
        size_ = size;
        return;
    }
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    size_t capacity = (size + page - 1) / page * page;
    if (capacity >= kHugePage) capacity = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* p = data_ ? ::mremap(data_, capacity_, capacity, MREMAP_MAYMOVE)
                    : ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw Exception(memoryText());
    if (capacity >= kHugePage) ::madvise(p, capacity, MADV_HUGEPAGE);
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    size_ = size;
}

quint32 TVekFileDump::read(qint32 distance, int width) const {
    const qint64 pos = position(FOffset, distance);
    quint32 value = 0;
    if (pos < 0 || pos >= qint64(size_)) return 0; // bytes outside the image read as 0
    const qint64 available = qMin<qint64>(width, qint64(size_) - pos);
    for (qint64 i = 0; i < available; ++i)
        value |= quint32(quint8(data_[pos + i])) << (8 * i);
    return value;
}

void TVekFileDump::write(quint32 value, qint32 distance, int width) {
    try {
        const qint64 pos = position(FOffset, distance);
        if (pos < 0) return;
        if (pos + width > qint64(size_)) {
            if (pos + width > kMaxImage) throw Exception(memoryText());
            // Past the end the mapping was never written, so the gap reads as 0.
            resize(size_t(pos + width));
        }
        for (int i = 0; i < width; ++i)
            data_[pos + i] = char(quint8(value >> (8 * i)));
    } catch (const Exception& e) {
        FErrMsg = e.Message();
    }
}

bool TVekFileDump::LoadFile() {
    try {
        loadImage();
        return true;
    } catch (const Exception& e) {
        FErrMsg = e.Message();
        return false;
    }
}

void TVekFileDump::loadImage() {
    const QByteArray name = QFile::encodeName(FFileName);
    // Read through no link that a write would refuse to follow. Non-blocking, so a FIFO
    // without writer cannot hang the open.
    Fd fd(name.isEmpty() ? -1 : ResolvedName(name).Open(O_RDONLY | O_NONBLOCK));
    struct stat st;
    // Only a regular file has a content of known size; a folder, FIFO or device would hang
    // or read forever.
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw Exception(openText(FFileName));
    release();
    if (st.st_size > kMaxImage) throw Exception(memoryText());
    const size_t n = size_t(st.st_size);
    resize(n);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd.get(), data_ + done, n - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw Exception(readText());
        done += size_t(got);
    }
}

bool TVekFileDump::SaveFile() {
    try {
        saveImage();
        return true;
    } catch (const Exception& e) {
        FErrMsg = e.Message();
        return false;
    }
}

namespace {

// Overwrites the file where it is, through the descriptor its checks were made on. Used
// where no new file can take its place; the caller has made a backup copy first. Space is
// reserved before the first byte changes, so a full disk leaves the old content.
void writeInPlace(Fd& fd, const struct stat& st, const char* data, size_t size) {
    const bool regular = S_ISREG(st.st_mode);
    if (regular && off_t(size) > st.st_size) {
        if (::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, off_t(size)) != 0 &&
            errno != EOPNOTSUPP && errno != ENOSYS)
            throw Exception(writeText());
    }
    if (!WriteAll(fd.get(), data, size)) throw Exception(writeText());
    if (regular && (::ftruncate(fd.get(), off_t(size)) != 0 || ::fsync(fd.get()) != 0))
        throw Exception(writeText());
    if (!fd.close()) throw Exception(writeText());
}

} // namespace

void TVekFileDump::saveImage() const {
    const QByteArray name = QFile::encodeName(FFileName);
    if (name.isEmpty()) throw Exception(createText(FFileName));
    // The folder is held open and the name opened without following a link, so every
    // decision below is about the file that is then written, whatever is swapped in
    // meanwhile. A link not to be followed leaves no name.
    const ResolvedName target(name);
    if (!target.Valid()) throw Exception(createText(FFileName));
    // Non-blocking, so that a FIFO without reader fails instead of hanging.
    Fd fd(target.Open(O_WRONLY | O_NONBLOCK));
    struct stat st;
    const bool exists = fd.get() >= 0;
    // A file we may not write stays as it is, even where its folder would let us replace it;
    // so does a link at the name, which the rule says not to follow.
    if (!exists && errno != ENOENT) throw Exception(createText(FFileName));
    if (exists) {
        if (::fstat(fd.get(), &st) != 0) throw Exception(createText(FFileName));
        // Other hard links would keep the old content after a rename; devices and FIFOs
        // cannot be replaced.
        if (!S_ISREG(st.st_mode) || st.st_nlink > 1) return writeInPlace(fd, st, data_, size_);
    }
    ReplacementFile out;
    if (!out.Create(target.Folder(), target.Leaf())) {
        if (exists && (errno == EACCES || errno == EPERM))
            return writeInPlace(fd, st, data_, size_);
        throw Exception(createText(FFileName));
    }
    // The new file takes the old one's mode, or a new file's: never its own private 0600,
    // and never set-ID or sticky bits, which root's write would otherwise hand on.
    if (::fchmod(out.Fd(), exists ? st.st_mode & 0777 : NewFileMode()) != 0)
        throw Exception(writeText());
    if (exists) {
        // Only root may give a file away; elsewhere the file belongs to whoever saved it.
        [[maybe_unused]] const int givenAway = ::fchown(out.Fd(), st.st_uid, st.st_gid);
    }
    if (!WriteAll(out.Fd(), data_, size_) || !out.Commit()) throw Exception(writeText());
}
