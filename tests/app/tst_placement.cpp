/*
 * Drives the real TForm1 window against a registry store in a temporary folder, checking where the
 * window opens and what closing it leaves behind. Before each test row, init makes a new folder
 * and points QLMEDIT_REGISTRY at it, so rows share no stored placement. The tests seed or read the
 * store through TRegistry under kKey, build a form, and compare its Position before the first show
 * and its frame geometry after it.
 */
#include "app/Placement.h"
#include "forms/Unit1.h"
#include "ModalDriver.h"
#include "platform/core/Registry.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormFrame.h"
#include "TestUtil.h"

#include <QScreen>
#include <QtTest>

using namespace testutil;

namespace {
const QString kKey = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR\\UNIT1");

// Halves are whole pixels and never below 0, so a window larger than the screen starts at the
// corner. On an 800x800 screen, 202x446 lands at (299, 177).
QRect centred(QSize size) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return QRect(QPoint(qMax(0, (screen.width() - size.width()) / 2),
                        qMax(0, (screen.height() - size.height()) / 2)),
                 size);
}
} // namespace

class TestPlacement : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstRunCentresThenRemembers();
    void partialOrOddValues_data();
    void partialOrOddValues();
    void unwritableStoreClosesSilently_data();
    void unwritableStoreClosesSilently();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<QTemporaryDir> dir_;
};

void TestPlacement::initTestCase() {
    Application::Initialize();
}

// Assigning the new folder deletes the one before it, store included. The variable has to be set
// before the test makes a form or a TRegistry.
void TestPlacement::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    qputenv("QLMEDIT_REGISTRY", QFile::encodeName(path("registry.sqlite3")));
}

void TestPlacement::firstRunCentresThenRemembers() {
    {
        TForm1 form;
        QCOMPARE(form.Frame->Position(), poScreenCenter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.frameGeometry(), centred(QSize(202, 446)));
        // Centring is used up by the first show: from here Position reads poDesigned, so it must
        // be compared with poScreenCenter before show().
        QCOMPARE(form.Frame->Position(), poDesigned);
        form.move(31, 42);
        form.resize(300, 400);
        QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(31, 42));
        // Nothing is stored while the window is open.
        QVERIFY(!QFile::exists(path("registry.sqlite3")));
        form.close();
    }
    TRegistry store;
    // With false the key is not created, so opening it shows that the closed window stored it.
    QVERIFY(store.OpenKey(kKey, false));
    const QRect stored(store.ReadInteger("Left"), store.ReadInteger("Top"),
                       store.ReadInteger("Width"), store.ReadInteger("Height"));
    TForm1 again;
    QCOMPARE(again.Frame->Position(), poDesigned);
    again.show();
    QVERIFY(QTest::qWaitForWindowExposed(&again));
    QCOMPARE(again.frameGeometry(), stored);
    QCOMPARE(stored.topLeft(), QPoint(31, 42));
    // The outer frame is stored, not the client area.
    QCOMPARE(stored.size(), QSize(300, 400) + (again.frameGeometry().size() - again.size()));
}

void TestPlacement::partialOrOddValues_data() {
    QTest::addColumn<QStringList>("values"); // name=value, or name="text"
    // The test goes by the top left alone: (0, 0) means centred at this size, so a row cannot
    // expect a window restored to exactly that corner.
    QTest::addColumn<QRect>("expected");     // an empty rect: centred at this size
    QTest::newRow("only Top and Left") << QStringList{"Top=10", "Left=20"} << QRect(0, 0, 202, 446);
    QTest::newRow("Height missing")
        << QStringList{"Top=10", "Left=20", "Width=250"} << QRect(0, 0, 250, 446);
    // Top fails first, and the good Width and Height are not applied either: 202x446, not 250x300.
    // In the row above, Width comes before the missing Height and does count. The rows fit a read
    // in the order Top, Left, Width, Height that stops at the first unusable value.
    QTest::newRow("Top is text") << QStringList{"Top=\"10\"", "Left=20", "Width=250", "Height=300"}
                                 << QRect(0, 0, 202, 446);
    QTest::newRow("complete") << QStringList{"Top=10", "Left=20", "Width=250", "Height=300"}
                              << QRect(20, 10, 250, 300);
    QTest::newRow("off screen and negative")
        << QStringList{"Top=-30", "Left=5000", "Width=250", "Height=300"}
        << QRect(5000, -30, 250, 300);
}

void TestPlacement::partialOrOddValues() {
    QFETCH(QStringList, values);
    QFETCH(QRect, expected);
    {
        TRegistry store;
        QVERIFY(store.OpenKey(kKey, true));
        for (const QString& v : values) {
            const QString name = v.section('=', 0, 0);
            // Takes all that follows the first '='. Top="10" gives the value "10" with its quotes,
            // which mid() strips so that the two characters 10 are stored as a string.
            const QString value = v.section('=', 1);
            if (value.startsWith('"'))
                store.WriteString(name, value.mid(1, value.size() - 2));
            else
                store.WriteInteger(name, value.toInt());
        }
    }
    TForm1 form;
    const bool restored = expected.topLeft() != QPoint(0, 0);
    QCOMPARE(form.Frame->Position(), restored ? poDesigned : poScreenCenter);
    if (restored) QCOMPARE(form.Frame->Frame(), expected); // applied as stored, unchecked
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The offscreen platform keeps a frame's edge on the screen; a real one need not.
    const QRect want = restored ? expected : centred(expected.size());
    // Only the row with Top=-30 misses this check; it is held to its size alone.
    if (want.top() >= 0) QCOMPARE(form.frameGeometry(), want);
    QCOMPARE(form.frameGeometry().size(), want.size());
}

void TestPlacement::unwritableStoreClosesSilently_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder missing") << "nofolder";
    QTest::newRow("damaged store") << "damaged";
    QTest::newRow("symlink in place") << "symlink";
    QTest::newRow("read-only for this user") << "readonly";
}

void TestPlacement::unwritableStoreClosesSilently() {
    QFETCH(QString, kind);
    QString store = path("registry.sqlite3");
    // Also tells the final check what to expect: when not empty, the file must still hold exactly
    // these bytes.
    QByteArray before;
    if (kind == "nofolder") {
        store = path("none/registry.sqlite3");
    } else if (kind == "damaged") {
        before = QByteArray(2048, 'x');
        writeBytes(store, before);
    } else if (kind == "symlink") {
        before = "not a store";
        writeBytes(path("victim"), before);
        QVERIFY(QFile::link(path("victim"), store));
    } else {
        if (isRoot()) {
            // Root may write any file: let an unprivileged user try instead.
            openUp(*dir_);
            {
                TRegistry seed;
                QVERIFY(seed.OpenKey(kKey, true));
                seed.WriteInteger("Top", 77);
            }
            QFile::setPermissions(store, QFile::ReadOwner | QFile::ReadOther);
            const ToolResult r =
                runUnprivileged("qlm_filetool", {"store-save", store}, dir_->path());
            QCOMPARE(r.out, QString("fail"));
            TRegistry check;
            QVERIFY(check.OpenKey(kKey, false));
            QCOMPARE(check.ReadInteger("Top"), 77);
            // Root stops here: the window below would run with root's rights, which a read-only
            // mode does not hold back.
            return;
        }
        writeBytes(store, "");
        QFile::setPermissions(store, QFile::ReadOwner);
    }
    qputenv("QLMEDIT_REGISTRY", QFile::encodeName(store));
    // Has to exist before the form closes. A modal box opened by close() would be recorded and
    // answered by the driver's timer, so an empty record shows that the failure stayed silent.
    ModalDriver driver;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(driver.seen.size(), 0);
    if (kind == "symlink")
        QCOMPARE(readBytes(path("victim")), before);
    else if (!before.isEmpty())
        QCOMPARE(readBytes(store), before);
    else
        QVERIFY(!QFile::exists(store) || QFileInfo(store).size() == 0);
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
