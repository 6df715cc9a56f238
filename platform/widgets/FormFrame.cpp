#include "platform/widgets/FormFrame.h"

#include <algorithm>
#include <cstdlib>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <xcb/xcb.h>

TFormFrame::TFormFrame(QWidget* window, TPosition position)
    : QObject(window), window_(window), wanted_(window->pos(), window->size()),
      position_(position) {
    setObjectName(QStringLiteral("FormFrame"));
    window->installEventFilter(this);
    apply();
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Other platforms (offscreen among them) may offer the interface without a connection.
    if (xcb_connection_t* c = x11 && QGuiApplication::platformName() == QLatin1String("xcb")
                                  ? x11->connection()
                                  : nullptr) {
        // The window manager tells of its frame through this property and by reparenting
        // the window; Qt's own events do not always follow.
        const char name[] = "_NET_FRAME_EXTENTS";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
        if (reply) frameExtentsAtom_ = reply->atom;
        free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
}

TFormFrame::~TFormFrame() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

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
QMargins TFormFrame::frameMargins() const {
    const QWindow* handle = window_->windowHandle();
    const QMargins m = handle ? handle->frameMargins() : QMargins();
    // While the window manager reparents a window, a frame can be seen that is not there
    // yet, or not there any more; no real frame is that large or negative.
    if (m.left() < 0 || m.top() < 0 || m.right() < 0 || m.bottom() < 0 ||
        m.left() + m.right() > 100 || m.top() + m.bottom() > 200)
        return QMargins();
    return m;
}

QRect TFormFrame::outer() const {
    return window_->geometry().marginsAdded(frameMargins());
}

QSize TFormFrame::margins() const {
    const QMargins m = frameMargins();
    return QSize(m.left() + m.right(), m.top() + m.bottom());
}

QRect TFormFrame::Frame() const {
    return shown_ ? outer() : wanted_;
}

namespace {

// X11 keeps window positions in 16 bits.
constexpr int kMinPosition = -32768;
constexpr int kMaxPosition = 32767;
// The smallest outer size that still shows a title bar with its buttons, as the platform the
// windows were designed on keeps it (its minimum tracking size at 96 dpi).
constexpr int kMinTrackWidth = 136;
constexpr int kMinTrackHeight = 39;

} // namespace

// Like the platform the windows were designed on, a titled window is kept between its
// minimum tracking size and about the virtual desktop plus its frame, whatever it is asked
// for, so that it can always be seen, moved and closed; positions may lie far off the screen.
QSize TFormFrame::tracked(QSize size) const {
    const QSize m = margins();
    const QScreen* screen = window_->screen();
    const QSize desktop = screen ? screen->virtualSize() : QSize(kMaxPosition, kMaxPosition);
    const QSize least(qMax(kMinTrackWidth, m.width() + 1), qMax(kMinTrackHeight, m.height() + 1));
    const QSize most(qMax(least.width(), desktop.width() + m.width()),
                     qMax(least.height(), desktop.height() + m.height()));
    return size.expandedTo(least).boundedTo(most);
}

void TFormFrame::SetLeft(int value) {
    change([value](QRect& r) { r.moveLeft(std::clamp(value, kMinPosition, kMaxPosition)); });
}

void TFormFrame::SetTop(int value) {
    change([value](QRect& r) { r.moveTop(std::clamp(value, kMinPosition, kMaxPosition)); });
}

void TFormFrame::SetWidth(int value) {
    change([this, value](QRect& r) { r.setWidth(tracked(QSize(value, r.height())).width()); });
}

void TFormFrame::SetHeight(int value) {
    change([this, value](QRect& r) { r.setHeight(tracked(QSize(r.width(), value)).height()); });
}

void TFormFrame::change(const std::function<void(QRect&)>& edit) {
    wanted_ = Frame();
    edit(wanted_);
    centred_ = false; // placed on purpose: stays where it is put
    apply();
}

void TFormFrame::apply() {
    if (!fixedSize()) wanted_.setSize(tracked(wanted_.size())); // the frame may be new
    const QMargins m = frameMargins();
    const QSize client = fixedSize() ? window_->size()
                                     : QSize(qMax(0, wanted_.width() - m.left() - m.right()),
                                             qMax(0, wanted_.height() - m.top() - m.bottom()));
    if (m.isNull()) {
        window_->move(wanted_.topLeft()); // a top-level window's position is its frame's
        window_->resize(client);
        return;
    }
    // With the frame known, place the client area inside it: exact whatever gravity the
    // window manager applies to a frame position.
    window_->setGeometry(QRect(wanted_.topLeft() + QPoint(m.left(), m.top()), client));
}

void TFormFrame::centre() {
    const QRect screen = window_->screen()->geometry();
    const QSize size = fixedSize() ? window_->size() + margins() : wanted_.size();
    wanted_.setSize(size);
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
        settled_ = framed_;
        apply();
        shown_ = true;
    } else if (shown_ && !settled_ &&
               (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        settleFrame();
    }
    return false;
}

void TFormFrame::settleFrame() {
    if (settled_ || margins() == QSize(0, 0)) return;
    if (!framed_) {
        // The window manager has framed the window: put the frame where it was wanted.
        framed_ = true;
        if (centred_) centre();
    }
    // A window manager still busy placing a new window may apply its own placement after
    // ours: ask again, a few times at most, until the frame is where it was wanted. From
    // then on the window is the user's.
    if (outer() == wanted_ || placements_ >= 3) {
        settled_ = true;
        return;
    }
    ++placements_;
    apply();
}

bool TFormFrame::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!shown_ || settled_ || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const xcb_window_t self = xcb_window_t(window_->winId());
    bool framing = false;
    switch (event->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY:
        framing = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == self;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        framing = p->window == self && p->atom == frameExtentsAtom_;
        break;
    }
    case XCB_CONFIGURE_NOTIFY:
        framing = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window == self;
        break;
    default:
        break;
    }
    // Qt updates its idea of the frame from the same event, after this filter: look then.
    if (framing) QMetaObject::invokeMethod(this, &TFormFrame::settleFrame, Qt::QueuedConnection);
    return false;
}
