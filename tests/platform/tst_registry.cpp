#include "Expected.h"
#include "platform/core/Registry.h"
#include "platform/core/Registry_posix.h"
#include "TestUtil.h"

#include <functional>
#include <memory>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

using Plant = std::function<void(const QString& store)>;
// Makes the type known to Qt's meta-type system, through which addColumn and QFETCH carry the
// cells of a test table.
Q_DECLARE_METATYPE(Plant)

namespace {
const QString& kKey = expected::kUnit1Key;
}

class TestRegistry : public QObject {
    Q_OBJECT
private slots:
    void init();
    void typedValues();
    void keysAndParents();
    void storeRefusals_data();
    void storeRefusals();
    void lockedStoreFailsQuickly();
    void ownStoreReadFirstValueByValue();
    void failuresSayWhy();
    void ownStoreUnderAHomeReachedByALink();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TestFolder> dir_;
};

// QTest runs this before each test function and before each row of a table, so no row meets a
// store left by the one before.
void TestRegistry::init() {
    dir_ = std::make_unique<TestFolder>();
}

void TestRegistry::typedValues() {
    TRegistry store;
    QVERIFY(store.OpenKey(kKey, true));
    store.WriteInteger("Top", -5);
    store.WriteString("Left", "100");
    // These four bytes are 100 as a little-endian 32-bit integer, so a reader that went by size
    // alone would accept them. The stored type is binary, and ReadInteger must refuse it.
    store.WriteBinary("Width", QByteArray::fromHex("64000000"));
    store.WriteInteger("Height", 2147483647);
    QCOMPARE(store.ReadInteger("Top"), -5);
    QCOMPARE(store.ReadInteger("top"), -5); // names ignore case
    QCOMPARE(store.ReadInteger("Height"), 2147483647);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Left"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Width"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Missing"));
    // ValueExists does not look at the type: Left is there although ReadInteger has just thrown on
    // it.
    QVERIFY(store.ValueExists("Left"));
    QVERIFY(!store.ValueExists("Missing"));
    // An integer replaces a value of another type.
    store.WriteInteger("Left", 7);
    QCOMPARE(store.ReadInteger("Left"), 7);
    store.CloseKey();
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Top"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.WriteInteger("Top", 1));
}

void TestRegistry::keysAndParents() {
    {
        TRegistry store;
        // With false, a missing key is reported by the return value and not by an exception.
        QVERIFY(!store.OpenKey(kKey, false)); // no store yet, and none is made
        QVERIFY(!QFile::exists(path("registry.sqlite3")));
        QVERIFY(store.OpenKey(kKey, true));
        store.WriteInteger("Top", 1);
    }
    TRegistry store;
    QVERIFY(store.OpenKey("software\\vek\\quillmar\\unit1", false));
    QCOMPARE(store.ReadInteger("Top"), 1);
    QVERIFY(store.OpenKey("SOFTWARE\\VEK", false)); // the parents exist
    QVERIFY(!store.OpenKey(expected::kAboutmanKey, false));
    QVERIFY(store.OpenKey(expected::kAboutmanKey, true));
    // Values belong to one key: the Top written under the other key does not show through here.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Top"));
}

void TestRegistry::storeRefusals_data() {
    // What stands in the machine-wide store's place; whether this user's own store then
    // takes the write (no store of this user's is there to refuse it).
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<bool>("ownStoreTakesIt");
    const QByteArray victim = "someone else's file";
    QTest::newRow("symlink planted in place") << std::function([victim](const QString& store) {
        writeBytes(store + ".victim", victim);
        QVERIFY(QFile::link(store + ".victim", store));
    }) << true;
    QTest::newRow("damaged file") << std::function([](const QString& store) {
        writeBytes(store, QByteArray(4096, 'x'));
    }) << false;
    QTest::newRow("folder missing") << std::function([](const QString& store) {
        useMachineStore(store + ".none/registry.sqlite3");
    }) << true;
    QTest::newRow("a folder in place")
        << std::function([](const QString& store) { QVERIFY(QDir().mkdir(store)); }) << true;
}

void TestRegistry::storeRefusals() {
    QFETCH(Plant, plant);
    QFETCH(bool, ownStoreTakesIt);
    const QString machine = path("registry.sqlite3");
    plant(machine);
    const QList<QPair<QString, QByteArray>> before = {
        {machine, readBytes(machine)}, {machine + ".victim", readBytes(machine + ".victim")}};
    {
        TRegistry store;
        QCOMPARE(store.OpenKey(kKey, true), ownStoreTakesIt);
        if (ownStoreTakesIt)
            store.WriteInteger("Top", 1);
        else
            QVERIFY_THROWS_EXCEPTION(ERegistryException, store.WriteInteger("Top", 1));
    }
    for (const auto& [file, bytes] : before)
        QCOMPARE(readBytes(file), bytes);
    QVERIFY(!QFile::exists(machine + "-journal"));
    const QString own = UserStorePath();
    QCOMPARE(QFileInfo::exists(own), ownStoreTakesIt);
    if (ownStoreTakesIt) {
        QCOMPARE(fileMode(own), 0600);
        QCOMPARE(fileMode(QFileInfo(own).path()), 0700);
        TRegistry again;
        QVERIFY(again.OpenKey(kKey, false));
        QCOMPARE(again.ReadInteger("Top"), 1);
    }
}

void TestRegistry::ownStoreReadFirstValueByValue() {
    // A user without the machine-wide store's folder: everything goes to their own store.
    // Reading value by value is seen by putting the machine-wide values in a store that this
    // user reads but does not own: with root, one that belongs to another user.
    if (!isRoot()) QSKIP("needs root to give the machine-wide store to another user");
    const QString machine = path("machine/registry.sqlite3");
    QVERIFY(QDir().mkpath(path("machine")));
    useMachineStore(machine);
    {
        TRegistry root;
        QVERIFY(root.OpenKey(kKey, true));
        root.WriteInteger("Top", 10);
        root.WriteInteger("Left", 20);
    }
    QCOMPARE(fileMode(machine), 0644);
    for (const QString& file : {path("machine"), machine})
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    {
        TRegistry user;
        QVERIFY(user.OpenKey(kKey, false)); // the machine-wide key, for reading
        QCOMPARE(user.ReadInteger("Top"), 10);
        QVERIFY(user.OpenKey(kKey, true)); // this user's own
        user.WriteInteger("Top", 11);
        user.WriteString("Width", "wide");
    }
    TRegistry user;
    QVERIFY(user.OpenKey(kKey, false));
    QCOMPARE(user.ReadInteger("Top"), 11);
    QCOMPARE(user.ReadInteger("Left"), 20);
    // A value of this user's shadows the machine-wide one, whatever its type.
    QVERIFY_THROWS_EXCEPTION(ERegistryException, user.ReadInteger("Width"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, user.ReadInteger("Height"));
    QVERIFY(!QFile::exists(machine + "-journal"));
}

void TestRegistry::failuresSayWhy() {
    // ignoreMessage fails a test whose message never arrives, so this category's info output must
    // be on. The rule holds for the whole process and is cleared at the end.
    QLoggingCategory::setFilterRules(QStringLiteral("qlmedit.registry.info=true"));
    {
        TRegistry store;
        QVERIFY(store.OpenKey(kKey, true));
        store.WriteString("Top", "10");
    }
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(path("registry.sqlite3").toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    // SQLite's own words, for whoever looks.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("database is locked \\(SQLite 5\\)$"));
    TRegistry store;
    QVERIFY(!store.OpenKey(kKey, true));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    TRegistry unlocked;
    QVERIFY(unlocked.OpenKey(kKey, false));
    QTest::ignoreMessage(QtInfoMsg, "データ Top の型が無効です");
    // Caught by hand, as the message and the code are checked too and not just the exception's
    // type.
    try {
        unlocked.ReadInteger("Top");
        QFAIL("a text read as an integer");
    } catch (const ERegistryException& e) {
        QCOMPARE(e.Message(), QStringLiteral("データ Top の型が無効です"));
        QCOMPARE(e.Code(), 0);
    }
    QLoggingCategory::setFilterRules(QString());
}

void TestRegistry::lockedStoreFailsQuickly() {
    {
        TRegistry store;
        QVERIFY(store.OpenKey(kKey, true));
        store.WriteInteger("Top", 1);
    }
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(path("registry.sqlite3").toUtf8().constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    QElapsedTimer clock;
    clock.start();
    TRegistry store;
    const bool opened = store.OpenKey(kKey, true);
    // Either outcome will do: the open is refused, or it succeeds and the write throws. The time
    // limit covers both steps.
    if (opened) QVERIFY_THROWS_EXCEPTION(ERegistryException, store.WriteInteger("Top", 2));
    QVERIFY2(clock.elapsed() < 10000, "waited too long for the lock");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    TRegistry after;
    QVERIFY(after.OpenKey(kKey, false));
    // The lock is gone and the value is still 1, so the attempted 2 left no trace.
    QCOMPARE(after.ReadInteger("Top"), 1);
}

void TestRegistry::ownStoreUnderAHomeReachedByALink() {
    // The default state folder, below a home that is a link to the user's own folder; no
    // machine-wide store, so this user's own takes the write.
    QVERIFY(QDir().mkdir(path("real")));
    QVERIFY(QFile::link(path("real"), path("home")));
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(path("home")));
    qunsetenv("XDG_STATE_HOME");
    useMachineStore(path("none/registry.sqlite3"));
    {
        TRegistry store;
        QVERIFY(store.OpenKey(kKey, true));
        store.WriteInteger("Top", 3);
    }
    TRegistry store;
    const bool opened = store.OpenKey(kKey, false);
    qputenv("HOME", home);
    QVERIFY(opened);
    QCOMPARE(store.ReadInteger("Top"), 3);
    QCOMPARE(fileMode(path("real/.local/state/qlmedit/registry.sqlite3")), 0600);
}

// No test here opens a window, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
