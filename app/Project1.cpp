// The program's entry: refuses to run beside another copy, then runs the editor window.
#include "forms/Unit1.h"
#include "platform/core/Exception.h"
#include "platform/core/SingleInstance.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>

namespace {

// Where a client cannot place its own windows (Wayland), use X11 when it is there.
void preferPlaceableWindows() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

// The program's own icon on every window, whatever the window manager or task bar offers.
// Only the sizes a title bar or task switcher draws: the window carries every size it has
// as one property, which the window manager reads before the window appears; desktops find
// the larger ones in the installed icon theme. Read as what they are, so that no other
// image reader is loaded to probe them.
QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48}) {
        QImageReader reader(QStringLiteral(":/icons/qlmedit-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// A relative name is the starting folder's, as the shell meant it; links and ".." are left
// for the system to follow, as it would for the name as given.
QString absolute(const QString& file) {
    return file.isEmpty() ? file : QDir::current().absoluteFilePath(file);
}

} // namespace

int main(int argc, char** argv) {
    preferPlaceableWindows();
    // The program's only argument is a file to open; Qt sees only the program's name, so
    // that no argument is taken for one of Qt's options.
    const QString file = argc > 1 ? QFile::decodeName(argv[1]) : QString();
    int qtArgc = 1;
    char* args[] = {argv[0], nullptr};
    // Qt needs its application object before it can show even the refusal below.
    QApplication app(qtArgc, args);
    QApplication::setApplicationVersion(QStringLiteral(QLMEDIT_VERSION));
    Application::Initialize();
    const QIcon icon = programIcon();
    if (GuardExists(QStringLiteral("AppMutex"))) {
        QApplication::setWindowIcon(icon);
        ShowMessage(QStringLiteral("すでに起動しています"));
        return 0;
    }
    CreateGuard(QStringLiteral("AppMutex")); // without a guard the program simply runs
    try {
        TForm1 form;
        // Set on the window itself, it is converted once, as the window is made; as the
        // application's icon it would be converted twice over. The application's serves
        // the windows that come later.
        form.setWindowIcon(icon);
        form.show();
        QApplication::setWindowIcon(icon);
        if (argc > 1) form.OpenWhenShown(absolute(file));
        QApplication::exec();
    } catch (const Exception& e) {
        ShowException(e);
    }
    return 0;
}
