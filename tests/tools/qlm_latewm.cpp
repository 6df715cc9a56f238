// A window manager that answers late, as a busy one does:
//   qlm_latewm
// It says that it answers _NET_REQUEST_FRAME_EXTENTS, and then does nothing for the window
// that asks until the window's program runs its event loop (a _NET_WM_PING answered), long
// after a window that waits for the answer has stopped waiting. Then, in this order: the
// answer; the window's own requests of the meantime, one at a time as they were asked, each
// seen by the program (another ping answered) before the next; the window framed as openbox
// frames it (1, 1, 20 and 5 pixels; StaticGravity keeps the client's position, any other
// the frame's). Later requests are carried out at once. Prints "READY" once it manages the
// screen; runs until it is killed, and waits in the same way for each window that asks once
// the one before it is gone.
#include "XTool.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using xtool::atom;
using xtool::die;

namespace {

xcb_connection_t* c;
xcb_window_t root;
xcb_atom_t protocols, ping, requestAtom, extents, check, supported;
constexpr uint32_t kLeft = 1, kRight = 1, kTop = 20, kBottom = 5;
constexpr uint32_t kStaticGravity = 10;

void setCardinals(xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                  const std::vector<uint32_t>& v) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, property, type, 32, uint32_t(v.size()),
                        v.data());
}

// The client's WM_NORMAL_HINTS win_gravity; NorthWest where it gives none.
uint32_t gravity(xcb_window_t w) {
    uint32_t g = 1;
    auto* r = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 72) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        if (v[0] & (1u << 9)) g = v[17]; // PWinGravity
    }
    std::free(r);
    return g;
}

struct Held {
    xcb_window_t window;
    uint16_t mask;
    std::vector<uint32_t> values;
};

// The values of a ConfigureRequest, in the order that xcb_configure_window takes them.
Held held(const xcb_configure_request_event_t* e) {
    Held h{e->window, e->value_mask, {}};
    const int32_t all[] = {
        e->x, e->y, e->width, e->height, e->border_width, int32_t(e->sibling), e->stack_mode};
    for (int i = 0; i < 7; ++i)
        if (e->value_mask & (1u << i)) h.values.push_back(uint32_t(all[i]));
    return h;
}

xcb_window_t client = 0, frame = 0;
int16_t clientX = 0, clientY = 0; // root position of the client
uint16_t clientW = 1, clientH = 1;

void place() {
    const uint32_t f[] = {uint32_t(clientX - int(kLeft)), uint32_t(clientY - int(kTop)),
                          clientW + kLeft + kRight, clientH + kTop + kBottom};
    xcb_configure_window(c, frame,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         f);
    const uint32_t in[] = {kLeft, kTop, clientW, clientH};
    xcb_configure_window(c, client,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         in);
    // ICCCM: the client hears its root position from the window manager.
    xcb_configure_notify_event_t n{};
    n.response_type = XCB_CONFIGURE_NOTIFY;
    n.event = client;
    n.window = client;
    n.x = clientX;
    n.y = clientY;
    n.width = clientW;
    n.height = clientH;
    xcb_send_event(c, 0, client, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&n));
}

// The client's requested position is its own with StaticGravity, its frame's otherwise.
void request(int32_t x, int32_t y, uint32_t g) {
    clientX = int16_t(g == kStaticGravity ? x : x + int(kLeft));
    clientY = int16_t(g == kStaticGravity ? y : y + int(kTop));
}

void manage() {
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, client), nullptr);
    if (!geometry) die("the window is gone");
    clientW = geometry->width;
    clientH = geometry->height;
    request(geometry->x, geometry->y, gravity(client));
    std::free(geometry);
    frame = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &mask);
    xcb_change_save_set(c, XCB_SET_MODE_INSERT, client);
    xcb_reparent_window(c, client, frame, kLeft, kTop);
    setCardinals(client, extents, XCB_ATOM_CARDINAL, {kLeft, kRight, kTop, kBottom});
    place();
    xcb_map_window(c, client);
    xcb_map_window(c, frame);
}

} // namespace

int main() {
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) die("no X display");
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    protocols = atom(c, "WM_PROTOCOLS");
    ping = atom(c, "_NET_WM_PING");
    requestAtom = atom(c, "_NET_REQUEST_FRAME_EXTENTS");
    extents = atom(c, "_NET_FRAME_EXTENTS");
    check = atom(c, "_NET_SUPPORTING_WM_CHECK");
    supported = atom(c, "_NET_SUPPORTED");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* e = xcb_request_check(
            c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(e);
        die("another window manager runs");
    }
    const xcb_window_t self = xcb_generate_id(c);
    xcb_create_window(c, 0, self, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    setCardinals(self, check, XCB_ATOM_WINDOW, {self});
    setCardinals(root, check, XCB_ATOM_WINDOW, {self});
    setCardinals(root, supported, XCB_ATOM_ATOM, {check, supported, requestAtom, extents});
    auto* sync = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    std::free(sync);
    std::printf("READY\n");
    std::fflush(stdout);

    enum { Waiting, Holding, Showing, Framed } phase = Waiting;
    std::vector<Held> queue;
    std::size_t done = 0; // of the queue, carried out and seen
    bool mapAsked = false;
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
        switch (e->response_type & 0x7f) {
        case XCB_CONFIGURE_REQUEST: {
            const auto* r = reinterpret_cast<const xcb_configure_request_event_t*>(e);
            if (phase == Framed && r->window == client) {
                if (r->value_mask & XCB_CONFIG_WINDOW_WIDTH) clientW = r->width;
                if (r->value_mask & XCB_CONFIG_WINDOW_HEIGHT) clientH = r->height;
                if (r->value_mask & (XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y)) {
                    // An edge not asked for stays where it is, in the request's terms.
                    const uint32_t g = gravity(client);
                    const int32_t x = g == kStaticGravity ? clientX : clientX - int(kLeft);
                    const int32_t y = g == kStaticGravity ? clientY : clientY - int(kTop);
                    request(r->value_mask & XCB_CONFIG_WINDOW_X ? r->x : x,
                            r->value_mask & XCB_CONFIG_WINDOW_Y ? r->y : y, g);
                }
                place();
            } else if (phase == Holding || phase == Waiting) {
                queue.push_back(held(r));
            } else {
                const Held h = held(r);
                xcb_configure_window(c, h.window, h.mask, h.values.data());
            }
            break;
        }
        case XCB_MAP_REQUEST: {
            const auto* r = reinterpret_cast<const xcb_map_request_event_t*>(e);
            if (r->window == client && phase != Framed)
                mapAsked = true;
            else if (r->window != client)
                xcb_map_window(c, r->window);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            if (m->type == requestAtom && phase == Waiting) {
                client = m->window;
                phase = Holding;
                xtool::sendPing(c, client, protocols, ping,
                                1); // answered from the program's event loop
            } else if (m->window == root && m->type == protocols && m->data.data32[0] == ping &&
                       m->data.data32[2] == client) {
                // One request at a time, each seen by the program before the next, as a busy
                // window manager carries them out as it gets to them; then the frame.
                if ((phase == Holding && m->data.data32[1] == 1) ||
                    (phase == Showing && m->data.data32[1] == 2 + done)) {
                    if (phase == Holding)
                        setCardinals(client, extents, XCB_ATOM_CARDINAL,
                                     {kLeft, kRight, kTop, kBottom});
                    else
                        ++done;
                    phase = Showing;
                    if (done < queue.size()) {
                        const Held& h = queue[done];
                        xcb_configure_window(c, h.window, h.mask, h.values.data());
                        xtool::sendPing(c, client, protocols, ping, uint32_t(2 + done));
                    } else if (mapAsked) {
                        manage();
                        phase = Framed;
                    }
                }
            }
            break;
        }
        case XCB_DESTROY_NOTIFY:
            // The next window that asks is waited for in its turn.
            if (reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window == client) {
                if (frame) xcb_destroy_window(c, frame);
                client = frame = 0;
                queue.clear();
                done = 0;
                mapAsked = false;
                phase = Waiting;
            }
            break;
        default:
            break;
        }
        std::free(e);
        xcb_flush(c);
    }
    return 0;
}
