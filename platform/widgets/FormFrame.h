#pragma once

#include <functional>
#include <QAbstractNativeEventFilter>
#include <QMargins>
#include <QObject>
#include <QRect>

class QWidget;

enum TPosition { poDesigned, poScreenCenter };

// A window's edges and outer size (frame and title bar included) and its Position mode, as
// the windows and their placement memory see them. A window in poScreenCenter is centred on
// the screen at its current size when first shown, and is poDesigned from then on.
//
// Under X11 the frame's size is known only once the window manager has framed the window,
// which may be long after showing, or never (no window manager): until then the client area
// stands for the outer rectangle, and at the first framing, whenever it comes, the wanted
// outer rectangle is applied again, so the frame, not the client area, lands on it. After
// that the window is never moved from here.
class TFormFrame : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // The window's rectangle is its form file's: uic applies only the size, and the designed
    // position is never seen, as both windows are centred at their first showing unless a
    // stored placement puts them elsewhere.
    TFormFrame(QWidget* window, TPosition position);
    ~TFormFrame() override;
    static TFormFrame* Of(QWidget* window);
    // false where the windowing system neither reports nor sets window positions (Wayland)
    static bool PositionsKnown();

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
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    bool fixedSize() const;
    QMargins frameMargins() const;
    QRect outer() const;
    QSize margins() const;
    QSize tracked(QSize size) const;
    void centre();
    void apply();
    void change(const std::function<void(QRect&)>& edit);
    void settleFrame();

    QWidget* window_;
    QRect wanted_;
    TPosition position_;
    bool shown_ = false;
    bool framed_ = false;
    bool settled_ = false; // framed, and the frame put in place
    int placements_ = 0;   // placements asked for since the framing
    bool centred_ = false;
    quint32 frameExtentsAtom_ = 0;
};
