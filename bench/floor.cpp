// The floor for start-up: one window of the editor's size, one Japanese label and one button
// in the installed Japanese face, named as installed; nothing else (no translations, no face
// substitutions, no icon).
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setFont(QFont(QStringLiteral("IPAPGothic")));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("資金"), &window));
    layout->addWidget(new QPushButton(QStringLiteral("ファイル読み込み"), &window));
    window.resize(202, 446);
    window.setWindowTitle(QStringLiteral("floor"));
    window.show();
    return app.exec();
}
