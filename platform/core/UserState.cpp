#include "platform/core/UserState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {

// Only short texts are kept; anything larger is not ours.
constexpr qint64 kMaxSize = 8192;

QString stateFolder() {
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is not to be used.
    if (!base.startsWith(u'/')) {
        const QString home = QDir::homePath();
        if (home.isEmpty()) return QString();
        base = home + QStringLiteral("/.local/state");
    }
    return base + QStringLiteral("/qlmedit");
}

} // namespace

QString ReadUserState(const QString& name) {
    const QString folder = stateFolder();
    if (folder.isEmpty()) return QString();
    const QString path = folder + u'/' + name;
    // A FIFO or device in its place would block the read.
    if (!QFileInfo(path).isFile()) return QString();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSize) return QString();
    QString text = QString::fromUtf8(file.read(kMaxSize));
    if (text.endsWith(u'\n')) text.chop(1);
    return text;
}

void WriteUserState(const QString& name, const QString& value) {
    const QString folder = stateFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder)) return;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QSaveFile file(folder + u'/' + name);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(value.toUtf8() + '\n');
        file.commit();
    }
}
