// LoadFile and SaveFile against references measured in the same run:
//  - the load of the largest save the image holds, 2 GiB - 1 bytes (QLMEDIT_BENCH_BIG bytes),
//    against one read() of it into a fresh buffer, in pairs; every load is to stay within the
//    target, so the slowest load is judged against the slowest read (fresh memory costs both
//    alike more at some times than at others), the worst pair's own ratio given beside;
//  - the durable save of a 1 GiB image against "cp FILE COPY && sync COPY".
// Usage: bench_fileio FOLDER   (the folder gets the files, removed afterwards)
#include "BenchUtil.h"
#include "components/vekfileio.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <QCoreApplication>

using namespace bench;

namespace {

double readOnce(const QByteArray& path, size_t size) {
    return seconds([&] {
        char* p = static_cast<char*>(std::malloc(size));
        const int fd = ::open(path.constData(), O_RDONLY);
        size_t done = 0;
        while (done < size) { // read() returns at most 2 GiB - 4 KiB
            const ssize_t n = ::read(fd, p + done, size - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ::close(fd);
        std::free(p);
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString folder = folderArgument(argc, argv);
    const qint64 big = qEnvironmentVariableIsSet("QLMEDIT_BENCH_BIG")
                           ? qEnvironmentVariable("QLMEDIT_BENCH_BIG").toLongLong()
                           : qint64(2147483647);
    const qint64 size = largeFileSize();
    const QString bigFile = folder + "/bench-big.qlm";
    const QString file = folder + "/bench-load.qlm";
    const QString copy = folder + "/bench-copy.qlm";
    makeFile(bigFile, big);
    QList<double> load, limit;
    double worstPair = 0;
    {
        TVekFileDump warm; // the page cache warm for both
        warm.SetFileName(bigFile);
        warm.LoadFile();
    }
    for (int i = 0; i < iterations(); ++i) {
        // In turns first, so that both see the same state of the machine's memory: how long
        // fresh memory takes to fill depends on what ran before.
        const auto ours = [&] {
            load << seconds([&] {
                TVekFileDump d;
                d.SetFileName(bigFile);
                d.LoadFile();
            });
        };
        const auto reference = [&] { limit << readOnce(QFile::encodeName(bigFile), size_t(big)); };
        if (i % 2 == 0) {
            ours();
            reference();
        } else {
            reference();
            ours();
        }
        worstPair = std::max(worstPair, load.last() / limit.last());
    }
    QFile::remove(bigFile);
    const double slowest = *std::max_element(load.begin(), load.end());
    const double slowestRead = *std::max_element(limit.begin(), limit.end());
    row(QStringLiteral("LoadFile %1 bytes vs one read() into a fresh buffer, the slowest of %2 "
                       "each (worst pair %3; medians %4 s and %5 s)")
            .arg(big)
            .arg(iterations())
            .arg(worstPair, 0, 'f', 3)
            .arg(median(load), 0, 'f', 3)
            .arg(median(limit), 0, 'f', 3),
        slowest, slowestRead, "s", 1.2);

    makeFile(file, size);
    QList<double> save, cp;
    TVekFileDump dump;
    dump.SetFileName(file);
    dump.LoadFile();
    for (int i = 0; i < iterations(); ++i) {
        dump.SetFileName(copy);
        save << seconds([&] { dump.SaveFile(); });
        QFile::remove(copy);
        cp << shell(QStringLiteral("cp '%1' '%2' && sync '%2'").arg(file, copy));
        QFile::remove(copy);
    }
    const QString mib = QString::number(size >> 20) + " MiB";
    row("SaveFile " + mib + " vs cp+sync", median(save), median(cp), "s", 1.2);
    QFile::remove(file);
    return 0;
}
