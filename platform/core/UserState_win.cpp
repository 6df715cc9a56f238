#include "platform/core/UserState.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include <shlobj.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

QString localAppData() {
    const QString set = QDir::fromNativeSeparators(qEnvironmentVariable("LOCALAPPDATA"));
    if (QDir::isAbsolutePath(set) && !set.startsWith(u':')) return QDir::cleanPath(set);
    wchar_t* path = nullptr;
    QString known;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path) == S_OK)
        known = QDir::fromNativeSeparators(QString::fromWCharArray(path));
    CoTaskMemFree(path);
    return known;
}

} // namespace

QString UserStateFolder(bool create) {
    const QString base = localAppData();
    if (base.isEmpty() || !QFileInfo(base).isDir()) return QString();
    QString folder = base + QStringLiteral("/qlmedit");
    const QFileInfo info(folder);
    if (info.isDir() && !info.isSymLink()) return folder;
    if (!create || info.exists() || info.isSymLink() ||
        !QDir(base).mkdir(QStringLiteral("qlmedit")))
        return QString();
    return folder;
}

QString ReadUserState(const QString& name) {
    const QString folder = UserStateFolder(false);
    if (folder.isEmpty()) return QString();
    const QFileInfo info(folder + u'/' + name);
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxSize) return QString();
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) return QString();
    QString text = QString::fromUtf8(file.read(kMaxSize));
    if (text.endsWith(u'\n')) text.chop(1);
    return hasControl(text) ? QString() : text;
}

void WriteUserState(const QString& name, const QString& value) {
    if (hasControl(value)) return;
    const QString folder = UserStateFolder(true);
    if (folder.isEmpty()) return;
    QSaveFile file(folder + u'/' + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(value.toUtf8() + '\n');
        file.commit();
    }
}

void KeepQtSettingsOwn() {}

QString ReadUserFolder(const QString& name) {
    const QString folder = ReadUserState(name);
    if (folder.isEmpty()) return QString();
    // Only a folder of the file system: an absolute name that is not one of Qt's resources.
    const QFileInfo info(folder);
    return info.isAbsolute() && !folder.startsWith(u':') && info.isDir() ? folder
                                                                         : QDir::homePath();
}
