// The plain form: the editor's window built in plain Qt, with the same widgets in the same
// places, the same faces named as installed and the same icon, showing the same save; nothing
// else (no translations, no face substitutions, no placement, no guard, no checks, no
// accessibility of its own). The least the editor's look costs.
//   bench_plainform [SAVE]
#include <QApplication>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSizeGrip>
#include <QStatusBar>
#include <QString>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QtEndian>
#include <QWidget>

namespace {

// The frame of a tab control without tabs, drawn by the style.
class Frame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionTabWidgetFrame option;
        option.initFrom(this);
        option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &option, &painter, this);
    }
};

QFont face(int pixels, bool bold) {
    QFont font(QStringLiteral("IPAPGothic"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

qint32 valueAt(const QByteArray& save, qsizetype offset) {
    return save.size() >= offset + 4 ? qFromLittleEndian<qint32>(save.constData() + offset) : 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("ザ・クィルマー"));
    window.setFont(face(12, false));
    // The editor's window is 202 x 446 with its frame: this is what openbox leaves inside.
    window.resize(200, 421);
    const QFont bold = face(15, true);
    const auto button = [&](int top, const QString& text) {
        auto* b = new QPushButton(text, &window);
        b->setGeometry(16, top, 165, 25);
        b->setFont(bold);
        b->setAutoDefault(true);
        return b;
    };
    button(160, QStringLiteral("ファイル読み込み"));
    QPushButton* clear = button(200, QStringLiteral("クリアー"));
    QPushButton* write = button(240, QStringLiteral("ファイル書き込み"));
    button(280, QStringLiteral("Ｈｅｌｐ"));
    button(320, QStringLiteral("Ａｂｏｕｔ．．．"));
    auto* frame = new Frame(&window);
    frame->setGeometry(16, 8, 161, 137);
    frame->setFont(bold);
    QLineEdit* edits[2] = {};
    for (int i = 0; i < 2; ++i) {
        auto* label = new QLabel(i == 0 ? QStringLiteral("資金") : QStringLiteral("人口"), frame);
        label->setGeometry(32, 16 + 56 * i, 33, 15);
        label->setTextFormat(Qt::PlainText);
        edits[i] = new QLineEdit(frame);
        edits[i]->setGeometry(32, 32 + 56 * i, 97, 23);
        edits[i]->setMaxLength(2147483647);
        edits[i]->setAlignment(Qt::AlignLeading | Qt::AlignLeft | Qt::AlignTop);
        label->setBuddy(edits[i]);
    }
    button(360, QStringLiteral("終了"));
    auto* bar = new QStatusBar(&window);
    bar->setGeometry(0, 402, 200, 19);
    auto* panel = new QLabel(bar);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel->setIndent(2);
    panel->setGeometry(0, 2, 500, 17);
    bar->setSizeGripEnabled(true);
    if (auto* grip = bar->findChild<QSizeGrip*>()) grip->raise();

    if (argc > 1) {
        const QString name = QString::fromLocal8Bit(argv[1]);
        QFile file(name);
        const QByteArray save = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        edits[0]->setText(QString::number(valueAt(save, 25960)));
        edits[1]->setText(QString::number(valueAt(save, 27032)));
        panel->setText(name);
    } else {
        frame->hide();
        clear->setEnabled(false);
        write->setEnabled(false);
    }

    QIcon icon;
    for (int size : {16, 32, 48}) {
        QImageReader reader(QStringLiteral(":/icons/qlmedit-%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    window.setWindowIcon(icon);
    window.show();
    return app.exec();
}
