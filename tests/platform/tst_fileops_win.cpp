// Copies, replacements and the editing session's write on Windows, with UTF-16 names: a
// copy onto the same file fails and leaves it; a save that another process holds open
// without sharing is not written, with the write's own text, and stays as it was. The test
// program is its own helper: "hold PATH SHARE" opens PATH for reading with that share mode
// (0: none, 1: reading) and says "held".
#include "components/EditingSession.h"
#include "platform/core/FileHandle.h"
#include "platform/core/FileStamp.h"

#include <cstdio>
#include <QtTest>
#include <windows.h>
// Its ANSI/wide macros would hide the platform's own functions of these names.
#undef CopyFile
#undef DeleteFile

#include <shellapi.h>

namespace {

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

void writeAll(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

// A save of 30000 bytes with funds 1000 and population 5000.
QByteArray save() {
    QByteArray data(30000, '\x11');
    const qint32 funds = 1000, population = 5000;
    memcpy(data.data() + 25960, &funds, 4);
    memcpy(data.data() + 27032, &population, 4);
    return data;
}

// Says Yes to every question, and remembers them.
struct Yes : TSessionQuestions {
    QList<SessionQuestion> asked;
    bool GoOn(SessionQuestion q) override {
        asked.append(q);
        return true;
    }
};

int helper(const QString& path, DWORD share) {
    const HANDLE h = CreateFileW(wide(QDir::toNativeSeparators(path)), GENERIC_READ, share, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 2;
    std::puts("held");
    std::fflush(stdout);
    Sleep(INFINITE); // until killed
    return 0;
}

// The stamp of the file a name leads to now, the name itself taken as it is.
FileStamp stampAt(const QString& name) {
    const HeldName held = ReachName(name, false);
    return FactsIn(held.folder, held.leaf).stamp;
}

} // namespace

class TestFileOpsWin : public QObject {
    Q_OBJECT
private slots:
    void init();
    void copyOntoItself();
    void copyAndStampJapanese();
    void heldByAnother_data();
    void heldByAnother();
    void writeReplaces_data();
    void writeReplaces();

private:
    QTemporaryDir temp_;
    QString dir_;
};

void TestFileOpsWin::init() {
    dir_ = temp_.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                          QStringLiteral("-セーブ"));
    QVERIFY(QDir().mkpath(dir_));
}

void TestFileOpsWin::copyOntoItself() {
    const QString a = dir_ + QStringLiteral("/SAVE1.QLM");
    writeAll(a, "keep");
    QVERIFY(!CopyFile(a, a));
    QVERIFY(!CopyFile(a, QDir::toNativeSeparators(a).toLower()));
    // the same file under another name
    const QString link = dir_ + QStringLiteral("/LINK.QLM");
    QVERIFY(CreateHardLinkW(wide(QDir::toNativeSeparators(link)), wide(QDir::toNativeSeparators(a)),
                            nullptr));
    QVERIFY(!CopyFile(a, link));
    QCOMPARE(readAll(a), QByteArray("keep"));
    QCOMPARE(QDir(dir_).entryList(QDir::Files).size(), 2); // nothing left beside them
}

void TestFileOpsWin::copyAndStampJapanese() {
    const QString from = dir_ + QStringLiteral("/ザ・クィルマー.QLM");
    const QString to = dir_ + QStringLiteral("/ザ・クィルマー.BAK");
    writeAll(from, "one");
    writeAll(to, "old backup");
    const FileStamp before = stampAt(from);
    QVERIFY(before.exists);
    QVERIFY(CopyFile(from, to));
    QCOMPARE(readAll(to), QByteArray("one"));
    QCOMPARE(stampAt(from), before); // a copy leaves its source as it was
    QVERIFY(stampAt(to).inode != before.inode);
    writeAll(from, "two");
    QVERIFY(!(stampAt(from) == before));
    QVERIFY(DeleteFile(to));
    QVERIFY(!QFile::exists(to));
    QVERIFY(!stampAt(to).exists);
}

// share: what the other process lets others do with the save it holds. A save that cannot be
// written fails before anything is asked or backed up.
void TestFileOpsWin::heldByAnother_data() {
    QTest::addColumn<int>("share");
    QTest::newRow("without sharing") << 0;
    QTest::newRow("sharing reading only") << int(FILE_SHARE_READ);
}

void TestFileOpsWin::heldByAnother() {
    QFETCH(int, share);
    const QString name = dir_ + QStringLiteral("/セーブ1.QLM");
    writeAll(name, save());
    TEditingSession session;
    QVERIFY2(session.Load(name), qPrintable(session.ErrMsg()));

    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("hold"), name, QString::number(share)});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    Yes yes;
    const WriteResult result =
        session.Write({QStringLiteral("1234567"), QStringLiteral("5000")}, yes);
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));

    QCOMPARE(result.kind, WriteResult::Failed);
    QCOMPARE(result.text, QStringLiteral("ﾌｧｲﾙ %1 を作成できません").arg(name));
    QCOMPARE(yes.asked, QList<SessionQuestion>());
    QCOMPARE(readAll(name), save());
    QCOMPARE(QDir(dir_).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("セーブ1.QLM")});
}

// A write replaces the save by a new file, its backup holds the old one, and nothing else is
// left in the folder; so too deep in a folder tree, past the classic 260 characters.
void TestFileOpsWin::writeReplaces_data() {
    QTest::addColumn<int>("depth"); // folders of 30 characters below the test's own
    QTest::newRow("in the test's folder") << 0;
    QTest::newRow("a name of more than 300 characters") << 10;
}

void TestFileOpsWin::writeReplaces() {
    QFETCH(int, depth);
    for (int i = 0; i < depth; ++i)
        dir_ += QStringLiteral("/a-folder-whose-name-is-long-%1").arg(i, 2, 10, QLatin1Char('0'));
    QVERIFY(QDir().mkpath(dir_));
    const QString name = dir_ + QStringLiteral("/ザ・クィルマー1.QLM");
    if (depth > 0) QVERIFY(name.size() > 300);
    writeAll(name, save());
    const FileStamp before = stampAt(name);
    TEditingSession session;
    // Wine 8 gives no path of 260 characters or more for an open folder
    // (GetFinalPathNameByHandleW fails with ERROR_MORE_DATA whatever the buffer); Windows does.
    if (depth > 0 && GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version"))
        QEXPECT_FAIL("", "Wine cannot name a folder this deep from its handle", Abort);
    QVERIFY2(session.Load(name), qPrintable(session.ErrMsg()));
    Yes yes;
    const WriteResult result =
        session.Write({QStringLiteral("1234567"), QStringLiteral("5000")}, yes);
    QCOMPARE(result.kind, WriteResult::Written);
    QVERIFY(yes.asked.isEmpty());
    QByteArray expected = save();
    const qint32 funds = 1234567;
    memcpy(expected.data() + 25960, &funds, 4);
    QCOMPARE(readAll(name), expected);
    QCOMPARE(readAll(dir_ + QStringLiteral("/ザ・クィルマー1.BAK")), save());
    QVERIFY(stampAt(name).inode != before.inode);
    QCOMPARE(QDir(dir_).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "hold") {
        // the UTF-16 command line: the name is Japanese
        int n = 0;
        wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
        return n == 4 ? helper(QString::fromWCharArray(args[2]), DWORD(_wtoi(args[3]))) : 3;
    }
    QCoreApplication app(argc, argv);
    TestFileOpsWin test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_fileops_win.moc"
