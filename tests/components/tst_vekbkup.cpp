/*
 * Checks the backup component against real files in a temporary folder: how a save's name becomes
 * a .BAK name, and what backing up, restoring and deleting leave on disk. Data rows feed the name
 * rules and the failure cases, while the other tests drive one object through a sequence of calls,
 * because it keeps its names and its last error text between them. Failures are judged by the
 * return value, the message and the untouched folder together.
 */
#include "components/vekbkup.h"
#include "platform/core/TextUtils.h"
#include "TestUtil.h"

#include <memory>
#include <QtTest>

using namespace testutil;

namespace {
const QString kNoOrg = QStringLiteral("バックアップ対象のファイル名が指定されていません。");
const QString kBackupFailed = QStringLiteral("バックアップ処理でエラーが発生しました。");
const QString kWildcard = QStringLiteral("ファイル名にワイルドカードが含まれています。");
} // namespace

class TestVekBkup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void makeBackUpName_data();
    void makeBackUpName();
    void backUpTrimsAndStoresDerivedName();
    void backUpReplacesAndReusesName();
    void backUpFailures_data();
    void backUpFailures();
    void restoreAndDelete();
    void backUpOnFullDiskKeepsPreviousBackup();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TestFolder> dir_;
};

// QtTest runs this before each test function and again before each data row, so files written by
// one row are never seen by the next.
void TestVekBkup::init() {
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
}

void TestVekBkup::makeBackUpName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("result");
    QTest::newRow("windows path") << "C:\\GAME\\SAVE1.QLM"
                                  << "C:\\GAME\\SAVE1.BAK";
    QTest::newRow("posix path") << "/home/user/SAVE1.QLM"
                                << "/home/user/SAVE1.BAK";
    QTest::newRow("relative") << "save1.qlm"
                              << "save1.BAK";
    // A colon right after the drive letter ends the folder part, even with no separator behind it.
    QTest::newRow("drive without folder") << "C:SAVE1.QLM"
                                          << "C:SAVE1.BAK";
    QTest::newRow("two dots") << "a.b.qlm"
                              << "a.b.BAK";
    QTest::newRow("trailing dot") << "SAVE1."
                                  << "SAVE1.BAK";
    // With neither folder nor stem left, a fixed fallback name is used. The rows with a folder
    // below show that a folder alone is enough to prevent this: they give a bare .BAK inside it.
    QTest::newRow("only extension") << ".qlm"
                                    << "~VEKBKUP.BAK";
    QTest::newRow("empty") << ""
                           << "~VEKBKUP.BAK";
    QTest::newRow("folder and extension") << "C:\\GAME\\.qlm"
                                          << "C:\\GAME\\.BAK";
    QTest::newRow("folder only") << "C:\\GAME\\"
                                 << "C:\\GAME\\.BAK";
    // An empty result means the name was refused. Wildcards count in the file name and in the
    // extension, but a folder containing one passes through unchanged.
    QTest::newRow("wildcard in name") << "C:\\GAME\\SAVE?.QLM"
                                      << "";
    QTest::newRow("wildcard in extension") << "/g/SAVE1.Q*"
                                           << "";
    QTest::newRow("wildcard in folder") << "C:\\GA?E\\SAVE1.QLM"
                                        << "C:\\GA?E\\SAVE1.BAK";
    // A final "." or ".." belongs to the folder part, so its dot does not start an extension:
    // "/g/." plus ".BAK" gives "/g/..BAK".
    QTest::newRow("dot is a folder") << "/g/."
                                     << "/g/..BAK";
    QTest::newRow("dot dot is a folder") << ".."
                                         << "...BAK";
    QTest::newRow("colon later is plain") << "ab:c.qlm"
                                          << "ab:c.BAK";
    QTest::newRow("mixed separators") << "C:/a\\b/S.QLM"
                                      << "C:/a\\b/S.BAK";
    // 表 is 0x95 0x5C in Shift-JIS: its trail byte must not act as a folder separator.
    QTest::newRow("hyou") << QString::fromUtf8("C:\\表.QLM") << QString::fromUtf8("C:\\表.BAK");
    // The dot inside the folder name must not be taken for the start of the extension.
    QTest::newRow("japanese folders") << QString::fromUtf8("/ゲーム/セーブ.データ/表示１.QLM")
                                      << QString::fromUtf8("/ゲーム/セーブ.データ/表示１.BAK");
}

void TestVekBkup::makeBackUpName() {
    QFETCH(QString, name);
    QFETCH(QString, result);
    TVekBackUpFile backup;
    QCOMPARE(backup.MakeBackUpName(name), result);
    // The empty result doubles as the flag for the expected message, since the wildcard rows are
    // the ones that expect no name.
    QCOMPARE(backup.ErrMsg(), result.isEmpty() ? kWildcard : QString());
    QCOMPARE(backup.BackUpFileName(), QString()); // the result is not stored
}

void TestVekBkup::backUpTrimsAndStoresDerivedName() {
    writeBytes(path("SAVE1.QLM"), "old");
    TVekBackUpFile backup;
    // BackUp ignores the surrounding blanks when it opens the file and derives the name, yet
    // OrgFileName must return the text exactly as it was set.
    const QString org = " \t" + path("SAVE1.QLM") + "  ";
    backup.SetOrgFileName(org);
    QVERIFY(backup.BackUp());
    QCOMPARE(backup.BackUpFileName(), path("SAVE1.BAK"));
    QCOMPARE(backup.OrgFileName(), org);
    QCOMPARE(readBytes(path("SAVE1.BAK")), QByteArray("old"));
    QCOMPARE(backup.ErrMsg(), QString());
}

void TestVekBkup::backUpReplacesAndReusesName() {
    writeBytes(path("SAVE1.QLM"), "first");
    // At 37 bytes this is longer than the 5 bytes of "first", so a copy that overwrote without
    // truncating would leave a visible tail.
    writeBytes(path("SAVE1.BAK"), "an older backup, longer than the save");
    writeBytes(path("SAVE2.QLM"), "second");
    TVekBackUpFile backup;
    backup.SetOrgFileName(path("SAVE1.QLM"));
    QVERIFY(backup.BackUp());
    QCOMPARE(readBytes(path("SAVE1.BAK")), QByteArray("first"));
    // Not emptied: the name derived the first time is used again.
    backup.SetOrgFileName(path("SAVE2.QLM"));
    QVERIFY(backup.BackUp());
    QCOMPARE(readBytes(path("SAVE1.BAK")), QByteArray("second"));
    QVERIFY(!QFile::exists(path("SAVE2.BAK")));
}

void TestVekBkup::backUpFailures_data() {
    QTest::addColumn<QString>("org");
    QTest::addColumn<QString>("backupName");
    QTest::addColumn<QString>("errMsg");
    // Blank but not empty, so it is the trimming that leads to the message for a missing name.
    QTest::newRow("blank name") << " \t "
                                << "" << kNoOrg;
    // The derived name equals the source here. The backup must fail rather than copy the file onto
    // itself, and its content has to survive.
    QTest::newRow("extension already .BAK") << "SAVE1.BAK"
                                            << "SAVE1.BAK" << kBackupFailed;
    QTest::newRow("wildcard") << "SAVE*.QLM"
                              << "" << kWildcard;
    // The derived name stays stored even though the copy fails. After a refused wildcard nothing
    // is stored.
    QTest::newRow("missing file") << "NONE.QLM"
                                  << "NONE.BAK" << kBackupFailed;
    QTest::newRow("folder") << "sub"
                            << "sub.BAK" << kBackupFailed;
}

void TestVekBkup::backUpFailures() {
    QFETCH(QString, org);
    QFETCH(QString, backupName);
    QFETCH(QString, errMsg);
    writeBytes(path("SAVE1.BAK"), "keep me");
    QDir(dir_->path()).mkdir("sub");
    // Hidden entries are included so that a temporary file left behind by a failed backup would
    // show up in the comparison at the end.
    const QStringList before = QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden);
    TVekBackUpFile backup;
    // A blank name is passed as it is, because joining it to the folder would turn it into a
    // usable path.
    backup.SetOrgFileName(Trim(org).isEmpty() ? org : path(org));
    QVERIFY(!backup.BackUp());
    QCOMPARE(backup.ErrMsg(), errMsg);
    QCOMPARE(backup.BackUpFileName(), backupName.isEmpty() ? QString() : path(backupName));
    QCOMPARE(readBytes(path("SAVE1.BAK")), QByteArray("keep me"));
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden), before);
}

void TestVekBkup::restoreAndDelete() {
    TVekBackUpFile backup;
    // With both names unset, the missing destination is reported first. Setting it then brings up
    // the message for the missing source, so the order of these calls matters.
    QVERIFY(!backup.Restore());
    QCOMPARE(backup.ErrMsg(), QString("復元先のファイル名が指定されていません。"));
    backup.SetOrgFileName(path("SAVE1.QLM"));
    QVERIFY(!backup.Restore());
    QCOMPARE(backup.ErrMsg(), QString("復元もとのファイル名が指定されていません。"));
    QCOMPARE(backup.BackUpFileName(), QString()); // Restore derives nothing
    QVERIFY(!backup.Delete());
    QCOMPARE(backup.ErrMsg(), QString("削除するファイル名が指定されていません。"));

    backup.SetBackUpFileName(path("SAVE1.BAK"));
    QVERIFY(!backup.Restore());
    QCOMPARE(backup.ErrMsg(), QString("復元処理でエラーが発生しました。"));

    writeBytes(path("SAVE1.QLM"), "edited");
    writeBytes(path("SAVE1.BAK"), "as it was");
    // This marker shows that successful calls leave an earlier error text alone.
    backup.SetErrMsg("earlier");
    QVERIFY(backup.Restore());
    QCOMPARE(readBytes(path("SAVE1.QLM")), QByteArray("as it was"));
    QVERIFY(backup.Delete());
    QVERIFY(!QFile::exists(path("SAVE1.BAK")));
    // The first Delete must keep the stored name, since an empty one makes Delete fail, as checked
    // above.
    QVERIFY(backup.Delete()); // nothing left to delete: still true, text untouched
    QCOMPARE(backup.ErrMsg(), QString("earlier"));
}

void TestVekBkup::backUpOnFullDiskKeepsPreviousBackup() {
    // The two files take 210 of the 256 KiB. A second copy of 150 KiB cannot fit, not even in the
    // room of the old 60 KiB backup, so the copy has to fail while writing.
    TmpfsMount disk(path("disk"), 256 * 1024);
    if (!disk.ok()) QSKIP("mounting a tmpfs is not allowed here");
    const QByteArray previous = patternBytes(60 * 1024, 1);
    writeBytes(path("disk/SAVE1.BAK"), previous);
    writeBytes(path("disk/SAVE1.QLM"), patternBytes(150 * 1024, 2));
    TVekBackUpFile backup;
    backup.SetOrgFileName(path("disk/SAVE1.QLM"));
    QVERIFY(!backup.BackUp());
    QCOMPARE(backup.ErrMsg(), kBackupFailed);
    QCOMPARE(readBytes(path("disk/SAVE1.BAK")), previous);
    // The partly written copy must be gone as well.
    QCOMPARE(QDir(path("disk")).entryList(QDir::Files | QDir::Hidden),
             QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
}

// The guiless main creates a QCoreApplication, so the test runs without a display.
QTEST_GUILESS_MAIN(TestVekBkup)
#include "tst_vekbkup.moc"
