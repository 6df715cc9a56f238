#pragma once

#include <functional>
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

enum TPosition { poDesigned, poScreenCenter };

// A window's edges and outer size (frame and title bar included) and its Position mode, as
// the windows and their placement memory see them. A window in poScreenCenter is centred on
// the screen at its current size when first shown, and is poDesigned from then on.
//
// Under X11 the frame's size is known only once the window manager has framed the window:
// until then the outer rectangle is kept as wanted, and applied again once the frame is
// known, so the frame, not the client area, lands on the wanted rectangle.
class TFormFrame : public QObject {
    Q_OBJECT
public:
    TFormFrame(QWidget* window, const QRect& designed, TPosition position);
    static TFormFrame* Of(QWidget* window);

    int Left() const { return Frame().x(); }
    int Top() const { return Frame().y(); }
    int Width() const { return Frame().width(); }
    int Height() const { return Frame().height(); }
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    QRect Frame() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool fixedSize() const;
    QMargins frameMargins() const;
    QRect outer() const;
    QSize margins() const;
    void centre();
    void apply();
    void change(const std::function<void(QRect&)>& edit);
    void settleFrame();

    QWidget* window_;
    QRect wanted_;
    TPosition position_;
    bool shown_ = false;
    bool framed_ = false;
    bool centred_ = false;
    int settleTimer_ = 0;
    int settleTries_ = 0;
};
