// What the editor does with the user's files when the disk is full, rights are missing, or
// the name or the file is odd: a clear message, and no file changed that was not asked to
// change.
#include "components/EditingSession.h"
#include "EditingPass.h"
#include "Expected.h"
#include "FormControls.h"
#include "forms/Unit1.h"
#include "ModalDriver.h"
#include "platform/widgets/Application.h"
#include "TestUtil.h"

#include <fcntl.h>
#include <functional>
#include <memory>
#include <QtEndian>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

namespace {
using namespace expected;

// Makes the odd name of a row inside the test folder, and gives it back.
using MakeName = std::function<QString(const QString& folder)>;
} // namespace

Q_DECLARE_METATYPE(MakeName)
Q_DECLARE_METATYPE(OpenAnswer)

class TestFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void fullDisk_data();
    void fullDisk();
    void permissions_data();
    void permissions();
    void badNames_data();
    void badNames();
    void shortSaves_data();
    void shortSaves();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // One pass through the window: open, type, write. Returns the texts of the boxes.
    QStringList edit(const QString& file, const QString& funds, const QString& population);
    std::unique_ptr<TestFolder> dir_;
};

void TestFaults::initTestCase() {
    Application::Initialize();
}

void TestFaults::init() {
    dir_ = std::make_unique<TestFolder>();
}

QStringList TestFaults::edit(const QString& file, const QString& funds, const QString& population) {
    return EditingPass(file, funds, population);
}

void TestFaults::fullDisk_data() {
    QTest::addColumn<int>("saveKiB");
    QTest::addColumn<int>("backupKiB");
    QTest::addColumn<QStringList>("boxes"); // each question answered Yes
    QTest::addColumn<bool>("written");
    // 256 KiB of space: a copy needs room for itself beside the file it replaces. The new
    // save is written first, so that a save that cannot be written asks nothing.
    QTest::newRow("the new save does not fit: nothing asked")
        << 120 << 30 << QStringList{kWriteError} << false;
    QTest::newRow("the new save fits, its backup does not")
        << 90 << 4 << QStringList{kNoBackupQuestion, kWritten} << true;
}

void TestFaults::fullDisk() {
    QFETCH(int, saveKiB);
    QFETCH(int, backupKiB);
    QFETCH(QStringList, boxes);
    QFETCH(bool, written);
    TmpfsMount disk(path("disk"), 256 * 1024);
    if (!disk.ok()) QSKIP("mounting a tmpfs is not allowed here");
    const QByteArray save = patternBytes(saveKiB * 1024, 1);
    const QByteArray backup = patternBytes(backupKiB * 1024, 2);
    writeBytes(path("disk/SAVE1.QLM"), save);
    writeBytes(path("disk/SAVE1.BAK"), backup);
    QCOMPARE(edit(path("disk/SAVE1.QLM"), "1", "2"), boxes);
    QByteArray now = save;
    qToLittleEndian<qint32>(1, now.data() + kFundsOffset);
    qToLittleEndian<qint32>(2, now.data() + kPopulationOffset);
    QCOMPARE(readBytes(path("disk/SAVE1.QLM")), written ? now : save);
    QCOMPARE(readBytes(path("disk/SAVE1.BAK")), backup);
    QCOMPARE(folderEntries(path("disk")), QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
}

void TestFaults::permissions_data() {
    QTest::addColumn<bool>("ofFolder"); // the mode is the folder's, else the save's
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("boxes"); // %1: the save's name
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("backup");
    // Nothing asked and no backup made for a save that cannot be written.
    QTest::newRow("read-only save")
        << false << 0444 << QStringList{kCannotCreate} << false << false;
    // The folder takes no backup: asked, and on Yes written in place.
    QTest::newRow("read-only folder")
        << true << 0555 << QStringList{kNoBackupQuestion, kWritten} << true << false;
    QTest::newRow("unreadable save") << false << 0200 << QStringList{kCannotOpen} << false << false;
    QTest::newRow("folder not enterable")
        << true << 0000 << QStringList{kCannotOpen} << false << false;
}

void TestFaults::permissions() {
    QFETCH(bool, ofFolder);
    QFETCH(int, mode);
    QFETCH(QStringList, boxes);
    QFETCH(bool, changed);
    QFETCH(bool, backup);
    openUp(*dir_);
    const QString folder = path("saves");
    QDir().mkdir(folder);
    const QString save = folder + "/SAVE1.QLM";
    const QByteArray original = patternBytes(30000);
    writeBytes(save, original);
    const uid_t user = isRoot() ? 65534 : ::getuid();
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), user, gid_t(-1)), 0);
    QCOMPARE(::chown(QFile::encodeName(save).constData(), user, gid_t(-1)), 0);
    QCOMPARE(::chmod(QFile::encodeName(ofFolder ? folder : save).constData(), mode_t(mode)), 0);
    const ToolResult r = runUnprivileged("qlm_edittool", {save, "1", "2"}, dir_->path());
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    QCOMPARE(r.exitCode, 0);
    QStringList expected{"writing"};
    for (const QString& b : boxes)
        expected << "box: " + (b.contains("%1") ? b.arg(save) : b);
    expected << "done";
    QCOMPARE(r.out.split('\n'), expected);
    QCOMPARE(readBytes(save) != original, changed);
    if (backup) {
        QCOMPARE(folderEntries(folder), QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
        QCOMPARE(readBytes(folder + "/SAVE1.BAK"), original);
    } else {
        QCOMPARE(folderEntries(folder), QStringList{"SAVE1.QLM"});
    }
}

void TestFaults::badNames_data() {
    QTest::addColumn<MakeName>("make");
    // The file dialog goes into a folder instead of choosing it, and it cannot give back an
    // over-long name: the user then cancels, which shows nothing.
    QTest::addColumn<OpenAnswer>("answer");
    QTest::addColumn<QStringList>("boxes"); // %1: the name
    QTest::addColumn<QStringList>("made");  // new in the folder: backups of the 30000 bytes
    QTest::newRow("folder") << MakeName([](const QString& folder) {
        const QString name = folder + "/sub.QLM";
        QDir().mkdir(name);
        return name;
    }) << OpenAnswer::ChooseOrCancel
                            << QStringList() << QStringList();
    QTest::newRow("fifo") << MakeName([](const QString& folder) {
        const QString name = folder + "/pipe.QLM";
        if (::mkfifo(QFile::encodeName(name).constData(), 0600) != 0) qFatal("no FIFO");
        return name;
    }) << OpenAnswer::Choose
                          << QStringList{kCannotOpen} << QStringList();
    QTest::newRow("device") << MakeName([](const QString&) { return QStringLiteral("/dev/zero"); })
                            << OpenAnswer::Choose << QStringList{kCannotOpen} << QStringList();
    QTest::newRow("dangling symlink") << MakeName([](const QString& folder) {
        const QString name = folder + "/link.QLM";
        if (!QFile::link(folder + "/gone.QLM", name)) qFatal("no link");
        return name;
    }) << OpenAnswer::Choose << QStringList{kCannotOpen}
                                      << QStringList();
    QTest::newRow("name of 4096 bytes")
        << MakeName([](const QString& folder) { return folder + '/' + QString(4096, 'a'); })
        << OpenAnswer::ChooseOrCancel << QStringList() << QStringList();
    // An odd but real file name works like any other.
    QTest::newRow("newline in the name") << MakeName([](const QString& folder) {
        const QString name = folder + "/a\nb.QLM";
        writeBytes(name, patternBytes(30000));
        return name;
    }) << OpenAnswer::Choose << QStringList{kWritten}
                                         << QStringList{"a\nb.BAK"};
    // A name in Latin-1 bytes, as an old tool may have left it: 0xE9 is no UTF-8.
    QTest::newRow("bytes that are not UTF-8") << MakeName([](const QString& folder) {
        const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.QLM";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0) qFatal("no Latin-1 name");
        ::close(fd);
        return QFile::decodeName(raw);
    }) << OpenAnswer::Choose << QStringList{kCannotOpen}
                                              << QStringList();
}

void TestFaults::badNames() {
    QFETCH(MakeName, make);
    QFETCH(OpenAnswer, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, made);
    // A folder of its own: the test folder also holds what the program keeps for the user.
    const QString folder = path("saves");
    QVERIFY(QDir().mkdir(folder));
    const QString name = make(folder);
    QStringList after = folderEntries(folder) + made;
    after.sort();
    for (QString& box : boxes)
        if (box.contains("%1")) box = box.arg(name);
    QCOMPARE(EditingPass(name, "1", "2", {}, false, answer), boxes);
    QCOMPARE(folderEntries(folder), after);
    for (const QString& backup : made)
        QCOMPARE(QFileInfo(folder + '/' + backup).size(), 30000);
}

void TestFaults::shortSaves_data() {
    QTest::addColumn<int>("size");
    // What the fields show: bytes beyond the end read as 0.
    QTest::addColumn<QString>("funds");
    QTest::addColumn<QString>("population");
    QTest::newRow("empty") << 0 << "0"
                           << "0";
    QTest::newRow("ends before the funds") << 100 << "0"
                                           << "0";
    // The pattern's bytes 9d 20 a3 26 for the funds, 31 b4 for the population's lower half.
    QTest::newRow("ends inside the population") << 27034 << "648224925"
                                                << "46129";
}

void TestFaults::shortSaves() {
    QFETCH(int, size);
    QFETCH(QString, funds);
    QFETCH(QString, population);
    const QByteArray original = patternBytes(size);
    writeBytes(path("SAVE1.QLM"), original);
    ModalDriver driver;
    TForm1 form;
    form.show();
    driver.chooseFile(path("SAVE1.QLM"));
    Form1Controls(&form).Button1->click();
    QVERIFY(Form1Controls(&form).TabControl1->isVisible());
    QCOMPARE(Form1Controls(&form).Edit1->text(), funds);
    QCOMPARE(Form1Controls(&form).Edit2->text(), population);
    QCOMPARE(readBytes(path("SAVE1.QLM")), original); // opening changes nothing
    Form1Controls(&form).Edit1->setText("7");
    Form1Controls(&form).Edit2->setText("8");
    Form1Controls(&form).Button3->click();
    QCOMPARE(driver.seen.last().text, kWritten);
    // The write grows the file to hold both fields; what was there before stays.
    const QByteArray now = readBytes(path("SAVE1.QLM"));
    QCOMPARE(now.size(), 27036);
    QCOMPARE(qFromLittleEndian<qint32>(now.constData() + kFundsOffset), 7);
    QCOMPARE(qFromLittleEndian<qint32>(now.constData() + kPopulationOffset), 8);
    QCOMPARE(now.left(qMin(size, kFundsOffset)), original.left(qMin(size, kFundsOffset)));
    QCOMPARE(readBytes(path("SAVE1.BAK")), original);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
