#include "platform/core/Registry.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QtTest>
#include <sqlite3.h>

using namespace testutil;

namespace {
const QString kKey = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR\\UNIT1");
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

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TestFolder> dir_;
};

void TestRegistry::init() {
    dir_ = std::make_unique<TestFolder>();
}

void TestRegistry::typedValues() {
    TRegistry store;
    QVERIFY(store.OpenKey(kKey, true));
    store.WriteInteger("Top", -5);
    store.WriteString("Left", "100");
    store.WriteBinary("Width", QByteArray::fromHex("64000000"));
    store.WriteInteger("Height", 2147483647);
    QCOMPARE(store.ReadInteger("Top"), -5);
    QCOMPARE(store.ReadInteger("top"), -5); // names ignore case
    QCOMPARE(store.ReadInteger("Height"), 2147483647);
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Left"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Width"));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Missing"));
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
        QVERIFY(!store.OpenKey(kKey, false)); // no store yet, and none is made
        QVERIFY(!QFile::exists(path("registry.sqlite3")));
        QVERIFY(store.OpenKey(kKey, true));
        store.WriteInteger("Top", 1);
    }
    TRegistry store;
    QVERIFY(store.OpenKey("software\\vek\\quillmar\\unit1", false));
    QCOMPARE(store.ReadInteger("Top"), 1);
    QVERIFY(store.OpenKey("SOFTWARE\\VEK", false)); // the parents exist
    QVERIFY(!store.OpenKey("SOFTWARE\\VEK\\QUILLMAR\\Aboutman", false));
    QVERIFY(store.OpenKey("SOFTWARE\\VEK\\QUILLMAR\\Aboutman", true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.ReadInteger("Top"));
}

void TestRegistry::storeRefusals_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("symlink planted in place") << "symlink";
    QTest::newRow("damaged file") << "damaged";
    QTest::newRow("folder missing") << "nofolder";
    QTest::newRow("a folder in place") << "folder";
}

void TestRegistry::storeRefusals() {
    QFETCH(QString, kind);
    const QByteArray victim = "someone else's file";
    if (kind == "symlink") {
        writeBytes(path("victim"), victim);
        QVERIFY(QFile::link(path("victim"), path("registry.sqlite3")));
    } else if (kind == "damaged") {
        writeBytes(path("registry.sqlite3"), QByteArray(4096, 'x'));
    } else if (kind == "nofolder") {
        qputenv("QLMEDIT_REGISTRY", QFile::encodeName(path("none/registry.sqlite3")));
    } else {
        QDir(dir_->path()).mkdir("registry.sqlite3");
    }
    TRegistry store;
    QVERIFY(!store.OpenKey(kKey, true));
    QVERIFY_THROWS_EXCEPTION(ERegistryException, store.WriteInteger("Top", 1));
    if (kind == "symlink") {
        QCOMPARE(readBytes(path("victim")), victim);
        QVERIFY(!QFile::exists(path("registry.sqlite3-journal")));
    }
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
    if (opened) QVERIFY_THROWS_EXCEPTION(ERegistryException, store.WriteInteger("Top", 2));
    QVERIFY2(clock.elapsed() < 10000, "waited too long for the lock");
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    TRegistry after;
    QVERIFY(after.OpenKey(kKey, false));
    QCOMPARE(after.ReadInteger("Top"), 1);
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
