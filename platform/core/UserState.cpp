#include "platform/core/UserState.h"

#include "platform/core/FileOps.h"

#include <cerrno>
#include <fcntl.h>
#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only short texts are kept; anything larger is not ours.
constexpr qint64 kMaxSize = 8192;

// Controls (C0, DEL and C1) and the line and paragraph separators: anything that may break
// or steer the single line that is kept.
bool hasControl(const QString& text) {
    for (const QChar c : text) {
        const QChar::Category k = c.category();
        if (k == QChar::Other_Control || k == QChar::Separator_Line ||
            k == QChar::Separator_Paragraph)
            return true;
    }
    return false;
}

// A real folder of the running user; made when missing and asked to. The home may be
// reached through a link, as long as it leads to the user's own.
bool ownFolder(const QByteArray& path, bool create, mode_t mode, bool follow = false) {
    const auto look = [&](struct stat* st) {
        return follow ? ::stat(path.constData(), st) : ::lstat(path.constData(), st);
    };
    struct stat st;
    if (look(&st) != 0) {
        if (!create || errno != ENOENT || ::mkdir(path.constData(), mode) != 0) return false;
        if (look(&st) != 0) return false;
    }
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

} // namespace

QString UserStateFolder(bool create) {
    const QString home = QDir::homePath();
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is not to be used.
    if (!base.startsWith(u'/')) base = home + QStringLiteral("/.local/state");
    base = QDir::cleanPath(base);
    QString folder = base + QStringLiteral("/qlmedit");
    // Checked from the home, or from the folder that XDG_STATE_HOME lies in, downwards.
    QString anchor = QDir::cleanPath(home);
    if (home.isEmpty() || home == QStringLiteral("/") || !folder.startsWith(anchor + u'/'))
        anchor = base.left(base.lastIndexOf(u'/'));
    if (anchor.isEmpty() || !ownFolder(QFile::encodeName(anchor), false, 0, true)) return QString();
    const QStringList parts = folder.mid(anchor.size() + 1).split(u'/', Qt::SkipEmptyParts);
    QString path = anchor;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += u'/' + parts[i];
        if (!ownFolder(QFile::encodeName(path), create, 0700)) return QString();
    }
    const QByteArray encoded = QFile::encodeName(folder);
    struct stat st;
    if (create && ::lstat(encoded.constData(), &st) == 0 && (st.st_mode & 077) != 0 &&
        ::chmod(encoded.constData(), 0700) != 0)
        return QString();
    return folder;
}

QString ReadUserState(const QString& name) {
    const QString folder = UserStateFolder(false);
    if (folder.isEmpty()) return QString();
    const QByteArray path = QFile::encodeName(folder + u'/' + name);
    // A FIFO or device in its place would block the read, a link may lead anywhere.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return QString();
    QFile file;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxSize ||
        !file.open(fd, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    QString text = QString::fromUtf8(file.read(kMaxSize));
    if (text.endsWith(u'\n')) text.chop(1);
    return hasControl(text) ? QString() : text;
}

void WriteUserState(const QString& name, const QString& value) {
    if (hasControl(value)) return;
    const QString folder = UserStateFolder(true);
    if (folder.isEmpty()) return;
    // Written as the saves are: a writer killed midway leaves no name that the next write
    // does not remove.
    const int dirFd = ::open(QFile::encodeName(folder).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return;
    ReplacementFile file;
    const QByteArray line = value.toUtf8() + '\n';
    if (file.Create(dirFd, QFile::encodeName(name)) &&
        WriteAll(file.Fd(), line.constData(), size_t(line.size())))
        file.Commit();
    ::close(dirFd);
}
