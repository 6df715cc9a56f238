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

namespace {

// How far apart two rectangles are, squared; 0 where they overlap.
qint64 distance2(const QRect& a, const QRect& b) {
    const auto gap = [](qint64 lowA, qint64 highA, qint64 lowB, qint64 highB) {
        return std::max<qint64>({0, lowB - highA, lowA - highB});
    };
    const qint64 dx = gap(a.left(), a.right(), b.left(), b.right());
    const qint64 dy = gap(a.top(), a.bottom(), b.top(), b.bottom());
    return dx * dx + dy * dy;
}

// The nearest place for VALUE within [low, low + room - length]; low where it does not fit.
int within(int value, int length, int low, int room) {
    return std::max(low, std::min(value, low + room - length));
}

} // namespace

QRect onScreen(QRect frame, const QList<Screen>& screens) {
    const Screen* nearest = nullptr;
    qint64 best = 0;
    for (const Screen& screen : screens) {
        if (screen.geometry.intersects(frame)) return frame;
        const qint64 d = distance2(frame, screen.geometry);
        if (!nearest || d < best) {
            nearest = &screen;
            best = d;
        }
    }
    if (!nearest) return frame;
    const QRect& area = nearest->available;
    frame.moveTo(within(frame.x(), frame.width(), area.x(), area.width()),
                 within(frame.y(), frame.height(), area.y(), area.height()));
    return frame;
}

} // namespace framerules
