// Runs one editing pass through the real editor window, as a user would: open FILE, type the
// funds and the population, press Write, and answer every box with its first button. Prints
// "writing" just before Write, "box: TEXT" for each box shown, then "done", and closes the
// window. Used to run the editor as another user and on other windowing systems
// (QT_QPA_PLATFORM; offscreen when unset).
//   qlm_edittool FILE FUNDS POPULATION
#include "../EditingPass.h"
#include "platform/widgets/Application.h"

#include <csignal>
#include <cstdio>
#include <QApplication>
#include <QList>
#include <QString>
#include <QTextStream>

int main(int argc, char** argv) {
    std::signal(SIGXFSZ, SIG_IGN); // as the program
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application::Initialize();
    const QStringList args = app.arguments();
    if (args.size() != 4) return 2;
    QTextStream out(stdout);
    const QStringList boxes = EditingPass(
        args[1], args[2], args[3], [&] { out << "writing" << Qt::endl; }, true);
    for (const QString& text : boxes)
        out << "box: " << text << "\n";
    out << "done" << Qt::endl;
    return Application::Finish(0);
}
