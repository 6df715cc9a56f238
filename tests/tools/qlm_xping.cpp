// Whether the program of a window runs its event loop, as an X client sees it:
//   qlm_xping WINDOW
// sends the window a _NET_WM_PING and waits for the answer, which the program gives from its
// event loop, mapped or not and with or without a window manager. Exit code 0 once answered,
// 1 when no answer came within 20 s.
#include "XTool.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>

using xtool::atom;
using xtool::die;

int main(int argc, char** argv) {
    if (argc != 2) die("usage: qlm_xping WINDOW");
    char* end = nullptr;
    const auto window = xcb_window_t(std::strtoul(argv[1], &end, 0));
    if (!window || *end) die("not a window id");
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) die("no X display");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t ping = atom(c, "_NET_WM_PING");
    // The answer goes to the root for StructureNotify or SubstructureNotify, depending on the
    // toolkit's version.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    // Sent after the selection, on the same connection: the answer cannot come before it.
    const uint32_t stamp = 0x51000001u; // a timestamp of our own, to know the answer by
    xtool::sendPing(c, window, protocols, ping, stamp);
    xcb_flush(c);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const auto* ev = reinterpret_cast<const xcb_client_message_event_t*>(e);
            const bool answer = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                                ev->window == root && ev->type == protocols &&
                                ev->data.data32[0] == ping && ev->data.data32[1] == stamp &&
                                ev->data.data32[2] == window;
            std::free(e);
            if (answer) {
                xcb_disconnect(c);
                return 0;
            }
        }
        if (xcb_connection_has_error(c)) die("X connection lost");
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, int(left.count())); // until the next event; the limit only ends a failed wait
    }
    std::fprintf(stderr, "qlm_xping: no answer from 0x%x\n", window);
    xcb_disconnect(c);
    return 1;
}
