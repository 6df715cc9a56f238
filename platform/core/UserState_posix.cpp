#include "platform/core/UserState_posix.h"
#include "platform/core/UserState.h" // IWYU pragma: associated
#include "platform/core/UserState_p.h"

#include "platform/core/ReplacementFile_posix.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <QByteArray>
#include <QChar>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSettings>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kOthersWrite = S_IWGRP | S_IWOTH;
// Below no folder: no settings file can be read or made there.
const QString kNowhere = QStringLiteral("/dev/null");

int closeKeepingErrno(int fd) {
    const int saved = errno;
    const int rc = ::close(fd);
    errno = saved;
    return rc;
}

// A folder of the running user's that nobody else may write.
bool privateFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & kOthersWrite) == 0;
}

// Nobody but root and the user can move or replace anything below these folders: each is
// root's or the user's, and nobody else may write it, or it is sticky, so that what it holds
// of root's or the user's stays in place.
bool trustedAbove(const QByteArray& real) {
    QByteArray path = real;
    while (path.size() > 1) {
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArrayLiteral("/") : path.left(slash);
        struct stat st;
        if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
        if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
        if ((st.st_mode & kOthersWrite) != 0 && (st.st_mode & S_ISVTX) == 0) return false;
    }
    return true;
}

// A folder named by an XDG_*_HOME variable (or its default below the home), possibly with a
// name of ours below it: the folder it is checked from, and the names from there down.
struct Chain {
    QString anchor;
    QStringList parts;
};

bool chainFor(const char* variable, const QString& fallback, const QString& leaf, Chain* chain) {
    const QString home = QDir::homePath();
    QString base = qEnvironmentVariable(variable);
    // A relative XDG_*_HOME is not to be used.
    if (!base.startsWith(u'/')) base = home + fallback;
    base = QDir::cleanPath(base);
    const QString folder = leaf.isEmpty() ? base : base + u'/' + leaf;
    // Checked from the home, or from the folder that the variable's folder lies in, downwards.
    QString anchor = QDir::cleanPath(home);
    if (home.isEmpty() || home == QStringLiteral("/") || !folder.startsWith(anchor + u'/'))
        anchor = base.left(base.lastIndexOf(u'/'));
    if (anchor.isEmpty()) return false;
    chain->anchor = anchor;
    chain->parts = folder.mid(anchor.size() + 1).split(u'/', Qt::SkipEmptyParts);
    return true;
}

// The chain opened folder by folder, each step checked on what was opened: a descriptor of
// its last folder and that folder's name with the links above the anchor resolved. With
// create, missing folders are made; with partial, the chain may end in folders still
// missing, and the descriptor is then of the last one there.
int openChain(const Chain& chain, bool create, bool partial, QString* path) {
    char real[PATH_MAX];
    // The anchor may be reached through a link, as long as it leads to the user's own.
    if (!::realpath(QFile::encodeName(chain.anchor).constData(), real)) return -1;
    const QByteArray anchor(real);
    int fd = ::open(real, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !privateFolder(st) || !trustedAbove(anchor)) {
        closeKeepingErrno(fd);
        return -1;
    }
    QString name = QFile::decodeName(anchor);
    for (qsizetype i = 0; i < chain.parts.size(); ++i) {
        const QString& part = chain.parts[i];
        const QByteArray encoded = QFile::encodeName(part);
        const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(fd, encoded.constData(), flags);
        if (next < 0 && errno == ENOENT && create && ::mkdirat(fd, encoded.constData(), 0700) == 0)
            next = ::openat(fd, encoded.constData(), flags);
        if (next < 0 && errno == ENOENT && partial && !create) {
            // The rest is the user's to make, in a folder that is theirs alone.
            for (qsizetype rest = i; rest < chain.parts.size(); ++rest)
                name += u'/' + chain.parts[rest];
            *path = name;
            return fd;
        }
        closeKeepingErrno(fd);
        if (next < 0) return -1;
        fd = next;
        if (::fstat(fd, &st) != 0 || !privateFolder(st)) {
            closeKeepingErrno(fd);
            return -1;
        }
        name += u'/' + part;
    }
    *path = name;
    return fd;
}

} // namespace

int OpenUserStateFolder(bool create, QString* path) {
    Chain chain;
    if (!chainFor("XDG_STATE_HOME", QStringLiteral("/.local/state"), QStringLiteral("qlmedit"),
                  &chain))
        return -1;
    const int fd = openChain(chain, create, false, path);
    struct stat st;
    // Readable by others is mended; writable by others it was never used (above).
    if (fd >= 0 && create && ::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 &&
        ::fchmod(fd, 0700) != 0) {
        closeKeepingErrno(fd);
        return -1;
    }
    return fd;
}

QString UserStateFolder(bool create) {
    QString path;
    const int fd = OpenUserStateFolder(create, &path);
    if (fd < 0) return QString();
    ::close(fd);
    return path;
}

QString UserConfigFolder() {
    Chain chain;
    if (!chainFor("XDG_CONFIG_HOME", QStringLiteral("/.config"), QString(), &chain))
        return QString();
    QString path;
    const int fd = openChain(chain, false, true, &path);
    if (fd < 0) return QString();
    ::close(fd);
    return path;
}

void KeepQtSettingsOwn() {
    if (!UserConfigFolder().isEmpty()) return; // Qt's own choice is the user's own
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, kNowhere);
}

QByteArray readUserStateFile(const QString& name) {
    QString folder;
    const int dir = OpenUserStateFolder(false, &folder);
    if (dir < 0) return QByteArray();
    // A FIFO or device in its place would block the read, a link may lead anywhere.
    const int fd = ::openat(dir, QFile::encodeName(name).constData(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(dir);
    if (fd < 0) return QByteArray();
    QFile file;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxUserStateSize ||
        !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return QByteArray();
    }
    return file.read(kMaxUserStateSize);
}

void writeUserStateFile(const QString& name, const QByteArray& content) {
    // Held by descriptor: nobody but the user or root can change the folder written in.
    QString folder;
    const int dirFd = OpenUserStateFolder(true, &folder);
    if (dirFd < 0) return;
    // Written as the saves are: a writer killed midway leaves no name that the next write
    // does not remove.
    ReplacementFile file;
    if (file.Create(dirFd, QFile::encodeName(name)) &&
        WriteAll(file.Fd(), content.constData(), size_t(content.size())))
        file.Commit();
    ::close(dirFd);
}

QString ReadUserFolder(const QString& name) {
    const QString folder = ReadUserState(name);
    if (!folder.startsWith(u'/')) return QString();
    struct stat st;
    const bool trusted = ::stat(QFile::encodeName(folder).constData(), &st) == 0 &&
                         S_ISDIR(st.st_mode) && (st.st_uid == ::geteuid() || st.st_uid == 0) &&
                         (st.st_mode & kOthersWrite) == 0;
    return trusted ? folder : QDir::homePath();
}
