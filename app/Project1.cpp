// The program's entry: runs the editor window, one copy at a time; a later start hands its
// file to the running copy.
#include "forms/Unit1.h"
#include "platform/core/CommandLine.h"
#include "platform/core/Exception.h"
#include "platform/core/InstanceChannel.h"
#include "platform/core/SingleInstance.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/Dialogs.h"

#include <csignal>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QObject>
#include <QPixmap>
#include <QString>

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
// for the system to follow, as it would for the name as given. On Windows the system itself
// resolves names by their text, a drive's own folder ("C:SAVE.QLM") included, and so does
// this: the running copy is handed only whole names.
QString absolute(const QString& file) {
    if (file.isEmpty()) return file;
#ifdef Q_OS_WIN
    return QFileInfo(file).absoluteFilePath();
#else
    return QDir::current().absoluteFilePath(file);
#endif
}

} // namespace

int main(int argc, char** argv) {
#ifdef SIGXFSZ
    // A file size limit makes a write fail with its message instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    preferPlaceableWindows();
    // The program's only argument is a file to open; Qt sees only the program's name, so
    // that no argument is taken for one of Qt's options.
    const QString file = ProgramArgument(argc, argv, 1);
    int qtArgc = 1;
    char* args[] = {argv[0], nullptr};
    // Qt needs its application object before it can show even the refusal below.
    QApplication app(qtArgc, args);
    QApplication::setApplicationVersion(QStringLiteral(QLMEDIT_VERSION));
    // The Wayland app id: docks match the windows to the desktop entry and its icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.qlmedit.qlmedit"));
    Application::Initialize();
    const QIcon icon = programIcon();
    if (GuardExists(QStringLiteral("AppMutex"))) {
        // The running copy opens the file and comes to the front; without a file, or when
        // that copy does not take it, this start is refused as ever.
        if (HandOver(QStringLiteral("AppMutex"), absolute(file)) && !file.isEmpty())
            return Application::Finish(0);
        QApplication::setWindowIcon(icon);
        ShowMessage(QStringLiteral("すでに起動しています"));
        return Application::Finish(0);
    }
    // Without a guard the program simply runs, and no later start can reach it.
    const bool guarded = CreateGuard(QStringLiteral("AppMutex"));
    try {
        TForm1 form;
        // Set on the window itself, it is converted once, for that window; as the
        // application's icon it would be converted twice over. The application's serves
        // the windows that come later.
        form.setWindowIcon(icon);
        form.show();
        QApplication::setWindowIcon(icon);
        if (argc > 1) form.OpenWhenShown(absolute(file));
        InstanceChannel channel;
        QObject::connect(&channel, &InstanceChannel::Received, &form,
                         [&form](const QString& handed) { form.OpenHandedOver(handed); });
        if (guarded) channel.Listen(QStringLiteral("AppMutex"));
        QApplication::exec();
    } catch (const Exception& e) {
        ShowException(e);
    }
    return Application::Finish(0);
}
