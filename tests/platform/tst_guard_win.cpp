// The single-instance guard on Windows: the named mutex, seen from other processes. The test
// program is its own helper: "hold NAME" makes the guard and says "held"; "exists NAME"
// exits 1 when the guard is there.
#include "platform/core/SingleInstance.h"

#include <cstdio>
#include <QtTest>
#include <windows.h>

namespace {

QString uniqueName(const char* what) {
    return QStringLiteral("qlmedit-test-%1-%2").arg(QLatin1String(what)).arg(GetCurrentProcessId());
}

bool mutexOpens(const QString& name) {
    HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()));
    if (h) CloseHandle(h);
    return h != nullptr;
}

const QStringList kCommands = {QStringLiteral("exists"), QStringLiteral("hold")};

int helper(const QString& command, const QString& name) {
    if (command == u"exists") return GuardExists(name) ? 1 : 0;
    if (!CreateGuard(name)) return 2;
    std::puts("held");
    std::fflush(stdout);
    Sleep(INFINITE); // until killed
    return 0;
}

} // namespace

class TestGuardWin : public QObject {
    Q_OBJECT
private slots:
    void testingCreatesNothing();
    void livesWithItsHolder();
    void ownGuardSeenByAnother();

private:
    static QString self() { return QCoreApplication::applicationFilePath(); }
    static int existsElsewhere(const QString& name) {
        return QProcess::execute(self(), {QStringLiteral("exists"), name});
    }
};

void TestGuardWin::testingCreatesNothing() {
    const QString name = uniqueName("absent");
    QVERIFY(!GuardExists(name));
    QVERIFY(!GuardExists(name));
    QVERIFY(!mutexOpens(name));
    QCOMPARE(existsElsewhere(name), 0);
}

// Seen by this and by a third process while the holder runs; gone once it is killed, so
// that the next copy runs.
void TestGuardWin::livesWithItsHolder() {
    const QString name = uniqueName("held");
    QProcess holder;
    holder.start(self(), {QStringLiteral("hold"), name});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
    QVERIFY(mutexOpens(name));
    QVERIFY(GuardExists(name));
    QCOMPARE(existsElsewhere(name), 1);

    holder.kill(); // TerminateProcess: the system closes the holder's handle
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY(!GuardExists(name));
    QCOMPARE(existsElsewhere(name), 0);
}

void TestGuardWin::ownGuardSeenByAnother() {
    const QString name = uniqueName("own");
    QVERIFY(CreateGuard(name));
    QVERIFY(GuardExists(name));
    QCOMPARE(existsElsewhere(name), 1);
    QVERIFY(!CreateGuard(name)); // it is there already
}

int main(int argc, char** argv) {
    if (argc == 3 && kCommands.contains(QString::fromLocal8Bit(argv[1])))
        return helper(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    TestGuardWin test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_guard_win.moc"
