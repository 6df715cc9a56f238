// The reference for start-up and memory: a bare Qt program showing one empty main window of
// the editor's size.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.resize(202, 446);
    window.show();
    return app.exec();
}
