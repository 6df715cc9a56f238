/*
 * Pure calculations that sanitise a reported frame, limit a window's size and position, and centre
 * it; they keep no state and touch no window.
 */
#include "platform/widgets/FrameRules.h"

#include <algorithm>
#include <cmath>
#include <QPoint>

namespace framerules {

QMargins plausibleFrame(QMargins frame) {
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0 ||
        frame.left() + frame.right() > kMostFrameWidth ||
        frame.top() + frame.bottom() > kMostFrameHeight)
        return QMargins();
    return frame;
}

QSize boundedSize(QSize wanted, QMargins frame, QSize desktop) {
    const QSize edges(frame.left() + frame.right(), frame.top() + frame.bottom());
    // Leaves at least one pixel of client area inside the frame, however thick that is.
    const QSize least = kLeastOuterSize.expandedTo(edges + QSize(1, 1));
    const QSize most = (desktop + edges).expandedTo(least);
    return wanted.expandedTo(least).boundedTo(most);
}

int boundedPosition(int value, int origin, qreal scale) {
    if (!(scale > 0)) scale = 1;
    // The widest logical range whose device positions all fit, rounded inwards.
    const double least = std::ceil(origin + (kLeastDevicePosition - origin) / scale);
    // At origin 0 and scale 2 the range is -16384 to 16383, as 16383.5 is rounded down.
    const double most = std::floor(origin + (kMostDevicePosition - origin) / scale);
    return int(std::clamp(double(value), least, most));
}

QRect centred(QSize size, QRect area) {
    // A size of 1200 in an area 1000 wide would give -100; the 0 keeps the left edge visible.
    return QRect(QPoint(area.x() + std::max(0, (area.width() - size.width()) / 2),
                        area.y() + std::max(0, (area.height() - size.height()) / 2)),
                 size);
}

} // namespace framerules
