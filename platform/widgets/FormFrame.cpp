#include "platform/widgets/FormFrame.h"

#include "platform/widgets/FrameRules.h"
#include "platform/widgets/FrameWatcher.h"

#include <QEvent>
#include <QGuiApplication>
#include <QList>
#include <QPointF>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <QWindow>
#include <utility>

using namespace framerules;

namespace {

// The screen a window is on, or the primary one before it is on any; none without screens.
const QScreen* screenOf(const QWidget* window) {
    const QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The screens of the desktop the window is on: another X screen is another desktop.
QList<Screen> screensBeside(const QScreen* screen) {
    QList<Screen> all;
    if (!screen) return all;
    for (const QScreen* sibling : screen->virtualSiblings())
        all.append({sibling->geometry(), sibling->availableGeometry()});
    return all;
}

// Positions that differ by less than a logical pixel's rounding at a fractional scale are
// the same place.
bool near(const QRect& a, const QRect& b) {
    const auto close = [](int x, int y) { return qAbs(x - y) <= 1; };
    return close(a.left(), b.left()) && close(a.top(), b.top()) && close(a.right(), b.right()) &&
           close(a.bottom(), b.bottom());
}

} // namespace

TFormFrame::TFormFrame(QWidget* window, TPosition position)
    : TFormFrame(window, position, nullptr) {}

TFormFrame::TFormFrame(QWidget* window, TPosition position, std::unique_ptr<TFrameQuestion> asked)
    : QObject(window), window_(window), wanted_(window->pos(), window->size()), position_(position),
      question_(std::move(asked)) {
    setObjectName(QStringLiteral("FormFrame"));
    window->installEventFilter(this);
    apply();
    // Asked now, at the window's own size, so that the window manager answers while the rest
    // of the window is set up and its placement read.
    if (!question_) question_ = TFrameQuestion::Ask(window);
    framedAfterMapping_ = question_ != nullptr;
}

TFormFrame::~TFormFrame() = default;

bool TFormFrame::PositionsKnown() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TFormFrame* TFormFrame::Of(QWidget* window) {
    return window ? window->findChild<TFormFrame*>(QStringLiteral("FormFrame"),
                                                   Qt::FindDirectChildrenOnly)
                  : nullptr;
}

bool TFormFrame::fixedSize() const {
    return window_->minimumSize() == window_->maximumSize();
}

// QWidget caches its frame and may not hear that the window manager framed it; the
// platform window asks the window manager itself.
// Until then, the frame the window manager said it would give; so too before an X11 window
// is shown, where Qt could only find the one it was asked for.
QMargins TFormFrame::frameMargins() const {
    if (framedAfterMapping_ && state_ == State::Hidden) return asked_;
    const QWindow* handle = window_->windowHandle();
    const QMargins frame = handle ? plausibleFrame(handle->frameMargins()) : QMargins();
    return frame.isNull() ? asked_ : frame;
}

// The window manager's answer, in logical pixels as Qt rounds a frame.
QMargins TFormFrame::askFrame() {
    const QWindow* handle = window_->windowHandle();
    const QMargins device = question_ ? question_->Answer(kMostFrameAnswerMs) : QMargins();
    managerAnswers_ = question_ && question_->Answers();
    if (!handle || device.isNull()) return QMargins();
    const qreal scale = handle->devicePixelRatio() > 0 ? handle->devicePixelRatio() : 1;
    const auto logical = [scale](int v) { return qRound(v / scale); };
    return plausibleFrame(QMargins(logical(device.left()), logical(device.top()),
                                   logical(device.right()), logical(device.bottom())));
}

QRect TFormFrame::outer() const {
    return window_->geometry().marginsAdded(frameMargins());
}

QRect TFormFrame::Frame() const {
    return state_ == State::Hidden ? wanted_ : outer();
}

// The nearest position that the window system can hold at the window's scale.
QPoint TFormFrame::bounded(QPoint position) const {
    const QScreen* screen = screenOf(window_);
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const qreal scale = screen ? screen->devicePixelRatio() : 1;
    return QPoint(boundedPosition(position.x(), origin.x(), scale),
                  boundedPosition(position.y(), origin.y(), scale));
}

void TFormFrame::SetLeft(int value) {
    change([this, value](QRect& r) { r.moveLeft(bounded(QPoint(value, r.top())).x()); });
}

void TFormFrame::SetTop(int value) {
    change([this, value](QRect& r) { r.moveTop(bounded(QPoint(r.left(), value)).y()); });
}

// Bounded before it is set: a rectangle cannot hold every int as its size.
void TFormFrame::SetWidth(int value) {
    change([this, value](QRect& r) { r.setWidth(bounded(QSize(value, r.height())).width()); });
}

void TFormFrame::SetHeight(int value) {
    change([this, value](QRect& r) { r.setHeight(bounded(QSize(r.width(), value)).height()); });
}

void TFormFrame::change(const std::function<void(QRect&)>& edit) {
    wanted_ = Frame();
    edit(wanted_);
    if (state_ == State::UnframedCentred) state_ = State::Unframed; // stays where it is put
    apply();
}

QSize TFormFrame::bounded(QSize size) const {
    const QScreen* screen = screenOf(window_);
    const QSize desktop =
        screen ? screen->virtualSize() : QSize(kMostDevicePosition, kMostDevicePosition);
    return boundedSize(size, frameMargins(), desktop);
}

void TFormFrame::apply() {
    const QMargins m = frameMargins();
    if (!fixedSize()) wanted_.setSize(bounded(wanted_.size())); // the frame may be new
    const QSize client = fixedSize() ? window_->size() : wanted_.marginsRemoved(m).size();
    if (m.isNull()) {
        window_->move(wanted_.topLeft()); // a top-level window's position is its frame's
        window_->resize(client);
        return;
    }
    // With the frame known, place the client area inside it: exact whatever gravity the
    // window manager applies to a frame position. The client area too has to fit 16 bits.
    window_->setGeometry(QRect(bounded(wanted_.topLeft() + QPoint(m.left(), m.top())), client));
}

void TFormFrame::centre() {
    const QScreen* screen = screenOf(window_);
    if (!screen) return; // nothing to centre on: it stays where it is
    const QMargins m = frameMargins();
    const QSize size = fixedSize() ? window_->size().grownBy(m) : wanted_.size();
    wanted_ = centred(size, screen->availableGeometry());
}

bool TFormFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Show: {
        if (state_ != State::Hidden) break;
        const bool centring = position_ == poScreenCenter;
        // Shown before it is framed, it is shown at the size that the frame will have
        // around it, so that it is laid out and drawn once; framed, it is put right again
        // only where the frame is not the one the window manager said.
        // a platform that frames at once
        const bool framed = !framedAfterMapping_ && !frameMargins().isNull();
        if (!framed) asked_ = askFrame();
        question_.reset();
        if (centring) {
            centre();
            position_ = poDesigned;
        } else {
            wanted_ = onScreen(wanted_, screensBeside(screenOf(window_)));
        }
        apply();
        if (framedAfterMapping_) placeUnmapped();
        if (framed) {
            settle();
            break;
        }
        state_ = centring ? State::UnframedCentred : State::Unframed;
        watcher_ = TFrameWatcher::Create(window_);
        if (watcher_)
            connect(watcher_, &TFrameWatcher::Framing, this, &TFormFrame::framing,
                    Qt::QueuedConnection);
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
        if (state_ == State::Placing && near(outer(), wanted_)) {
            settle();
        } else if ((state_ == State::Unframed || state_ == State::UnframedCentred) &&
                   !managerAnswers_ && !(watcher_ && watcher_->Managed()) &&
                   !near(outer(), wanted_)) {
            // Moved or resized where no window manager is at work yet, so by the user or
            // another program: that is where the window belongs now. One that says it
            // answers is at work, in time or not, and what it reports before it frames the
            // window are the window's own earlier requests: a busy one carries them out
            // only as it comes to the window, after its late answer.
            wanted_ = outer();
            state_ = State::Unframed;
        }
        break;
    default:
        break;
    }
    return false;
}

// The window manager frames the window. It places a new window as it likes, maybe after our
// request: each of its framings puts the frame where it was wanted again, and nothing else
// does, so that a window the user moves meanwhile stays where the user put it.
void TFormFrame::framing() {
    if (state_ == State::Hidden || state_ == State::Settled) return;
    if (frameMargins().isNull()) return; // being reparented: no frame to go by yet
    if (state_ == State::UnframedCentred) centre();
    state_ = State::Placing;
    if (near(outer(), wanted_))
        settle();
    else
        apply();
}

// Where the window system holds a position that Qt does not move a window it has made to,
// the window is put there before it is mapped. Qt moves it first, so that it does not move
// it again as it maps it.
void TFormFrame::placeUnmapped() {
    const QScreen* screen = screenOf(window_);
    QWindow* handle = window_->windowHandle();
    if (!screen || !handle) return;
    const QPoint origin = screen->geometry().topLeft();
    const QPoint device =
        (QPointF(window_->geometry().topLeft() - origin) * screen->devicePixelRatio()).toPoint() +
        origin;
    if (device.x() >= -kMostDevicePosition && device.y() >= -kMostDevicePosition) return;
    handle->setGeometry(window_->geometry());
    TFrameQuestion::PlaceUnmapped(window_, device);
}

void TFormFrame::settle() {
    state_ = State::Settled;
    asked_ = QMargins(); // from here on, only the real frame counts
    if (watcher_) watcher_->deleteLater();
    watcher_ = nullptr;
}
