// A 10 MB paste into the funds box: the time from leaving the box to its error box on the
// screen (median), against the budget of 100 ms.
#include "BenchUtil.h"
#include "forms/Unit1.h"
#include "platform/widgets/Application.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

using namespace bench;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application::Initialize();
    QTemporaryDir dir;
    qputenv("QLMEDIT_REGISTRY", QFile::encodeName(dir.filePath("registry.sqlite3")));
    makeFile(dir.filePath("SAVE1.QLM"), 30000);
    QList<double> times;
    for (int i = 0; i < iterations(); ++i) {
        // A window of its own each time, loaded with the save.
        TForm1 form;
        form.show();
        form.FormDragDrop(&form, dir.filePath("SAVE1.QLM"));
        auto* funds = form.findChild<QLineEdit*>("Edit1");
        auto* population = form.findChild<QLineEdit*>("Edit2");
        // Leaving a box counts only within the active window.
        form.activateWindow();
        while (!form.isActiveWindow())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        funds->setFocus();
        funds->clear();
        funds->insert(QString(10'000'000, u'9') + u'x'); // as a paste does
        QElapsedTimer clock;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                times << double(clock.nsecsElapsed()) / 1e6;
                poll.stop();
                box->buttons().constFirst()->click();
            }
        });
        poll.start();
        clock.start();
        population->setFocus(Qt::TabFocusReason);
        poll.stop();
        if (times.size() != i + 1) qFatal("no error box");
    }
    row("Error box after leaving a field with a 10 MB paste (budget 100 ms)", median(times), 100,
        "ms", 1.0);
    return 0;
}
