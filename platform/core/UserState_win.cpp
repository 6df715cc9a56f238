#include "platform/core/UserState.h" // IWYU pragma: associated
#include "platform/core/UserState_p.h"

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include <shlobj.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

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

QByteArray readUserStateFile(const QString& name) {
    const QString folder = UserStateFolder(false);
    if (folder.isEmpty()) return QByteArray();
    const QFileInfo info(folder + u'/' + name);
    if (!info.isFile() || info.isSymLink() || info.size() > kMaxUserStateSize) return QByteArray();
    QFile file(info.filePath());
    return file.open(QIODevice::ReadOnly) ? file.read(kMaxUserStateSize) : QByteArray();
}

void writeUserStateFile(const QString& name, const QByteArray& content) {
    const QString folder = UserStateFolder(true);
    if (folder.isEmpty()) return;
    QSaveFile file(folder + u'/' + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(content);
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
