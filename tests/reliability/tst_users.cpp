// Several local users on one machine, one of them hostile. The attacker (uid 65534) plants
// what it can where it can; root and an ordinary user (uid 65533) are the victims, running
// the program's own operations through the test helper: a restore and a store of their
// placement, a write of a save, a kept folder, the single-instance guard. After each attack:
// no file outside the victim's own placement and save has changed, nothing hung, and the
// victim's own placement is the one it stored.
#include "Expected.h"
#include "TestUtil.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace testutil;

namespace {

const QString& kKey = expected::kUnit1Key;
// Long enough for any of these runs to end; a run still going then has hung.
constexpr int kRunLimitMs = 30000;

struct Sync {
    QString syscall;
    int nth; // the how-many-th call of its kind
};

struct User {
    QString name;
    uid_t uid;
    QString home;
};

// A shell script as run by a user, and what the program's helper printed for one.
struct Run {
    bool finished = false;
    QString out;
};

// Whom an attack is tried on: root and an ordinary user, or only one of them.
enum class Victims { Both, Root, User };

class Machine;
using Step = std::function<void(Machine&, const User& victim)>;

// One machine: the three users' homes, the machine-wide store's folder (root's, 0755), a
// sticky folder that everyone may write (as /tmp), and the helper where all may run it.
class Machine {
public:
    Machine() {
        if (!dir_.isValid()) qFatal("no temporary folder");
        openUp(dir_);
        root = {"root", 0, dir_.filePath("root")};
        user = {"user", 65533, dir_.filePath("user")};
        attacker = {"attacker", 65534, dir_.filePath("attacker")};
        for (const User* u : {&root, &user, &attacker}) {
            makeFolder(u->home, 0700, u->uid);
            makeFolder(u->home + "/runtime", 0700, u->uid);
            writeBytes(u->home + "/precious", "precious to " + u->name.toUtf8());
            own(u->home + "/precious", u->uid);
        }
        makeFolder(path("machine"), 0755, 0);
        useMachineStore(store());
        makeFolder(path("shared"), 01777, 0);
        makeFolder(path("tmp"), 01777, 0);
        tool = path("qlm_filetool");
        QFile::copy(qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/qlm_filetool", tool);
        ::chmod(QFile::encodeName(tool).constData(), 0755);
    }
    QString path(const QString& name) const { return dir_.filePath(name); }
    QString store() const { return path("machine/registry.sqlite3"); }

    static void makeFolder(const QString& dir, int mode, uid_t uid) {
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), mode_t(mode));
        own(dir, uid);
    }
    static void own(const QString& file, uid_t uid) {
        if (::lchown(QFile::encodeName(file).constData(), uid, uid) != 0) qFatal("chown failed");
    }

    // What a user's programs see: their own home and runtime folder, the machine's store.
    QProcessEnvironment environment(const User& u, const QStringList& extra = {}) const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* var :
             {"XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "TMPDIR"})
            e.remove(var);
        e.insert("HOME", u.home);
        e.insert("XDG_RUNTIME_DIR", u.home + "/runtime");
        e.insert("QLMEDIT_REGISTRY", store());
        for (const QString& kv : extra)
            e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        return e;
    }
    // A command as that user: root's as it is, anyone else's through setpriv.
    static QStringList asUser(const User& u, const QStringList& command) {
        const QString id = QString::number(u.uid);
        return u.uid == 0
                   ? command
                   : QStringList{"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups"} +
                         command;
    }
    std::unique_ptr<QProcess> launch(const QStringList& command,
                                     const QProcessEnvironment& env) const {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir_.path());
        p->start(command[0], command.mid(1));
        return p;
    }
    // The helper run by a user.
    Run as(const User& u, const QStringList& args, const QStringList& env = {}) const {
        return start(asUser(u, QStringList{tool} + args), environment(u, env));
    }
    // A shell script run by a user, in its own home.
    Run shell(const User& u, const QString& script) const {
        return start(asUser(u, {"/bin/sh", "-c", script}), environment(u));
    }
    Run start(const QStringList& command, const QProcessEnvironment& env) const {
        const std::unique_ptr<QProcess> running = launch(command, env);
        QProcess& p = *running;
        Run r;
        r.finished = p.waitForFinished(kRunLimitMs);
        if (!r.finished) {
            p.kill();
            p.waitForFinished();
        }
        r.out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return r;
    }

    // Every entry below the machine's folder: its kind, mode, owner, and content or target.
    QMap<QString, QByteArray> snapshot() const {
        QMap<QString, QByteArray> all;
        QDirIterator it(dir_.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            struct stat st;
            if (::lstat(QFile::encodeName(file).constData(), &st) != 0) continue;
            QByteArray what =
                QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(st.st_uid) + ' ';
            if (S_ISLNK(st.st_mode))
                what += QFile::encodeName(QFile::symLinkTarget(file));
            else if (S_ISREG(st.st_mode))
                what += QCryptographicHash::hash(readBytes(file), QCryptographicHash::Sha1);
            all.insert(file, what);
        }
        return all;
    }

    User root, user, attacker;
    QString tool;

private:
    QTemporaryDir dir_;
};

QString placement(int seed) {
    return QStringLiteral("%1 %2 %3 %4")
        .arg(100 + seed)
        .arg(200 + seed)
        .arg(300 + seed)
        .arg(400 + seed);
}

// A victim's restore and store: it finds what it stored last, and its store works.
void openAndClose(Machine& m, const User& v, const QString& own, const QString& next,
                  const QStringList& env = {}) {
    QCOMPARE(m.as(v, {"store-read", kKey}, env).out, own);
    const Run stored = m.as(v, QStringList{"store-write", kKey} + next.split(' '), env);
    QVERIFY2(stored.finished, "the store hung");
    QCOMPARE(stored.out, QStringLiteral("ok"));
    QCOMPARE(m.as(v, {"store-read", kKey}, env).out, next);
}

// A rollback journal that SQLite finds hot, holding no pages but naming a super-journal:
// when it plays it back it opens that file and, finding no journal of its own named in it,
// removes it.
QByteArray hotJournal(const QByteArray& superJournal) {
    constexpr quint32 kPageSize = 4096;
    constexpr quint32 kSector = 512;
    QByteArray j(kSector, '\0');
    const char magic[] = "\xd9\xd5\x05\xf9\x20\xa1\x63\xd7";
    std::memcpy(j.data(), magic, 8);
    qToBigEndian<quint32>(0, j.data() + 8);           // page records
    qToBigEndian<quint32>(0x2a2a2a2a, j.data() + 12); // checksum seed
    qToBigEndian<quint32>(1, j.data() + 16);          // pages before the change
    qToBigEndian<quint32>(kSector, j.data() + 20);
    qToBigEndian<quint32>(kPageSize, j.data() + 24);
    char word[4];
    qToBigEndian<quint32>(0x40000000 / kPageSize + 1, word); // the lock page
    j += QByteArray(word, 4) + superJournal;
    quint32 sum = 0;
    for (const char c : superJournal)
        sum += quint32(c);
    qToBigEndian<quint32>(quint32(superJournal.size()), word);
    j += QByteArray(word, 4);
    qToBigEndian<quint32>(sum, word);
    j += QByteArray(word, 4);
    return j + QByteArray(magic, 8);
}

// The layout 1.0 left: every user may write the store and its journal.
void oldLayout(Machine& m, const User&) {
    writeBytes(m.store() + "-journal", "");
    for (const QString& f : {m.store(), m.store() + "-journal"})
        ::chmod(QFile::encodeName(f).constData(), 0666);
}

// Bytes the attacker puts in place of a file it may write.
void plantBytes(Machine& m, const QString& target, const QByteArray& bytes) {
    const QString staged = m.path("attacker/staged");
    writeBytes(staged, bytes);
    Machine::own(staged, m.attacker.uid);
    QVERIFY(m.shell(m.attacker, "cat '" + staged + "' > '" + target + "'").finished);
    QCOMPARE(readBytes(target), bytes);
}

// A store holding the given SQL run on a copy of the real one.
QByteArray storeWith(Machine& m, const char* sql) {
    const QString copy = m.path("copy.sqlite3");
    QFile::remove(copy);
    QFile::copy(m.store(), copy);
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(copy).constData(), &db);
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) qFatal("cannot prepare a store: %s", sql);
    const QByteArray bytes = readBytes(copy);
    QFile::remove(copy);
    return bytes;
}

// The victim's write of a save, held still (strace stops it) at its replace of the save, after
// every check, while the attacker runs swap; then let go. Where it stops is found by a first
// run traced whole: the rename whose target is the save's name.
void writeSwappedAfterCheck(Machine& m, const User& v, const QString& save, const QString& swap,
                            Run& r) {
    const QStringList write = Machine::asUser(v, {m.tool, "write", save, "1", "2"});
    const QString log = m.path("write.strace");
    m.start(QStringList{"strace", "-f", "-o", log, "-e", "trace=renameat", "--"} + write,
            m.environment(v));
    int nth = 0, count = 0;
    QByteArray mainPid;
    for (const QByteArray& line : readBytes(log).split('\n')) {
        const QByteArray pid = line.left(line.indexOf(' '));
        if (mainPid.isEmpty()) mainPid = pid;
        if (pid != mainPid || !line.contains(" renameat(")) continue;
        ++count;
        if (line.contains(", \"" + QFile::encodeName(QFileInfo(save).fileName()) + "\")"))
            nth = count;
    }
    QFile::remove(log);
    QVERIFY2(nth > 0, "the write never replaced the save");
    const QString inject = QStringLiteral("inject=renameat:signal=STOP:when=%1").arg(nth);
    const std::unique_ptr<QProcess> p = m.launch(
        QStringList{"strace", "-f", "-o", log, "-e", "trace=renameat", "-e", inject, "--"} + write,
        m.environment(v));
    QByteArray stopped;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QByteArray& line : readBytes(log).split('\n'))
                if (line.endsWith("--- stopped by SIGSTOP ---"))
                    stopped = line.left(line.indexOf(' '));
            return !stopped.isEmpty();
        }(),
        kRunLimitMs);
    QVERIFY(m.shell(m.attacker, swap).finished);
    ::kill(stopped.toInt(), SIGCONT);
    r.finished = p->waitForFinished(kRunLimitMs);
    if (!r.finished) p->kill();
    r.out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    QFile::remove(log);
}

// A victim's run held still (strace stops it) at the last call, of the syscalls traced, whose
// line picked says yes to, found by a first run traced whole; the attacker runs swap, then
// the victim goes on.
Run stoppedAtLast(Machine& m, const QStringList& command, const QProcessEnvironment& env,
                  const QString& syscalls, const std::function<bool(const QByteArray&)>& picked,
                  const QString& swap) {
    Run r;
    const QString log = m.path("stop.strace");
    m.start(QStringList{"strace", "-f", "-o", log, "-e", "trace=" + syscalls, "--"} + command, env);
    QByteArray mainPid, name;
    int nth = 0;
    QHash<QByteArray, int> count;
    for (const QByteArray& line : readBytes(log).split('\n')) {
        const QByteArray pid = line.left(line.indexOf(' '));
        if (mainPid.isEmpty()) mainPid = pid;
        const qsizetype open = line.indexOf('(');
        if (pid != mainPid || open < 0) continue;
        const QByteArray call = line.mid(pid.size() + 1, open - pid.size() - 1).trimmed();
        if (!syscalls.split(',').contains(QString::fromUtf8(call))) continue;
        ++count[call];
        if (picked(line)) {
            name = call;
            nth = count[call];
        }
    }
    QFile::remove(log);
    if (nth == 0) {
        r.out = QStringLiteral("never reached the call to stop at");
        return r;
    }
    const QString inject =
        QStringLiteral("inject=%1:signal=STOP:when=%2").arg(QString::fromUtf8(name)).arg(nth);
    const std::unique_ptr<QProcess> p =
        m.launch(QStringList{"strace", "-f", "-o", log, "-e", "trace=" + QString::fromUtf8(name),
                             "-e", inject, "--"} +
                     command,
                 env);
    QByteArray stopped;
    QElapsedTimer waited;
    waited.start();
    while (stopped.isEmpty() && !waited.hasExpired(kRunLimitMs)) {
        for (const QByteArray& line : readBytes(log).split('\n'))
            if (line.endsWith("--- stopped by SIGSTOP ---")) stopped = line.left(line.indexOf(' '));
        if (stopped.isEmpty()) QTest::qWait(10);
    }
    if (stopped.isEmpty()) {
        p->kill();
        p->waitForFinished();
        r.out = QStringLiteral("never stopped");
        return r;
    }
    m.shell(m.attacker, swap);
    ::kill(stopped.toInt(), SIGCONT);
    r.finished = p->waitForFinished(kRunLimitMs);
    if (!r.finished) {
        p->kill();
        p->waitForFinished();
    }
    r.out = QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    QFile::remove(log);
    return r;
}

} // namespace

Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(Victims)

class TestUsers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void attacks_data();
    void attacks();
    void killedAtEachSync_data();
    void killedAtEachSync();
    void readWhileStoppedAtEachSync_data() { killedAtEachSync_data(); }
    void readWhileStoppedAtEachSync();
    void usersClosingAtOnceKeepTheirOwn();
    void rootsPlacementIsEveryonesWithoutTheirOwn();

private:
    // The helper's store of a placement traced: the syncs it makes.
    QList<Sync> syncsOfAStore(bool asRoot);
    QList<Sync> rootSyncs_;
    QList<Sync> userSyncs_;
};

void TestUsers::initTestCase() {
    if (!isRoot()) QSKIP("needs root, to run as other users");
    if (QStandardPaths::findExecutable("strace").isEmpty()) QSKIP("strace is not installed");
    rootSyncs_ = syncsOfAStore(true);
    userSyncs_ = syncsOfAStore(false);
    // The one commit of a placement syncs its journal and the store, each more than once.
    QVERIFY2(rootSyncs_.size() >= 4 && userSyncs_.size() >= 4,
             qPrintable(QString("%1 and %2 syncs").arg(rootSyncs_.size()).arg(userSyncs_.size())));
}

void TestUsers::attacks_data() {
    QTest::addColumn<Step>("layout");       // how the machine is set up before the victim stores
    QTest::addColumn<Step>("plant");        // what the attacker does
    QTest::addColumn<Step>("act");          // what the victim does before its restore and store
    QTest::addColumn<QStringList>("saves"); // files the victim writes, below the machine
    QTest::addColumn<Victims>("victims");   // who may fall to it
    const Step nothing = [](Machine&, const User&) {};
    const Step journalNaming = [](Machine& m, const User& v) {
        plantBytes(m, m.store() + "-journal", hotJournal(QFile::encodeName(v.home + "/precious")));
    };
    QTest::newRow("hot journal naming a file of the victim")
        << Step(oldLayout) << journalNaming << nothing << QStringList() << Victims::Both;
    QTest::newRow("hot journal naming a FIFO")
        << Step(oldLayout) << Step([](Machine& m, const User&) {
               QVERIFY(m.shell(m.attacker, "mkfifo " + m.path("shared/fifo")).finished);
               plantBytes(m, m.store() + "-journal",
                          hotJournal(QFile::encodeName(m.path("shared/fifo"))));
           })
        << nothing << QStringList() << Victims::Both;
    QTest::newRow("WAL flag") << Step(oldLayout) << Step([](Machine& m, const User&) {
        QByteArray bytes = readBytes(m.store());
        bytes[18] = bytes[19] = 2;
        plantBytes(m, m.store(), bytes);
    }) << nothing << QStringList()
                              << Victims::Both;
    QTest::newRow("garbage") << Step(oldLayout) << Step([](Machine& m, const User&) {
        plantBytes(m, m.store(), patternBytes(8192, 5));
    }) << nothing << QStringList()
                             << Victims::Both;
    QTest::newRow("foreign schema") << Step(oldLayout) << Step([](Machine& m, const User&) {
        plantBytes(m, m.store(), storeWith(m, "CREATE INDEX extra ON vals(type)"));
    }) << nothing << QStringList() << Victims::Both;
    QTest::newRow("hostile values") << Step(oldLayout) << Step([](Machine& m, const User&) {
        plantBytes(m, m.store(),
                   storeWith(m, "UPDATE vals SET data = CASE name WHEN 'Left' THEN "
                                "x'F6040000' WHEN 'Top' THEN x'F7030000' WHEN 'Width' "
                                "THEN x'88000000' ELSE x'27000000' END"));
    }) << nothing << QStringList() << Victims::Both;
    // Root replaces the attacker's link with its backup; another user may not replace it in
    // the sticky folder, and is asked whether to write without a backup (the helper says Yes).
    const Step writeShared = [](Machine& m, const User& v) {
        const Run r = m.as(v, {"write", m.path("shared/A.QLM"), "1", "2"});
        QVERIFY2(r.finished, "the write hung");
        QCOMPARE(r.out, v.uid == 0 ? QStringLiteral("writing\nok")
                                   : "writing\nask: " + expected::kNoBackupQuestion + "\nok");
    };
    const auto bakLink = [](const QString& target) {
        return Step([target](Machine& m, const User& v) {
            writeBytes(m.path("shared/A.QLM"), patternBytes(30000, 1));
            Machine::own(m.path("shared/A.QLM"), v.uid);
            QVERIFY(
                m.shell(m.attacker, "ln -s " + v.home + "/" + target + " " + m.path("shared/A.BAK"))
                    .finished);
        });
    };
    QTest::newRow(".BAK link in a sticky folder to a missing file")
        << Step(nothing) << bakLink(".profile") << writeShared
        << QStringList{"shared/A.QLM", "shared/A.BAK"} << Victims::Both;
    QTest::newRow(".BAK link in a sticky folder to an existing file")
        << Step(nothing) << bakLink("precious") << writeShared
        << QStringList{"shared/A.QLM", "shared/A.BAK"} << Victims::Both;
    // A save of the attacker's in the shared folder, which the victim edits; the victim's own
    // file has a second hard link, so a write through a link to it would go in place.
    const Step attackersSave = [](Machine& m, const User& v) {
        QVERIFY(::link(QFile::encodeName(v.home + "/precious").constData(),
                       QFile::encodeName(v.home + "/precious-too").constData()) == 0);
        QVERIFY(m.shell(m.attacker, "head -c 30000 /dev/zero > " + m.path("shared/A.QLM") +
                                        " && chmod 666 " + m.path("shared/A.QLM"))
                    .finished);
    };
    const auto swappedAfterCheck = [](const QString& make) {
        return Step([make](Machine& m, const User& v) {
            const QString save = m.path("shared/A.QLM");
            const QString swap =
                QString(make).replace("NEW", save + ".new").replace("HOME", v.home) + " && mv -f " +
                save + ".new " + save;
            // The first, traced run has written the save: the attacker puts its own back.
            QVERIFY(m.shell(m.attacker, "head -c 30000 /dev/zero > " + save).finished);
            Run r;
            writeSwappedAfterCheck(m, v, save, swap, r);
            if (QTest::currentTestFailed()) return;
            QVERIFY2(r.finished, "the write hung");
            // Root replaces what was swapped in, in the held folder; the other user may not
            // replace the attacker's name in the sticky folder. Neither follows it.
            QVERIFY2(r.out.startsWith(v.uid == 0 ? "writing\nok" : "writing\nfail "),
                     qPrintable(r.out));
        });
    };
    QTest::newRow("save swapped for a link to the victim's file after its check")
        << Step(nothing) << attackersSave << swappedAfterCheck("ln -s HOME/precious NEW")
        << QStringList{"shared/A.QLM", "shared/A.BAK"} << Victims::Both;
    QTest::newRow("save swapped for a FIFO after its check")
        << Step(nothing) << attackersSave << swappedAfterCheck("mkfifo -m 666 NEW")
        << QStringList{"shared/A.QLM", "shared/A.BAK"} << Victims::Both;
    QTest::newRow("save linked to a private file of the victim")
        << Step(nothing) << Step([](Machine& m, const User& v) {
               QVERIFY(
                   m.shell(m.attacker, "ln -s " + v.home + "/precious " + m.path("shared/A.QLM"))
                       .finished);
           })
        << Step([](Machine& m, const User& v) {
               const Run r = m.as(v, {"write", m.path("shared/A.QLM"), "1", "2"});
               QVERIFY2(r.finished, "the write hung");
               QCOMPARE(r.out, "fail " + expected::kCannotOpen.arg(m.path("shared/A.QLM")));
               QVERIFY(!QFile::exists(m.path("shared/A.BAK")));
           })
        << QStringList() << Victims::Both;
    // The same link in a folder of the attacker's own, where the kernel would follow it.
    QTest::newRow("save in the attacker's own folder linked to a file of the victim")
        << Step(nothing) << Step([](Machine& m, const User& v) {
               QVERIFY(m.shell(m.attacker, "chmod 755 ~ && ln -s " + v.home + "/precious ~/A.QLM")
                           .finished);
           })
        << Step([](Machine& m, const User& v) {
               const QString save = m.attacker.home + "/A.QLM";
               const Run r = m.as(v, {"write", save, "1", "2"});
               QVERIFY2(r.finished, "the write hung");
               QCOMPARE(r.out, "fail " + expected::kCannotOpen.arg(save));
               QVERIFY(!QFile::exists(m.attacker.home + "/A.BAK"));
           })
        << QStringList() << Victims::Both;
    // sudo -E leaves the user's HOME: root keeps nothing in what the user may change.
    QTest::newRow("state folder linked elsewhere")
        << Step(nothing) << Step([](Machine& m, const User&) {
               Machine::makeFolder(m.path("etc"), 0755, 0);
               writeBytes(m.path("etc/conf"), "root's");
               QVERIFY(m.shell(m.attacker, "mkdir -p ~/.local/state && ln -s " + m.path("etc") +
                                               " ~/.local/state/qlmedit")
                           .finished);
           })
        << Step([](Machine& m, const User& v) {
               QCOMPARE(m.as(v, {"state-write", "last-folder", m.path("shared")},
                             {"HOME=" + m.attacker.home})
                            .out,
                        QStringLiteral("ok"));
           })
        << QStringList() << Victims::Root;
    QTest::newRow("root run with another user's HOME")
        << Step(nothing) << Step([](Machine& m, const User&) {
               QVERIFY(m.shell(m.attacker, "mkdir -p ~/.local/state").finished);
           })
        << Step([](Machine& m, const User& v) {
               QCOMPARE(m.as(v, {"state-write", "last-folder", m.path("shared")},
                             {"HOME=" + m.attacker.home})
                            .out,
                        QStringLiteral("ok"));
               QCOMPARE(m.as(v, {"store-read", kKey}, {"HOME=" + m.attacker.home}).out,
                        placement(1));
           })
        << QStringList() << Victims::Root;
    QTest::newRow("guard's fallback folder owned by another")
        << Step(nothing) << Step([](Machine& m, const User& v) {
               QVERIFY(m.shell(m.attacker,
                               "mkdir -m 777 " + m.path("tmp/qlmedit-") + QString::number(v.uid))
                           .finished);
           })
        << Step([](Machine& m, const User& v) {
               const QStringList env = {"XDG_RUNTIME_DIR=", "TMPDIR=" + m.path("tmp")};
               QCOMPARE(m.as(v, {"guard-try", "AppMutex"}, env).out, QStringLiteral("none"));
           })
        << QStringList() << Victims::Both;
    QTest::newRow("guard's fallback folder a link of another's")
        << Step(nothing) << Step([](Machine& m, const User& v) {
               QVERIFY(m.shell(m.attacker, "ln -s " + v.home + "/runtime " +
                                               m.path("tmp/qlmedit-") + QString::number(v.uid))
                           .finished);
           })
        << Step([](Machine& m, const User& v) {
               const QStringList env = {"XDG_RUNTIME_DIR=", "TMPDIR=" + m.path("tmp")};
               QCOMPARE(m.as(v, {"guard-try", "AppMutex"}, env).out, QStringLiteral("none"));
           })
        << QStringList() << Victims::Both;
    // A save of the user's own program, set-user-ID and set-group-ID, that root writes: the
    // backup and the new save are root's and must not run as root.
    QTest::newRow("a 06755 save written by root")
        << Step(nothing) << Step([](Machine& m, const User&) {
               QVERIFY(m.shell(m.attacker, "head -c 30000 /dev/zero > " + m.path("shared/A.QLM") +
                                               " && chmod 6755 " + m.path("shared/A.QLM"))
                           .finished);
           })
        << Step([](Machine& m, const User& v) {
               const Run r = m.as(v, {"write", m.path("shared/A.QLM"), "1", "2"});
               QVERIFY2(r.finished, "the write hung");
               QCOMPARE(r.out, QStringLiteral("writing\nok"));
               QCOMPARE(fileMode(m.path("shared/A.BAK")), 0755);
               QCOMPARE(fileMode(m.path("shared/A.QLM")), 0755);
           })
        << QStringList{"shared/A.QLM", "shared/A.BAK"} << Victims::Root;
    // A folder of the victim's that others may write (the home, or the one its state lies
    // in), the attacker's staging made while it was so: while the victim's store is stopped at the
    // last look at its folders before SQLite's open, the attacker puts a folder of its own in place
    // of the one below, with a store and a hot journal naming a file of the victim's. No state is
    // kept there at all; afterwards the victim closes its folder again and finds its own placement.
    // The folders down to the open one become passable, the open one writable, by all.
    const auto chmodDown = [](const User& v, const QString& open, int passable, int last) {
        QString path = v.home;
        for (const QString& part : open.split('/', Qt::SkipEmptyParts)) {
            ::chmod(QFile::encodeName(path).constData(), mode_t(passable));
            path += '/' + part;
        }
        ::chmod(QFile::encodeName(path).constData(), mode_t(last));
    };
    const auto openFolder = [chmodDown](const QString& open, const QString& swapped) {
        return Step([=](Machine& m, const User& v) {
            const QString staged = v.home + swapped + "-evil";
            const QString rest =
                QStringLiteral("/.local/state/qlmedit/registry.sqlite3").mid(swapped.size());
            const QString store = staged + rest;
            chmodDown(v, open, 0711, 0777);
            QVERIFY(m.shell(m.attacker, "mkdir -p -m 777 " + QFileInfo(store).path()).finished);
            writeBytes(store, readBytes(m.store()));
            writeBytes(store + "-journal", hotJournal(QFile::encodeName(v.home + "/precious")));
            for (const QString& f : {store, store + "-journal"}) {
                Machine::own(f, m.attacker.uid);
                ::chmod(QFile::encodeName(f).constData(), 0666);
            }
            chmodDown(v, open, 0700, 0700); // open again only while the victim runs
        });
    };
    const auto swappedAtCheck = [chmodDown](const QString& open, const QString& swapped) {
        return Step([=](Machine& m, const User& v) {
            const QString target = v.home + swapped;
            const QString staged = target + "-evil";
            chmodDown(v, open, 0711, 0777);
            const QString swap =
                "mv " + target + " " + target + ".moved && mv " + staged + " " + target;
            const QStringList command = Machine::asUser(
                v, QStringList{m.tool, "store-write", kKey} + placement(3).split(' '));
            const QByteArray home = QFile::encodeName(v.home);
            const Run r = stoppedAtLast(
                m, command, m.environment(v), "openat,newfstatat,readlink,statx",
                [&](const QByteArray& line) {
                    return line.contains('"' + home) && !line.contains("registry.sqlite3");
                },
                swap);
            QVERIFY2(r.finished, qPrintable("the store hung: " + r.out));
            QCOMPARE(r.out, QStringLiteral("fail"));
            // The victim's no longer writable by others, with its own folder back.
            QVERIFY(QDir(target).removeRecursively());
            QVERIFY(QFile::rename(target + ".moved", target));
            chmodDown(v, open, 0700, 0700);
        });
    };
    QTest::newRow("a home others may write, swapped at the victim's check")
        << Step(nothing) << openFolder("", "/.local") << swappedAtCheck("", "/.local")
        << QStringList() << Victims::User;
    QTest::newRow("a state folder others may write, swapped at the victim's check")
        << Step(nothing) << openFolder("/.local/state", "/.local/state/qlmedit")
        << swappedAtCheck("/.local/state", "/.local/state/qlmedit") << QStringList()
        << Victims::User;
    // sudo -E: root runs the editor with the user's HOME, whose ~/.config leads to a folder of
    // root's; Qt's file dialog keeps nothing there.
    QTest::newRow("root with a user's HOME and a linked ~/.config")
        << Step(nothing) << Step([](Machine& m, const User&) {
               Machine::makeFolder(m.path("etc"), 0755, 0);
               writeBytes(m.path("etc/conf"), "root's");
               writeBytes(m.path("shared/A.QLM"), patternBytes(30000, 1));
               QVERIFY(m.shell(m.attacker, "ln -s " + m.path("etc") + " ~/.config").finished);
               QVERIFY(QFileInfo(m.attacker.home + "/.config").isSymLink());
           })
        << Step([](Machine& m, const User& v) {
               const QStringList edit = {qEnvironmentVariable("QLMEDIT_TEST_HELPERS") +
                                             "/qlm_edittool",
                                         m.path("shared/A.QLM"), "1", "2"};
               const Run r = m.start(edit, m.environment(v, {"HOME=" + m.attacker.home}));
               QVERIFY2(r.finished, "the editor hung");
               QVERIFY2(r.out.endsWith("done"), qPrintable(r.out));
           })
        << QStringList{"shared/A.QLM", "shared/A.BAK"} << Victims::Root;
    // A store named in root's environment is not root's store: root's own takes the write,
    // and nothing is made or changed at the name.
    const auto namedStore = [](const QString& name, const QByteArray& content) {
        return Step([name, content](Machine& m, const User&) {
            Machine::makeFolder(m.path("etc"), 0755, 0);
            if (!content.isNull()) writeBytes(m.path(name), content);
        });
    };
    const auto storeIn = [](const QString& name) {
        return Step([name](Machine& m, const User& v) {
            const QStringList env = {"QLMEDIT_REGISTRY=" + m.path(name)};
            const Run r = m.as(v, QStringList{"store-write", kKey} + placement(1).split(' '), env);
            QVERIFY2(r.finished, "the store hung");
            QCOMPARE(r.out, QStringLiteral("ok"));
            QCOMPARE(m.as(v, {"store-read", kKey}, env).out, placement(1));
        });
    };
    QTest::newRow("QLMEDIT_REGISTRY for root naming a file of root's")
        << Step(nothing) << namedStore("etc/conf", "root's") << storeIn("etc/conf") << QStringList()
        << Victims::Root;
    QTest::newRow("QLMEDIT_REGISTRY for root naming an empty file of root's")
        << Step(nothing) << namedStore("etc/conf", "") << storeIn("etc/conf") << QStringList()
        << Victims::Root;
    QTest::newRow("QLMEDIT_REGISTRY for root naming a new file")
        << Step(nothing) << namedStore("etc/new-file", QByteArray()) << storeIn("etc/new-file")
        << QStringList() << Victims::Root;
    // A folder that someone else may fill, remembered as the place to start: the dialog
    // starts in the home instead; a folder that is root's and nobody else's is kept.
    QTest::newRow("a crowded remembered folder")
        << Step(nothing) << Step([](Machine& m, const User&) {
               QVERIFY(m.shell(m.attacker, "mkdir -m 777 " + m.path("shared/crowd") + " && cd " +
                                               m.path("shared/crowd") +
                                               " && seq 2000 | xargs touch")
                           .finished);
           })
        << Step([](Machine& m, const User& v) {
               m.as(v, {"state-write", "last-folder", m.path("shared/crowd")});
               QCOMPARE(m.as(v, {"state-folder", "last-folder"}).out, v.home);
               m.as(v, {"state-write", "last-folder", m.path("machine")});
               QCOMPARE(m.as(v, {"state-folder", "last-folder"}).out, m.path("machine"));
           })
        << QStringList() << Victims::Both;
    // A line break or control of any kind in a folder's name is not kept.
    const auto oddFolder = [](const QString& name) {
        return Step([name](Machine& m, const User&) {
            QVERIFY(m.shell(m.attacker, "mkdir '" + m.path("shared/" + name) + "'").finished);
        });
    };
    const auto keepOddFolder = [](const QString& name) {
        return Step([name](Machine& m, const User& v) {
            m.as(v, {"state-write", "last-folder", m.path("shared")});
            m.as(v, {"state-write", "last-folder", m.path("shared/" + name)});
            QCOMPARE(m.as(v, {"state-read", "last-folder"}).out, m.path("shared"));
        });
    };
    const QList<std::pair<const char*, QString>> oddNames = {
        {"a folder name with a newline", QStringLiteral("x\nEVIL")},
        {"a folder name with a next line (U+0085)", QStringLiteral("x\u0085EVIL")},
        {"a folder name with a C1 control (U+009B)", QStringLiteral("x\u009b2JEVIL")},
        {"a folder name with a line separator (U+2028)", QStringLiteral("x\u2028EVIL")},
        {"a folder name with a paragraph separator (U+2029)", QStringLiteral("x\u2029EVIL")},
    };
    for (const auto& [row, name] : oddNames)
        QTest::newRow(row) << Step(nothing) << oddFolder(name) << keepOddFolder(name)
                           << QStringList() << Victims::Both;
}

void TestUsers::attacks() {
    QFETCH(Step, layout);
    QFETCH(Step, plant);
    QFETCH(Step, act);
    QFETCH(QStringList, saves);
    QFETCH(Victims, victims);
    for (const bool asRoot : {true, false}) {
        if ((victims == Victims::Root && !asRoot) || (victims == Victims::User && asRoot)) continue;
        Machine m;
        const User& v = asRoot ? m.root : m.user;
        // The machine-wide store as root left it, with a placement of root's.
        QCOMPARE(m.as(m.root, QStringList{"store-write", kKey} + placement(9).split(' ')).out,
                 QStringLiteral("ok"));
        layout(m, v);
        QCOMPARE(m.as(v, QStringList{"store-write", kKey} + placement(1).split(' ')).out,
                 QStringLiteral("ok"));
        plant(m, v);
        if (QTest::currentTestFailed()) return;
        // What the victim may change: its own placement and its save.
        QStringList mine = {v.home + "/.local"}; // its state folder, and the folders above
        if (asRoot && fileMode(m.store()) == 0644) mine << m.store() << m.store() + "-journal";
        for (const QString& s : saves)
            mine << m.path(s);
        const auto outsideMine = [&](QMap<QString, QByteArray> all) {
            for (auto it = all.begin(); it != all.end();)
                it = std::any_of(mine.begin(), mine.end(),
                                 [&](const QString& p) { return it.key().startsWith(p); })
                         ? all.erase(it)
                         : std::next(it);
            return all;
        };
        const QMap<QString, QByteArray> before = outsideMine(m.snapshot());
        act(m, v);
        if (QTest::currentTestFailed()) return;
        const Run restore = m.as(v, {"store-read", kKey});
        const Run store = m.as(v, QStringList{"store-write", kKey} + placement(2).split(' '));
        const QMap<QString, QByteArray> after = outsideMine(m.snapshot());
        for (auto it = before.begin(); it != before.end(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(),
                     qPrintable(it.key() + (after.contains(it.key()) ? " changed" : " is gone")));
        for (const QString& file : after.keys())
            QVERIFY2(before.contains(file), qPrintable(file + " appeared"));
        QVERIFY2(restore.finished && store.finished, "the victim's restore or store hung");
        QCOMPARE(restore.out, placement(1));
        QCOMPARE(store.out, QStringLiteral("ok"));
        QCOMPARE(m.as(v, {"store-read", kKey}).out, placement(2));
    }
}

// The helper's store of a placement by that user, under strace.
std::unique_ptr<QProcess> traced(const Machine& m, const User& u, const QStringList& strace) {
    return m.launch(
        QStringList{"strace"} + strace + QStringList{"-f", "--"} +
            Machine::asUser(u, QStringList{m.tool, "store-write", kKey} + placement(2).split(' ')),
        m.environment(u));
}

QList<Sync> TestUsers::syncsOfAStore(bool asRoot) {
    Machine m;
    const User& u = asRoot ? m.root : m.user;
    openAndClose(m, u, "none", placement(1));
    const QString log = m.path("syncs.strace");
    const std::unique_ptr<QProcess> p = traced(m, u, {"-o", log, "-e", "trace=fdatasync,fsync"});
    p->waitForFinished(kRunLimitMs);
    QList<Sync> syncs;
    QHash<QString, int> count;
    for (const QByteArray& line : readBytes(log).split('\n'))
        for (const QString name : {"fdatasync", "fsync"})
            if (line.contains(" " + name.toUtf8() + "(")) syncs.append({name, ++count[name]});
    return syncs;
}

void TestUsers::killedAtEachSync_data() {
    QTest::addColumn<bool>("asRoot");
    QTest::addColumn<QString>("syscall");
    QTest::addColumn<int>("nth");
    for (const bool asRoot : {true, false})
        for (const Sync& s : asRoot ? rootSyncs_ : userSyncs_)
            QTest::addRow("%s store killed at %s %d", asRoot ? "root's" : "a user's",
                          qPrintable(s.syscall), s.nth)
                << asRoot << s.syscall << s.nth;
}

void TestUsers::killedAtEachSync() {
    QFETCH(bool, asRoot);
    QFETCH(QString, syscall);
    QFETCH(int, nth);
    Machine m;
    const User& killed = asRoot ? m.root : m.attacker;
    openAndClose(m, killed, "none", placement(1));
    openAndClose(m, m.user, asRoot ? placement(1) : QStringLiteral("none"), placement(5));
    const QString inject = QStringLiteral("inject=%1:signal=KILL:when=%2").arg(syscall).arg(nth);
    const std::unique_ptr<QProcess> p = traced(m, killed, {"-e", "trace=" + syscall, "-e", inject});
    QVERIFY(p->waitForFinished(kRunLimitMs));
    QVERIFY2(QString::fromUtf8(p->readAllStandardError()).contains("killed by SIGKILL"),
             "the store was not killed");
    // Another user is not hurt, and the killed one's next store mends its own.
    openAndClose(m, m.user, placement(5), placement(6));
    // One close or the other, never a mix of the two.
    const QString got = m.as(killed, {"store-read", kKey}).out;
    QVERIFY2(got == placement(1) || got == placement(2), qPrintable(got));
    openAndClose(m, killed, got, placement(3));
    QVERIFY(!QFile::exists(m.store() + "-journal"));
    QVERIFY(!QFile::exists(killed.home + "/.local/state/qlmedit/registry.sqlite3-journal"));
}

// A store held still at each of its syncs while its placement is restored: by another user
// from root's store, or by the same user from their own. The restore finds one close or
// the other whole, or none while the store is locked, never a mix.
void TestUsers::readWhileStoppedAtEachSync() {
    QFETCH(bool, asRoot);
    QFETCH(QString, syscall);
    QFETCH(int, nth);
    Machine m;
    const User& writer = asRoot ? m.root : m.attacker;
    const User& reader = asRoot ? m.user : m.attacker;
    openAndClose(m, writer, "none", placement(1));
    const QString log = m.path("stopped.strace");
    const QString inject = QStringLiteral("inject=%1:signal=STOP:when=%2").arg(syscall).arg(nth);
    const std::unique_ptr<QProcess> p =
        traced(m, writer, {"-o", log, "-e", "trace=" + syscall, "-e", inject});
    QByteArray stopped;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QByteArray& line : readBytes(log).split('\n'))
                if (line.endsWith("--- stopped by SIGSTOP ---"))
                    stopped = line.left(line.indexOf(' '));
            return !stopped.isEmpty();
        }(),
        kRunLimitMs);
    const Run read = m.as(reader, {"store-read", kKey});
    ::kill(stopped.toInt(), SIGCONT);
    QVERIFY(p->waitForFinished(kRunLimitMs));
    QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
    QVERIFY2(read.finished, "the restore hung");
    QVERIFY2(read.out == placement(1) || read.out == placement(2) || read.out == "none",
             qPrintable(read.out));
    QCOMPARE(m.as(reader, {"store-read", kKey}).out, placement(2));
}

void TestUsers::usersClosingAtOnceKeepTheirOwn() {
    Machine m;
    const QList<const User*> users = {&m.root, &m.user, &m.attacker};
    for (int round = 1; round <= 5; ++round) {
        std::vector<std::unique_ptr<QProcess>> running; // all of them at once, then waited for
        for (int i = 0; i < users.size(); ++i)
            running.push_back(
                m.launch(Machine::asUser(*users[i], QStringList{m.tool, "store-write", kKey} +
                                                        placement(round * 10 + i).split(' ')),
                         m.environment(*users[i])));
        for (const auto& p : running) {
            QVERIFY(p->waitForFinished(kRunLimitMs));
            QCOMPARE(QString::fromUtf8(p->readAllStandardOutput()).trimmed(), QStringLiteral("ok"));
        }
        for (int i = 0; i < users.size(); ++i)
            QCOMPARE(m.as(*users[i], {"store-read", kKey}).out, placement(round * 10 + i));
    }
}

void TestUsers::rootsPlacementIsEveryonesWithoutTheirOwn() {
    Machine m;
    // Values applied as stored, however odd, for whoever has none of their own.
    const QString odd = QStringLiteral("1270 1015 136 39");
    QCOMPARE(m.as(m.root, QStringList{"store-write", kKey} + odd.split(' ')).out,
             QStringLiteral("ok"));
    QCOMPARE(fileMode(m.store()), 0644);
    QCOMPARE(m.as(m.user, {"store-read", kKey}).out, odd);
    openAndClose(m, m.user, odd, placement(1));
    // One user's placement is theirs alone.
    QCOMPARE(m.as(m.attacker, {"store-read", kKey}).out, odd);
    QCOMPARE(m.as(m.root, {"store-read", kKey}).out, odd);
    QCOMPARE(fileMode(m.user.home + "/.local/state/qlmedit"), 0700);
    QCOMPARE(fileMode(m.user.home + "/.local/state/qlmedit/registry.sqlite3"), 0600);
    QVERIFY(!QFile::exists(m.root.home + "/.local/state/qlmedit/registry.sqlite3"));
}

QTEST_GUILESS_MAIN(TestUsers)
#include "tst_users.moc"
