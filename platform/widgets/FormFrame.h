#pragma once

#include <functional>
#include <memory>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;
class TFrameQuestion;
class TFrameWatcher;

enum TPosition { poDesigned, poScreenCenter };

// A window's edges and outer size (frame and title bar included) and its Position mode, as
// the windows and their placement memory see them. A window in poScreenCenter is centred on
// the available area of its screen at its current size when first shown, and is poDesigned
// from then on; one placed elsewhere that lies on no screen then is brought onto the nearest
// (framerules::onScreen).
//
// Under X11 the frame's size is known only once the window manager has framed the window,
// which may be long after showing, or never (no window manager). A window manager that
// answers is asked as soon as the window is made, and the client area is given the size
// and place that its frame will need; otherwise, until it is framed, the client area stands
// for the outer rectangle. Whenever the window manager frames the window, the wanted outer
// rectangle is applied again, so the frame, not the client area, lands on it.
// Once the frame is there, or the user moved the window, it is never moved from here.
class TFormFrame : public QObject {
    Q_OBJECT
public:
    // The window's rectangle is its form file's: uic applies only the size, and the designed
    // position is never seen, as both windows are centred at their first showing unless a
    // stored placement puts them elsewhere.
    TFormFrame(QWidget* window, TPosition position);
    // A window whose set-up changes nothing that its frame depends on may have asked for
    // its frame before it was set up.
    TFormFrame(QWidget* window, TPosition position, std::unique_ptr<TFrameQuestion> asked);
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

private:
    enum class State {
        Hidden,          // not shown yet: the wanted rectangle is all there is
        Unframed,        // shown, no frame yet: the client area stands for the frame
        UnframedCentred, // as Unframed, centred at showing: centred again with the frame
        Placing,         // framed; the window manager may still be putting its placement over ours
        Settled,         // the frame is in place, or the user's: never moved from here
    };

    bool fixedSize() const;
    QMargins frameMargins() const;
    QMargins askFrame();
    QRect outer() const;
    QPoint bounded(QPoint position) const;
    QSize bounded(QSize size) const;
    void centre();
    void apply();
    void change(const std::function<void(QRect&)>& edit);
    void framing();
    void placeUnmapped();
    void settle();

    QWidget* window_;
    QRect wanted_;
    TPosition position_;
    State state_ = State::Hidden;
    TFrameWatcher* watcher_ = nullptr;
    QMargins asked_; // the frame the window manager said it would give, until it is framed
    std::unique_ptr<TFrameQuestion> question_; // asked, not yet answered
    bool framedAfterMapping_ = false;          // X11: no frame before the window is mapped
    bool managerAnswers_ = false;              // a window manager said it answers, in time or not
};
