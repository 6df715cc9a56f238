// How a program's first window is mapped, as an X client sees it:
//   qlm_xmap PROGRAM [ARGS...]
// starts the program, and prints "MAPPED WxH" with the size of the first window of that
// process (_NET_WM_PID) at the moment it is mapped, then "RESIZED WxH" for every change of
// its size after that, until three _NET_WM_PING round trips show that the program's event
// loop has run on; then it ends the program. Exit code 0 when all of this was seen.
#include "XTool.h"

#include <xcb/xcb.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

using xtool::atom;
using xtool::die;

extern char** environ;

namespace {

xcb_connection_t* c;
xcb_window_t root;
xcb_atom_t pidAtom, protocolsAtom, pingAtom;

struct Known {
    pid_t pid = 0;
    uint16_t width = 0, height = 0;
    unsigned seenFrom = 0; // events before this request are in the geometry already
};
std::map<xcb_window_t, Known> windows;
xcb_window_t mapped = 0;
unsigned pings = 0;

void readPid(xcb_window_t w) {
    auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, w, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
                                     nullptr);
    if (r && r->format == 32 && xcb_get_property_value_length(r) >= 4)
        windows[w].pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(r)));
    std::free(r);
}

// An event that the server sent before it answered the request numbered from.
bool older(uint16_t sequence, unsigned from) {
    return int16_t(uint16_t(sequence - uint16_t(from))) < 0;
}

void ping(xcb_window_t w) {
    xtool::sendPing(c, w, protocolsAtom, pingAtom, 0x51000000u + pings);
    xcb_flush(c);
}

void handle(xcb_generic_event_t* e, pid_t pid) {
    switch (e->response_type & 0x7f) {
    case XCB_CREATE_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
        if (ev->parent != root || windows.count(ev->window)) break;
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, ev->window, XCB_CW_EVENT_MASK, &mask);
        // The size as it is once the selection holds; what changed before, no event tells.
        const xcb_get_geometry_cookie_t cookie = xcb_get_geometry(c, ev->window);
        Known& k = windows[ev->window];
        k.seenFrom = cookie.sequence;
        if (auto* g = xcb_get_geometry_reply(c, cookie, nullptr)) {
            k.width = g->width;
            k.height = g->height;
            std::free(g);
        }
        readPid(ev->window);
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (ev->atom == pidAtom && windows.count(ev->window)) readPid(ev->window);
        break;
    }
    case XCB_CONFIGURE_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_configure_notify_event_t*>(e);
        auto it = windows.find(ev->window);
        if (ev->event != ev->window || it == windows.end() ||
            older(ev->sequence, it->second.seenFrom))
            break;
        Known& k = it->second;
        if (k.width == ev->width && k.height == ev->height) break;
        k.width = ev->width;
        k.height = ev->height;
        if (ev->window == mapped) std::printf("RESIZED %ux%u\n", k.width, k.height);
        break;
    }
    case XCB_MAP_NOTIFY: {
        auto* ev = reinterpret_cast<xcb_map_notify_event_t*>(e);
        auto it = windows.find(ev->window);
        if (mapped || ev->event != ev->window || it == windows.end() || it->second.pid != pid)
            break;
        mapped = ev->window;
        std::printf("MAPPED %ux%u\n", it->second.width, it->second.height);
        ping(mapped);
        break;
    }
    case XCB_CLIENT_MESSAGE: {
        auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (ev->window == root && ev->type == protocolsAtom && ev->data.data32[0] == pingAtom &&
            ev->data.data32[1] == 0x51000000u + pings && ++pings < 3)
            ping(mapped);
        break;
    }
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: qlm_xmap PROGRAM [ARGS...]");
    c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) die("no X display");
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    pidAtom = atom(c, "_NET_WM_PID");
    protocolsAtom = atom(c, "WM_PROTOCOLS");
    pingAtom = atom(c, "_NET_WM_PING");
    // Qt sends its ping answers to the root for StructureNotify or SubstructureNotify,
    // depending on its version.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_get_input_focus_reply_t* sync =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr); // selection in force
    std::free(sync);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0)
        die("cannot start the program");
    while (pings < 3) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            handle(e, pid);
            std::free(e);
        }
        if (pings >= 3) break;
        if (xcb_connection_has_error(c)) die("X connection lost");
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) die("the program ended");
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, 1000); // the next event; the period only notices the program ending
    }
    std::fflush(stdout);
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    xcb_disconnect(c);
    return 0;
}
