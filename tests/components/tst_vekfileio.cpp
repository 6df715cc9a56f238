/*
 * Exercises the in-memory image of a save file: loading it, reading and writing little-endian
 * numbers at an offset plus a distance, and saving it back. Most tests write a small file, load it
 * into a dump, change the image and compare the bytes on disk. The rest cover what the file system
 * can do to a save, such as links, a full disk and missing permissions. Permission cases run
 * through a separate tool under an ordinary user, because root is not held back by permission
 * bits.
 */
#include "components/vekfileio.h"
#include "Expected.h"
#include "TestUtil.h"

#include <functional>
#include <memory>
#include <QtTest>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace testutil;

namespace {
// Expected both when a write would grow the image too far and when a file is too large to load.
const QString kMemory = QStringLiteral("ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");

// A write of 0x12345678, in the width of the member that a row names, at distance 0.
using Write = std::function<void(TVekFileDump&)>;
// Its four bytes differ, so a wrong byte order or width shows at once. Stored little-endian it is
// 78 56 34 12; cast to 16 bits it leaves 78 56, and to 8 bits 78.
constexpr qint32 kValue = 0x12345678;
// What a row does to the saves folder and its save before the other user tries.
using Setup = std::function<bool(const QString& folder, const QString& save)>;
} // namespace
// QtTest carries column values in QVariant, which has to know these function types. The macro must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Write)
Q_DECLARE_METATYPE(Setup)

class TestVekFileIo : public QObject {
    Q_OBJECT
private slots:
    void init();
    void reads_data();
    void reads();
    void writes_data();
    void writes();
    void saveWritesImageBack();
    void loadReplacesImage();
    void loadFailures_data();
    void loadFailures();
    void oversizedFileLeavesEmptyImage();
    void saveKeepsSymlinkAndMode();
    void saveThroughHardLinkWritesInPlace();
    void saveOnFullDiskKeepsOldFile();
    void unprivilegedFailures_data();
    void unprivilegedFailures();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    // Replaced in init, so each test function and each data row works in a new folder.
    std::unique_ptr<TestFolder> dir_;
};

void TestVekFileIo::init() {
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
}

void TestVekFileIo::reads_data() {
    QTest::addColumn<qint32>("offset");
    QTest::addColumn<qint32>("distance");
    // Wide enough for signed and unsigned results alike. The first row shows the difference: four
    // FF bytes read as -1 for a long, but as 0xffff for a short and 0xff for a byte.
    QTest::addColumn<qint64>("longValue");
    QTest::addColumn<int>("shortValue");
    QTest::addColumn<int>("byteValue");
    // image: FF FF FF FF 01 02 00 00 80 90
    QTest::newRow("all ones") << 0 << 0 << qint64(-1) << 0xffff << 0xff;
    // Bytes 01 02 00 00 give 0x0201, which is 513, while the byte read sees just the 1.
    QTest::newRow("513") << 4 << 0 << qint64(513) << 513 << 1;
    QTest::newRow("offset plus distance") << 2 << 2 << qint64(513) << 513 << 1;
    // Only 80 90 remain from position 8. The missing high bytes count as 0, so the long is
    // 0x00009080.
    QTest::newRow("runs past the end") << 0 << 8 << qint64(0x9080) << 0x9080 << 0x80;
    QTest::newRow("last byte") << 9 << 0 << qint64(0x90) << 0x90 << 0x90;
    QTest::newRow("at the end") << 10 << 0 << qint64(0) << 0 << 0;
    QTest::newRow("negative") << 0 << -1 << qint64(0) << 0 << 0;
    // The sum is formed in 32 bits: 2147483647 + 1 becomes -2147483648, which then reads as 0 like
    // any other negative position.
    QTest::newRow("wraps to negative") << 2147483647 << 1 << qint64(0) << 0 << 0;
}

void TestVekFileIo::reads() {
    QFETCH(qint32, offset);
    QFETCH(qint32, distance);
    QFETCH(qint64, longValue);
    QFETCH(int, shortValue);
    QFETCH(int, byteValue);
    writeBytes(path("f"), QByteArray::fromHex("ffffffff010200008090"));
    TVekFileDump dump;
    dump.SetFileName(path("f"));
    QVERIFY(dump.LoadFile());
    QCOMPARE(dump.GetSize(), 10);
    dump.SetOffset(offset);
    QCOMPARE(qint64(dump.ReadLong(distance)), longValue);
    // The expected numbers are checked once per width. The other accessors of that width need only
    // agree with the one already checked.
    QCOMPARE(dump.ReadInt(distance), dump.ReadLong(distance));
    QCOMPARE(dump.GetInt(distance), dump.ReadLong(distance));
    QCOMPARE(dump.GetLong(distance), dump.ReadLong(distance));
    QCOMPARE(int(dump.ReadShort(distance)), shortValue);
    QCOMPARE(dump.GetShort(distance), dump.ReadShort(distance));
    QCOMPARE(int(dump.ReadByte(distance)), byteValue);
    QCOMPARE(dump.GetByte(distance), dump.ReadByte(distance));
    // Reading outside the image neither extends it nor sets an error text.
    QCOMPARE(dump.GetSize(), 10);
    QCOMPARE(dump.ErrMsg(), QString());
}

void TestVekFileIo::writes_data() {
    QTest::addColumn<Write>("write");
    QTest::addColumn<qint32>("position");
    QTest::addColumn<QByteArray>("image"); // after the write, starting from 00 11 22 33
    QTest::addColumn<QString>("errMsg");
    // Distance stays 0 in these lambdas; the row's position reaches the dump through SetOffset.
    const Write writeLong = [](TVekFileDump& d) { d.WriteLong(kValue, 0); };
    const Write putLong = [](TVekFileDump& d) { d.PutLong(kValue, 0); };
    const Write writeInt = [](TVekFileDump& d) { d.WriteInt(kValue, 0); };
    const Write putInt = [](TVekFileDump& d) { d.PutInt(kValue, 0); };
    const Write writeShort = [](TVekFileDump& d) { d.WriteShort(qint16(kValue), 0); };
    const Write putShort = [](TVekFileDump& d) { d.PutShort(qint16(kValue), 0); };
    const Write writeByte = [](TVekFileDump& d) { d.WriteByte(qint8(kValue), 0); };
    const Write putByte = [](TVekFileDump& d) { d.PutByte(qint8(kValue), 0); };
    QTest::newRow("long inside") << writeLong << 0 << QByteArray::fromHex("78563412") << "";
    QTest::newRow("long at the end grows by 4")
        << writeLong << 4 << QByteArray::fromHex("0011223378563412") << "";
    // Position 6 lies two bytes past the end of the 4-byte image, so 00 00 fills the gap and the
    // size becomes 10.
    QTest::newRow("long beyond the end fills with 0")
        << putLong << 6 << QByteArray::fromHex("00112233000078563412") << "";
    // Replaces 22 33 and appends two bytes, giving a size of 6.
    QTest::newRow("long across the end")
        << writeInt << 2 << QByteArray::fromHex("001178563412") << "";
    QTest::newRow("PutInt") << putInt << 0 << QByteArray::fromHex("78563412") << "";
    QTest::newRow("short") << writeShort << 3 << QByteArray::fromHex("0011227856") << "";
    QTest::newRow("PutShort") << putShort << 1 << QByteArray::fromHex("00785633") << "";
    QTest::newRow("byte") << putByte << 1 << QByteArray::fromHex("00782233") << "";
    QTest::newRow("WriteByte") << writeByte << 4 << QByteArray::fromHex("0011223378") << "";
    // A negative position is ignored silently: the earlier text stays, unlike in the next row.
    QTest::newRow("negative changes nothing")
        << writeLong << -1 << QByteArray::fromHex("00112233") << "earlier";
    // The write would end at 2147483645 + 4 = 2147483649, above the 32-bit limit of 2147483647. It
    // is refused as a whole and the image keeps its four bytes.
    QTest::newRow("past the largest image")
        << writeLong << 2147483645 << QByteArray::fromHex("00112233") << kMemory;
}

void TestVekFileIo::writes() {
    QFETCH(Write, write);
    QFETCH(qint32, position);
    QFETCH(QByteArray, image);
    QFETCH(QString, errMsg);
    writeBytes(path("f"), QByteArray::fromHex("00112233"));
    TVekFileDump dump;
    dump.SetFileName(path("f"));
    QVERIFY(dump.LoadFile());
    dump.SetErrMsg("earlier");
    dump.SetOffset(position);
    write(dump);
    QCOMPARE(QByteArray(dump.Data(), dump.GetSize()), image);
    // An empty text in the row means that no error is expected, so the marker set before the write
    // must still be there.
    QCOMPARE(dump.ErrMsg(), errMsg.isEmpty() ? QString("earlier") : errMsg);
    // An extended image is saved at its extended size.
    QVERIFY(dump.SaveFile());
    QCOMPARE(readBytes(path("f")), image);
}

void TestVekFileIo::saveWritesImageBack() {
    const QByteArray original = patternBytes(30000);
    writeBytes(path("SAVE1.QLM"), original);
    TVekFileDump dump;
    dump.SetFileName(path("SAVE1.QLM"));
    QVERIFY(dump.LoadFile());
    dump.SetOffset(expected::kFundsOffset);
    dump.WriteLong(2000000000, 0);
    QVERIFY(dump.SaveFile());
    QByteArray written = original;
    // 2000000000 is 0x77359400, stored as 00 94 35 77. Comparing the whole file shows that no
    // other byte changed.
    written.replace(expected::kFundsOffset, 4, QByteArray::fromHex("00943577"));
    QCOMPARE(readBytes(path("SAVE1.QLM")), written);
    // The same image saves again, to another name too; the folder holds no leftovers.
    dump.SetFileName(path("copy.qlm"));
    QVERIFY(dump.SaveFile());
    QCOMPARE(readBytes(path("copy.qlm")), written);
    QCOMPARE(folderEntries(dir_->path()), QStringList({"SAVE1.QLM", "copy.qlm"}));
    QCOMPARE(dump.ErrMsg(), QString());

    // An empty image empties the file, with success.
    writeBytes(path("empty"), QByteArray());
    TVekFileDump empty;
    empty.SetFileName(path("empty"));
    QVERIFY(empty.LoadFile());
    QCOMPARE(empty.GetSize(), 0);
    // The image came from the empty file, so saving it under this name has to cut 30000 bytes down
    // to none.
    empty.SetFileName(path("SAVE1.QLM"));
    QVERIFY(empty.SaveFile());
    QCOMPARE(QFileInfo(path("SAVE1.QLM")).size(), 0);
}

void TestVekFileIo::loadReplacesImage() {
    writeBytes(path("long"), QByteArray::fromHex("0102030405060708"));
    writeBytes(path("short"), QByteArray::fromHex("0a0b"));
    TVekFileDump dump;
    dump.SetFileName(path("long"));
    QVERIFY(dump.LoadFile());
    dump.SetFileName(path("short"));
    QVERIFY(dump.LoadFile());
    QCOMPARE(dump.GetSize(), 2);
    // If bytes of the longer file remained behind the new two, this would read 0x04030b0a.
    QCOMPARE(dump.ReadLong(0), 0x0b0a);
}

void TestVekFileIo::loadFailures_data() {
    QTest::addColumn<QString>("name"); // relative to the temporary folder, or absolute
    QTest::newRow("empty name") << "";
    QTest::newRow("missing file") << "nothing.qlm";
    QTest::newRow("folder") << "sub";
    // Opening a fifo for reading normally waits for a writer, so LoadFile has to turn it down
    // without blocking. The device in the next row would deliver bytes without end.
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("device") << "/dev/zero";
    QTest::newRow("dangling symlink") << "dangling";
    // SAVE1.QLM does exist, so a load that trimmed the name would wrongly succeed. This differs
    // from BackUp, which does trim.
    QTest::newRow("blanks are part of the name") << " SAVE1.QLM ";
}

void TestVekFileIo::loadFailures() {
    QFETCH(QString, name);
    writeBytes(path("SAVE1.QLM"), QByteArray::fromHex("ffffffff"));
    QDir(dir_->path()).mkdir("sub");
    QCOMPARE(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(path("gone"), path("dangling")));
    // Empty and absolute names are used as they are. For the row with blanks, the leading one goes
    // before the whole path, where trimming would remove it.
    const QString full = name.isEmpty() || name.startsWith('/') ? name
                         : name.startsWith(' ')                 ? " " + path(name.mid(1))
                                                                : path(name);
    TVekFileDump dump;
    dump.SetFileName(path("SAVE1.QLM"));
    QVERIFY(dump.LoadFile());
    dump.SetFileName(full);
    QVERIFY(!dump.LoadFile());
    QCOMPARE(dump.ErrMsg(), expected::kCannotOpen.arg(full));
    // The previous image survives, and a later success keeps the text.
    QCOMPARE(dump.ReadLong(0), -1);
    dump.SetFileName(path("SAVE1.QLM"));
    QVERIFY(dump.LoadFile());
    // A successful load does not clear the text, so callers must go by the return value and not by
    // the message.
    QCOMPARE(dump.ErrMsg(), expected::kCannotOpen.arg(full));
}

void TestVekFileIo::oversizedFileLeavesEmptyImage() {
    QFile big(path("big"));
    QVERIFY(big.open(QIODevice::WriteOnly));
    // The cast makes the shift happen in 64 bits; 1 << 31 does not fit a 32-bit int.
    QVERIFY(big.resize(qint64(1) << 31)); // sparse, one byte more than an image holds
    big.close();
    writeBytes(path("small"), QByteArray::fromHex("01020304"));
    TVekFileDump dump;
    dump.SetFileName(path("small"));
    QVERIFY(dump.LoadFile());
    dump.SetFileName(path("big"));
    QVERIFY(!dump.LoadFile());
    QCOMPARE(dump.ErrMsg(), kMemory);
    // Unlike a file that cannot be opened, this failure drops the previous image: the four bytes
    // of "small" are gone.
    QCOMPARE(dump.GetSize(), 0);
}

void TestVekFileIo::saveKeepsSymlinkAndMode() {
    QDir(dir_->path()).mkdir("real");
    writeBytes(path("real/SAVE1.QLM"), QByteArray::fromHex("00000000"));
    QVERIFY(QFile::setPermissions(path("real/SAVE1.QLM"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The link target is relative and is resolved from the folder of the link.
    QVERIFY(QFile::link("real/SAVE1.QLM", path("link.qlm")));
    TVekFileDump dump;
    dump.SetFileName(path("link.qlm"));
    QVERIFY(dump.LoadFile());
    dump.WriteLong(7, 0);
    QVERIFY(dump.SaveFile());
    // Had the save replaced the link itself by a regular file, there would be no target to report
    // here.
    QCOMPARE(QFileInfo(path("link.qlm")).symLinkTarget(), path("real/SAVE1.QLM"));
    QCOMPARE(readBytes(path("real/SAVE1.QLM")), QByteArray::fromHex("07000000"));
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(path("real/SAVE1.QLM")).constData(), &st), 0);
    // The mask removes the file type bits and leaves the permissions, which must still be the 0640
    // set above.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
    QCOMPARE(folderEntries(path("real")), QStringList{"SAVE1.QLM"});
}

void TestVekFileIo::saveThroughHardLinkWritesInPlace() {
    writeBytes(path("a.qlm"), QByteArray::fromHex("00000000"));
    QCOMPARE(::link(QFile::encodeName(path("a.qlm")).constData(),
                    QFile::encodeName(path("b.qlm")).constData()),
             0);
    TVekFileDump dump;
    dump.SetFileName(path("a.qlm"));
    QVERIFY(dump.LoadFile());
    dump.WriteLong(5, 0);
    QVERIFY(dump.SaveFile());
    // Both names share one file. Replacing a.qlm by a new file would leave b.qlm with the old
    // zeros, so seeing the 5 here proves that the save wrote into the existing file.
    QCOMPARE(readBytes(path("b.qlm")), QByteArray::fromHex("05000000"));
}

void TestVekFileIo::saveOnFullDiskKeepsOldFile() {
    TmpfsMount disk(path("disk"), 256 * 1024);
    if (!disk.ok()) QSKIP("mounting a tmpfs is not allowed here");
    const QByteArray original = patternBytes(100 * 1024);
    writeBytes(path("disk/SAVE1.QLM"), original);
    TVekFileDump dump;
    dump.SetFileName(path("disk/SAVE1.QLM"));
    QVERIFY(dump.LoadFile());
    // The image grows to 204804 bytes. That alone would fit on the 262144-byte disk, but not
    // together with the 102400 bytes of the old file, which must outlive the failed save.
    dump.WriteLong(1, 200 * 1024); // the new image no longer fits beside the old file
    QVERIFY(!dump.SaveFile());
    QCOMPARE(dump.ErrMsg(), expected::kWriteError);
    QCOMPARE(readBytes(path("disk/SAVE1.QLM")), original);
    QCOMPARE(folderEntries(path("disk")), QStringList{"SAVE1.QLM"});
}

void TestVekFileIo::unprivilegedFailures_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("newName");  // where the tool writes, when not over the save
    QTest::addColumn<QString>("expected"); // %1: the name that failed
    const Setup readOnlyFile = [](const QString&, const QString& save) {
        return QFile::setPermissions(save, QFile::ReadOwner | QFile::ReadOther);
    };
    // The owner can write but not read, so loading has to fail.
    const Setup unreadable = [](const QString&, const QString& save) {
        return QFile::setPermissions(save, QFile::WriteOwner);
    };
    // Without write permission on the folder no file can be created or renamed in it, while
    // existing files keep their own permissions.
    const Setup readOnlyFolder = [](const QString& folder, const QString&) {
        return ::chmod(QFile::encodeName(folder).constData(), 0555) == 0;
    };
    QTest::newRow("read-only save") << readOnlyFile << "save"
                                    << ""
                                    << "fail " + expected::kCannotCreate;
    QTest::newRow("read-only folder, new file") << readOnlyFolder << "saveas"
                                                << "NEW.QLM"
                                                << "fail " + expected::kCannotCreate;
    // No temporary file can be made here, yet the save must succeed, which leaves writing into the
    // existing file.
    QTest::newRow("read-only folder, writable save") << readOnlyFolder << "save"
                                                     << ""
                                                     << "ok 4";
    QTest::newRow("unreadable save") << unreadable << "load"
                                     << ""
                                     << "fail " + expected::kCannotOpen;
}

void TestVekFileIo::unprivilegedFailures() {
    QFETCH(Setup, setup);
    QFETCH(QString, command);
    QFETCH(QString, newName);
    QFETCH(QString, expected);
    openUp(*dir_);
    const QString folder = path("saves");
    QDir().mkdir(folder);
    const QString save = folder + "/SAVE1.QLM";
    const QByteArray original = QByteArray::fromHex("01020304");
    writeBytes(save, original);
    // Run as root, the test hands the files to uid 65534, since root would pass the permission
    // checks. Otherwise the current user already fits.
    const uid_t user = isRoot() ? 65534 : ::getuid();
    // The user has to own the folder and the save for the owner bits to apply. A group of -1
    // leaves the group unchanged.
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), user, gid_t(-1)), 0);
    QCOMPARE(::chown(QFile::encodeName(save).constData(), user, gid_t(-1)), 0);
    // Comes last because the save could not be created in a folder that is already read-only.
    QVERIFY(setup(folder, save));
    QStringList args{command, save};
    const QString target = newName.isEmpty() ? save : folder + '/' + newName;
    if (!newName.isEmpty()) args << target;
    const ToolResult r = runUnprivileged("qlm_filetool", args, dir_->path());
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // The folder was made writable again before this check, since a failing comparison returns at
    // once. The tool exits with 0 even when the operation is refused; the outcome is in its
    // output.
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, expected.contains("%1") ? expected.arg(target) : expected);
    QCOMPARE(readBytes(save), original);
    // A refused "saveas" must not leave an empty NEW.QLM or a temporary file.
    QCOMPARE(folderEntries(folder), QStringList{"SAVE1.QLM"});
}

QTEST_GUILESS_MAIN(TestVekFileIo)
#include "tst_vekfileio.moc"
