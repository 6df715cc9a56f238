#include "platform/core/FileHandle.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>
// Its ANSI/wide macros would rename the functions defined here.
#undef CopyFile
#undef DeleteFile

#include <QDir>
#include <QRandomGenerator>
#include <QString>
#include <string>

// On Windows a name's leaf is its UTF-16 text as UTF-8, whatever the ANSI code page. A held
// folder is open without FILE_SHARE_DELETE: while it is held, nobody can rename or remove
// it, so a name in it means that very folder. Files are opened with every share mode, so
// that the game and others may go on reading, writing and replacing them; a file that the
// game holds without sharing cannot be opened, and is then neither copied nor written.

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// As many links in a row as the system follows.
constexpr int kMaxLinkHops = 31;

HANDLE handleOf(const FileHandle& file) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): both platforms keep a handle as an integer
    return reinterpret_cast<HANDLE>(file.Native());
}

FileHandle adopt(HANDLE h) {
    return h == INVALID_HANDLE_VALUE ? FileHandle() : FileHandle(reinterpret_cast<qintptr>(h));
}

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// An absolute path in the long form, "\\?\C:\..." or "\\?\UNC\server\...", which the system
// takes as it is: no name in it is taken for a device or cut at MAX_PATH.
QString longForm(const QString& path) {
    if (path.startsWith(QLatin1String("\\\\?\\"))) return path;
    return path.startsWith(QLatin1String("\\\\")) ? QStringLiteral("\\\\?\\UNC\\") + path.mid(2)
                                                  : QStringLiteral("\\\\?\\") + path;
}

// The folder's own path as the system now knows it, in the long form (Windows gives that;
// Wine gives the short one).
QString pathOf(const FileHandle& folder) {
    wchar_t small[MAX_PATH];
    DWORD n = GetFinalPathNameByHandleW(handleOf(folder), small, MAX_PATH,
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return QString();
    if (n < MAX_PATH) return longForm(QString::fromWCharArray(small, int(n)));
    // Room for the terminating null too: Wine counts the length without it.
    std::wstring large(n + 1, L'\0');
    n = GetFinalPathNameByHandleW(handleOf(folder), large.data(), DWORD(large.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    return n > 0 && n < large.size() ? longForm(QString::fromWCharArray(large.data(), int(n)))
                                     : QString();
}

QString inFolder(const FileHandle& folder, const QByteArray& leaf) {
    const QString base = pathOf(folder);
    if (base.isEmpty() || leaf.isEmpty()) return QString();
    return base.endsWith(u'\\') ? base + QString::fromUtf8(leaf)
                                : base + u'\\' + QString::fromUtf8(leaf);
}

qint64 join(DWORD high, DWORD low) {
    return qint64((quint64(high) << 32) | low);
}

FileFacts factsOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return {};
    FileFacts facts;
    facts.stamp.exists = true;
    facts.stamp.device = info.dwVolumeSerialNumber;
    facts.stamp.inode = quint64(join(info.nFileIndexHigh, info.nFileIndexLow));
    facts.stamp.size = join(info.nFileSizeHigh, info.nFileSizeLow);
    // 100 ns steps since 1601: the seconds and what is left of them in nanoseconds
    const qint64 written =
        join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
    facts.stamp.modifiedSec = written / 10000000;
    facts.stamp.modifiedNsec = written % 10000000 * 100;
    const qint64 created =
        join(info.ftCreationTime.dwHighDateTime, info.ftCreationTime.dwLowDateTime);
    facts.stamp.changedSec = created / 10000000;
    facts.stamp.changedNsec = created % 10000000 * 100;
    const DWORD notPlain =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    facts.regular = (info.dwFileAttributes & notPlain) == 0 && GetFileType(h) == FILE_TYPE_DISK;
    facts.links = qint64(info.nNumberOfLinks);
    facts.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    return facts;
}

// The name itself, a link there taken as itself; attributes only, which even a file held
// without sharing allows.
FileFacts factsAt(const QString& path) {
    const HANDLE h =
        CreateFileW(wide(path), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    const FileFacts facts = factsOf(h);
    CloseHandle(h);
    return facts;
}

FileHandle openFolder(const QString& path) {
    return adopt(CreateFileW(wide(path), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool writeAll(HANDLE h, const char* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = DWORD(qMin<size_t>(size, 1U << 30));
        DWORD done = 0;
        if (!WriteFile(h, data, chunk, &done, nullptr) || done == 0) return false;
        data += done;
        size -= done;
    }
    return true;
}

QString tempPrefix(const QString& leaf) {
    // Short enough to stay within a name's 255 characters for any name the target may have.
    return u'.' + leaf.left(200) + QStringLiteral(".qlmtmp-");
}

QString randomSuffix() {
    return QString::number(QRandomGenerator::system()->generate() | 0x10000000U, 36).left(8);
}

// A new file beside target in its folder, made only for us; its name in *name.
HANDLE createBeside(const QString& folderPath, const QString& leaf, QString* name) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        *name = folderPath + u'\\' + tempPrefix(leaf) + randomSuffix();
        const HANDLE h = CreateFileW(wide(*name), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// Renamed over target (or to it, where there is none), on disk before this returns.
bool moveOver(const QString& from, const QString& to) {
    return MoveFileExW(wide(from), wide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The final part of a path, and the folder it is in.
bool splitPath(const QString& path, QString* folder, QString* leaf) {
    const qsizetype sep = path.lastIndexOf(u'\\');
    if (sep < 0) return false;
    *folder = path.left(sep);
    *leaf = path.mid(sep + 1);
    // a drive's root keeps its separator: "C:\"
    if (folder->endsWith(u':')) *folder += u'\\';
    return !leaf->isEmpty() && *leaf != u"." && *leaf != u"..";
}

HeldName reach(const QString& path, bool follow, int hops) {
    QString folderPath;
    QString leaf;
    if (!splitPath(path, &folderPath, &leaf)) return {};
    HeldName held{openFolder(folderPath), leaf.toUtf8()};
    if (!held.folder.Valid()) return {};
    if (follow) {
        const QString here = inFolder(held.folder, held.leaf);
        const DWORD attributes = GetFileAttributesW(wide(here));
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            // A link: where it leads, as the system follows it; a dangling one leads nowhere.
            const HANDLE target = CreateFileW(wide(here), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
            if (target == INVALID_HANDLE_VALUE || ++hops > kMaxLinkHops) {
                if (target != INVALID_HANDLE_VALUE) CloseHandle(target);
                return {};
            }
            const QString resolved = pathOf(adopt(target));
            return resolved.isEmpty() ? HeldName() : reach(resolved, false, hops);
        }
    }
    return held;
}

// PATH as the system is given it: absolute, with its separators, "." and ".." resolved as the
// system does, and in its long form ("\\?\C:\...") where it is too long for the classic
// limit, so that a save deep in a folder tree is reached like any other.
QString systemName(const QString& path) {
    QString native = QDir::toNativeSeparators(path);
    // Already the system's own form: taken as it is.
    if (native.startsWith(QLatin1String("\\\\?\\")) || native.startsWith(QLatin1String("\\\\.\\")))
        return native;
    // ".." and "." taken away as the system itself does before it looks at a name
    const QString full =
        QDir::toNativeSeparators(QDir::cleanPath(QDir::current().absoluteFilePath(path)));
    // A folder's name must leave room for a short file name in it: 12 characters.
    return full.size() < MAX_PATH - 12 ? full : longForm(full);
}

} // namespace

void FileHandle::Close() {
    if (native_ >= 0) {
        const DWORD saved = GetLastError();
        CloseHandle(reinterpret_cast<HANDLE>(native_)); // NOLINT(performance-no-int-to-ptr)
        SetLastError(saved);
    }
    native_ = -1;
}

bool FileHandle::CloseChecked() {
    const qintptr h = native_;
    native_ = -1;
    return h >= 0 && CloseHandle(reinterpret_cast<HANDLE>(h)); // NOLINT(performance-no-int-to-ptr)
}

FileFacts FactsOf(const FileHandle& file) {
    return file.Valid() ? factsOf(handleOf(file)) : FileFacts();
}

FileFacts FactsIn(const FileHandle& folder, const QByteArray& leaf) {
    const QString path = inFolder(folder, leaf);
    return path.isEmpty() ? FileFacts() : factsAt(path);
}

HeldName ReachName(const QString& path, bool follow) {
    if (path.isEmpty() || path.endsWith(u'/') || path.endsWith(u'\\')) return {};
    return reach(systemName(path), follow, 0);
}

FileHandle OpenIn(const FileHandle& folder, const QByteArray& leaf, OpenFor purpose) {
    const QString path = inFolder(folder, leaf);
    if (path.isEmpty()) return FileHandle();
    const DWORD access =
        FILE_READ_ATTRIBUTES | (purpose == OpenFor::Reading ? GENERIC_READ : GENERIC_WRITE);
    // Never through a link: the link itself is opened, and refused below.
    FileHandle file = adopt(CreateFileW(wide(path), access, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (file.Valid() && !FactsOf(file).regular) {
        file.Close();
        SetLastError(ERROR_ACCESS_DENIED);
    }
    return file;
}

bool ReadExactly(const FileHandle& file, char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at = {};
        at.Offset = DWORD(quint64(done));
        at.OffsetHigh = DWORD(quint64(done) >> 32);
        const DWORD chunk = DWORD(qMin<size_t>(size - done, 1U << 30));
        DWORD got = 0;
        if (!ReadFile(handleOf(file), data + done, chunk, &got, &at) || got == 0) return false;
        done += got;
    }
    return true;
}

void ReadingSequentially(const FileHandle&) {
    // The system reads ahead on its own for a file read from start to end.
}

bool CopyInto(const FileHandle& source, const FileHandle& folder, const QByteArray& leaf) {
    const FileFacts src = FactsOf(source);
    const QString from = pathOf(source);
    const QString to = inFolder(folder, leaf);
    if (!src.regular || from.isEmpty() || to.isEmpty()) return false;
    const FileFacts dst = factsAt(to);
    if (dst.stamp.exists) {
        // The same file under this name would be destroyed by the copy; a folder, a device
        // or a read-only file is not replaced. A link there is replaced, never followed.
        const DWORD attributes = GetFileAttributesW(wide(to));
        const bool link = attributes != INVALID_FILE_ATTRIBUTES &&
                          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                          !(attributes & FILE_ATTRIBUTE_DIRECTORY);
        if ((dst.stamp.device == src.stamp.device && dst.stamp.inode == src.stamp.inode) ||
            (!dst.regular && !link) || (dst.mode & 0222) == 0)
            return false;
    }
    QString temp;
    const HANDLE out = createBeside(pathOf(folder), QString::fromUtf8(leaf), &temp);
    if (out == INVALID_HANDLE_VALUE) return false;
    CloseHandle(out);
    // The system's copy of the very file that was opened: by the path that file has now,
    // checked to be that file still once the copy is there.
    bool ok = CopyFileW(wide(from), wide(temp), FALSE) != 0;
    if (ok) {
        const FileFacts copied = factsAt(from);
        ok = copied.stamp == src.stamp;
    }
    if (ok) {
        const HANDLE written = CreateFileW(wide(temp), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ok = written != INVALID_HANDLE_VALUE && FlushFileBuffers(written);
        if (written != INVALID_HANDLE_VALUE) CloseHandle(written);
    }
    // A backup is a plain file, whatever attributes the save had.
    ok = ok && SetFileAttributesW(wide(temp), FILE_ATTRIBUTE_NORMAL) && moveOver(temp, to);
    if (!ok) DeleteFileW(wide(temp));
    return ok;
}

void RemoveLeftovers(const FileHandle& folder, const QByteArray& leaf) {
    const QString base = pathOf(folder);
    if (base.isEmpty() || leaf.isEmpty()) return;
    const QString prefix = tempPrefix(QString::fromUtf8(leaf));
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileExW(wide(base + u'\\' + prefix + u'*'), FindExInfoBasic,
                                           &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const QString name = QString::fromWCharArray(found.cFileName);
        const QString suffix = name.mid(prefix.size());
        const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if (!name.startsWith(prefix) || suffix.isEmpty() || suffix.size() > 8 ||
            (found.dwFileAttributes & notPlain))
            continue;
        DeleteFileW(wide(base + u'\\' + name));
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

bool WriteInPlace(const FileHandle& file, const FileFacts& facts, const char* data, size_t size) {
    const HANDLE h = handleOf(file);
    if (facts.regular && qint64(size) > facts.stamp.size) {
        // Space first: a full disk then leaves the old content.
        FILE_ALLOCATION_INFO reserve;
        reserve.AllocationSize.QuadPart = qint64(size);
        if (!SetFileInformationByHandle(h, FileAllocationInfo, &reserve, sizeof reserve))
            return false;
    }
    LARGE_INTEGER start = {};
    if (!SetFilePointerEx(h, start, nullptr, FILE_BEGIN)) return false;
    if (!writeAll(h, data, size)) return false;
    return !facts.regular || (SetEndOfFile(h) && FlushFileBuffers(h));
}

struct NewVersion::Impl {
    HANDLE file = INVALID_HANDLE_VALUE;
    QString temp;   // its name
    QString target; // the name it replaces

    void discard() {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
        if (!temp.isEmpty()) DeleteFileW(wide(temp));
        temp.clear();
    }
};

NewVersion::NewVersion() : impl_(new Impl) {}

NewVersion::~NewVersion() {
    impl_->discard();
    delete impl_;
}

NewVersion::Begun NewVersion::Begin(const FileHandle& folder, const QByteArray& leaf,
                                    const FileFacts* existing) {
    impl_->discard();
    const QString base = pathOf(folder);
    if (base.isEmpty() || leaf.isEmpty()) return Begun::Failed;
    RemoveLeftovers(folder, leaf);
    impl_->target = base + u'\\' + QString::fromUtf8(leaf);
    impl_->file = createBeside(base, QString::fromUtf8(leaf), &impl_->temp);
    if (impl_->file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        impl_->temp.clear();
        return why == ERROR_ACCESS_DENIED || why == ERROR_WRITE_PROTECT ? Begun::FolderRefuses
                                                                        : Begun::Failed;
    }
    // A read-only save stays read-only.
    if (existing && (existing->mode & 0222) == 0) {
        FILE_BASIC_INFO basic = {};
        basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
        SetFileInformationByHandle(impl_->file, FileBasicInfo, &basic, sizeof basic);
    }
    return Begun::Ok;
}

bool NewVersion::Write(const char* data, size_t size) {
    return impl_->file != INVALID_HANDLE_VALUE && writeAll(impl_->file, data, size);
}

bool NewVersion::Complete() {
    return impl_->file != INVALID_HANDLE_VALUE && FlushFileBuffers(impl_->file);
}

bool NewVersion::Commit() {
    if (impl_->file == INVALID_HANDLE_VALUE) return false;
    const bool closed = CloseHandle(impl_->file);
    impl_->file = INVALID_HANDLE_VALUE;
    // The name is replaced only while nobody has the save open: the system refuses it
    // otherwise, and the save stays as it was.
    if (!closed || !moveOver(impl_->temp, impl_->target)) {
        impl_->discard();
        return false;
    }
    impl_->temp.clear();
    return true;
}

void NewVersion::Discard() {
    impl_->discard();
}

bool DeleteFile(const QString& path) {
    return !path.isEmpty() && DeleteFileW(wide(systemName(path)));
}
