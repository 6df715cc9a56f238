// LoadFile and SaveFile of a 1 GiB file against references measured in the same run:
//  - the load against a minimal read of the whole file into one buffer backed by transparent
//    huge pages (about the limit of this machine);
//  - the durable save against "cp FILE COPY && sync COPY".
// Usage: bench_fileio FOLDER   (the folder gets two 1 GiB files, removed afterwards)
#include "BenchUtil.h"
#include "components/vekfileio.h"

#include <fcntl.h>
#include <QCoreApplication>

using namespace bench;

namespace {

double limitRead(const QByteArray& path, size_t size) {
    return seconds([&] {
        void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ::madvise(p, size, MADV_HUGEPAGE);
        const int fd = ::open(path.constData(), O_RDONLY);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::read(fd, static_cast<char*>(p) + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
        ::munmap(p, size);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = folderArgument(argc, argv);
    const qint64 size = largeFileSize();
    const QString file = folder + "/bench-load.qlm";
    const QString copy = folder + "/bench-copy.qlm";
    makeFile(file, size);
    QList<double> load, limit, save, cp;
    TVekFileDump dump;
    dump.SetFileName(file);
    dump.LoadFile(); // warms the page cache for both
    for (int i = 0; i < iterations(); ++i) {
        // Alternating, and in turns first, so that both see the same machine state: the
        // time a fresh mapping takes depends on how many free huge pages there are.
        const auto ours = [&] {
            load << seconds([&] {
                TVekFileDump d;
                d.SetFileName(file);
                d.LoadFile();
            });
        };
        const auto reference = [&] { limit << limitRead(QFile::encodeName(file), size_t(size)); };
        if (i % 2 == 0) {
            ours();
            reference();
        } else {
            reference();
            ours();
        }
        dump.SetFileName(copy);
        save << seconds([&] { dump.SaveFile(); });
        QFile::remove(copy);
        cp << shell(QStringLiteral("cp '%1' '%2' && sync '%2'").arg(file, copy));
        QFile::remove(copy);
    }
    const QString mib = QString::number(size >> 20) + " MiB";
    row("LoadFile " + mib + " vs huge-page read", median(load), median(limit), "s", 1.3);
    row("SaveFile " + mib + " vs cp+sync", median(save), median(cp), "s", 1.2);
    QFile::remove(file);
    return 0;
}
