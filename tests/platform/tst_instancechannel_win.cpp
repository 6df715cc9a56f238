// The channel to the running copy on Windows: the named pipe of the user's session. The test
// program is its own helper: "listen NAME" listens and says "listening", then "got FILE" for
// each file handed over. Wine runs every process as one user, so another user connecting, or
// another user's pipe at the name, cannot be made here; a pipe at the name that this user
// made first, and one whose owner is not this user, can.
#include "ChannelTest.h"
#include "platform/core/InstanceChannel.h"

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <memory>
#include <QSignalSpy>
#include <QtTest>
#include <vector>

using namespace channeltest;

namespace {

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// This process's user, as text.
QString ownSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    char buffer[256];
    DWORD size = sizeof buffer;
    QString text;
    wchar_t* sid = nullptr;
    if (GetTokenInformation(token, TokenUser, buffer, size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid, &sid)) {
        text = QString::fromWCharArray(sid);
        LocalFree(sid);
    }
    CloseHandle(token);
    return text;
}

// Where the channel of this user's session is.
QString pipePath() {
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    return QStringLiteral("\\\\.\\pipe\\AppMutex.%1.%2").arg(ownSid()).arg(session);
}

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Pipe = std::unique_ptr<void, HandleCloser>;

// A pipe put at the channel's name before the channel, with the security descriptor given.
Pipe squat(const QString& sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), SDDL_REVISION_1, &sd,
                                                              nullptr))
        return Pipe(INVALID_HANDLE_VALUE);
    SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
    const HANDLE h = CreateNamedPipeW(wide(pipePath()), PIPE_ACCESS_DUPLEX,
                                      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1,
                                      4096, 4096, 0, &sa);
    LocalFree(sd);
    return Pipe(h);
}

// A client that sends nothing, connected once the listener has an instance free for it (it
// makes the next one from the event loop, which runs meanwhile).
HANDLE connectClient() {
    HANDLE h = INVALID_HANDLE_VALUE;
    (void)QTest::qWaitFor(
        [&h] {
            h = CreateFileW(wide(pipePath()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
            return h != INVALID_HANDLE_VALUE;
        },
        10000);
    return h;
}

// This program listening in a process of its own; its lines can be waited for.
class Listener : public Helper {
public:
    Listener()
        : Helper({QCoreApplication::applicationFilePath(), QStringLiteral("listen"), kName},
                 30000) {}
    // Every thread of it stopped, or let go on, as a debugger would.
    bool suspend(bool stop) {
        const DWORD pid = DWORD(process().processId());
        const HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
        if (all == INVALID_HANDLE_VALUE) return false;
        THREADENTRY32 entry{};
        entry.dwSize = sizeof entry;
        int count = 0;
        for (BOOL more = Thread32First(all, &entry); more; more = Thread32Next(all, &entry)) {
            if (entry.th32OwnerProcessID != pid) continue;
            const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
            if (!thread) continue;
            if ((stop ? SuspendThread(thread) : ResumeThread(thread)) != DWORD(-1)) ++count;
            CloseHandle(thread);
        }
        CloseHandle(all);
        return count > 0;
    }
};

int listen(const QString& name) {
    InstanceChannel channel;
    if (!channel.Listen(name)) return 2;
    QObject::connect(&channel, &InstanceChannel::Received, [](const QString& file) {
        std::printf("got %s\n", file.toUtf8().constData());
        std::fflush(stdout);
    });
    std::puts("listening");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

} // namespace

class TestInstanceChannelWin : public QObject {
    Q_OBJECT
private slots:
    void handsOver_data();
    void handsOver();
    void openToThisUserAlone();
    void nameTakenFirst();
    void foreignOwnerNeverWritten();
    void silentPeerDropped();
    void stuckListenerNeverHangsTheSender();
    void listenerGone();
};

void TestInstanceChannelWin::handsOver_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a file") << "C:\\Games\\SAVE2.QLM" << true;
    QTest::newRow("Qt's separators") << "Z:/work/saves/SAVE2.QLM" << true;
    QTest::newRow("a UNC name") << "\\\\server\\share\\SAVE2.QLM" << true;
    QTest::newRow("none: only to the front") << "" << true;
    QTest::newRow("a name with a newline and a space") << "C:\\a\nb c\\SAVE.QLM" << true;
    QTest::newRow("a Japanese name")
        << QString::fromUtf8("C:\\セーブ\\ザ・クィルマー1.QLM") << true;
    QTest::newRow("the longest name") << "C:\\" + QString(32763, 'a') << true;
    QTest::newRow("a name too long") << "C:\\" + QString(32764, 'a') << false;
    QTest::newRow("a relative name") << "SAVE2.QLM" << false;
    QTest::newRow("relative to a drive's folder") << "C:SAVE2.QLM" << false;
    QTest::newRow("relative to the drive") << "\\SAVE2.QLM" << false;
}

void TestInstanceChannelWin::handsOver() {
    QFETCH(QString, file);
    QFETCH(bool, taken);
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    handOverThenNext(channel, file, taken, "C:\\next.QLM");
}

// Owned by this user and open to this user alone, as a client of the pipe reads it.
void TestInstanceChannelWin::openToThisUserAlone() {
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    const HANDLE h = connectClient();
    QVERIFY(h != INVALID_HANDLE_VALUE);
    PSECURITY_DESCRIPTOR sd = nullptr;
    QCOMPARE(GetSecurityInfo(h, SE_KERNEL_OBJECT,
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                             nullptr, nullptr, nullptr, &sd),
             DWORD(ERROR_SUCCESS));
    wchar_t* text = nullptr;
    QVERIFY(ConvertSecurityDescriptorToStringSecurityDescriptorW(
        sd, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text,
        nullptr));
    const QString sddl = QString::fromWCharArray(text);
    LocalFree(text);
    LocalFree(sd);
    CloseHandle(h);
    QCOMPARE(sddl, QStringLiteral("O:%1D:P(A;;FA;;;%1)").arg(ownSid()));
}

// A pipe at the name before the channel, even this user's: the channel does not share it.
void TestInstanceChannelWin::nameTakenFirst() {
    Pipe first = squat(QStringLiteral("O:%1D:P(A;;GA;;;WD)").arg(ownSid()));
    QVERIFY(first.get() != INVALID_HANDLE_VALUE);
    InstanceChannel channel;
    QVERIFY(!channel.Listen(kName));
    first.reset();
    QVERIFY(channel.Listen(kName)); // gone with its last handle: nothing is left behind
}

void TestInstanceChannelWin::foreignOwnerNeverWritten() {
    // Owned by the Administrators group, open to everyone: what another user could make.
    const Pipe foreign = squat(QStringLiteral("O:BAD:P(A;;GA;;;WD)"));
    QVERIFY(foreign.get() != INVALID_HANDLE_VALUE);
    Sender sender("C:\\SAVE1.QLM");
    QVERIFY(ConnectNamedPipe(foreign.get(), nullptr) || GetLastError() == ERROR_PIPE_CONNECTED);
    char buffer[64];
    DWORD n = 0;
    // The sender closes without a word.
    QVERIFY(!ReadFile(foreign.get(), buffer, sizeof buffer, &n, nullptr));
    QCOMPARE(GetLastError(), DWORD(ERROR_BROKEN_PIPE));
    QTRY_VERIFY(sender.finished());
    QVERIFY(!sender.taken());
}

void TestInstanceChannelWin::silentPeerDropped() {
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    QSignalSpy received(&channel, &InstanceChannel::Received);
    // Connections that send nothing, more than may wait at once.
    std::vector<HANDLE> silent;
    for (int i = 0; i < 12; ++i) {
        const HANDLE h = connectClient();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        silent.push_back(h);
    }
    // Each is closed by the listener: after its time is up, or at once when too many wait.
    for (HANDLE h : silent) {
        QTRY_VERIFY(
            !PeekNamedPipe(h, nullptr, 0, nullptr, nullptr, nullptr) &&
            (GetLastError() == ERROR_BROKEN_PIPE || GetLastError() == ERROR_PIPE_NOT_CONNECTED));
        CloseHandle(h);
    }
    Sender sender("C:\\SAVE1.QLM");
    QTRY_COMPARE(received.size(), 1);
    QTRY_VERIFY(sender.finished() && sender.taken());
}

void TestInstanceChannelWin::stuckListenerNeverHangsTheSender() {
    Listener stuck;
    QCOMPARE(stuck.nextLine(), QString("listening"));
    QVERIFY(stuck.suspend(true));
    {
        Sender sender("C:\\first.QLM", 500);
        QTRY_VERIFY(sender.finished());
        QVERIFY(!sender.taken());
    }
    QVERIFY(stuck.suspend(false));
    // Woken up, it does not act for the sender that gave up: the next file is the first.
    Sender sender("C:\\second.QLM");
    QCOMPARE(stuck.nextLine(), QString("got C:\\second.QLM"));
    QTRY_VERIFY(sender.finished() && sender.taken());
}

// Killed, the listener takes its pipe with it: a sender hears nobody, and the next copy
// listens at once.
void TestInstanceChannelWin::listenerGone() {
    {
        Listener killed;
        QCOMPARE(killed.nextLine(), QString("listening"));
        killed.process().kill(); // TerminateProcess
        QVERIFY(killed.process().waitForFinished());
    }
    Sender none("C:\\SAVE1.QLM", 300);
    QTRY_VERIFY(none.finished());
    QVERIFY(!none.taken());
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    QSignalSpy received(&channel, &InstanceChannel::Received);
    Sender sender("C:\\SAVE1.QLM");
    QTRY_COMPARE(received.size(), 1);
    QTRY_VERIFY(sender.finished() && sender.taken());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "listen")
        return listen(QString::fromLocal8Bit(argv[2]));
    TestInstanceChannelWin test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_instancechannel_win.moc"
