// Runs one editing pass through the real editor window, as a user would: open FILE, type the
// funds and the population, press Write, and answer every box with its first button. Prints
// "box: TEXT" for each box shown, then "done", and closes the window. Used to run the editor
// as another user, to kill it midway through a write, and on other windowing systems
// (QT_QPA_PLATFORM; offscreen when unset).
//   qlm_edittool FILE FUNDS POPULATION
#include "../FormControls.h"
#include "../ModalDriver.h"
#include "forms/Unit1.h"
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Application::Initialize();
    const QStringList args = app.arguments();
    if (args.size() != 4) return 2;
    QTextStream out(stdout);
    ModalDriver driver;
    driver.chooseFile(args[1]);
    TForm1 form;
    form.show();
    Form1Controls(&form).Button1->click();
    Form1Controls(&form).Edit1->setText(args[2]);
    Form1Controls(&form).Edit2->setText(args[3]);
    out << "writing" << Qt::endl;
    if (Form1Controls(&form).Button3->isEnabled()) Form1Controls(&form).Button3->click();
    for (const SeenBox& box : driver.seen)
        if (box.kind == QLatin1String("box")) out << "box: " << box.text << "\n";
    out << "done" << Qt::endl;
    form.close();
    return 0;
}
