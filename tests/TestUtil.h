#pragma once

// Small helpers shared by the tests: real files, real mounts, real users.

#include <csignal>
#include <linux/magic.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace testutil {

inline bool isRoot() {
    return ::geteuid() == 0;
}

// Root's machine-wide store has one place, whatever its environment says. As root the tests
// run in a mount namespace of their own (tools/private_var_lib.sh) whose /var/lib is a tmpfs
// of theirs; nowhere else may a test as root touch that place.
inline constexpr char kMachineStoreFolder[] = "/var/lib/qlmedit";

inline bool varLibIsPrivate() {
    struct statfs fs;
    return qgetenv("QLMEDIT_PRIVATE_VAR_LIB") == "1" && ::statfs("/var/lib", &fs) == 0 &&
           fs.f_type == TMPFS_MAGIC;
}

inline void needPrivateVarLib() {
    if (isRoot() && !varLibIsPrivate())
        qFatal("as root, run this through ctest or tests/tools/private_var_lib.sh: root's "
               "settings store would be the machine's");
}

// The machine-wide store at PATH for this process and the programs it starts: QLMEDIT_REGISTRY
// names it for every user but root; for root, the test's own /var/lib/qlmedit shows PATH's
// folder (none when that folder is missing), so PATH must end in registry.sqlite3.
inline void useMachineStore(const QString& path) {
    qputenv("QLMEDIT_REGISTRY", QFile::encodeName(path));
    if (!isRoot()) return;
    needPrivateVarLib();
    const QFileInfo store(path);
    if (store.fileName() != QLatin1String("registry.sqlite3"))
        qFatal("root's store is named registry.sqlite3, not %s", qPrintable(store.fileName()));
    while (::umount2(kMachineStoreFolder, MNT_DETACH) == 0) {
    }
    ::rmdir(kMachineStoreFolder);
    const QByteArray folder = QFile::encodeName(store.absolutePath());
    if (!QFileInfo(store.absolutePath()).isDir()) return;
    if (::mkdir(kMachineStoreFolder, 0755) != 0 ||
        ::mount(folder.constData(), kMachineStoreFolder, nullptr, MS_BIND, nullptr) != 0)
        qFatal("cannot show %s as root's store folder", folder.constData());
}

// A test's own folder, with its settings store and its per-user state inside: whatever the
// code under test keeps goes there, never to the user's files or the machine's store.
class TestFolder {
public:
    TestFolder() {
        if (!dir_.isValid()) qFatal("no temporary folder");
        useMachineStore(filePath("registry.sqlite3"));
        qputenv("XDG_STATE_HOME", QFile::encodeName(filePath("state")));
    }
    QString path() const { return dir_.path(); }
    QString filePath(const QString& name) const { return dir_.filePath(name); }
    bool isValid() const { return dir_.isValid(); }
    operator const QTemporaryDir&() const { return dir_; }

private:
    QTemporaryDir dir_;
};

inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture %s", qPrintable(path));
}

// A save-sized fixture whose every byte differs from its neighbours.
inline QByteArray patternBytes(qsizetype size, int seed = 0) {
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        b[i] = char((i * 131 + seed * 7 + (i >> 8)) & 0xff);
    return b;
}

// Every entry of a folder, hidden ones too, sorted.
inline QStringList folderEntries(const QString& dir) {
    QStringList l =
        QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    l.sort();
    return l;
}

// A file's permission bits, as ls shows them in octal; -1 when there is no such file.
inline int fileMode(const QString& path) {
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A small tmpfs, for running out of space for real. Needs root; ok() is false elsewhere.
class TmpfsMount {
public:
    TmpfsMount(const QString& dir, qint64 bytes) : dir_(dir) {
        QDir().mkpath(dir);
        const QByteArray opts = "size=" + QByteArray::number(bytes) + ",mode=0777";
        mounted_ =
            ::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(QFile::encodeName(dir_).constData(), MNT_DETACH);
    }
    bool ok() const { return mounted_; }

private:
    QString dir_;
    bool mounted_ = false;
};

// A limit on the size of the files this process writes, while it lives: a write past it
// fails (EFBIG) as on a full disk, with no mount needed.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previousSignal_ = std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {bytes, before_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousSignal_);
    }

private:
    struct rlimit before_ = {};
    void (*previousSignal_)(int) = SIG_DFL;
};

struct ToolResult {
    int exitCode = -1;
    QString out;
};

// Runs one of the test helper programs as an unprivileged user (nobody) when the tests run
// as root, else as the current user. The program is copied into workDir first, since the
// build folder may not be reachable for that user.
inline ToolResult runUnprivileged(const QString& tool, const QStringList& args,
                                  const QString& workDir) {
    const QString source = qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/" + tool;
    const QString copy = workDir + "/" + tool;
    QFile::remove(copy);
    if (!QFile::copy(source, copy)) qFatal("cannot copy %s", qPrintable(source));
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                    QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                    QFile::ExeGroup);
    QProcess p;
    p.setWorkingDirectory(workDir);
    if (isRoot())
        p.start("setpriv",
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", copy} + args);
    else
        p.start(copy, args);
    p.waitForFinished(60000);
    QFile::remove(copy);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
}

// A temporary folder that an unprivileged user can enter.
inline void openUp(const QTemporaryDir& dir) {
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                          QFile::ExeGroup);
}

} // namespace testutil
