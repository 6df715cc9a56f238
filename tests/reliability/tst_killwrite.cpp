// A write killed at every step: before each file-system call of the backup and of the save,
// the process is killed (strace injects SIGKILL at exactly that call). After each kill the
// save is byte for byte the old or the new content and the backup the previous backup or the
// old save; the next write through the real editor window succeeds and leaves the save and
// its backup alone in the folder. The killed write is the window's, step for step, made by a
// helper without an event loop, so that every run makes the same calls in the same order.
#include "Expected.h"
#include "TestUtil.h"

#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

using namespace testutil;

namespace {

// The calls a write makes on its files and their folder.
const char kSyscalls[] = "openat,close,write,pwrite64,ftruncate,fallocate,fchmod,fchown,ioctl,"
                         "copy_file_range,sendfile,fsync,fdatasync,linkat,rename,renameat,"
                         "renameat2,unlink,unlinkat";

struct Step {
    QString syscall;
    int nth = 0;   // the how-many-th call of its kind
    QString shape; // the call with the folder, descriptors and random names blanked out
};

// A call in strace -f -y output: "PID name(args) = result", or its first half
// "PID name(args <unfinished ...>" where another thread's call came between.
const QRegularExpression
    kLine(QStringLiteral("^(\\d+) +([a-z0-9_]+)\\((.*?)(?:\\) += (.*)| <unfinished \\.\\.\\.>)$"));

QString shapeOf(QString call, const QString& folder) {
    call.replace(folder, QStringLiteral("DIR"));
    call.replace(QRegularExpression(QStringLiteral("qlmtmp-[0-9A-Za-z]+")),
                 QStringLiteral("qlmtmp-*"));
    call.replace(QRegularExpression(QStringLiteral("#\\d+")), QStringLiteral("#*"));
    call.replace(QRegularExpression(QStringLiteral("\\b\\d+<")), QStringLiteral("FD<"));
    return call;
}

} // namespace

class TestKillWrite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void cleanupTestCase();

private:
    // Runs the window's write in folder, under strace with extra; returns its stdout.
    QString runWriter(const QString& folder, const QStringList& strace);
    // Runs a write through the real editor window; returns its stdout.
    QString runEditor(const QString& folder);
    QProcessEnvironment isolated(const QTemporaryDir& home) const;
    void prepare(const QString& folder) const;

    QTemporaryDir home_;
    QString tool_;
    QByteArray old_, new_, previousBackup_;
    QList<Step> steps_;
    int saveOld_ = 0, saveNew_ = 0, bakPrevious_ = 0, bakOld_ = 0;
};

void TestKillWrite::prepare(const QString& folder) const {
    writeBytes(folder + "/SAVE1.QLM", old_);
    writeBytes(folder + "/SAVE1.BAK", previousBackup_);
}

QProcessEnvironment TestKillWrite::isolated(const QTemporaryDir& home) const {
    // The file dialog keeps its state under HOME: never the user's.
    QDir(home.path()).mkdir("runtime");
    QFile::setPermissions(home.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* var :
         {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"})
        env.insert(var, home.path());
    env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    env.insert("QLMEDIT_REGISTRY", home.filePath("registry.sqlite3"));
    return env;
}

QString TestKillWrite::runWriter(const QString& folder, const QStringList& strace) {
    QTemporaryDir home(home_.filePath("homeXXXXXX"));
    QProcess child;
    child.setProcessEnvironment(isolated(home));
    child.start("strace", strace + QStringList{"-f", "-y", "--", tool_ + "/qlm_filetool", "write",
                                               folder + "/SAVE1.QLM", "1234", "5678"});
    if (!child.waitForFinished(120000)) child.kill();
    return QString::fromUtf8(child.readAllStandardOutput());
}

QString TestKillWrite::runEditor(const QString& folder) {
    QTemporaryDir home(home_.filePath("homeXXXXXX"));
    QProcess child;
    child.setProcessEnvironment(isolated(home));
    child.start(tool_ + "/qlm_edittool", {folder + "/SAVE1.QLM", "1234", "5678"});
    if (!child.waitForFinished(120000)) child.kill();
    return QString::fromUtf8(child.readAllStandardOutput());
}

void TestKillWrite::initTestCase() {
    QVERIFY(home_.isValid());
    if (QStandardPaths::findExecutable("strace").isEmpty()) QSKIP("strace is not installed");
    tool_ = qEnvironmentVariable("QLMEDIT_TEST_HELPERS");
    old_ = patternBytes(1024 * 1024, 3);
    new_ = old_;
    qToLittleEndian<qint32>(1234, new_.data() + expected::kFundsOffset);
    qToLittleEndian<qint32>(5678, new_.data() + expected::kPopulationOffset);
    previousBackup_ = patternBytes(64 * 1024, 4);

    // One write traced whole: every call it makes on the folder after "writing" is a step.
    QTemporaryDir dir;
    prepare(dir.path());
    const QString log = home_.filePath("write.strace");
    QCOMPARE(runWriter(dir.path(), {"-o", log, "-e", QString("trace=") + kSyscalls}),
             QStringLiteral("writing\nok\n"));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QCOMPARE(readBytes(dir.filePath("SAVE1.QLM")), new_);
    QString mainPid;
    QHash<QString, int> count;
    bool writing = false;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = kLine.match(line);
        if (!m.hasMatch()) continue;
        if (mainPid.isEmpty()) mainPid = m.captured(1);
        if (m.captured(1) != mainPid) continue;
        const QString name = m.captured(2);
        const int nth = ++count[name];
        if (line.contains(QLatin1String("\"writing\\n\""))) writing = true;
        if (writing && line.contains(dir.path()))
            steps_.append({name, nth, shapeOf(name + "(" + m.captured(3) + ")", dir.path())});
    }
    // Both replacements must be in it: each names its file and renames it over the target.
    QVERIFY2(steps_.size() >= 10, qPrintable(QString::number(steps_.size())));
    int renames = 0;
    for (const Step& s : steps_)
        renames += s.syscall.startsWith("rename");
    QCOMPARE(renames, 2);
}

void TestKillWrite::killedAtEveryStep_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < steps_.size(); ++i)
        QTest::addRow("%02d %s", i + 1, qPrintable(steps_[i].shape.left(90))) << i;
}

void TestKillWrite::killedAtEveryStep() {
    QFETCH(int, index);
    const Step& step = steps_[index];
    QTemporaryDir dir;
    prepare(dir.path());
    const QString log = home_.filePath(QStringLiteral("kill%1.strace").arg(index));
    const QString inject =
        QStringLiteral("inject=%1:signal=KILL:when=%2").arg(step.syscall).arg(step.nth);
    runWriter(dir.path(), {"-o", log, "-e", "trace=" + step.syscall, "-e", inject});

    // The kill landed on the very call it was meant for.
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QString killedAt;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].endsWith(QLatin1String("+++ killed by SIGKILL +++")) && i > 0) {
            const QString pid = lines[i].section(' ', 0, 0);
            for (int j = i - 1; j >= 0 && killedAt.isEmpty(); --j)
                if (lines[j].startsWith(pid + ' ')) {
                    // The killed call never returns.
                    const QRegularExpressionMatch m = kLine.match(lines[j]);
                    if (m.hasMatch() && (m.captured(4) == "?" || m.captured(4).isNull()))
                        killedAt = shapeOf(m.captured(2) + "(" + m.captured(3) + ")", dir.path());
                    break;
                }
        }
    QCOMPARE(killedAt, step.shape);

    const QByteArray save = readBytes(dir.filePath("SAVE1.QLM"));
    const QByteArray bak = readBytes(dir.filePath("SAVE1.BAK"));
    QVERIFY2(save == old_ || save == new_, "the save is neither the old nor the new content");
    QVERIFY2(bak == previousBackup_ || bak == old_,
             "the backup is neither the previous one nor the old save");
    saveOld_ += save == old_;
    saveNew_ += save == new_;
    bakPrevious_ += bak == previousBackup_;
    bakOld_ += bak == old_;

    // The next write works and tidies up after the killed one.
    QVERIFY(runEditor(dir.path()).contains("box: " + expected::kWritten));
    QCOMPARE(readBytes(dir.filePath("SAVE1.QLM")), new_);
    QCOMPARE(readBytes(dir.filePath("SAVE1.BAK")), save);
    QCOMPARE(folderEntries(dir.path()), QStringList({"SAVE1.BAK", "SAVE1.QLM"}));
}

void TestKillWrite::cleanupTestCase() {
    qInfo("%lld steps killed: save old %d, new %d; backup previous %d, old %d",
          qlonglong(steps_.size()), saveOld_, saveNew_, bakPrevious_, bakOld_);
}

QTEST_GUILESS_MAIN(TestKillWrite)
#include "tst_killwrite.moc"
