#include "platform/core/FileHandle.h"
#include "TestUtil.h"

#include <memory>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace testutil;

class TestFileOps : public QObject {
    Q_OBJECT
private slots:
    void init();
    void copyCreatesAndReplaces();
    void copyOntoSameFileFails_data();
    void copyOntoSameFileFails();
    void copyFailures_data();
    void copyFailures();
    void copyThroughSymlinkKeepsLink();
    void copyRemovesWhatAKilledCopyLeft();
    void linksFollowedByTheRules_data();
    void linksFollowedByTheRules();
    void replacingCopyReplacesALink();

private:
    QString path(const QString& name) const { return dir_->filePath(name); }
    std::unique_ptr<TestFolder> dir_;
};

// Qt Test calls this before each test function and again before each data row, so no row sees
// files of another. Assigning the new folder destroys the object of the one before.
void TestFileOps::init() {
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
}

void TestFileOps::copyCreatesAndReplaces() {
    // 3 MiB and 17 bytes, 3145745 in all: the odd tail makes the last block of a copy in
    // power-of-two blocks a partial one.
    const QByteArray big = patternBytes(3 * 1024 * 1024 + 17);
    writeBytes(path("src"), big);
    QVERIFY(CopyFile(path("src"), path("new")));
    QCOMPARE(readBytes(path("new")), big);
    // The destination now holds 3145745 bytes and the source 5. A copy that wrote over the old
    // file without cutting it would keep the old tail.
    writeBytes(path("src"), "short");
    QVERIFY(CopyFile(path("src"), path("new")));
    QCOMPARE(readBytes(path("new")), QByteArray("short"));
    writeBytes(path("empty"), "");
    QVERIFY(CopyFile(path("empty"), path("new")));
    QCOMPARE(QFileInfo(path("new")).size(), 0);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList({"empty", "new", "src"}));
}

// Each row names one file in two ways, so comparing the texts of the names is not enough to notice
// it. Names that begin with ABS/ are made absolute by the test; the others stay relative to the
// test folder.
void TestFileOps::copyOntoSameFileFails_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::newRow("same name") << "f"
                               << "f";
    QTest::newRow("symlink") << "f"
                             << "link";
    QTest::newRow("hard link") << "f"
                               << "hard";
    QTest::newRow("relative and absolute") << "ABS/f"
                                           << "f";
    QTest::newRow("dot dot") << "f"
                             << "sub/../f";
}

void TestFileOps::copyOntoSameFileFails() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    writeBytes(path("f"), "precious");
    // The folder has to exist, or the system could not resolve sub/../f.
    QDir(dir_->path()).mkdir("sub");
    QVERIFY(QFile::link("f", path("link")));
    QCOMPARE(::link(QFile::encodeName(path("f")).constData(),
                    QFile::encodeName(path("hard")).constData()),
             0);
    // The relative names need the test folder as the current one. The old folder is set again
    // before the first check, because a failing QVERIFY returns at once and would leave later
    // tests in the wrong place.
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir_->path());
    const QString from = source.startsWith("ABS/") ? path(source.mid(4)) : source;
    const bool copied = CopyFile(from, destination);
    QDir::setCurrent(cwd);
    QVERIFY(!copied);
    QCOMPARE(readBytes(path("f")), QByteArray("precious"));
    QVERIFY(QFileInfo(path("link")).isSymLink());
}

// Neither a folder nor a device counts as a source. /dev/zero never reaches an end, so a copy that
// read it until end of file would not return.
void TestFileOps::copyFailures_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::newRow("missing source") << "none"
                                    << "dst";
    QTest::newRow("source is a folder") << "sub"
                                        << "dst";
    QTest::newRow("source is a device") << "/dev/zero"
                                        << "dst";
    QTest::newRow("destination is a folder") << "f"
                                             << "sub";
    QTest::newRow("destination folder missing") << "f"
                                                << "none/dst";
    QTest::newRow("empty names") << ""
                                 << "";
}

void TestFileOps::copyFailures() {
    QFETCH(QString, source);
    QFETCH(QString, destination);
    writeBytes(path("f"), "precious");
    QDir(dir_->path()).mkdir("sub");
    // Empty and absolute names pass through unchanged, so that the empty row really hands over
    // empty names and /dev/zero is not looked for in the test folder.
    const auto full = [&](const QString& n) {
        return n.isEmpty() || n.startsWith('/') ? n : path(n);
    };
    QVERIFY(!CopyFile(full(source), full(destination)));
    QVERIFY(!QFile::exists(path("dst")));
    // The listing proves that a failed copy leaves neither a destination nor a temporary file, and
    // the last check proves the same inside sub.
    QCOMPARE(QDir(dir_->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"f", "sub"}));
    QVERIFY(QDir(path("sub")).isEmpty());
}

// By default a copy writes through a link: the target gets the new bytes and the link stays a
// link.
void TestFileOps::copyThroughSymlinkKeepsLink() {
    writeBytes(path("src"), "new");
    writeBytes(path("target"), "old");
    QVERIFY(QFile::link("target", path("link")));
    QVERIFY(CopyFile(path("src"), path("link")));
    QVERIFY(QFileInfo(path("link")).isSymLink());
    QCOMPARE(readBytes(path("target")), QByteArray("new"));
}

void TestFileOps::copyRemovesWhatAKilledCopyLeft() {
    writeBytes(path("src"), "new");
    // Names a killed writer of "dst" leaves: a random hex suffix, or mkstemp's six letters.
    writeBytes(path(".dst.qlmtmp-1a2b3c4d"), "left");
    writeBytes(path(".dst.qlmtmp-Ab3dE9"), "left");
    // Not ours to remove: another target's, another pattern, a link, a folder, another user's.
    writeBytes(path(".other.qlmtmp-1a2b3c4d"), "keep");
    writeBytes(path(".dst.qlmtmp-1a2b.old"), "keep");
    writeBytes(path("dst.qlmtmp-1a2b"), "keep");
    // The link and the folder below have names that fit the pattern of a leftover, so it is their
    // type that must keep them.
    QVERIFY(QFile::link("src", path(".dst.qlmtmp-ffff")));
    QVERIFY(QDir(dir_->path()).mkdir(".dst.qlmtmp-eeee"));
    QStringList kept = {".dst.qlmtmp-1a2b.old",
                        ".dst.qlmtmp-eeee",
                        ".dst.qlmtmp-ffff",
                        ".other.qlmtmp-1a2b3c4d",
                        "dst",
                        "dst.qlmtmp-1a2b",
                        "src"};
    // Giving a file to another user needs root, so other users leave this case out.
    if (isRoot()) {
        writeBytes(path(".dst.qlmtmp-99"), "nobody's");
        QCOMPARE(::chown(QFile::encodeName(path(".dst.qlmtmp-99")).constData(), 65534, 65534), 0);
        kept << ".dst.qlmtmp-99";
    }
    // The comparison goes by order, and the name added for root sits at the end until it is sorted
    // in.
    kept.sort();
    QVERIFY(CopyFile(path("src"), path("dst")));
    QCOMPARE(folderEntries(dir_->path()), kept);
    QCOMPARE(readBytes(path("dst")), QByteArray("new"));
}

void TestFileOps::linksFollowedByTheRules_data() {
    QTest::addColumn<int>("folderMode");
    QTest::addColumn<uint>("folderOwner"); // 0: this user, else nobody's
    QTest::addColumn<uint>("linkOwner");
    QTest::addColumn<uint>("targetOwner"); // of the folder the link leads into
    QTest::addColumn<bool>("followed");
    const uint me = 0, other = 65534;
    // Another's link only into a folder of its own, and in a sticky folder open to all
    // only the user's or the folder owner's, as the kernel's protected_symlinks has it.
    QTest::newRow("a folder of the user's, another's link to the user's file")
        << 0755 << me << other << me << false;
    QTest::newRow("a folder of the user's, another's link into its own folder")
        << 0755 << me << other << other << true;
    QTest::newRow("open to all, not sticky, another's link to the user's file")
        << 0777 << me << other << me << false;
    QTest::newRow("sticky and open to all, another's link into its own folder")
        << 01777 << me << other << other << false;
    QTest::newRow("sticky and open to all, the user's link") << 01777 << other << me << me << true;
    QTest::newRow("sticky and open to all, the owner's link into its own folder")
        << 01777 << other << other << other << true;
}

void TestFileOps::linksFollowedByTheRules() {
    QFETCH(int, folderMode);
    QFETCH(uint, folderOwner);
    QFETCH(uint, linkOwner);
    QFETCH(uint, targetOwner);
    QFETCH(bool, followed);
    if (!isRoot() && (folderOwner || linkOwner || targetOwner))
        QSKIP("needs root to give files away");
    const uid_t me = ::geteuid();
    const auto owner = [me](uint u) { return u ? uid_t(u) : me; };
    const QString folder = path("shared"), targets = path("targets");
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QDir().mkdir(targets));
    writeBytes(path("src"), "new");
    writeBytes(targets + "/target", "old");
    QVERIFY(QFile::link(targets + "/target", folder + "/link"));
    QCOMPARE(::lchown(QFile::encodeName(folder + "/link").constData(), owner(linkOwner), gid_t(-1)),
             0);
    QCOMPARE(::chown(QFile::encodeName(targets).constData(), owner(targetOwner), gid_t(-1)), 0);
    QCOMPARE(::chown(QFile::encodeName(folder).constData(), owner(folderOwner), gid_t(-1)), 0);
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)), 0);
    QCOMPARE(ReachName(folder + "/link", true).Valid(), followed);
    QCOMPARE(CopyFile(path("src"), folder + "/link"), followed);
    QCOMPARE(readBytes(targets + "/target"), QByteArray(followed ? "new" : "old"));
    QVERIFY(QFileInfo(folder + "/link").isSymLink());
    // A read through the link goes by the same rules.
    QCOMPARE(CopyFile(folder + "/link", path("copy")), followed);
    QCOMPARE(readBytes(path("copy")), followed ? QByteArray("new") : QByteArray());
}

// With Replace the link itself gives way to a plain file. A.BAK points to an existing file, which
// must keep its text; B.BAK points to nothing, and its missing target must not be created.
void TestFileOps::replacingCopyReplacesALink() {
    writeBytes(path("src"), "backup");
    writeBytes(path("notes"), "someone's notes");
    QVERIFY(QFile::link(path("notes"), path("A.BAK")));
    QVERIFY(QFile::link(path("missing"), path("B.BAK")));
    QVERIFY(CopyFile(path("src"), path("A.BAK"), DestinationLink::Replace));
    QVERIFY(CopyFile(path("src"), path("B.BAK"), DestinationLink::Replace));
    for (const QString bak : {"A.BAK", "B.BAK"}) {
        QVERIFY(!QFileInfo(path(bak)).isSymLink());
        QCOMPARE(readBytes(path(bak)), QByteArray("backup"));
    }
    QCOMPARE(readBytes(path("notes")), QByteArray("someone's notes"));
    QVERIFY(!QFile::exists(path("missing")));
    // A copy onto itself still fails.
    QVERIFY(!CopyFile(path("src"), path("src"), DestinationLink::Replace));
    QCOMPARE(readBytes(path("src")), QByteArray("backup"));
}

QTEST_GUILESS_MAIN(TestFileOps)
#include "tst_fileops.moc"
