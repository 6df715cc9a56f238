#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QSize>

// The rules that place a window's outer frame, over plain rectangles and margins, all in the
// window system's logical pixels unless said otherwise.
namespace framerules {

// X11 keeps window positions in 16 bits, in device pixels.
inline constexpr int kLeastDevicePosition = -32768;
inline constexpr int kMostDevicePosition = 32767;
// The smallest outer size that still shows a title bar with its buttons, as the platform the
// windows were designed on keeps it (its minimum tracking size at 96 dpi).
inline constexpr QSize kLeastOuterSize(136, 39);
// No real frame is larger: its two side edges, and its title bar with the bottom edge.
inline constexpr int kMostFrameWidth = 100;
inline constexpr int kMostFrameHeight = 200;
// How long a new window waits, before it is first shown, for the window manager to say which
// frame it will get. A window manager answers at once; one that does not is not waited for
// again, and the window is shown as if none had been asked.
inline constexpr int kMostFrameAnswerMs = 200;

// The frame a window manager reports, or none while it reparents the window: a frame can then
// be seen that is not there yet, or not there any more, negative or too large.
QMargins plausibleFrame(QMargins frame);

// Like the platform the windows were designed on, a titled window is kept between its minimum
// tracking size and about the virtual desktop plus its frame, whatever it is asked for, so
// that it can always be seen, moved and closed.
QSize boundedSize(QSize wanted, QMargins frame, QSize desktop);

// The nearest position to VALUE, along one axis, that the window system can hold: on a screen
// whose origin is ORIGIN, Qt puts a logical position p at the device position
// (p - ORIGIN) * scale + ORIGIN. Positions may lie far off the screen.
int boundedPosition(int value, int origin, qreal scale);

// SIZE centred in AREA, the part of a screen that windows may take; its left and top edges
// never before AREA's.
QRect centred(QSize size, QRect area);

// A screen as windows are placed on it: all of it, and the part that windows may take.
struct Screen {
    QRect geometry;
    QRect available;
};

// A window's outer rectangle as it is shown: kept where it still touches a screen, else
// brought into the free part of the nearest one (its size kept; where it is larger, its left
// and top edges at the area's), so that a placement stored while another screen was
// attached leaves no window out of reach. Kept as it is without screens.
QRect onScreen(QRect frame, const QList<Screen>& screens);

} // namespace framerules
