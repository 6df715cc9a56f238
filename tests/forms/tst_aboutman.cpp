#include "Expected.h"
#include "FormControls.h"
#include "forms/Aboutman.h"
#include "forms/Unit1.h"
#include "ModalDriver.h"
#include "platform/core/Registry.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormFrame.h"
#include "TestUtil.h"

#include <functional>
#include <memory>
#include <QAccessible>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>
#include <tuple>

using namespace testutil;

namespace {

// How a row ends the About box's showing.
using CloseAbout = std::function<void(TfrmAboutMan*)>;

QImage background(TfrmAboutMan& about) {
    return AboutControls(about).imgBack->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

// Draws frames until the one drawn at `pos`; returns that frame.
QImage frameAt(TfrmAboutMan& about, int pos) {
    QTimer* timer = about.findChild<QTimer*>("Timer1");
    timer->stop();
    // Frames drawn one after another from the first, as the timer would.
    while (about.ScrollPos() != pos)
        about.Timer1Timer(timer);
    about.Timer1Timer(timer);
    return AboutControls(about).pbxView->Canvas().copy();
}

bool rowHasTextPixel(const QImage& frame, const QImage& back, int y) {
    for (int x = 0; x < frame.width(); ++x)
        if (frame.pixel(x, y) != back.pixel(x, y)) return true;
    return false;
}

} // namespace

Q_DECLARE_METATYPE(CloseAbout)

class TestAboutman : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void formDescription();
    void pictures();
    void scrollerSetUp();
    void firstFramesShowOnlyTheBackground();
    void shadowLiesUnderText();
    void cycleIs419Frames();
    void closesByOkEnterAndCloseBoxNotEscape_data();
    void closesByOkEnterAndCloseBoxNotEscape();
    void openedTwiceStartsAgainWhereItClosed();
    void creditsForScreenReaders();
    void framesAtDevicePixelRatio2();

private:
    std::unique_ptr<TestFolder> dir_;
};

void TestAboutman::initTestCase() {
    Application::Initialize();
}

void TestAboutman::init() {
    dir_ = std::make_unique<TestFolder>();
}

// What a user would see go wrong: the designed outer size, fixed; the captions and faces; the
// credits; OK alone taking the focus. Where each control sits is the form file's to say.
void TestAboutman::formDescription() {
    TfrmAboutMan about;
    const AboutControls controls(about);
    const AboutControls* ui = &controls;
    QCOMPARE(about.objectName(), QString("frmAboutMan"));
    QCOMPARE(about.windowTitle(), QString("About..."));
    QCOMPARE(about.size(), QSize(344, 302));
    QCOMPARE(about.minimumSize(), about.maximumSize());
    const Qt::WindowFlags flags = about.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QCOMPARE(ui->pbxView->size(), QSize(300, 200));
    // The picture and the text the view draws from are not shown themselves.
    QVERIFY(ui->imgBack->isHidden());
    QVERIFY(ui->Memo1->isHidden());
    QCOMPARE(ui->Button1->text(), QString("OK"));
    QVERIFY(!ui->Button1->isDefault());
    QCOMPARE(ui->Label1->text(), QString("Ａｂｏｕｔ 情報"));
    QVERIFY(ui->Label1->font().bold() && ui->Label1->font().italic());
    QCOMPARE(ui->Label1->font().pixelSize(), 15);
    // OK is the only control that takes the focus.
    for (QWidget* w : about.findChildren<QWidget*>())
        if (w != ui->Button1 && w->isVisibleTo(&about)) QCOMPARE(w->focusPolicy(), Qt::NoFocus);

    const QStringList lines = about.Lines();
    QCOMPARE(lines.size(), 22);
    for (int i : {0, 5, 10, 12, 14, 16, 20, 21})
        QCOMPARE(lines[i], QString());
    QCOMPARE(lines[11], QString::fromUtf8("         \u3000ザ・クィルマー"));
    QCOMPARE(lines[13], QString("           改造プログラム"));
    QCOMPARE(lines[15], QString("            Version 1.00"));
    for (int i : {17, 18, 19})
        QVERIFY(!lines[i].trimmed().isEmpty());
    QCOMPARE(ui->Memo1->font().family(), QString("ＭＳ ゴシック"));
    QCOMPARE(ui->Memo1->font().pixelSize(), 15);
    QVERIFY(ui->Memo1->font().italic());
}

void TestAboutman::pictures() {
    for (auto [name, w, h, colours] : {std::tuple{":/pictures/back.bmp", 300, 200, 256},
                                       std::tuple{":/pictures/small.bmp", 32, 32, 16}}) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bmp = f.readAll();
        const auto u16 = [&](int at) { return qFromLittleEndian<quint16>(bmp.constData() + at); };
        const auto u32 = [&](int at) { return qFromLittleEndian<quint32>(bmp.constData() + at); };
        QCOMPARE(bmp.left(2), QByteArray("BM"));
        QCOMPARE(int(u32(18)), w);
        QCOMPARE(int(u32(22)), h);
        QCOMPARE(int(u16(28)), colours == 256 ? 8 : 4); // bits per pixel
        QCOMPARE(int(u32(30)), 0);                      // uncompressed
        QCOMPARE(int(u32(46)), colours);                // palette entries
    }
    TfrmAboutMan about;
    QCOMPARE(AboutControls(about).imgBack->pixmap().size(), QSize(300, 200));
    QCOMPARE(AboutControls(about).Image2->pixmap().size(), QSize(32, 32));
}

void TestAboutman::scrollerSetUp() {
    TfrmAboutMan about;
    QCOMPARE(about.ScrollPos(), 0);
    QCOMPARE(about.DrawFont().family(), QString("ＭＳ ゴシック"));
    QCOMPARE(about.DrawFont().pixelSize(), 15); // 15 px -> 11 pt -> 15 px at 96 dpi
    QVERIFY(about.DrawFont().italic());
    QVERIFY(!about.DrawFont().bold());
    QCOMPARE(about.Pitch(), 19);
    QCOMPARE(about.findChild<QTimer*>("Timer1")->interval(), 100);
    QVERIFY(about.findChild<QTimer*>("Timer1")->isActive());
    // Until the first tick the view is white.
    const QImage canvas = AboutControls(about).pbxView->Canvas();
    QCOMPARE(canvas.size(), QSize(300, 200));
    QCOMPARE(canvas.pixel(0, 0), qRgb(255, 255, 255));
    QCOMPARE(canvas.pixel(299, 199), qRgb(255, 255, 255));
    // The drawing font shows Japanese.
    QVERIFY(QFontMetrics(about.DrawFont()).inFont(QChar(u'ザ')));
}

void TestAboutman::firstFramesShowOnlyTheBackground() {
    TfrmAboutMan about;
    const QImage back = background(about);
    QCOMPARE(frameAt(about, 0), back);
    QCOMPARE(about.ScrollPos(), -1);
    for (int pos = -1; pos > -10; --pos)
        QVERIFY2(frameAt(about, pos) == back, qPrintable(QString::number(pos)));
    // The title line's text cell reaches into the view at -10; its glyphs show by -13.
    bool shown = false;
    for (int pos = -10; pos >= -13 && !shown; --pos)
        shown = rowHasTextPixel(frameAt(about, pos), back, 199);
    QVERIFY(shown);
}

void TestAboutman::shadowLiesUnderText() {
    TfrmAboutMan about;
    const QImage frame = frameAt(about, -150);
    int black = 0;
    int grey = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb p = frame.pixel(x, y);
            if (p == qRgb(0, 0, 0)) {
                ++black;
                // The shadow of every black pixel lies 3 right and 3 down: grey, or under
                // black text.
                if (x + 3 < frame.width() && y + 3 < frame.height()) {
                    const QRgb s = frame.pixel(x + 3, y + 3);
                    QVERIFY(s == qRgb(128, 128, 128) || s == qRgb(0, 0, 0));
                }
            } else if (p == qRgb(128, 128, 128)) {
                ++grey;
            }
        }
    }
    QVERIFY(black > 100);
    QVERIFY(grey > 100);
    // Black text drawn alone lands on the same pixels: its shadow never covers it.
    QImage alone = background(about);
    {
        QPainter p(&alone);
        p.setFont(about.DrawFont());
        p.setPen(Qt::black);
        const QStringList lines = about.Lines();
        for (int i = 0; i < lines.size(); ++i)
            p.drawText(QPoint(20, 19 * i - 150 + p.fontMetrics().ascent()), lines[i]);
    }
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (alone.pixel(x, y) == qRgb(0, 0, 0)) QCOMPARE(frame.pixel(x, y), qRgb(0, 0, 0));
}

void TestAboutman::cycleIs419Frames() {
    TfrmAboutMan about;
    about.findChild<QTimer*>("Timer1")->stop();
    QList<int> drawnAt;
    for (int tick = 0; tick < 420; ++tick) {
        drawnAt << about.ScrollPos();
        about.Timer1Timer(about.findChild<QTimer*>("Timer1"));
    }
    QCOMPARE(drawnAt[0], 0);
    QCOMPARE(drawnAt[418], -418);
    QCOMPARE(drawnAt[419], 0);
    QVERIFY(!drawnAt.contains(-419));
    QCOMPARE(about.ScrollPos(), -1);
}

void TestAboutman::closesByOkEnterAndCloseBoxNotEscape_data() {
    QTest::addColumn<CloseAbout>("closeIt");
    QTest::newRow("OK") << CloseAbout([](TfrmAboutMan* about) {
        QTest::mouseClick(AboutControls(about).Button1, Qt::LeftButton);
    });
    QTest::newRow("Enter") << CloseAbout(
        [](TfrmAboutMan* about) { QTest::keyClick(AboutControls(about).Button1, Qt::Key_Return); });
    QTest::newRow("close box") << CloseAbout([](TfrmAboutMan* about) { about->close(); });
}

void TestAboutman::closesByOkEnterAndCloseBoxNotEscape() {
    QFETCH(CloseAbout, closeIt);
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalDriver driver;
    QPointer<TfrmAboutMan> shown;
    bool stayedAfterEscape = false;
    driver.push([&](QWidget* w) {
        shown = qobject_cast<TfrmAboutMan*>(w);
        if (!shown) return;
        QTest::keyClick(AboutControls(shown).Button1, Qt::Key_Escape);
        stayedAfterEscape = shown->isVisible();
        shown->Frame->SetLeft(40);
        shown->Frame->SetTop(30);
        closeIt(shown);
    });
    QTest::mouseClick(Form1Controls(form).Button5, Qt::LeftButton);
    QCOMPARE(driver.seen.size(), 1);
    QCOMPARE(driver.seen[0].kind, QString("TfrmAboutMan"));
    QVERIFY(stayedAfterEscape);
    QVERIFY(shown.isNull()); // destroyed once closed
    TRegistry store;
    QVERIFY(store.OpenKey(expected::kAboutmanKey, false));
    QCOMPARE(store.ReadInteger("Left"), 40);
    QCOMPARE(store.ReadInteger("Top"), 30);
    QCOMPARE(store.ReadInteger("Width"), 344 + 4); // the offscreen frame is 2 px wide
    QCOMPARE(store.ReadInteger("Height"), 302 + 4);
}

void TestAboutman::openedTwiceStartsAgainWhereItClosed() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ModalDriver driver;
    QList<int> startPos;
    QList<QRect> frames;
    const auto answer = [&](int moveTo) {
        return [&, moveTo](QWidget* w) {
            auto* about = qobject_cast<TfrmAboutMan*>(w);
            if (!about) return;
            startPos << about->ScrollPos();
            frames << about->frameGeometry();
            QTRY_VERIFY(about->ScrollPos() < -2); // it scrolls while shown
            if (moveTo >= 0) about->move(moveTo, moveTo);
            AboutControls(about).Button1->click();
        };
    };
    driver.push(answer(120));
    driver.push(answer(-1));
    QTest::mouseClick(Form1Controls(form).Button5, Qt::LeftButton);
    QTest::mouseClick(Form1Controls(form).Button5, Qt::LeftButton);
    QCOMPARE(startPos, QList<int>({0, 0}));
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[1].topLeft(), QPoint(120, 120));
    QCOMPARE(frames[1].size(), frames[0].size());
}

void TestAboutman::creditsForScreenReaders() {
    TfrmAboutMan about;
    QAccessibleInterface* view =
        QAccessible::queryAccessibleInterface(AboutControls(about).pbxView);
    QVERIFY(view);
    QCOMPARE(view->text(QAccessible::Name), QString("クレジット"));
    const QStringList lines = view->text(QAccessible::Description).split('\n');
    QStringList expected;
    for (const QString& line : about.Lines())
        if (!line.isEmpty()) expected << line.trimmed();
    QCOMPARE(lines, expected);
    QCOMPARE(lines.size(), 6); // title, program, version, three lines of rights
    QCOMPARE(lines.constFirst(), expected::kMainTitle);
}

// On a screen of twice the density: where the screen has another, in a run of this test
// alone at that density.
void TestAboutman::framesAtDevicePixelRatio2() {
    if (qApp->devicePixelRatio() != 2) {
        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_SCALE_FACTOR", "2");
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {"framesAtDevicePixelRatio2"});
        QVERIFY(run.waitForFinished(60000));
        const QString out = QString::fromUtf8(run.readAll());
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains("PASS   : TestAboutman::framesAtDevicePixelRatio2()"),
                 qPrintable(out));
        return;
    }
    TfrmAboutMan about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.devicePixelRatioF(), 2.0);
    // The same 300 x 200 view and rules, composed in device pixels.
    QCOMPARE(AboutControls(about).pbxView->size(), QSize(300, 200));
    QCOMPARE(about.Pitch(), 19);
    const QImage frame = frameAt(about, -150);
    QCOMPARE(frame.size(), QSize(600, 400));
    QCOMPARE(frame.devicePixelRatio(), 2.0);
    const QRgb black = qRgb(0, 0, 0), grey = qRgb(128, 128, 128);
    // The shadow lies 6 device pixels right of and below the text: where a black pixel has
    // no black 6 pixels down and right, the shadow is there.
    int shadowed = 0, checked = 0;
    for (int y = 0; y + 6 < frame.height(); ++y)
        for (int x = 0; x + 6 < frame.width(); ++x)
            if (frame.pixel(x, y) == black && frame.pixel(x + 6, y + 6) != black) {
                ++checked;
                shadowed += frame.pixel(x + 6, y + 6) == grey;
            }
    QVERIFY(checked > 100);
    QCOMPARE(shadowed, checked);
    // Drawn at that density, not a 1x frame made larger: some edges of the text fall on odd
    // device pixels, which doubled pixels never do.
    int oddEdges = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 1; x < frame.width(); ++x)
            if (frame.pixel(x, y) == black && frame.pixel(x - 1, y) != black && x % 2 == 1)
                ++oddEdges;
    QVERIFY2(oddEdges > 20, qPrintable(QString::number(oddEdges)));
}

QTEST_MAIN(TestAboutman)
#include "tst_aboutman.moc"
