#pragma once
// What the test tools that are X clients of their own share.
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace xtool {

// Ends the tool with exit code 2: a tool that fails is not the program failing a check.
[[noreturn]] inline void die(const char* message) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, message);
    std::exit(2);
}

inline xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!r) die("no atom");
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
}

// Sends WINDOW a _NET_WM_PING with STAMP, the timestamp its answer carries back; the program
// answers from its event loop. PROTOCOLS and PING are the atoms WM_PROTOCOLS and
// _NET_WM_PING.
inline void sendPing(xcb_connection_t* c, xcb_window_t window, xcb_atom_t protocols,
                     xcb_atom_t ping, uint32_t stamp) {
    xcb_client_message_event_t m{};
    m.response_type = XCB_CLIENT_MESSAGE;
    m.format = 32;
    m.window = window;
    m.type = protocols;
    m.data.data32[0] = ping;
    m.data.data32[1] = stamp;
    m.data.data32[2] = window;
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
}

} // namespace xtool
