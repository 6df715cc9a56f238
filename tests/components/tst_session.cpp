// The editing session through its own interface, as the window and the test helper use it:
// what it asks, what the save and its .BAK hold afterwards, and that nothing is left behind.
// The game's save lands at each step of a write through the session's step hook; faults are
// injected by strace, a file size limit and another user.
#include "components/EditingSession.h"
#include "Expected.h"
#include "TestUtil.h"

#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <QtEndian>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using namespace testutil;

namespace {

const QString& kChanged = expected::kChangedQuestion;
const QString& kNoBackup = expected::kNoBackupQuestion;
const QString& kFundsRange = expected::kFundsInvalid;
const QString& kPopulationRange = expected::kPopulationInvalid;
const QString& kWrite = expected::kWriteError;
const QString& kOpen = expected::kCannotOpen;
const QByteArray kOldBackup = "an old backup";

// Puts both amounts, little-endian, over a 30000-byte pattern. Saves of the same seed differ in
// those eight bytes at most, so comparing whole files also shows that a write touched nothing
// else.
QByteArray saveWith(qint32 funds, qint32 population, int seed = 0) {
    QByteArray b = patternBytes(30000, seed);
    qToLittleEndian(funds, b.data() + expected::kFundsOffset);
    qToLittleEndian(population, b.data() + expected::kPopulationOffset);
    return b;
}
const QByteArray kLoaded = saveWith(500, 600);
const QByteArray kWritten = saveWith(1234, 5678);
// Seed 9 adds 63 to every pattern byte, so the game's save differs from the loaded one throughout
// and a mixture of the two cannot pass for either.
const QByteArray kGame = saveWith(7, 8, 9);

// A fixed time long past, so that a write in place is seen even within one clock tick.
void setLongAgo(const QString& file) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; only the modification
    // time moves.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    if (::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW))
        qFatal("cannot set the time of %s", qPrintable(file));
}

// The game's save: a whole new file renamed over the old one, or the old one rewritten.
void gameSaves(const QString& save, const QString& how) {
    if (how == "rename") {
        writeBytes(save + ".game", kGame);
        if (::rename(QFile::encodeName(save + ".game"), QFile::encodeName(save)) != 0)
            qFatal("the game's rename failed");
    } else {
        // ReadWrite does not truncate, so the file keeps its inode and, as kGame is 30000 bytes
        // too, its size. Only its times and contents give this save away, while the rename above
        // also brings a new inode.
        QFile f(save);
        if (!f.open(QIODevice::ReadWrite) || f.write(kGame) != kGame.size()) qFatal("no rewrite");
    }
}

// Answers from a row, and what was asked.
class RowAnswers : public TSessionQuestions {
public:
    explicit RowAnswers(QList<bool> answers) : answers_(std::move(answers)) {}
    // Records the question before answering it. When the row's answers have run out the reply is
    // No, so an unplanned question shows up in asked and does not let the write go on.
    bool GoOn(SessionQuestion question) override {
        asked << QuestionText(question);
        return !answers_.isEmpty() && answers_.takeFirst();
    }
    QStringList asked;

private:
    QList<bool> answers_;
};

// Lays out what a row needs beside the save; gives the files that must stay as they are.
using Plant = std::function<QMap<QString, QByteArray>(const QString& folder)>;
using Contents = QMap<QString, QByteArray>;

// Lets a row name the contents it expects. It has to stay below the four arrays it copies, since
// the globals of one file are set up in the order they are defined.
const QMap<QString, QByteArray> kNamedBytes = {
    {"loaded", kLoaded}, {"written", kWritten}, {"game", kGame}, {"old backup", kOldBackup}};

} // namespace

// Lets QTest carry these types through a QVariant from addColumn to QFETCH. The macro must stand
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Plant)
Q_DECLARE_METATYPE(QList<bool>)

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void write_data();
    void write();
    void failedWriteAsksNothingAndKeepsTheImage();
    void backupModeAsCpMakesIt_data();
    void backupModeAsCpMakesIt();
    void failedLoadChangesNothing_data();
    void failedLoadChangesNothing();
    void loadRemovesLeftovers();
    void injectedFaults_data();
    void injectedFaults();
    void asAnotherUser_data();
    void asAnotherUser();
    void swappedByAnotherUserDuringTheBackup_data();
    void swappedByAnotherUserDuringTheBackup();
};

void TestSession::write_data() {
    QTest::addColumn<QString>("saveName");
    QTest::addColumn<QString>("bakName"); // where the backup goes; empty: none can be named
    QTest::addColumn<Plant>("plant");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("gameStep"); // -2: none, -1: before Write, else the WriteStep
    QTest::addColumn<QString>("gameHow");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("save"); // what the save holds afterwards
    QTest::addColumn<QString>("bak");  // what the .BAK holds; "folder": still the folder
    const Plant none = [](const QString&) { return Contents(); };
    const Plant bakFolder = [](const QString& folder) {
        QFile::remove(folder + "/SAVE1.BAK");
        QDir(folder).mkdir("SAVE1.BAK");
        return Contents();
    };
    const QStringList good{"1234", "5678"};
    const int noGame = -2;
    const int checked = int(WriteStep::Checked), backedUp = int(WriteStep::BackedUp),
              complete = int(WriteStep::Complete);
    QTest::newRow("good texts: written, the .BAK is the save as loaded")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << noGame << "" << QList<bool>{} << QStringList{}
        << int(WriteResult::Written) << ""
        << "written"
        << "loaded";
    QTest::newRow("a text that is no number: nothing backed up or written")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << QStringList{"1234", "12a"} << noGame << "" << QList<bool>{}
        << QStringList{} << int(WriteResult::NotANumber) << expected::kNotANumber.arg("12a")
        << "loaded"
        << "old backup";
    QTest::newRow("2000000001 funds: the range message, nothing written")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << QStringList{"2000000001", "5"} << noGame << "" << QList<bool>{}
        << QStringList{} << int(WriteResult::OutOfRange) << kFundsRange << "loaded"
        << "old backup";
    QTest::newRow("$7FFFFFFF funds")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << QStringList{"$7FFFFFFF", "5"} << noGame << "" << QList<bool>{}
        << QStringList{} << int(WriteResult::OutOfRange) << kFundsRange << "loaded"
        << "old backup";
    QTest::newRow("-1 population, never left")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << QStringList{"5", "-1"} << noGame << "" << QList<bool>{}
        << QStringList{} << int(WriteResult::OutOfRange) << kPopulationRange << "loaded"
        << "old backup";
    QTest::newRow("10 MB pasted: 40 characters quoted")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << QStringList{QString(10'000'000, u'a'), "5"} << noGame << ""
        << QList<bool>{} << QStringList{} << int(WriteResult::NotANumber)
        << expected::kNotANumber.arg(QString(40, u'a') + "…") << "loaded"
        << "old backup";
    QTest::newRow("the game saved before Write: asked first, No")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << -1 << "rename" << QList<bool>{false}
        << QStringList{kChanged} << int(WriteResult::Declined) << ""
        << "game"
        << "old backup";
    QTest::newRow("the game saves after the check, Yes: backed up again, written")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << checked << "rename" << QList<bool>{true}
        << QStringList{kChanged} << int(WriteResult::Written) << ""
        << "written"
        << "game";
    QTest::newRow("the game saves after the check, No: nothing backed up")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << checked << "rename" << QList<bool>{false}
        << QStringList{kChanged} << int(WriteResult::Declined) << ""
        << "game"
        << "old backup";
    QTest::newRow("the game saves after the backup's rename, No")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << backedUp << "rename" << QList<bool>{false}
        << QStringList{kChanged} << int(WriteResult::Declined) << ""
        << "game"
        << "loaded";
    QTest::newRow("the game saves in place while the new file is written, Yes")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << complete << "in place" << QList<bool>{true}
        << QStringList{kChanged} << int(WriteResult::Written) << ""
        << "written"
        << "game";
    QTest::newRow("the game saves in place while the new file is written, No")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << none << good << complete << "in place" << QList<bool>{false}
        << QStringList{kChanged} << int(WriteResult::Declined) << ""
        << "game"
        << "old backup";
    QTest::newRow("the .BAK is a folder, No: nothing written")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << bakFolder << good << noGame << "" << QList<bool>{false}
        << QStringList{kNoBackup} << int(WriteResult::Declined) << ""
        << "loaded"
        << "folder";
    QTest::newRow("the .BAK is a folder, Yes: written without")
        << "SAVE1.QLM"
        << "SAVE1.BAK" << bakFolder << good << noGame << "" << QList<bool>{true}
        << QStringList{kNoBackup} << int(WriteResult::Written) << ""
        << "written"
        << "folder";
    QTest::newRow("a wildcard in the name, Yes")
        << "SAVE?.QLM"
        << "" << none << good << noGame << "" << QList<bool>{true} << QStringList{kNoBackup}
        << int(WriteResult::Written) << ""
        << "written"
        << "";
    QTest::newRow("the .BAK itself opened, No: it stays")
        << "SAVE1.BAK"
        << "SAVE1.BAK" << none << good << noGame << "" << QList<bool>{false}
        << QStringList{kNoBackup} << int(WriteResult::Declined) << ""
        << "loaded"
        << "loaded";
    QTest::newRow("a trailing blank: the backup is of that file, the other untouched")
        << "SAVE1.QLM "
        << "SAVE1.BAK" << Plant([](const QString& folder) {
               writeBytes(folder + "/SAVE1.QLM", "the other save");
               return Contents{{"SAVE1.QLM", "the other save"}};
           })
        << good << noGame << "" << QList<bool>{} << QStringList{} << int(WriteResult::Written) << ""
        << "written"
        << "loaded";
    QTest::newRow("a trailing newline")
        << "SAVE1.QLM\n"
        << "SAVE1.BAK" << Plant([](const QString& folder) {
               writeBytes(folder + "/SAVE1.QLM", "the other save");
               return Contents{{"SAVE1.QLM", "the other save"}};
           })
        << good << noGame << "" << QList<bool>{} << QStringList{} << int(WriteResult::Written) << ""
        << "written"
        << "loaded";
}

void TestSession::write() {
    QFETCH(QString, saveName);
    QFETCH(QString, bakName);
    QFETCH(Plant, plant);
    QFETCH(QStringList, texts);
    QFETCH(int, gameStep);
    QFETCH(QString, gameHow);
    QFETCH(QList<bool>, answers);
    QFETCH(QStringList, asked);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, save);
    QFETCH(QString, bak);
    QTemporaryDir dir;
    const QString file = dir.filePath(saveName);
    if (!bakName.isEmpty() && bakName != saveName) writeBytes(dir.filePath(bakName), kOldBackup);
    writeBytes(file, kLoaded);
    setLongAgo(file);
    const Contents untouched = plant(dir.path());
    QStringList entries = folderEntries(dir.path());
    if (!bakName.isEmpty() && !entries.contains(bakName)) entries << bakName;
    entries.sort();

    TEditingSession session;
    QVERIFY(session.Load(file));
    QCOMPARE(session.Value(kFunds), 500);
    if (gameStep == -1) gameSaves(file, gameHow);
    int seen = 0;
    session.SetStepHook([&](WriteStep step) {
        if (int(step) == gameStep && seen++ == 0) gameSaves(file, gameHow);
    });
    RowAnswers user(answers);
    const WriteResult result = session.Write({texts[0], texts[1]}, user);
    QCOMPARE(user.asked, asked);
    QCOMPARE(int(result.kind), kind);
    QCOMPARE(result.text, text);
    QCOMPARE(readBytes(file), kNamedBytes.value(save));
    if (bak == "folder")
        QVERIFY(QFileInfo(dir.filePath(bakName)).isDir());
    else if (!bakName.isEmpty())
        QCOMPARE(readBytes(dir.filePath(bakName)), kNamedBytes.value(bak));
    for (auto it = untouched.begin(); it != untouched.end(); ++it)
        QCOMPARE(readBytes(dir.filePath(it.key())), it.value());
    QCOMPARE(folderEntries(dir.path()), entries);
    // The image takes the values only once the save holds them.
    if (result.kind != WriteResult::Written) {
        QCOMPARE(session.Value(kFunds), 500);
        QCOMPARE(session.Value(kPopulation), 600);
    }
    // What was written is the new reference: a second write asks nothing.
    if (result.kind == WriteResult::Written) {
        RowAnswers again({true});
        session.SetStepHook({});
        QCOMPARE(int(session.Write({"1", "2"}, again).kind), int(WriteResult::Written));
        QCOMPARE(again.asked,
                 bak == "folder" || bakName.isEmpty() ? QStringList{kNoBackup} : QStringList{});
        QCOMPARE(readBytes(file), saveWith(1, 2));
    }
}

// A new save that cannot be written: its own message, no question, no backup made, and the
// image still what is on disk.
void TestSession::failedWriteAsksNothingAndKeepsTheImage() {
    QTemporaryDir dir;
    const QString save = dir.filePath("SAVE1.QLM");
    writeBytes(save, kLoaded);
    writeBytes(dir.filePath("SAVE1.BAK"), kOldBackup);
    TEditingSession session;
    QVERIFY(session.Load(save));
    RowAnswers user({true, true});
    {
        const FileSizeLimit limit(20000);
        const WriteResult result = session.Write({"1234", "5678"}, user);
        QCOMPARE(int(result.kind), int(WriteResult::Failed));
        QCOMPARE(result.text, kWrite);
    }
    QCOMPARE(user.asked, QStringList());
    QCOMPARE(readBytes(save), kLoaded);
    QCOMPARE(readBytes(dir.filePath("SAVE1.BAK")), kOldBackup);
    QCOMPARE(session.Value(kFunds), 500);
    QCOMPARE(session.Value(kPopulation), 600);
    QCOMPARE(folderEntries(dir.path()), QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
    // The next write, with room, writes the new values over that image.
    QCOMPARE(int(session.Write({"1", "5678"}, user).kind), int(WriteResult::Written));
    QCOMPARE(readBytes(save), saveWith(1, 5678));
}

void TestSession::backupModeAsCpMakesIt_data() {
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("saveMode");
    QTest::addColumn<int>("bakMode");
    QTest::newRow("a save open to all, umask 022") << 022 << 0666 << 0644;
    QTest::newRow("umask 077") << 077 << 0644 << 0600;
    QTest::newRow("set-ID bits dropped") << 022 << 06755 << 0755;
}

// The .BAK gets the save's permission bits less the umask, as cp makes a copy; the new save
// keeps the save's own.
void TestSession::backupModeAsCpMakesIt() {
    QFETCH(int, umask);
    QFETCH(int, saveMode);
    QFETCH(int, bakMode);
    QTemporaryDir dir;
    const QString save = dir.filePath("SAVE1.QLM");
    writeBytes(save, kLoaded);
    QCOMPARE(::chmod(QFile::encodeName(save).constData(), mode_t(saveMode)), 0);
    const mode_t before = ::umask(mode_t(umask));
    TEditingSession session;
    QVERIFY(session.Load(save));
    RowAnswers user({});
    const WriteResult result = session.Write({"1234", "5678"}, user);
    ::umask(before);
    QCOMPARE(int(result.kind), int(WriteResult::Written));
    QCOMPARE(fileMode(dir.filePath("SAVE1.BAK")), bakMode);
    QCOMPARE(fileMode(save), saveMode & 0777);
}

void TestSession::failedLoadChangesNothing_data() {
    QTest::addColumn<Plant>("make"); // gives the failing file's name under the key "name"
    QTest::addColumn<QString>("message");
    QTest::newRow("a sparse file over 2 GiB") << Plant([](const QString& folder) {
        const QString name = folder + "/BIG.QLM";
        QFile f(name);
        // One byte over 2 GiB, 2147483649 in all. Growing the file by resize leaves a hole, so it
        // takes next to no disk space.
        if (!f.open(QIODevice::WriteOnly) || !f.resize((qint64(2) << 30) + 1)) qFatal("no file");
        return Contents{{"name", name.toUtf8()}};
    }) << QStringLiteral("ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");
    QTest::newRow("a dangling link") << Plant([](const QString& folder) {
        const QString name = folder + "/LINK.QLM";
        // The target is never created, so the link is listed in the folder but cannot be opened.
        if (!QFile::link(folder + "/gone.QLM", name)) qFatal("no link");
        return Contents{{"name", name.toUtf8()}};
    }) << kOpen;
    QTest::newRow("a folder") << Plant([](const QString& folder) {
        QDir(folder).mkdir("DIR.QLM");
        return Contents{{"name", (folder + "/DIR.QLM").toUtf8()}};
    }) << kOpen;
    // 0xE9 is no UTF-8: its text reads as U+FFFD, whose own bytes name the other file.
    QTest::newRow("a name that does not survive the text") << Plant([](const QString& folder) {
        // The name is built from bytes and opened with the system call, because QFile would encode
        // a QString and could not produce the lone 0xE9.
        const QByteArray raw = QFile::encodeName(folder) + "/caf\xe9.QLM";
        const int fd = ::open(raw.constData(), O_CREAT | O_WRONLY, 0644);
        if (fd < 0 || ::write(fd, "latin-1", 7) != 7) qFatal("no Latin-1 name");
        ::close(fd);
        // This file makes the row strict: opening by the decoded text would succeed, but on the
        // wrong file, so the load has to refuse the name.
        writeBytes(folder + QStringLiteral("/caf\uFFFD.QLM"), kGame);
        return Contents{{"name", QFile::decodeName(raw).toUtf8()}};
    }) << kOpen;
}

void TestSession::failedLoadChangesNothing() {
    QFETCH(Plant, make);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString save = dir.filePath("SAVE1.QLM");
    writeBytes(save, kLoaded);
    TEditingSession session;
    QVERIFY(session.Load(save));
    const QString name = QString::fromUtf8(make(dir.path()).value("name"));
    const QStringList entries = folderEntries(dir.path());
    // Empty in the rows that do not plant this file, and then compared with another empty result,
    // so the check needs no condition.
    const QByteArray others = readBytes(dir.filePath(QStringLiteral("caf\uFFFD.QLM")));
    QVERIFY(!session.Load(name));
    // The text is filled in only when it has a place for the name: arg() on a text without a
    // marker would print a warning.
    QCOMPARE(session.ErrMsg(), message.contains("%1") ? message.arg(name) : message);
    // A failed load must leave the earlier one whole: name, values and, as the write below shows,
    // the target and the source of the backup.
    QCOMPARE(session.FileName(), save);
    QCOMPARE(session.Value(kFunds), 500);
    // Write goes to the loaded save, and to nothing else.
    RowAnswers user({});
    QCOMPARE(int(session.Write({"1234", "5678"}, user).kind), int(WriteResult::Written));
    QCOMPARE(user.asked, QStringList());
    QCOMPARE(readBytes(save), kWritten);
    QCOMPARE(readBytes(dir.filePath("SAVE1.BAK")), kLoaded);
    QStringList after = entries + QStringList{"SAVE1.BAK"};
    after.sort();
    QCOMPARE(folderEntries(dir.path()), after);
    QCOMPARE(readBytes(dir.filePath(QStringLiteral("caf\uFFFD.QLM"))), others);
}

// Loading clears the temporary files of both names it writes, the save and its .BAK. Suffixes of
// letters and digits go, abc123 as well as Z9y8x7w6; the one with hyphens stays, and so does the
// file that belongs to SAVE2.
void TestSession::loadRemovesLeftovers() {
    QTemporaryDir dir;
    writeBytes(dir.filePath("SAVE1.QLM"), kLoaded);
    // What writers killed midway leave; names alike that are not ours stay.
    for (const char* name : {".SAVE1.QLM.qlmtmp-abc123", ".SAVE1.BAK.qlmtmp-Z9y8x7w6",
                             ".SAVE1.QLM.qlmtmp-not-ours", ".SAVE2.QLM.qlmtmp-abc123"})
        writeBytes(dir.filePath(name), "left");
    TEditingSession session;
    QVERIFY(session.Load(dir.filePath("SAVE1.QLM")));
    QCOMPARE(folderEntries(dir.path()),
             QStringList({".SAVE1.QLM.qlmtmp-not-ours", ".SAVE2.QLM.qlmtmp-abc123", "SAVE1.QLM"}));
}

void TestSession::injectedFaults_data() {
    QTest::addColumn<QStringList>("run"); // what the helper is run under
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("save");
    const auto traced = [](const QString& inject) {
        return QStringList{"strace", "-qq", "-o", "/dev/null", "-e", "inject=" + inject, "--"};
    };
    // The new save's sync comes first: a save that cannot be written asks nothing.
    QTest::newRow("the new save's sync")
        << traced("fsync:error=EIO:when=1") << "writing\nfail " + kWrite << "loaded";
    // Then the backup's own calls: its file's sync, naming and rename.
    for (const char* inject : {"fsync:error=EIO:when=2", "linkat:error=ENOSPC:when=1",
                               "renameat:error=EIO:when=1", "renameat:error=ENOSPC:when=1"})
        QTest::addRow("backup: %s", inject)
            << traced(inject) << "writing\nask: " + kNoBackup + "\nok"
            << "written";
    // Below the save's size: the new save cannot be written, and nothing is asked.
    QTest::newRow("a file size limit")
        << QStringList{"prlimit", "--fsize=20000", "--"} << "writing\nfail " + kWrite << "loaded";
}

void TestSession::injectedFaults() {
    QFETCH(QStringList, run);
    QFETCH(QString, out);
    QFETCH(QString, save);
    // Skips the row, not the whole test, on a machine without strace or prlimit.
    if (QStandardPaths::findExecutable(run[0]).isEmpty()) QSKIP("the tool is not installed");
    QTemporaryDir dir;
    writeBytes(dir.filePath("SAVE1.QLM"), kLoaded);
    writeBytes(dir.filePath("SAVE1.BAK"), kOldBackup);
    QProcess p;
    if (run[0] == "strace") {
        // The leak check cannot run under a tracer; the sanitizer build would fail on it.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Added behind options that are already set, so that it wins over an earlier detect_leaks.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
        p.setProcessEnvironment(env);
    }
    p.start(run[0],
            run.mid(1) + QStringList{qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/qlm_filetool",
                                     "write", dir.filePath("SAVE1.QLM"), "1234", "5678"});
    QVERIFY(p.waitForFinished(60000));
    // Writing past the size limit raises a signal that ends a process by default. A normal exit
    // shows that the helper got through it and could report the error itself.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), out);
    QCOMPARE(readBytes(dir.filePath("SAVE1.QLM")), kNamedBytes.value(save));
    // The backup fails in every row, even where the save is then written, so the old one must come
    // through whole.
    QCOMPARE(readBytes(dir.filePath("SAVE1.BAK")), kOldBackup);
    QCOMPARE(folderEntries(dir.path()), QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
}

void TestSession::asAnotherUser_data() {
    QTest::addColumn<int>("bakMode"); // 0: no .BAK
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("bak");
    // The user owns the folder, so the system would let a rename replace this file. The row
    // expects the session to respect the read-only mode instead: it asks, and the old backup
    // stays.
    QTest::newRow("a read-only .BAK, Yes") << 0444 << ""
                                           << "writing\nask: " + kNoBackup + "\nok"
                                           << "old backup";
    // Opened after the save: it fails, and Write still goes to the save.
    QTest::newRow("then a save the user may write but not read")
        << 0 << "0200"
        << "open: " + kOpen + "\nwriting\nok"
        << "loaded";
}

void TestSession::asAnotherUser() {
    QFETCH(int, bakMode);
    QFETCH(QString, other);
    QFETCH(QString, out);
    QFETCH(QString, bak);
    QTemporaryDir dir;
    openUp(dir);
    const QString folder = dir.filePath("saves");
    QDir().mkdir(folder);
    // The same id that runUnprivileged switches to when the tests run as root, so that the helper
    // owns what it works on.
    const uid_t user = isRoot() ? 65534 : ::getuid();
    const QString save = folder + "/SAVE1.QLM", second = folder + "/SAVE2.QLM";
    writeBytes(save, kLoaded);
    if (bakMode) writeBytes(folder + "/SAVE1.BAK", kOldBackup);
    if (!other.isEmpty()) writeBytes(second, kGame);
    // The result is ignored because the list also names files that this row did not create.
    for (const QString& f : {folder, save, folder + "/SAVE1.BAK", second})
        [[maybe_unused]] const int owned = ::chown(QFile::encodeName(f).constData(), user, user);
    if (bakMode) ::chmod(QFile::encodeName(folder + "/SAVE1.BAK").constData(), mode_t(bakMode));
    // The column is read as octal: "0200" gives write permission to the owner and nothing else.
    if (!other.isEmpty())
        ::chmod(QFile::encodeName(second).constData(), mode_t(other.toInt(nullptr, 8)));
    QStringList args{"write", save, "1234", "5678"};
    if (!other.isEmpty()) args << second;
    // The helper is copied into the outer folder and not into saves, so the listing of saves below
    // sees only what the session left.
    const ToolResult r = runUnprivileged("qlm_filetool", args, dir.path());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, out.contains("%1") ? out.arg(second) : out);
    QCOMPARE(readBytes(save), kWritten);
    QCOMPARE(readBytes(folder + "/SAVE1.BAK"), kNamedBytes.value(bak));
    if (!other.isEmpty()) QCOMPARE(readBytes(second), kGame);
    QStringList entries{"SAVE1.BAK", "SAVE1.QLM"};
    if (!other.isEmpty()) entries << "SAVE2.QLM";
    QCOMPARE(folderEntries(folder), entries);
}

void TestSession::swappedByAnotherUserDuringTheBackup_data() {
    QTest::addColumn<QString>("swap"); // run as the other user in its folder, at the backup
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("kind");
    // A relative link is resolved from the folder it lies in: from saves, ../../victim leads to
    // the victim's folder. In the next row the link lies one level higher, so ../victim is enough.
    QTest::newRow("the save swapped for a link to the victim's file: asked, No")
        << "mv saves/SAVE1.QLM saves/was && ln -s ../../victim/SAVE1.QLM saves/SAVE1.QLM"
        << QStringList{kChanged} << int(WriteResult::Declined);
    // The write stays in the folder held since the load.
    QTest::newRow("the save's folder swapped for a link to the victim's")
        << "mv saves saves.was && ln -s ../victim saves" << QStringList{}
        << int(WriteResult::Written);
}

void TestSession::swappedByAnotherUserDuringTheBackup() {
    QFETCH(QString, swap);
    QFETCH(QStringList, asked);
    QFETCH(int, kind);
    // Both chown to another id and setpriv need root.
    if (!isRoot()) QSKIP("needs root, to run as another user");
    QTemporaryDir dir;
    openUp(dir);
    const QString attacker = dir.filePath("attacker"), victim = dir.filePath("victim");
    QDir().mkpath(attacker + "/saves");
    QDir().mkpath(victim);
    ::chmod(QFile::encodeName(victim).constData(), 0700);
    // The session itself runs as root here, so the folder's 0700 mode would not stop it from
    // writing to this file. Only the way it reaches the save can.
    writeBytes(victim + "/SAVE1.QLM", kGame);
    writeBytes(attacker + "/saves/SAVE1.QLM", kLoaded);
    for (const QString& f : {attacker, attacker + "/saves", attacker + "/saves/SAVE1.QLM"})
        QCOMPARE(::chown(QFile::encodeName(f).constData(), 65534, 65534), 0);
    TEditingSession session;
    QVERIFY(session.Load(attacker + "/saves/SAVE1.QLM"));
    bool swapped = false;
    // waitForFinished blocks the session inside its hook, so the swap is complete before the write
    // goes on. The flag is set only when the commands succeeded, and keeps a second pass through
    // this step from running them again.
    session.SetStepHook([&](WriteStep step) {
        if (step != WriteStep::BackedUp || swapped) return;
        QProcess p;
        p.setWorkingDirectory(attacker);
        p.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", swap});
        swapped = p.waitForFinished(30000) && p.exitCode() == 0;
    });
    // The No is used only in the row where the save itself was swapped; the other row must finish
    // without a question.
    RowAnswers user({false});
    const WriteResult result = session.Write({"1234", "5678"}, user);
    // Without this a swap that failed would leave nothing to withstand, and the checks on the
    // victim's file would pass for no reason.
    QVERIFY(swapped);
    QCOMPARE(user.asked, asked);
    QCOMPARE(int(result.kind), kind);
    QCOMPARE(readBytes(victim + "/SAVE1.QLM"), kGame);
    // Neither a .BAK nor a temporary file may have landed in the folder that the link now leads
    // to.
    QCOMPARE(folderEntries(victim), QStringList{"SAVE1.QLM"});
    // The folder was renamed to saves.was while the session held it, so the new save has to turn
    // up there and not behind the link.
    if (result.kind == WriteResult::Written)
        QCOMPARE(readBytes(attacker + "/saves.was/SAVE1.QLM"), kWritten);
}

// The session needs no window, so the test runs on a plain core application and needs no display.
QTEST_GUILESS_MAIN(TestSession)
#include "tst_session.moc"
