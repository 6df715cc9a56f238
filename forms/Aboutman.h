#pragma once

#include <memory>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QWidget>

namespace Ui {
class TfrmAboutMan;
}
class QTimer;
class TFormFrame;

// A picture control whose canvas is an off-screen bitmap of its own size, white until drawn
// on; the control shows the bitmap's current content.
class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);
    QImage& Canvas();
    bool HasCanvas() const { return !canvas_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage canvas_;
};

// The About box: a small picture, a title, and the credit lines scrolling upwards over a
// background picture, each in black over a grey shadow.
class TfrmAboutMan : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAboutMan(QWidget* owner = nullptr);
    ~TfrmAboutMan() override;

    TFormFrame* Frame;
    // Read-only views of the scroller's state, for the tests and the benchmark that follow
    // the frames; the timer is the child named "Timer1".
    qint32 ScrollPos() const { return ScrollPos_; }
    const QFont& DrawFont() const { return DrawFont_; }

    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void Button1Click(QObject* Sender);

    QStringList Lines() const;
    // The line pitch: the drawing font's pixel height plus 4.
    int Pitch() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    const QImage& background(const QImage& canvas);

    std::unique_ptr<Ui::TfrmAboutMan> ui;
    QTimer* Timer1;
    qint32 ScrollPos_ = 0;
    QFont DrawFont_;
    QImage background_;
};
