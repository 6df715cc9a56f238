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

} // namespace xtool
