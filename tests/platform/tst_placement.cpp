#include "Expected.h"
#include "forms/Unit1.h"
#include "ModalDriver.h"
#include "platform/core/Registry.h"
#include "platform/widgets/Application.h"
#include "platform/widgets/FormFrame.h"
#include "platform/widgets/Placement.h"
#include "TestUtil.h"

#include <functional>
#include <memory>
#include <QScreen>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>

using namespace testutil;

namespace {
const QString& kKey = expected::kUnit1Key;

// Peak resident memory since the last reset, in KiB.
qint64 peakKiB() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

void resetPeak() {
    QFile refs("/proc/self/clear_refs");
    if (refs.open(QIODevice::WriteOnly)) refs.write("5");
}

// The offscreen platform's one screen is 800 x 800, and it frames a window at once with an
// edge of 2 all round.
const QRect kCentred(299, 177, 202, 446);

// A store that a user cannot write, laid out in FOLDER: its name, and the file that must be
// unchanged after a close with what it held (none: the store stays empty or missing).
struct Unwritable {
    QString store;
    QString kept;
    QByteArray before;
};
using MakeUnwritable = std::function<Unwritable(const QString& folder)>;

// What someone else does to the store: the connection they keep open meanwhile, if any.
using Plant = std::function<sqlite3*(const QString& store)>;

// Outer sizes on the offscreen screen (800 x 800): the least a window keeps, the screen, and
// the main window as designed.
const QSize kLeast(136, 39);
const QSize kMost(800, 800);
const QSize kDesigned(202, 446);
} // namespace

Q_DECLARE_METATYPE(MakeUnwritable)
Q_DECLARE_METATYPE(Plant)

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
    void readOnlyStoreRefusesAnotherUser();
    void hostileStoreNeverHurts_data();
    void hostileStoreNeverHurts();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TestFolder> dir_;
};

void TestPlacement::initTestCase() {
    Application::Initialize();
}

void TestPlacement::init() {
    dir_ = std::make_unique<TestFolder>();
}

void TestPlacement::firstRunCentresThenRemembers() {
    {
        TForm1 form;
        QCOMPARE(form.Frame->Position(), poScreenCenter);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.frameGeometry(), kCentred);
        QCOMPARE(form.Frame->Position(), poDesigned);
        form.move(31, 42);
        form.resize(300, 400);
        QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(31, 42));
        // Nothing is stored while the window is open.
        QVERIFY(!QFile::exists(path("registry.sqlite3")));
        form.close();
    }
    TRegistry store;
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
    QTest::addColumn<bool>("restored");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("only Top and Left") << QStringList{"Top=10", "Left=20"} << false << kCentred;
    QTest::newRow("Height missing")
        << QStringList{"Top=10", "Left=20", "Width=250"} << false << QRect(275, 177, 250, 446);
    QTest::newRow("Top is text") << QStringList{"Top=\"10\"", "Left=20", "Width=250", "Height=300"}
                                 << false << kCentred;
    QTest::newRow("complete") << QStringList{"Top=10", "Left=20", "Width=250", "Height=300"} << true
                              << QRect(20, 10, 250, 300);
    // Brought onto the screen, which it does not touch: a window out of reach is no use.
    QTest::newRow("off screen and negative")
        << QStringList{"Top=-30", "Left=5000", "Width=250", "Height=300"} << true
        << QRect(550, 0, 250, 300);
    QTest::newRow("partly off screen")
        << QStringList{"Top=10", "Left=700", "Width=250", "Height=300"} << true
        << QRect(700, 10, 250, 300);
}

void TestPlacement::partialOrOddValues() {
    QFETCH(QStringList, values);
    QFETCH(bool, restored);
    QFETCH(QRect, expected);
    {
        TRegistry store;
        QVERIFY(store.OpenKey(kKey, true));
        for (const QString& v : values) {
            const QString name = v.section('=', 0, 0);
            const QString value = v.section('=', 1);
            if (value.startsWith('"'))
                store.WriteString(name, value.mid(1, value.size() - 2));
            else
                store.WriteInteger(name, value.toInt());
        }
    }
    TForm1 form;
    QCOMPARE(form.Frame->Position(), restored ? poDesigned : poScreenCenter);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.frameGeometry(), expected);
}

void TestPlacement::unwritableStoreClosesSilently_data() {
    QTest::addColumn<MakeUnwritable>("make");
    QTest::newRow("folder missing") << MakeUnwritable([](const QString& folder) {
        return Unwritable{folder + "/none/registry.sqlite3", {}, {}};
    });
    QTest::newRow("damaged store") << MakeUnwritable([](const QString& folder) {
        const Unwritable u{folder + "/registry.sqlite3", folder + "/registry.sqlite3",
                           QByteArray(2048, 'x')};
        writeBytes(u.store, u.before);
        return u;
    });
    QTest::newRow("symlink in place") << MakeUnwritable([](const QString& folder) {
        const Unwritable u{folder + "/registry.sqlite3", folder + "/victim", "not a store"};
        writeBytes(u.kept, u.before);
        if (!QFile::link(u.kept, u.store)) qFatal("no link");
        return u;
    });
    // Root may write any file: readOnlyStoreRefusesAnotherUser stands in for it there.
    if (!isRoot())
        QTest::newRow("read-only for this user") << MakeUnwritable([](const QString& folder) {
            const Unwritable u{folder + "/registry.sqlite3", {}, {}};
            writeBytes(u.store, "");
            QFile::setPermissions(u.store, QFile::ReadOwner);
            return u;
        });
}

void TestPlacement::unwritableStoreClosesSilently() {
    QFETCH(MakeUnwritable, make);
    const Unwritable u = make(dir_->path());
    useMachineStore(u.store);
    ModalDriver driver;
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QCOMPARE(driver.seen.size(), 0);
    if (!u.kept.isEmpty())
        QCOMPARE(readBytes(u.kept), u.before);
    else
        QVERIFY(!QFile::exists(u.store) || QFileInfo(u.store).size() == 0);
}

// Another user cannot write a store that its owner keeps read-only for others.
void TestPlacement::readOnlyStoreRefusesAnotherUser() {
    if (!isRoot()) QSKIP("needs root to act as another user");
    const QString store = path("registry.sqlite3");
    openUp(*dir_);
    {
        TRegistry seed;
        QVERIFY(seed.OpenKey(kKey, true));
        seed.WriteInteger("Top", 77);
    }
    QFile::setPermissions(store, QFile::ReadOwner | QFile::ReadOther);
    const ToolResult r = runUnprivileged("qlm_filetool", {"store-save", store}, dir_->path());
    QCOMPARE(r.out, QString("fail"));
    TRegistry check;
    QVERIFY(check.OpenKey(kKey, false));
    QCOMPARE(check.ReadInteger("Top"), 77);
}

void TestPlacement::hostileStoreNeverHurts_data() {
    QTest::addColumn<QStringList>("values"); // as above, written first
    QTest::addColumn<Plant>("plant");        // then done to the store by someone else
    // The outer size the window opens at; none where any size within the bounds will do.
    QTest::addColumn<QSize>("size");
    const QStringList at = {"Top=10", "Left=20"};
    const auto sized = [&](int w, int h) {
        return at + QStringList{QString("Width=%1").arg(w), QString("Height=%1").arg(h)};
    };
    // Statements run by another connection, which stays open while the window runs.
    const auto runs = [](const QByteArray& sql) {
        return Plant([sql](const QString& store) {
            sqlite3* other = nullptr;
            if (sqlite3_open(QFile::encodeName(store).constData(), &other) != SQLITE_OK ||
                sqlite3_exec(other, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
                qFatal("cannot run %s", sql.constData());
            return other;
        });
    };
    const Plant nothing = [](const QString&) -> sqlite3* { return nullptr; };
    QTest::newRow("sizes 100000") << sized(100000, 100000) << nothing << kMost;
    QTest::newRow("largest sizes") << sized(2147483647, 2147483647) << nothing << kMost;
    QTest::newRow("sizes 0") << sized(0, 0) << nothing << kLeast;
    QTest::newRow("sizes -500") << sized(-500, -500) << nothing << kLeast;
    QTest::newRow("lowest sizes") << sized(-2147483647 - 1, -2147483647 - 1) << nothing << kLeast;
    QTest::newRow("1 x 1") << sized(1, 1) << nothing << kLeast;
    QTest::newRow("positions out of range")
        << QStringList{"Top=2147483647", "Left=-2147483648", "Width=250", "Height=300"} << nothing
        << QSize();
    QTest::newRow("a DWORD without data")
        << sized(250, 300) << runs("UPDATE vals SET data = x'' WHERE name = 'Width'") << kDesigned;
    QTest::newRow("a DWORD holding the integer 300")
        << sized(250, 300) << runs("UPDATE vals SET data = 300 WHERE name = 'Width'") << kDesigned;
    QTest::newRow("a 100 MB DWORD")
        << sized(250, 300) << runs("UPDATE vals SET data = zeroblob(100000000) WHERE name = 'Top'")
        << kDesigned;
    QTest::newRow("keys an endless view")
        << sized(250, 300)
        << runs("DROP TABLE keys; CREATE VIEW keys AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                "SELECT x + 1 FROM c) SELECT x AS id, 0 AS parent, 'SOFTWARE' AS name FROM c")
        << kDesigned;
    QTest::newRow("a trigger with an endless query")
        << sized(250, 300)
        << runs("CREATE TRIGGER t BEFORE INSERT ON vals BEGIN SELECT count(*) FROM (WITH "
                "RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); END")
        << kDesigned;
    QTest::newRow("a schema not ours")
        << sized(250, 300) << runs("ALTER TABLE vals ADD COLUMN extra TEXT") << kDesigned;
    QTest::newRow("garbage") << QStringList() << Plant([](const QString& store) -> sqlite3* {
        writeBytes(store, patternBytes(64 * 1024, 9));
        return nullptr;
    }) << kDesigned;
    QTest::newRow("a FIFO in place")
        << QStringList() << Plant([](const QString& store) -> sqlite3* {
               if (::mkfifo(QFile::encodeName(store).constData(), 0666) != 0) qFatal("no FIFO");
               return nullptr;
           })
        << kDesigned;
    QTest::newRow("locked by another") << sized(250, 300) << runs("BEGIN EXCLUSIVE") << kDesigned;
}

void TestPlacement::hostileStoreNeverHurts() {
    QFETCH(QStringList, values);
    QFETCH(Plant, plant);
    QFETCH(QSize, size);
    const QString store = path("registry.sqlite3");
    if (!values.isEmpty()) {
        TRegistry seed;
        QVERIFY(seed.OpenKey(kKey, true));
        for (const QString& v : values)
            seed.WriteInteger(v.section('=', 0, 0), v.section('=', 1).toInt());
    }
    sqlite3* other = plant(store);

    ModalDriver driver;
    resetPeak();
    const qint64 peakBefore = peakKiB();
    {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QSize outer = form.frameGeometry().size();
        // The most is the screen, as the frame is known only after the size was set, and never
        // more than the screen with its frame.
        if (size.isValid()) QCOMPARE(outer, size);
        QVERIFY(outer.width() >= kLeast.width() && outer.height() >= kLeast.height());
        QVERIFY(outer.width() <= 804 && outer.height() <= 804);
        QVERIFY(form.close());
    }
    const qint64 grownKiB = peakKiB() - peakBefore;
    QVERIFY2(grownKiB < 100 * 1024, qPrintable(QString("%1 KiB more").arg(grownKiB)));
    QCOMPARE(driver.seen.size(), 0); // every failure is silent
    if (other) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    // The next start works.
    TForm1 next;
    next.show();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QVERIFY(next.close());
}

QTEST_MAIN(TestPlacement)
#include "tst_placement.moc"
