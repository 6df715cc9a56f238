#include "forms/Aboutman.h"

#include "forms/PlacementKeys.h"

#include "platform/widgets/Controls.h"
#include "platform/widgets/FormFrame.h"
#include "platform/widgets/Guard.h"
#include "platform/widgets/Placement.h"
#include "ui_Aboutman.h"

#include <cmath>
#include <cstdlib>
#include <QCloseEvent>
#include <QColor>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QScreen>
#include <QSize>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

// The pictures live in a static library, whose resources the linker would otherwise drop.
static void initPictures() {
    Q_INIT_RESOURCE(resources);
}

TImage::TImage(QWidget* parent) : QWidget(parent) {}

QImage& TImage::Canvas() {
    if (canvas_.isNull()) {
        // In device pixels, so that text drawn on it is sharp on a dense screen; drawing
        // goes on in the view's own pixels.
        const qreal ratio = devicePixelRatioF();
        canvas_ = QImage(size() * ratio, QImage::Format_RGB32);
        canvas_.setDevicePixelRatio(ratio);
        canvas_.fill(Qt::white);
    }
    return canvas_;
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (canvas_.isNull())
        painter.fillRect(rect(), Qt::white);
    else
        painter.drawImage(0, 0, canvas_);
}

TfrmAboutMan::TfrmAboutMan(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      ui(std::make_unique<Ui::TfrmAboutMan>()) {
    initPictures();
    ui->setupUi(this);
    SetFontPixelHeight(this, 12);
    SetFontPixelHeight(ui->Label1, 15);
    SetFontPixelHeight(ui->Memo1, 15);
    ui->Label1->adjustSize(); // sized to its text
    ui->Panel1->setFocusPolicy(Qt::NoFocus);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Frame = new TFormFrame(this, poScreenCenter);
    connect(Timer1, &QTimer::timeout, this, Guarded([this] { Timer1Timer(Timer1); }));
    connect(ui->Button1, &QPushButton::clicked, this,
            Guarded([this] { Button1Click(ui->Button1); }));
    ui->Button1->setFocus();
    Guarded([this] { FormCreate(this); })();
}

TfrmAboutMan::~TfrmAboutMan() = default;

void TfrmAboutMan::FormCreate(QObject*) {
    LoadPlacement(this, kAboutmanPlacementKey);
    ScrollPos_ = 0;
    const QFont memoFont = ui->Memo1->font();
    DrawFont_ = QFont();
    DrawFont_.setFamilies({memoFont.family()});
    ui->pbxView->Canvas(); // the first use of the canvas gives the view its white bitmap
    // Point size from the memo's pixel height at the screen's density, to the nearest
    // whole point, and back to pixels the same way (15 px -> 11 pt -> 15 px at 96 dpi).
    const qreal dpi = screen() ? screen()->logicalDotsPerInchY() : 96.0;
    const int points = int(std::lround(memoFont.pixelSize() * 72.0 / dpi));
    DrawFont_.setPixelSize(int(std::lround(points * dpi / 72.0)));
    DrawFont_.setItalic(true);
    // Crisp glyphs: every text pixel is either the shadow's grey or black.
    DrawFont_.setStyleStrategy(QFont::NoAntialias);
    // The credits exist only as pixels: a screen reader reads them from here.
    QStringList credits = Lines();
    credits.removeAll(QString());
    for (QString& line : credits)
        line = line.trimmed();
    ui->pbxView->setAccessibleDescription(credits.join(u'\n'));
    Timer1->setInterval(100);
    Timer1->start();
}

void TfrmAboutMan::FormClose(QObject*) {
    SavePlacement(this, kAboutmanPlacementKey);
}

void TfrmAboutMan::closeEvent(QCloseEvent* event) {
    Guarded([this] { FormClose(this); })();
    QDialog::closeEvent(event);
}

void TfrmAboutMan::keyPressEvent(QKeyEvent* event) {
    // No button is the cancel button, so Escape does nothing.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmAboutMan::Button1Click(QObject*) {
    close();
}

// The background picture at the canvas's density: the picture itself at a ratio of 1, else
// scaled once.
const QImage& TfrmAboutMan::background(const QImage& canvas) {
    if (background_.isNull()) {
        const QImage picture = ui->imgBack->pixmap().toImage();
        const qreal ratio = canvas.devicePixelRatio();
        background_ = ratio == 1 ? picture
                                 : picture.scaled(picture.size() * ratio, Qt::IgnoreAspectRatio,
                                                  Qt::SmoothTransformation);
        background_.setDevicePixelRatio(ratio);
    }
    return background_;
}

QStringList TfrmAboutMan::Lines() const {
    QStringList lines;
    const QTextDocument* doc = ui->Memo1->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines << b.text();
    return lines;
}

int TfrmAboutMan::Pitch() const {
    return std::abs(DrawFont_.pixelSize()) + 4;
}

void TfrmAboutMan::Timer1Timer(QObject*) {
    TImage* view = ui->pbxView;
    QImage& canvas = view->Canvas();
    const QStringList lines = Lines();
    {
        // The whole frame is composed in the off-screen bitmap; the view shows it only at
        // its next paint, so no half-drawn frame is ever seen.
        QPainter painter(&canvas);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(0, 0), background(canvas));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setFont(DrawFont_);
        const int ascent = painter.fontMetrics().ascent();
        for (int i = 0; i < lines.size(); ++i) {
            painter.setPen(QColor(128, 128, 128));
            painter.drawText(QPoint(23, Pitch() * i + ScrollPos_ + 3 + ascent), lines[i]);
            painter.setPen(QColor(0, 0, 0));
            painter.drawText(QPoint(20, Pitch() * i + ScrollPos_ + ascent), lines[i]);
        }
    }
    view->update();
    ScrollPos_ -= 1;
    if (ScrollPos_ < -(lines.size() * Pitch())) ScrollPos_ = 0;
}
