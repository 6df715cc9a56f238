#include "platform/widgets/FrameWatcher.h" // IWYU pragma: associated

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <poll.h>
#include <QGuiApplication>
#include <QLatin1String>
#include <QWidget>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace {

struct FreeReply {
    void operator()(void* reply) const { free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

xcb_connection_t* qtConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Other platforms (offscreen among them) may offer the interface without a connection.
    return x11 && QGuiApplication::platformName() == QLatin1String("xcb") ? x11->connection()
                                                                          : nullptr;
}

struct Atoms {
    xcb_atom_t request, extents, check, supported;
};

// Interned once, in one round trip: they stay what they are while Qt's connection lasts.
const Atoms& atoms(xcb_connection_t* c) {
    static const Atoms known = [c] {
        const char* const names[] = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS",
                                     "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED"};
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(c, 0, uint16_t(std::strlen(names[i])), names[i]);
        xcb_atom_t found[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const Reply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(c, cookies[i], nullptr));
            found[i] = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
        return Atoms{found[0], found[1], found[2], found[3]};
    }();
    return known;
}

// The 32-bit values of a property of that type (or any), as asked for by the cookie.
std::vector<uint32_t> values(xcb_connection_t* c, xcb_get_property_cookie_t cookie,
                             xcb_atom_t type) {
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply || reply->format != 32 || (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type))
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

xcb_get_property_cookie_t frameOf(xcb_connection_t* c, xcb_window_t w, xcb_atom_t extents) {
    return xcb_get_property(c, 0, w, extents, XCB_ATOM_CARDINAL, 0, 4);
}

// _NET_FRAME_EXTENTS: left, right, top, bottom.
QMargins frame(const std::vector<uint32_t>& e) {
    return e.size() == 4 ? QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])) : QMargins();
}

// Waits for the window manager's answer on a connection of its own, so that Qt's events
// stay Qt's: at most until the deadline.
QMargins awaitFrame(xcb_window_t self, xcb_atom_t extents,
                    std::chrono::steady_clock::time_point deadline) {
    const std::unique_ptr<xcb_connection_t, Disconnect> own(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = own.get();
    if (xcb_connection_has_error(c)) return QMargins();
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, self, XCB_CW_EVENT_MASK, &mask);
    // Read once more after the change is watched: the answer may have come in between.
    std::vector<uint32_t> e = values(c, frameOf(c, self, extents), XCB_ATOM_CARDINAL);
    while (e.empty()) {
        bool answered = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            answered = answered ||
                       ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == self &&
                        p->atom == extents && p->state == XCB_PROPERTY_NEW_VALUE);
            free(event);
        }
        if (answered) {
            e = values(c, frameOf(c, self, extents), XCB_ATOM_CARDINAL);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c)) return QMargins();
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, int(left.count()) + 1); // until the next event, not a period
    }
    return frame(e);
}

} // namespace

struct TFrameQuestion::Pending {
    QWidget* window;
    xcb_connection_t* c;
    xcb_window_t self;
    xcb_get_property_cookie_t check, supported;
    bool open = true; // the replies are still to be read
};

// The window manager's check window and what it supports are asked for with the request,
// and read with its answer: one round trip for the window's root (and the atoms, the first
// time), none for the rest.
std::unique_ptr<TFrameQuestion> TFrameQuestion::Ask(QWidget* window) {
    xcb_connection_t* c = qtConnection();
    if (!c) return nullptr;
    const xcb_window_t self = xcb_window_t(window->winId());
    // The root is asked for before the atoms, so that the first question waits for both at once.
    const xcb_get_geometry_cookie_t root = xcb_get_geometry(c, self);
    const Atoms& a = atoms(c);
    const Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, root, nullptr));
    auto pending = std::make_unique<Pending>();
    pending->window = window;
    pending->c = c;
    pending->self = self;
    if (!geometry) {
        pending->open = false;
        return std::unique_ptr<TFrameQuestion>(new TFrameQuestion(std::move(pending)));
    }
    pending->check =
        xcb_get_property(c, 0, geometry->root, a.check, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    pending->supported =
        xcb_get_property(c, 0, geometry->root, a.supported, XCB_ATOM_ATOM, 0, 1024);
    // Sent whoever runs: a window manager that does not know it, or none, lets it pass.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = self;
    message.type = a.request;
    xcb_send_event(c, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
    return std::unique_ptr<TFrameQuestion>(new TFrameQuestion(std::move(pending)));
}

TFrameQuestion::TFrameQuestion(std::unique_ptr<Pending> pending) : pending_(std::move(pending)) {}

TFrameQuestion::~TFrameQuestion() {
    if (!pending_->open) return;
    xcb_discard_reply(pending_->c, pending_->check.sequence);
    xcb_discard_reply(pending_->c, pending_->supported.sequence);
}

QMargins TFrameQuestion::Answer(int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    if (!pending_->open) return QMargins();
    if (xcb_window_t(pending_->window->internalWinId()) != pending_->self) {
        // Its native window was made anew meanwhile (another screen): ask for that one.
        std::unique_ptr<TFrameQuestion> again = Ask(pending_->window);
        if (!again) return QMargins();
        const QMargins answer = again->Answer(waitMs);
        answers_ = again->answers_;
        return answer;
    }
    pending_->open = false;
    xcb_connection_t* c = pending_->c;
    const Atoms& a = atoms(c);
    const std::vector<uint32_t> wm = values(c, pending_->check, XCB_GET_PROPERTY_TYPE_ANY);
    const std::vector<uint32_t> supported = values(c, pending_->supported, XCB_ATOM_ATOM);
    if (wm.empty()) return QMargins();
    // A window manager runs that says it answers the request: its check window names itself,
    // and it lists the request among what it supports.
    const xcb_get_property_cookie_t own =
        xcb_get_property(c, 0, wm[0], a.check, XCB_GET_PROPERTY_TYPE_ANY, 0, 1);
    const std::vector<uint32_t> answer =
        values(c, frameOf(c, pending_->self, a.extents), XCB_ATOM_CARDINAL);
    if (values(c, own, XCB_GET_PROPERTY_TYPE_ANY) != wm ||
        std::find(supported.begin(), supported.end(), a.request) == supported.end())
        return QMargins();
    answers_ = true;
    return answer.empty() ? awaitFrame(pending_->self, a.extents, deadline) : frame(answer);
}

void TFrameQuestion::PlaceUnmapped(QWidget* window, QPoint device) {
    xcb_connection_t* c = qtConnection();
    if (!c || !window->internalWinId()) return;
    const uint32_t position[] = {uint32_t(int32_t(device.x())), uint32_t(int32_t(device.y()))};
    xcb_configure_window(c, xcb_window_t(window->internalWinId()),
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, position);
    xcb_flush(c);
}

TFrameWatcher* TFrameWatcher::Create(QWidget* window) {
    xcb_connection_t* c = qtConnection();
    if (!c) return nullptr;
    return new TFrameWatcher(window, atoms(c).extents);
}

TFrameWatcher::TFrameWatcher(QWidget* window, quint32 frameExtents)
    : QObject(window), window_(window), frameExtents_(frameExtents) {
    qApp->installNativeEventFilter(this);
}

TFrameWatcher::~TFrameWatcher() {
    if (qApp) qApp->removeNativeEventFilter(this);
}

bool TFrameWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const xcb_window_t self = xcb_window_t(window_->internalWinId());
    if (!self || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool framing = false;
    switch (event->response_type & 0x7f) {
    case XCB_MAP_NOTIFY:
        shown_ = shown_ || reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == self;
        break;
    case XCB_REPARENT_NOTIFY:
        framing = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == self;
        shown_ = shown_ || framing;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        framing = shown_ && p->window == self && p->atom == frameExtents_;
        break;
    }
    default:
        break;
    }
    if (framing) {
        managed_ = true;
        QMetaObject::invokeMethod(this, &TFrameWatcher::Framing, Qt::QueuedConnection);
    }
    return false;
}
