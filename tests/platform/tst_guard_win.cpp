// The single-instance guard on Windows: the named mutex, seen from other processes. The test
// program is its own helper: "hold NAME" (or "hold-private NAME", a mutex nobody else may
// open) makes the guard and says "held"; "exists NAME" exits 1 when the guard is there.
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

const QStringList kCommands = {QStringLiteral("exists"), QStringLiteral("hold"),
                               QStringLiteral("hold-private")};

int helper(const QString& command, const QString& name) {
    if (command == u"exists") return GuardExists(name) ? 1 : 0;
    if (command == u"hold") {
        if (!CreateGuard(name)) return 2;
    } else if (command == u"hold-private") {
        // An empty access list: the mutex exists, but no one else may open it.
        SECURITY_DESCRIPTOR sd;
        InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
        ACL acl;
        InitializeAcl(&acl, sizeof acl, ACL_REVISION);
        SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE);
        SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
        if (!CreateMutexW(&sa, FALSE, reinterpret_cast<const wchar_t*>(name.utf16()))) return 2;
    }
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
    void livesWithItsHolder_data();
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

// command: how the holder makes it. Seen by this and by a third process while the holder
// runs; gone once it is killed, so that the next copy runs.
void TestGuardWin::livesWithItsHolder_data() {
    QTest::addColumn<QString>("command");
    QTest::newRow("the guard") << "hold";
    QTest::newRow("a mutex others may not open") << "hold-private";
}

void TestGuardWin::livesWithItsHolder() {
    QFETCH(QString, command);
    const QString name = uniqueName(qPrintable(command));
    QProcess holder;
    holder.start(self(), {command, name});
    QVERIFY(holder.waitForReadyRead(30000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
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
