// Start-up and peak memory of whole X programs, timed by X events rather than by polling:
// the moment a window whose _NET_WM_PID is the started process becomes viewable (its first
// VisibilityNotify), on the same X server and window manager for every program.
//
//   bench_xwatch startup RUNS PROGRAM...        process start to its first window viewable
//   bench_xwatch memory RUNS FILE PROGRAM...    peak RSS of a run that opens FILE
//   bench_xwatch idle SECONDS FILE PROGRAM      one memory run, then the CPU used while idle
//                                               for SECONDS: "IDLE peak-KiB cpu-ms"
//   bench_xwatch drawn RUNS PROGRAM...          process start to the last damage (XDamage) of
//                                               its first window, once it is drawn for good
//
// A drawn PROGRAM "=read FILE" is no program: one read() of FILE into a fresh buffer, timed
// in the rounds' turns like the others (the reference for loading a big save).
//
// Fully drawn: once the window is viewable, pings go to it until three round trips in a row
// have passed with no damage to it; the time of its last damage is the figure. Its picture
// then is read back: "PICTURE program round hash" (the same in every round when it always
// ends drawn alike), and, with QLMEDIT_BENCH_SHOTS=FOLDER, written as FOLDER/pN.ppm once.
// A program given with a word "@N" is drawn only once its picture is not program N's (a save
// opened at start: drawn once its values are on the screen); a first round, not counted,
// takes each picture.
// Prints RUN and RSS per run, and PAIR (times) and RSSPAIR (peaks until drawn) for every two
// programs both ways, and FIRST: each program's median time to the first damage of its window.
//
// A PROGRAM is a command line split at spaces. The programs take turns, each round in another
// order (rotated, and reversed every other round), so that a drift of the machine's load falls on
// all of them alike. A memory run: once the window manager has focused the window, Space presses
// its focused button, which must open a file dialog; the file's name is typed into it and Return
// pressed; once it has gone, three _NET_WM_PING round trips show that the program's event loop has
// run on; then the process is killed and its peak RSS read from wait4(). Input goes through
// xdotool.
//
// Prints "RUN program value" per run, "MEDIAN program value", for start-up "RSS program KiB"
// (the median peak until the window was viewable), and for each later program
// against the first "PAIR first other n median-diff lo hi mean-diff lo hi ratio lo hi": the
// paired differences (first minus other) with 95% intervals, by bootstrap for the median and
// by Student's t for the mean, and the median of the rounds' ratios (first / other) with its
// bootstrap interval, then the largest of the rounds' ratios.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_xwatch: %s\n", message.c_str());
    std::exit(2);
}

struct Program {
    std::string name;
    std::vector<std::string> argv;
    int differsFrom = -1; // drawn: not drawn until its picture is not that program's
};

Program parseProgram(const std::string& line) {
    Program p;
    std::istringstream words(line);
    for (std::string w; words >> w;)
        if (w.size() > 1 && w[0] == '@')
            p.differsFrom = std::atoi(w.c_str() + 1);
        else
            p.argv.push_back(w);
    if (p.argv.empty()) die("empty program");
    p.name = line;
    return p;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) die("cannot start " + args[0] + ": " + std::strerror(rc));
    return pid;
}

void runTool(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        die("cannot run " + args[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(args[0] + " failed");
}

// What is known of one top-level window.
struct Window {
    pid_t pid = 0;
    bool viewable = false;
    bool focused = false;
    bool gone = false;
    xcb_window_t frame = 0;
    unsigned damages = 0;
    Clock::time_point firstDamage, lastDamage;
};

class Watcher {
public:
    Watcher() {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) die("no X display");
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        pidAtom_ = atom("_NET_WM_PID");
        protocolsAtom_ = atom("WM_PROTOCOLS");
        pingAtom_ = atom("_NET_WM_PING");
        // Qt sends its ping answers to the root for StructureNotify (or SubstructureNotify,
        // depending on its version).
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        if (damage && damage->present) {
            damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
            std::free(xcb_damage_query_version_reply(
                c_,
                xcb_damage_query_version(c_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                nullptr));
        }
        xcb_flush(c_);
    }
    bool damageKnown() const { return damageEvent_ != 0; }
    xcb_connection_t* connection() const { return c_; }
    ~Watcher() { xcb_disconnect(c_); }

    // Forgets the windows of earlier runs.
    void reset() {
        windows_.clear();
        frames_.clear();
        order_.clear();
    }

    // Handles events until pred() holds; false when the deadline passes first.
    template <typename Pred> bool until(Pred pred, Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
                handle(e);
                std::free(e);
            }
            if (pred()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, int(left.count()) + 1); // waits for the next event, not a period
            if (xcb_connection_has_error(c_)) die("X connection lost");
        }
    }

    // The windows of process pid that are viewable and focused, in the order they were made.
    std::vector<xcb_window_t> focusedViewable(pid_t pid) const {
        std::vector<xcb_window_t> out;
        for (xcb_window_t w : order_)
            if (auto it = windows_.find(w); it != windows_.end() && it->second.pid == pid &&
                                            it->second.viewable && it->second.focused &&
                                            !it->second.gone)
                out.push_back(w);
        return out;
    }
    std::optional<xcb_window_t> firstViewable(pid_t pid) const {
        for (xcb_window_t w : order_)
            if (auto it = windows_.find(w);
                it != windows_.end() && it->second.pid == pid && it->second.viewable)
                return w;
        return std::nullopt;
    }
    const Window* window(xcb_window_t w) const {
        auto it = windows_.find(w);
        return it == windows_.end() ? nullptr : &it->second;
    }
    // True once no window of pid, nor its frame, is left.
    bool allGone(pid_t pid) const {
        for (const auto& [w, info] : windows_)
            if (info.pid == pid && (!info.gone || (info.frame && frames_.count(info.frame))))
                return false;
        return true;
    }

    // Asks w's client to answer a ping; pingsAnswered() counts the answers.
    void ping(xcb_window_t w) {
        xcb_client_message_event_t m{};
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = w;
        m.type = protocolsAtom_;
        m.data.data32[0] = pingAtom_;
        m.data.data32[1] = ++pingSerial_ + 0x51000000u; // the "timestamp" the answer carries
        m.data.data32[2] = w;
        xcb_send_event(c_, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(c_);
    }
    unsigned pingsAnswered() const { return pingsAnswered_; }
    void resetPings() { pingsAnswered_ = 0; }

private:
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, uint16_t(std::strlen(name)), name), nullptr);
        if (!r) die(std::string("no atom ") + name);
        const xcb_atom_t a = r->atom;
        std::free(r);
        return a;
    }

    void readPid(xcb_window_t w) {
        auto* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, pidAtom_, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        if (!r) return;
        if (r->format == 32 && xcb_get_property_value_length(r) >= 4)
            windows_[w].pid = pid_t(*static_cast<uint32_t*>(xcb_get_property_value(r)));
        std::free(r);
    }

    void handle(xcb_generic_event_t* e) {
        if (damageEvent_ && (e->response_type & 0x7f) == damageEvent_) {
            auto* ev = reinterpret_cast<xcb_damage_notify_event_t*>(e);
            if (auto it = windows_.find(ev->drawable); it != windows_.end()) {
                it->second.lastDamage = Clock::now();
                if (it->second.damages++ == 0) it->second.firstDamage = it->second.lastDamage;
            }
            return;
        }
        switch (e->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_create_notify_event_t*>(e);
            if (ev->parent != root_) break;
            if (windows_.count(ev->window) || frames_.count(ev->window)) break;
            // A client's top-level window, or a frame of the window manager's.
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                  XCB_EVENT_MASK_VISIBILITY_CHANGE |
                                  XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_FOCUS_CHANGE;
            xcb_change_window_attributes(c_, ev->window, XCB_CW_EVENT_MASK, &mask);
            windows_[ev->window];
            order_.push_back(ev->window);
            if (damageEvent_) // every drawing on the window, as it happens
                xcb_damage_create(c_, xcb_generate_id(c_), ev->window,
                                  XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            readPid(ev->window); // set before the selection took hold, or never
            break;
        }
        case XCB_PROPERTY_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_property_notify_event_t*>(e);
            if (ev->atom == pidAtom_ && windows_.count(ev->window)) readPid(ev->window);
            break;
        }
        case XCB_VISIBILITY_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_visibility_notify_event_t*>(e);
            if (auto it = windows_.find(ev->window); it != windows_.end())
                it->second.viewable = true;
            break;
        }
        case XCB_FOCUS_IN: {
            auto* ev = reinterpret_cast<xcb_focus_in_event_t*>(e);
            if (auto it = windows_.find(ev->event);
                it != windows_.end() && ev->detail != XCB_NOTIFY_DETAIL_POINTER)
                it->second.focused = true;
            break;
        }
        case XCB_FOCUS_OUT: {
            auto* ev = reinterpret_cast<xcb_focus_out_event_t*>(e);
            if (auto it = windows_.find(ev->event);
                it != windows_.end() && ev->detail != XCB_NOTIFY_DETAIL_POINTER)
                it->second.focused = false;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
            if (ev->event != ev->window) break; // seen through the root
            if (auto it = windows_.find(ev->window); it != windows_.end()) {
                it->second.viewable = false;
                it->second.focused = false;
            }
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
            if (ev->event != ev->window) break;
            if (auto it = windows_.find(ev->window); it != windows_.end()) {
                it->second.frame = ev->parent;
                if (ev->parent != root_) frames_[ev->parent] = ev->window;
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* ev = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
            if (auto it = windows_.find(ev->window); it != windows_.end()) {
                it->second.gone = true;
                it->second.viewable = false;
            }
            frames_.erase(ev->window);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            auto* ev = reinterpret_cast<xcb_client_message_event_t*>(e);
            if (ev->window == root_ && ev->type == protocolsAtom_ &&
                ev->data.data32[0] == pingAtom_ && ev->data.data32[1] == pingSerial_ + 0x51000000u)
                ++pingsAnswered_;
            break;
        }
        default:
            break;
        }
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t pidAtom_ = 0, protocolsAtom_ = 0, pingAtom_ = 0;
    std::map<xcb_window_t, Window> windows_;
    std::map<xcb_window_t, xcb_window_t> frames_; // frame -> client
    std::vector<xcb_window_t> order_;
    uint32_t pingSerial_ = 0;
    unsigned pingsAnswered_ = 0;
    uint8_t damageEvent_ = 0;
};

const auto kTimeout = std::chrono::seconds(30);

struct Ended {
    long maxRssKiB = 0;
};

Ended killAndReap(Watcher& x, pid_t pid) {
    kill(pid, SIGKILL);
    rusage usage{};
    int status = 0;
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // The next run starts once the window manager has let go of this one's windows.
    x.until([&] { return x.allGone(pid); }, Clock::now() + kTimeout);
    return {usage.ru_maxrss};
}

// Returns {milliseconds to the first window viewable, peak KiB until then}.
std::pair<double, long> startupRun(Watcher& x, const Program& p) {
    x.reset();
    const auto t0 = Clock::now();
    const pid_t pid = spawn(p.argv);
    if (!x.until([&] { return x.firstViewable(pid).has_value(); }, t0 + kTimeout))
        die(p.name + ": no window became viewable");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return {ms, killAndReap(x, pid).maxRssKiB};
}

// The window's picture: a hash of its pixels, and once a PPM file.
uint64_t picture(Watcher& x, xcb_window_t w, const std::string& ppm) {
    xcb_connection_t* c = x.connection();
    auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    if (!g) die("no geometry of the window");
    const uint16_t width = g->width, height = g->height;
    std::free(g);
    auto* image = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, width, height, ~0u), nullptr);
    if (!image) die("cannot read the window's picture");
    const uint8_t* data = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    uint64_t hash = 1469598103934665603ull;
    for (int i = 0; i < length; ++i)
        hash = (hash ^ data[i]) * 1099511628211ull;
    if (!ppm.empty() && length >= int(width) * height * 4) {
        if (FILE* f = std::fopen(ppm.c_str(), "wb")) {
            std::fprintf(f, "P6\n%u %u\n255\n", width, height);
            for (int i = 0; i < int(width) * height; ++i) {
                const uint8_t rgb[3] = {data[4 * i + 2], data[4 * i + 1], data[4 * i]};
                std::fwrite(rgb, 1, 3, f);
            }
            std::fclose(f);
        }
    }
    std::free(image);
    return hash;
}

struct Drawn {
    double ms = 0;
    double firstMs = 0;
    long kib = 0;
    uint64_t hash = 0;
};

// One read() of file into a fresh buffer, as "=read FILE" stands for: what loading it cannot
// beat by much.
Drawn readRun(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) die("cannot open " + file);
    const auto t0 = Clock::now();
    char* buffer = static_cast<char*>(std::malloc(size_t(st.st_size) + 1));
    if (!buffer) die("no memory for " + file);
    for (size_t done = 0; done < size_t(st.st_size);) { // read() returns at most 2 GiB - 4 KiB
        const ssize_t n = ::read(fd, buffer + done, size_t(st.st_size) - done);
        if (n <= 0) die("cannot read " + file);
        done += size_t(n);
    }
    Drawn d;
    d.ms = d.firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::free(buffer);
    ::close(fd);
    return d;
}

// From the process start to the last damage of its first window, once three ping round
// trips in a row have brought no more.
Drawn drawnRun(Watcher& x, const Program& p, const std::string& ppm, uint64_t unlike) {
    if (p.argv[0] == "=read" && p.argv.size() == 2) return readRun(p.argv[1]);
    x.reset();
    const auto t0 = Clock::now();
    const auto deadline = t0 + kTimeout;
    const pid_t pid = spawn(p.argv);
    xcb_window_t w = 0;
    if (!x.until(
            [&] {
                const auto v = x.firstViewable(pid);
                if (v) w = *v;
                return v.has_value();
            },
            deadline))
        die(p.name + ": no window became viewable");
    // Viewable is not yet drawn: the quiet round trips count from its first drawing.
    if (!x.until([&] { return x.window(w)->damages > 0; }, deadline))
        die(p.name + ": its window was never drawn");
    Drawn d;
    for (;;) {
        for (int quiet = 0; quiet < 3;) {
            const unsigned before = x.window(w)->damages;
            x.resetPings();
            x.ping(w);
            if (!x.until([&] { return x.pingsAnswered() > 0; }, deadline))
                die(p.name + ": no answer to a ping");
            quiet = x.window(w)->damages == before ? quiet + 1 : 0;
        }
        d.hash = picture(x, w, "");
        if (!unlike || d.hash != unlike) break;
        const unsigned drawn = x.window(w)->damages; // not there yet: the next drawing
        if (!x.until([&] { return x.window(w)->damages > drawn; }, deadline))
            die(p.name + ": its picture never changed from the other program's");
    }
    if (!ppm.empty()) picture(x, w, ppm);
    const Window* info = x.window(w);
    if (info->damages == 0) die(p.name + ": its window was never drawn");
    d.ms = std::chrono::duration<double, std::milli>(info->lastDamage - t0).count();
    d.firstMs = std::chrono::duration<double, std::milli>(info->firstDamage - t0).count();
    d.kib = killAndReap(x, pid).maxRssKiB;
    return d;
}

long cpuTicks(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char buf[1024] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    const char* p = std::strrchr(buf, ')'); // the name may hold spaces
    if (!p) return 0;
    std::istringstream fields(p + 2);
    std::string skip;
    for (int i = 3; i < 14; ++i)
        fields >> skip; // fields 3..13
    long utime = 0, stime = 0;
    fields >> utime >> stime;
    return utime + stime;
}

// Opens file through the program's own button and dialog; returns {peak KiB, idle CPU ms}.
std::pair<long, long> memoryRun(Watcher& x, const Program& p, const std::string& file,
                                int idleSeconds) {
    x.reset();
    const auto deadline = Clock::now() + kTimeout;
    const pid_t pid = spawn(p.argv);
    xcb_window_t main = 0;
    if (!x.until(
            [&] {
                auto w = x.focusedViewable(pid);
                if (!w.empty()) main = w.front();
                return !w.empty();
            },
            deadline))
        die(p.name + ": no window became viewable and focused");
    runTool({"xdotool", "key", "--clearmodifiers", "space"});
    xcb_window_t dialog = 0;
    if (!x.until(
            [&] {
                for (xcb_window_t w : x.focusedViewable(pid))
                    if (w != main) dialog = w;
                return dialog != 0;
            },
            deadline))
        die(p.name + ": Space opened no dialog");
    runTool({"xdotool", "type", "--delay", "1", file});
    runTool({"xdotool", "key", "--clearmodifiers", "Return"});
    if (!x.until(
            [&] {
                const Window* d = x.window(dialog);
                return !d || !d->viewable;
            },
            deadline))
        die(p.name + ": the dialog did not close");
    for (int i = 0; i < 3; ++i) {
        x.resetPings();
        x.ping(main);
        if (!x.until([&] { return x.pingsAnswered() > 0; }, deadline))
            die(p.name + ": no answer to a ping");
    }
    long idleMs = 0;
    if (idleSeconds > 0) {
        const long c0 = cpuTicks(pid);
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        idleMs = (cpuTicks(pid) - c0) * 1000 / sysconf(_SC_CLK_TCK);
    }
    return {killAndReap(x, pid).maxRssKiB, idleMs};
}

// The program that runs j-th in a round: the order rotates from round to round and is
// reversed in every other one, so that each program runs before each other one in half the
// rounds (what a run leaves behind, its freed memory, falls on the next one).
size_t turn(int round, size_t j, size_t n) {
    const size_t k = (size_t(round) + j) % n;
    return round % 2 ? (2 * (size_t(round) % n) + n - k) % n : k;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double quantile(std::vector<double>& sorted, double q) {
    const double pos = q * double(sorted.size() - 1);
    const size_t i = size_t(pos);
    const double f = pos - double(i);
    return i + 1 < sorted.size() ? sorted[i] * (1 - f) + sorted[i + 1] * f : sorted[i];
}

// Student's t quantile for 97.5%, by the Cornish-Fisher expansion (good for df >= 10).
double t975(double df) {
    const double z = 1.959963985;
    return z + (z * z * z + z) / (4 * df) +
           (5 * std::pow(z, 5) + 16 * z * z * z + 3 * z) / (96 * df * df);
}

void pairStats(const std::string& a, const std::vector<double>& va, const std::string& b,
               const std::vector<double>& vb) {
    const size_t n = va.size();
    std::vector<double> d(n);
    for (size_t i = 0; i < n; ++i)
        d[i] = va[i] - vb[i];
    double mean = 0;
    for (double x : d)
        mean += x;
    mean /= double(n);
    double ss = 0;
    for (double x : d)
        ss += (x - mean) * (x - mean);
    const double se = n > 1 ? std::sqrt(ss / double(n - 1) / double(n)) : 0;
    const double half = n > 1 ? t975(double(n - 1)) * se : 0;
    std::vector<double> q(n); // each round's ratio
    for (size_t i = 0; i < n; ++i)
        q[i] = vb[i] > 0 ? va[i] / vb[i] : 0;
    std::mt19937 rng(20261220);
    std::uniform_int_distribution<size_t> pick(0, n - 1);
    std::vector<double> medians, ratios, rd(n), rq(n);
    const int resamples = 10000;
    for (int r = 0; r < resamples; ++r) {
        for (size_t i = 0; i < n; ++i) {
            const size_t k = pick(rng);
            rd[i] = d[k];
            rq[i] = q[k];
        }
        medians.push_back(median(rd));
        ratios.push_back(median(rq));
    }
    std::sort(medians.begin(), medians.end());
    std::sort(ratios.begin(), ratios.end());
    // The ratios unrounded: a row is judged on them, not on their text in the table.
    std::printf("PAIR %s %s %zu %.2f %.2f %.2f %.2f %.2f %.2f %.6f %.6f %.6f %.6f\n", a.c_str(),
                b.c_str(), n, median(d), quantile(medians, 0.025), quantile(medians, 0.975), mean,
                mean - half, mean + half, median(q), quantile(ratios, 0.025),
                quantile(ratios, 0.975), *std::max_element(q.begin(), q.end()));
}

// Every two programs both ways, for the drawn runs: times as PAIR, peaks as RSSPAIR.
void reportAllPairs(const std::vector<Program>& programs, const std::vector<std::vector<double>>& v,
                    const std::vector<std::vector<double>>& rss,
                    const std::vector<std::vector<double>>& first) {
    for (size_t k = 0; k < programs.size(); ++k)
        std::printf("MEDIAN p%zu %.2f\nRSS p%zu %.0f\nFIRST p%zu %.2f\n", k, median(v[k]), k,
                    median(rss[k]), k, median(first[k]));
    for (size_t a = 0; a < programs.size(); ++a)
        for (size_t b = 0; b < programs.size(); ++b) {
            if (a == b) continue;
            const std::string pa = "p" + std::to_string(a), pb = "p" + std::to_string(b);
            pairStats(pa, v[a], pb, v[b]);
            std::printf("RSS");
            pairStats(pa, rss[a], pb, rss[b]);
        }
}

// Programs are named on output by their position: p0, p1, ...
void report(const std::vector<Program>& programs, const std::vector<std::vector<double>>& v) {
    for (size_t k = 0; k < programs.size(); ++k)
        std::printf("MEDIAN p%zu %.2f\n", k, median(v[k]));
    for (size_t k = 1; k < programs.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "p%zu", k);
        pairStats("p0", v[0], name, v[k]);
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 3)
        die("usage: startup RUNS PROGRAM... | memory RUNS FILE PROGRAM... | "
            "idle SECONDS FILE PROGRAM | drawn RUNS PROGRAM...");
    const std::string mode = args[0];
    const int count = std::atoi(args[1].c_str());
    const size_t first = mode == "startup" || mode == "drawn" ? 2 : 3;
    if (args.size() <= first || count < 0) die("bad arguments");
    std::vector<Program> programs;
    for (size_t i = first; i < args.size(); ++i)
        programs.push_back(parseProgram(args[i]));
    Watcher x;
    std::vector<std::vector<double>> values(programs.size()), rss(programs.size()),
        firstDrawn(programs.size());
    if (mode == "idle") {
        const auto [kib, ms] = memoryRun(x, programs[0], args[2], count);
        std::printf("IDLE %ld %ld\n", kib, ms);
        return 0;
    }
    if (mode == "drawn") {
        if (!x.damageKnown()) die("the X server has no DAMAGE extension");
        const char* shots = std::getenv("QLMEDIT_BENCH_SHOTS");
        std::vector<uint64_t> pictures(programs.size());
        const auto unlike = [&](const Program& p) {
            return p.differsFrom >= 0 && size_t(p.differsFrom) < programs.size()
                       ? pictures[size_t(p.differsFrom)]
                       : 0;
        };
        for (int pass = 0; pass < 2; ++pass) // those that others differ from first
            for (size_t k = 0; k < programs.size(); ++k)
                if ((programs[k].differsFrom >= 0) == (pass == 1))
                    pictures[k] = drawnRun(x, programs[k], "", unlike(programs[k])).hash;
        for (int round = 0; round < count; ++round)
            for (size_t j = 0; j < programs.size(); ++j) {
                const size_t k = turn(round, j, programs.size());
                const std::string ppm = shots && round == 0
                                            ? std::string(shots) + "/p" + std::to_string(k) + ".ppm"
                                            : std::string();
                const Drawn d = drawnRun(x, programs[k], ppm, unlike(programs[k]));
                values[k].push_back(d.ms);
                rss[k].push_back(double(d.kib));
                firstDrawn[k].push_back(d.firstMs);
                std::printf("RUN p%zu %.3f\nPICTURE p%zu %d %016llx\n", k, d.ms, k, round,
                            static_cast<unsigned long long>(d.hash));
            }
        reportAllPairs(programs, values, rss, firstDrawn);
        return 0;
    }
    if (mode != "startup" && mode != "memory") die("unknown mode " + mode);
    for (int round = 0; round < count; ++round) {
        for (size_t j = 0; j < programs.size(); ++j) {
            const size_t k = turn(round, j, programs.size());
            if (mode == "startup") {
                const auto [ms, kib] = startupRun(x, programs[k]);
                values[k].push_back(ms);
                rss[k].push_back(double(kib));
            } else {
                values[k].push_back(double(memoryRun(x, programs[k], args[2], 0).first));
            }
            std::printf("RUN p%zu %.3f\n", k, values[k].back());
        }
    }
    report(programs, values);
    if (mode == "startup")
        for (size_t k = 0; k < programs.size(); ++k)
            std::printf("RSS p%zu %.0f\n", k, median(rss[k]));
    return 0;
}
