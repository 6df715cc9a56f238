/*
 * Speaks to the X server through xcb in two ways. AskFrame sends the window manager a request and
 * waits a limited time for the resulting property; Create makes a watcher that listens to the
 * native events Qt receives and signals when the window is framed. Both first check qtConnection,
 * so without Qt's xcb platform they give empty margins or no watcher.
 */
#include "platform/widgets/FrameWatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <QGuiApplication>
#include <QLatin1String>
#include <QWidget>
#include <vector>
#include <xcb/xcb.h>

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they need free and not
// delete.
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

// Waits for a round trip to the server. The 0 makes the server create a name it does not know yet,
// so XCB_ATOM_NONE comes back only when the request fails.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The 32-bit values of a property of that type (or any), at most max of them.
std::vector<uint32_t> values(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                             xcb_atom_t type, uint32_t max) {
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, max), nullptr));
    // A property that is not set arrives as a reply with format 0, so it ends here too.
    if (!reply || reply->format != 32 || (type != XCB_GET_PROPERTY_TYPE_ANY && reply->type != type))
        return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes, while max above counts 32-bit units.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// A window manager runs that says it answers a request for the frame: its check window
// names itself, and it lists the request among what it supports.
bool answersFrameRequests(xcb_connection_t* c, xcb_window_t root, xcb_atom_t request) {
    const xcb_atom_t check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> wm = values(c, root, check, XCB_GET_PROPERTY_TYPE_ANY, 1);
    // The root's property can outlive the window manager that set it. Only a living check window
    // carries the same property with its own id, so a stale entry fails this comparison.
    if (wm.empty() || values(c, wm[0], check, XCB_GET_PROPERTY_TYPE_ANY, 1) != wm) return false;
    const std::vector<uint32_t> supported =
        values(c, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 1024);
    return std::find(supported.begin(), supported.end(), request) != supported.end();
}

} // namespace

// On a connection of its own, so that the answer can be waited for without taking events
// from Qt's.
QMargins TFrameWatcher::AskFrame(QWidget* window, int waitMs) {
    // internalWinId does not create a native window; it is 0 while there is none.
    const xcb_window_t self = xcb_window_t(window->internalWinId());
    if (!self || !qtConnection()) return QMargins();
    const std::unique_ptr<xcb_connection_t, Disconnect> own(xcb_connect(nullptr, nullptr));
    xcb_connection_t* c = own.get();
    if (xcb_connection_has_error(c)) return QMargins();
    // Serves two ends: it proves that the window exists on the server this connection reached, and
    // it supplies the root window to which the request goes.
    const Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(c, xcb_get_geometry(c, self), nullptr));
    if (!geometry) return QMargins(); // not the window's server
    const xcb_atom_t request = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    if (!answersFrameRequests(c, geometry->root, request)) return QMargins();
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Has to precede the request, or a quick answer could change the property before anyone
    // listens. Event masks are kept per client, so the events Qt selected on this window are
    // unaffected.
    xcb_change_window_attributes(c, self, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = self;
    message.type = request;
    xcb_send_event(c, 0, geometry->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    // Requests are buffered, and poll below would not send them.
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (bool answered = false; !answered;) {
        // The queue is emptied before poll, because events that xcb has already read no longer
        // make the socket readable. The loop goes on after a match so that each event is freed.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
            // The mask 0x7f drops the bit that marks events sent by another client. A deleted
            // property does not count as an answer.
            answered = answered ||
                       ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == self &&
                        p->atom == extents && p->state == XCB_PROPERTY_NEW_VALUE);
            free(event);
        }
        if (answered) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(c)) return QMargins();
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        // The remaining time was cut to whole milliseconds, so one is added to avoid waking just
        // before the deadline. However poll returns, the loop checks the queue and the time again.
        poll(&fd, 1, int(left.count()) + 1); // until the next event, not a period
    }
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    const std::vector<uint32_t> e = values(c, self, extents, XCB_ATOM_CARDINAL, 4);
    if (e.size() != 4) return QMargins();
    // QMargins takes left, top, right, bottom: the values 4, 4, 30, 5 become a left edge of 4, a
    // top of 30, a right edge of 4 and a bottom of 5.
    return QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3]));
}

TFrameWatcher* TFrameWatcher::Create(QWidget* window) {
    xcb_connection_t* c = qtConnection();
    if (!c) return nullptr;
    const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    // If the request fails the atom is 0, which matches no property; reparenting is still noticed.
    const quint32 atom = reply ? reply->atom : 0;
    free(reply);
    // The window owns the watcher as its parent, though it may be deleted sooner.
    return new TFrameWatcher(window, atom);
}

TFrameWatcher::TFrameWatcher(QWidget* window, quint32 frameExtents)
    : QObject(window), window_(window), frameExtents_(frameExtents) {
    qApp->installNativeEventFilter(this);
}

TFrameWatcher::~TFrameWatcher() {
    // qApp is null once the application object is gone, and there is then no filter list to leave.
    if (qApp) qApp->removeNativeEventFilter(this);
}

bool TFrameWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Read afresh for each event, as Qt can give a widget a new native window.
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
        // Before the window is mapped or reparented, a change of this property can be the mere
        // answer to a frame request, so it is not taken as framing.
        framing = shown_ && p->window == self && p->atom == frameExtents_;
        break;
    }
    default:
        break;
    }
    if (framing) {
        // Set at once, while the signal waits for the event loop, so Managed() can be true before
        // a receiver has heard of the framing.
        managed_ = true;
        QMetaObject::invokeMethod(this, &TFrameWatcher::Framing, Qt::QueuedConnection);
    }
    // Qt must still process the event itself.
    return false;
}
