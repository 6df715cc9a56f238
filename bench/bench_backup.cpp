// BackUp of a 1 GiB file against "cp --reflink=auto FILE COPY && sync COPY" (BackUp makes
// its copy durable), in the same run.
// Usage: bench_backup FOLDER
#include "BenchUtil.h"
#include "components/vekbkup.h"

#include <QCoreApplication>

using namespace bench;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = folderArgument(argc, argv);
    const qint64 size = largeFileSize();
    const QString file = folder + "/bench-save.QLM";
    const QString bak = folder + "/bench-save.BAK";
    const QString copy = folder + "/bench-cp.BAK";
    makeFile(file, size);
    shell(QStringLiteral("cat '%1' > /dev/null").arg(file));
    QList<double> ours, cp;
    for (int i = 0; i < iterations(); ++i) {
        QFile::remove(bak);
        ours << seconds([&] {
            TVekBackUpFile backup;
            backup.SetOrgFileName(file);
            backup.BackUp();
        });
        QFile::remove(copy);
        cp << shell(QStringLiteral("cp --reflink=auto '%1' '%2' && sync '%2'").arg(file, copy));
    }
    row("BackUp " + QString::number(size >> 20) + " MiB vs cp --reflink=auto+sync", median(ours),
        median(cp), "s", 1.2);
    QFile::remove(file);
    QFile::remove(bak);
    QFile::remove(copy);
    return 0;
}
