// The About dialog: the time to compose one frame (median over a whole scroll cycle), and
// the process's CPU use while the dialog scrolls for 10 s, as a share of one core.
#include "BenchUtil.h"
#include "forms/Aboutman.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <sys/resource.h>

using namespace bench;

namespace {
double cpuSeconds() {
    rusage u;
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Application::Initialize();
    {
        TfrmAboutMan about;
        about.findChild<QTimer*>("Timer1")->stop();
        QList<double> frames;
        for (int i = 0; i < 419; ++i)
            frames << seconds([&] { about.Timer1Timer(nullptr); });
        // Reference: the bare copy of the background that every frame starts with.
        QImage canvas(300, 200, QImage::Format_RGB32);
        const QImage back(QStringLiteral(":/pictures/back.bmp"));
        QList<double> copies;
        for (int i = 0; i < 419; ++i)
            copies << seconds([&] {
                QPainter p(&canvas);
                p.drawImage(0, 0, back);
            });
        std::printf("ROW|About frame (median, ms; reference: background copy only)|%.3f ms|%.3f ms|"
                    "-|<= 1 ms|%s\n",
                    median(frames) * 1e3, median(copies) * 1e3,
                    median(frames) * 1e3 <= 1.0 ? "met" : "NOT MET");
    }
    const int seconds10 = qEnvironmentVariableIsEmpty("QLMEDIT_BENCH_SMOKE") ? 10 : 1;
    TfrmAboutMan about;
    about.show();
    const double before = cpuSeconds();
    QTimer::singleShot(seconds10 * 1000, &app, &QApplication::quit);
    app.exec();
    const double share = (cpuSeconds() - before) / seconds10 * 100.0;
    std::printf("ROW|About scrolling, CPU share of one core over %d s|%.2f %%|-|-|<= 3 %%|%s\n",
                seconds10, share, share <= 3.0 ? "met" : "NOT MET");
    return 0;
}
