// The references for start-up and memory, a bare Qt program of the editor's size:
//   bench_bare          an empty main window, which draws no text (informational)
//   bench_bare text     a window with one label and one button in the editor's substituted
//                       Japanese face: the least any program showing Japanese text does
//   bench_bare dialog   the same window, whose button opens Qt's file dialog as the editor's
//                       does to load a save
#include "platform/widgets/Application.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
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
    auto* button = new QPushButton(QStringLiteral("ファイル読み込み"), content);
    layout->addWidget(button);
    content->setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック")));
    window.setCentralWidget(content);
    if (mode == QLatin1String("dialog")) {
        QObject::connect(button, &QPushButton::clicked, &window, [&window] {
            QFileDialog dialog(&window);
            dialog.setOptions(QFileDialog::DontUseNativeDialog);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.exec();
        });
    }
    window.setWindowTitle(QStringLiteral("bare"));
    window.show();
    return app.exec();
}
