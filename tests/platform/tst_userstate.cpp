// The user's state kept across runs: a writer killed midway leaves the state as it was, and
// nothing beside it once the next write is done.
#include "TestUtil.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace testutil;

// Every read and write is a process of its own, so a value can pass from one to the next only
// through what is stored.
class TestUserState : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedWriteLeavesNothing_data();
    void killedWriteLeavesNothing();
};

void TestUserState::initTestCase() {
    // A skip here, in initTestCase, skips the whole class.
    if (QStandardPaths::findExecutable("strace").isEmpty()) QSKIP("strace is not installed");
}

void TestUserState::killedWriteLeavesNothing_data() {
    QTest::addColumn<QString>("syscalls"); // the first of these calls is killed
    QTest::newRow("at the write") << "write";
    QTest::newRow("at the sync") << "fsync,fdatasync";
    QTest::newRow("at the rename") << "rename,renameat,renameat2";
}

void TestUserState::killedWriteLeavesNothing() {
    QFETCH(QString, syscalls);
    TestFolder dir;
    const QString tool = qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/qlm_filetool";
    // Returns only the trimmed output: a helper that cannot start gives an empty string, which
    // fails the comparison.
    const auto run = [&](const QStringList& args) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    QCOMPARE(run({"state-write", "last-folder", "/old"}), QStringLiteral("ok"));
    QProcess killed;
    // The sync row becomes inject=fsync,fdatasync:signal=KILL:when=1, and -f follows the helper's
    // threads too.
    killed.start("strace", {"-f", "-e", "trace=" + syscalls, "-e",
                            "inject=" + syscalls + ":signal=KILL:when=1", "--", tool, "state-write",
                            "last-folder", "/new"});
    // This asks only that strace ended; its exit status is no use, since it ends by the same
    // signal as the helper.
    QVERIFY(killed.waitForFinished(60000));
    // With no -o, strace reports on stderr. A row whose calls never happen stops here.
    QVERIFY2(QString::fromUtf8(killed.readAllStandardError()).contains("killed by SIGKILL"),
             "the write was not killed");
    QCOMPARE(run({"state-read", "last-folder"}), QStringLiteral("/old"));
    QCOMPARE(run({"state-write", "last-folder", "/next"}), QStringLiteral("ok"));
    QCOMPARE(run({"state-read", "last-folder"}), QStringLiteral("/next"));
    // The list is exact, so a temporary file left by the killed write would fail it.
    QCOMPARE(folderEntries(dir.filePath("state/qlmedit")), QStringList{"last-folder"});
}

QTEST_MAIN(TestUserState)
#include "tst_userstate.moc"
