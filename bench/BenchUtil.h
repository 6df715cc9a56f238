#pragma once

// Timing helpers for the benchmarks: medians of repeated runs, shell references, and one
// table row per figure: "ROW|figure|qlmedit|reference|ratio|target|met".

#include <algorithm>
#include <cstdio>
#include <functional>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTextStream>
#include <sys/mman.h>
#include <unistd.h>

namespace bench {

inline double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

inline double seconds(const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

inline double shell(const QString& command) {
    return seconds([&] {
        QProcess p;
        p.start("sh", {"-c", command});
        p.waitForFinished(-1);
    });
}

// The size of the large test files: 1 GiB, or QLMEDIT_BENCH_MIB.
inline qint64 largeFileSize() {
    const int mib = qEnvironmentVariableIntValue("QLMEDIT_BENCH_MIB");
    return (mib > 0 ? qint64(mib) : qint64(1024)) << 20;
}

inline int iterations() {
    const int n = qEnvironmentVariableIntValue("QLMEDIT_BENCH_RUNS");
    return n > 0 ? n : 5;
}

// Met when ratio <= target: the ratio itself, not its text in the table.
inline void row(const QString& figure, double ours, double reference, const QString& unit,
                double ratio, double target) {
    const bool judged = qEnvironmentVariableIsEmpty("QLMEDIT_BENCH_SMOKE");
    std::printf("ROW|%s|%.3f %s|%.3f %s|%.3f|<= %.2f|%s\n", qPrintable(figure), ours,
                qPrintable(unit), reference, qPrintable(unit), ratio, target,
                !judged           ? "not judged"
                : ratio <= target ? "met"
                                  : "NOT MET");
    std::fflush(stdout);
}

// The ratio of the two.
inline void row(const QString& figure, double ours, double reference, const QString& unit,
                double target) {
    row(figure, ours, reference, unit, reference > 0 ? ours / reference : 0, target);
}

// The folder for the large files: the first argument, or /tmp.
inline QString folderArgument(int argc, char** argv) {
    return argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp");
}

inline void makeFile(const QString& path, qint64 size) {
    QFile f(path);
    if (f.exists() && f.size() == size) return;
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (int i = 0; i < block.size(); ++i)
        block[i] = char(i * 31 + 7);
    for (qint64 done = 0; done < size; done += block.size())
        f.write(block.constData(), qMin<qint64>(block.size(), size - done));
    // On disk before anything is timed: its write-back would fall on the next measurement.
    f.flush();
    ::fsync(f.handle());
}

} // namespace bench
