/*
 * Tests how a program's path yields its help file and title, and how a named guard marks a running
 * process. The path tests are tables: a _data slot adds rows, and Qt Test runs the slot it is
 * named for once per row. The guard tests use lock files in a temporary runtime folder, which they
 * put into the environment before their first guard call.
 */
#include "platform/core/AppInfo.h"
#include "platform/core/SingleInstance.h"
#include "TestUtil.h"

#include <csignal>
#include <QtTest>

using namespace testutil;

class TestAppInfo : public QObject {
    Q_OBJECT
private slots:
    void helpFile_data();
    void helpFile();
    void title_data();
    void title();
    void guardLivesWithItsProcess();
    void guardRefusesPlantedLink();
};

// The last dot of the file name decides, so A.B.EXE gives A.B.HLP. A dot in a folder does not
// count: /opt/v1.2/qlmedit has no extension and gets .HLP appended.
void TestAppInfo::helpFile_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("help");
    QTest::newRow("windows") << "C:\\TOOLS\\EDITOR.EXE"
                             << "C:\\TOOLS\\EDITOR.HLP";
    QTest::newRow("two dots") << "C:\\TOOLS\\A.B.EXE"
                              << "C:\\TOOLS\\A.B.HLP";
    QTest::newRow("no extension") << "/usr/lib/qlmedit/qlmedit"
                                  << "/usr/lib/qlmedit/qlmedit.HLP";
    QTest::newRow("dot in a folder") << "/opt/v1.2/qlmedit"
                                     << "/opt/v1.2/qlmedit.HLP";
    QTest::newRow("lower-case extension") << "/x/editor.exe"
                                          << "/x/editor.HLP";
}

void TestAppInfo::helpFile() {
    QFETCH(QString, exe);
    QFETCH(QString, help);
    QCOMPARE(HelpFileForExecutable(exe), help);
}

// The title is the file name up to its first dot, its first letter kept as it is and the rest
// lowered: EDITOR becomes Editor, while qlmedit gains no capital.
void TestAppInfo::title_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("title");
    QTest::newRow("two dots") << "C:\\TOOLS\\A.B.EXE"
                              << "A";
    QTest::newRow("upper case") << "C:\\TOOLS\\EDITOR.EXE"
                                << "Editor";
    QTest::newRow("ours") << "/usr/lib/qlmedit/qlmedit"
                          << "qlmedit";
    QTest::newRow("mixed") << "/x/QlmEdit"
                           << "Qlmedit";
}

void TestAppInfo::title() {
    QFETCH(QString, exe);
    QFETCH(QString, title);
    QCOMPARE(TitleForExecutable(exe), title);
}

void TestAppInfo::guardLivesWithItsProcess() {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QVERIFY(!GuardExists("AppMutex"));
    QVERIFY(!QFile::exists(runtime.filePath("AppMutex.lock"))); // testing creates nothing

    QProcess holder;
    holder.start(qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/qlm_filetool",
                 {"guard-hold", "AppMutex"});
    // Without this wait the checks below could run before the helper holds the guard.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    QVERIFY(GuardExists("AppMutex"));
    QVERIFY(!CreateGuard("AppMutex")); // another process holds it
    QVERIFY(!GuardExists("OtherName"));

    ::kill(pid_t(holder.processId()), SIGKILL);
    // SIGKILL gives the helper no chance to clean up, so the guard has to end with the process
    // itself.
    QVERIFY(holder.waitForFinished(10000));
    // The file stays behind, but nothing holds it.
    QVERIFY(QFile::exists(runtime.filePath("AppMutex.lock")));
    QVERIFY(!GuardExists("AppMutex"));
    QVERIFY(CreateGuard("AppMutex"));
    QVERIFY(GuardExists("AppMutex"));
}

void TestAppInfo::guardRefusesPlantedLink() {
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    writeBytes(runtime.filePath("victim"), "keep");
    QVERIFY(QFile::link(runtime.filePath("victim"), runtime.filePath("Planted.lock")));
    // A guard that followed the link would work on the victim file; the refusal must leave its
    // bytes alone and no guard in place.
    QVERIFY(!CreateGuard("Planted"));
    QVERIFY(!GuardExists("Planted"));
    QCOMPARE(readBytes(runtime.filePath("victim")), QByteArray("keep"));
}

QTEST_GUILESS_MAIN(TestAppInfo)
#include "tst_appinfo.moc"
