#include "platform/widgets/FrameRules.h"

#include <climits>
#include <QtTest>

using namespace framerules;

// The rules alone, for known screens and frames: no window, no window system.
class TestFrameRules : public QObject {
    Q_OBJECT
private slots:
    void centredInArea_data();
    void centredInArea();
    void positionFitsSixteenBitsOfDevicePixels_data();
    void positionFitsSixteenBitsOfDevicePixels();
    void sizeBounds_data();
    void sizeBounds();
    void plausibleFrames_data();
    void plausibleFrames();
    void keptOnAScreen_data();
    void keptOnAScreen();
};

// Half of the spare room is added to the area's own origin, not to that of the desktop. With the
// panel along the top, y is 40 + (984 - 446) / 2 = 309.
void TestFrameRules::centredInArea_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QPoint>("expected");
    const QSize form(202, 446);
    QTest::newRow("1280x1024") << form << QRect(0, 0, 1280, 1024) << QPoint(539, 289);
    QTest::newRow("panel along the top") << form << QRect(0, 40, 1280, 984) << QPoint(539, 309);
    QTest::newRow("panel along the left") << form << QRect(64, 0, 1216, 1024) << QPoint(571, 289);
    QTest::newRow("second screen to the right")
        << form << QRect(1280, 0, 1024, 768) << QPoint(1691, 161);
    // The origin may be negative: -1024 + (1024 - 202) / 2 = -613.
    QTest::newRow("screen left of the origin")
        << form << QRect(-1024, 0, 1024, 768) << QPoint(-613, 161);
    // The spare room is 821 by 321, and the halves of 410.5 and 160.5 are dropped.
    QTest::newRow("odd room rounds down") << form << QRect(0, 0, 1023, 767) << QPoint(410, 160);
    QTest::newRow("1280x1024 at scale 2") << form << QRect(0, 0, 640, 512) << QPoint(219, 33);
    // A side without spare room starts at the area's edge instead of before it, which keeps the
    // top left corner in view. The other side is still centred, as the next row shows.
    QTest::newRow("larger than the area")
        << QSize(2000, 1500) << QRect(0, 40, 1280, 984) << QPoint(0, 40);
    QTest::newRow("wider only") << QSize(2000, 446) << QRect(100, 0, 1280, 1024)
                                << QPoint(100, 289);
}

void TestFrameRules::centredInArea() {
    QFETCH(QSize, size);
    QFETCH(QRect, area);
    QFETCH(QPoint, expected);
    QCOMPARE(centred(size, area), QRect(expected, size));
}

// The position in device pixels, origin + (value - origin) * scale, must stay within -32768 to
// 32767. The limit is turned back into the units of the value, so at scale 2 and origin 0 the
// highest position is 16383.
void TestFrameRules::positionFitsSixteenBitsOfDevicePixels_data() {
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("origin");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<int>("expected");
    QTest::newRow("inside, scale 1") << 20000 << 0 << 1.0 << 20000;
    QTest::newRow("inside when doubled") << 16383 << 0 << 2.0 << 16383;
    QTest::newRow("beyond when doubled") << 20000 << 0 << 2.0 << 16383;
    QTest::newRow("below when doubled") << -20000 << 0 << 2.0 << -16384;
    // 32767 / 1.5 is 21844.67 and -32768 / 1.5 is -21845.33. Both lose their fraction toward zero,
    // since rounding outward would pass the limit again.
    QTest::newRow("beyond when 1.5 times") << 30000 << 0 << 1.5 << 21844;
    QTest::newRow("below when 1.5 times") << -30000 << 0 << 1.5 << -21845;
    QTest::newRow("beyond, scale 1") << 40000 << 0 << 1.0 << 32767;
    QTest::newRow("below, scale 1") << -40000 << 0 << 1.0 << -32768;
    QTest::newRow("largest int") << INT_MAX << 0 << 1.0 << 32767;
    QTest::newRow("lowest int") << INT_MIN << 0 << 1.0 << -32768;
    QTest::newRow("second screen, inside") << 1500 << 1280 << 2.0 << 1500;
    // The scale applies to the distance from the screen's origin: 1280 + (32767 - 1280) / 2 is
    // 17023.5, cut to 17023. The lower end is 1280 + (-32768 - 1280) / 2 = -15744.
    QTest::newRow("second screen, beyond") << 20000 << 1280 << 2.0 << 17023;
    QTest::newRow("second screen, below") << -20000 << 1280 << 2.0 << -15744;
    // A scale of 0 gives the same bound as scale 1.
    QTest::newRow("no scale known") << 40000 << 0 << 0.0 << 32767;
}

void TestFrameRules::positionFitsSixteenBitsOfDevicePixels() {
    QFETCH(int, value);
    QFETCH(int, origin);
    QFETCH(qreal, scale);
    QFETCH(int, expected);
    QCOMPARE(boundedPosition(value, origin, scale), expected);
}

// A size is held between a least of 136 x 39 and the desktop plus the frame's margins, each side
// on its own.
void TestFrameRules::sizeBounds_data() {
    QTest::addColumn<QSize>("wanted");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QSize>("desktop");
    const QSize desktop(1280, 1024);
    const QMargins none;
    const QMargins openbox(1, 23, 1, 5);
    QTest::newRow("designed") << QSize(202, 446) << none << QSize(202, 446) << desktop;
    QTest::newRow("0 x 0") << QSize(0, 0) << none << QSize(136, 39) << desktop;
    QTest::newRow("-500 x -500") << QSize(-500, -500) << none << QSize(136, 39) << desktop;
    QTest::newRow("lowest ints") << QSize(INT_MIN, INT_MIN) << openbox << QSize(136, 39) << desktop;
    QTest::newRow("100000 x 100000")
        << QSize(100000, 100000) << none << QSize(1280, 1024) << desktop;
    // The margins add 1 + 1 to the width and 23 + 5 to the height, so the upper bound is 1282 x
    // 1052.
    QTest::newRow("largest ints, framed")
        << QSize(INT_MAX, INT_MAX) << openbox << QSize(1282, 1052) << desktop;
    QTest::newRow("one side too large")
        << QSize(5000, 300) << openbox << QSize(1282, 300) << desktop;
    // The frame takes 200 of the height, so the least height rises to 201, one more than the
    // frame. Its width of 100 would ask for 101, and 136 is already more.
    QTest::newRow("frame taller than the least")
        << QSize(1, 1) << QMargins(50, 150, 50, 50) << QSize(136, 201) << desktop;
    // Where the two bounds conflict, the least size wins over the desktop.
    QTest::newRow("desktop smaller than the least")
        << QSize(500, 500) << none << QSize(136, 39) << QSize(100, 20);
}

void TestFrameRules::sizeBounds() {
    QFETCH(QSize, wanted);
    QFETCH(QMargins, frame);
    QFETCH(QSize, expected);
    QFETCH(QSize, desktop);
    QCOMPARE(boundedSize(wanted, frame, desktop), expected);
}

// Left and right together may reach 100, top and bottom together 200, and no edge may be negative.
// A frame that breaks one of these limits is replaced by empty margins as a whole, not trimmed to
// fit.
void TestFrameRules::plausibleFrames_data() {
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QMargins>("expected");
    QTest::newRow("openbox") << QMargins(1, 23, 1, 5) << QMargins(1, 23, 1, 5);
    QTest::newRow("none") << QMargins() << QMargins();
    QTest::newRow("negative edge") << QMargins(-1, 23, 1, 5) << QMargins();
    QTest::newRow("100 wide") << QMargins(50, 0, 50, 0) << QMargins(50, 0, 50, 0);
    QTest::newRow("101 wide") << QMargins(50, 0, 51, 0) << QMargins();
    QTest::newRow("200 high") << QMargins(0, 150, 0, 50) << QMargins(0, 150, 0, 50);
    QTest::newRow("201 high") << QMargins(0, 151, 0, 50) << QMargins();
}

void TestFrameRules::plausibleFrames() {
    QFETCH(QMargins, frame);
    QFETCH(QMargins, expected);
    QCOMPARE(plausibleFrame(frame), expected);
}

Q_DECLARE_METATYPE(QList<Screen>)

void TestFrameRules::keptOnAScreen_data() {
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QList<Screen>>("screens");
    QTest::addColumn<QPoint>("expected");
    const QSize form(202, 446);
    const Screen one{QRect(0, 0, 1280, 1024), QRect(0, 40, 1280, 984)}; // a panel along the top
    const Screen right{QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 738)};
    const QList<Screen> both{one, right};
    QTest::newRow("on the screen") << QRect(QPoint(20, 10), form) << both << QPoint(20, 10);
    QTest::newRow("one pixel on it")
        << QRect(QPoint(-201, -445), form) << both << QPoint(-201, -445);
    QTest::newRow("under the panel only") << QRect(QPoint(20, 0), form) << both << QPoint(20, 0);
    QTest::newRow("-30000, -30000") << QRect(QPoint(-30000, -30000), form) << both << QPoint(0, 40);
    // 0x7FFFFFFF as X11 holds it
    QTest::newRow("32767, 32767") << QRect(QPoint(32767, 32767), form) << both << QPoint(2102, 292);
    QTest::newRow("just left of the first")
        << QRect(QPoint(-202, 300), form) << both << QPoint(0, 300);
    QTest::newRow("below the second, nearer the first")
        << QRect(QPoint(1400, 1100), form) << both << QPoint(1078, 578);
    QTest::newRow("below the second, nearer it")
        << QRect(QPoint(1600, 800), form) << QList<Screen>{right} << QPoint(1600, 292);
    QTest::newRow("larger than the area") << QRect(-5000, 0, 3000, 2000) << both << QPoint(0, 40);
    QTest::newRow("no screens") << QRect(QPoint(-30000, 5), form) << QList<Screen>()
                                << QPoint(-30000, 5);
}

void TestFrameRules::keptOnAScreen() {
    QFETCH(QRect, frame);
    QFETCH(QList<Screen>, screens);
    QFETCH(QPoint, expected);
    QCOMPARE(onScreen(frame, screens), QRect(expected, frame.size()));
}

QTEST_APPLESS_MAIN(TestFrameRules)
#include "tst_framerules.moc"
