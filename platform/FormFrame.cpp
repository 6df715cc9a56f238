/*
 * Keeps a top-level window's outer frame, title bar and borders included, at a wanted rectangle.
 * Edits before the first show collect in wanted_, and the Show event then applies them. If the
 * frame has no measurable margins yet, Move and Resize events and a timer keep calling settleFrame
 * until they appear, and the placement is then corrected once.
 */
#include "FormFrame.h"

#include <QEvent>
#include <QScreen>
#include <QTimerEvent>
#include <QWidget>

TFormFrame::TFormFrame(QWidget* window, const QRect& designed, TPosition position)
    : QObject(window), window_(window), wanted_(designed), position_(position) {
    setObjectName(QStringLiteral("FormFrame"));
    window->installEventFilter(this);
    if (fixedSize()) wanted_.setSize(window->size());
    apply();
}

TFormFrame* TFormFrame::Of(QWidget* window) {
    return window ? window->findChild<TFormFrame*>(QStringLiteral("FormFrame"),
                                                   Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool TFormFrame::fixedSize() const {
    return window_->minimumSize() == window_->maximumSize();
}

QSize TFormFrame::margins() const {
    return window_->frameGeometry().size() - window_->geometry().size();
}

// Before the first show the system has no real frame to report, so the wanted one stands in.
QRect TFormFrame::Frame() const {
    return shown_ ? window_->frameGeometry() : wanted_;
}

void TFormFrame::SetLeft(int value) {
    change([value](QRect& r) { r.moveLeft(value); });
}

void TFormFrame::SetTop(int value) {
    change([value](QRect& r) { r.moveTop(value); });
}

void TFormFrame::SetWidth(int value) {
    change([value](QRect& r) { r.setWidth(value); });
}

void TFormFrame::SetHeight(int value) {
    change([value](QRect& r) { r.setHeight(value); });
}

void TFormFrame::change(const std::function<void(QRect&)>& edit) {
    // Starting from the current frame keeps what the user moved or resized since the last edit.
    wanted_ = Frame();
    edit(wanted_);
    centred_ = false; // placed on purpose: stays where it is put
    apply();
}

void TFormFrame::apply() {
    window_->move(wanted_.topLeft()); // a top-level window's position is its frame's
    if (!fixedSize()) {
        const QSize m = margins();
        // resize takes the size without the frame: 400x300 wanted with margins of 8x30 gives
        // 392x270.
        window_->resize(qMax(0, wanted_.width() - m.width()),
                        qMax(0, wanted_.height() - m.height()));
    }
}

void TFormFrame::centre() {
    const QRect screen = window_->screen()->geometry();
    const QSize size = fixedSize() ? window_->size() + margins() : wanted_.size();
    wanted_.setSize(size);
    // On a 1920 wide screen an 800 wide frame starts 560 in; one larger than the screen starts at
    // its edge.
    wanted_.moveTo(screen.x() + qMax(0, (screen.width() - size.width()) / 2),
                   screen.y() + qMax(0, (screen.height() - size.height()) / 2));
}

bool TFormFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    if (event->type() == QEvent::Show && !shown_) {
        if (position_ == poScreenCenter) {
            centre();
            centred_ = true;
            position_ = poDesigned;
        }
        framed_ = margins() != QSize(0, 0); // a platform that frames at once
        apply();
        // Set after apply, so the move and resize events it causes are not yet taken for signs of
        // a frame.
        shown_ = true;
        // The window manager's frame may come without an event that says so: look for it
        // a few times in the first seconds.
        if (!framed_) settleTimer_ = startTimer(50);
    } else if (shown_ && !framed_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        settleFrame();
    }
    return false;
}

bool TFormFrame::settleFrame() {
    if (framed_ || margins() == QSize(0, 0)) return false;
    // The window manager has framed the window: put the frame where it was wanted.
    framed_ = true;
    // A fixed-size window's frame has just grown by the margins, so the earlier centring is off.
    if (centred_) centre();
    if (window_->frameGeometry() != wanted_) apply();
    return true;
}

void TFormFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() != settleTimer_) return QObject::timerEvent(event);
    settleFrame();
    // 60 ticks of 50 ms make about 3 seconds; a window still without a frame then is no longer
    // polled.
    if (framed_ || ++settleTries_ >= 60) {
        killTimer(settleTimer_);
        settleTimer_ = 0;
    }
}
