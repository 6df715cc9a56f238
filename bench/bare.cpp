// The references for start-up and memory, a bare Qt program of the editor's size:
//   bench_bare          an empty main window, which draws no text (informational)
//   bench_bare text     a window with one label and one button in the editor's substituted
//                       Japanese face: the least any program showing Japanese text does
//   bench_bare dialog   the same window after it has opened Qt's file dialog once, as the
//                       editor does to load a save
// The window is titled "bare" once it is ready to be measured.
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    QMainWindow window;
    window.resize(202, 446);
    if (mode.isEmpty()) {
        window.setWindowTitle(QStringLiteral("bare"));
        window.show();
        return app.exec();
    }
    Application::Initialize(); // the same face substitutions and translations
    auto* content = new QWidget(&window);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(new QLabel(QStringLiteral("資金"), content));
    layout->addWidget(new QPushButton(QStringLiteral("ファイル読み込み"), content));
    content->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック")));
    window.setCentralWidget(content);
    if (mode == QLatin1String("dialog")) {
        window.setWindowTitle(QStringLiteral("bare-opening"));
        window.show();
        QTimer::singleShot(0, &window, [&window] {
            QFileDialog dialog(&window);
            dialog.setOptions(QFileDialog::DontUseNativeDialog);
            QTimer::singleShot(500, &dialog, &QDialog::reject);
            dialog.exec();
            window.setWindowTitle(QStringLiteral("bare"));
        });
    } else {
        window.setWindowTitle(QStringLiteral("bare"));
        window.show();
    }
    return app.exec();
}
