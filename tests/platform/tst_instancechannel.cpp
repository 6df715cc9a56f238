#include "ChannelTest.h"
#include "platform/core/InstanceChannel.h"
#include "TestUtil.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>
#include <poll.h>
#include <QSignalSpy>
#include <QtTest>
#include <sys/socket.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>
#include <vector>

using namespace channeltest;
using namespace testutil;

namespace {

QString helper() {
    return qEnvironmentVariable("QLMEDIT_TEST_HELPERS") + "/qlm_filetool";
}

// Runs as the user nobody; with the right to pass any file mode, as one who has got past the
// folder's and the socket's modes would.
QStringList asNobody(bool pastModes) {
    QStringList c{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    if (pastModes)
        c << "--inh-caps=+dac_override"
          << "--ambient-caps=+dac_override";
    return c;
}

} // namespace

class TestInstanceChannel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void handsOver_data();
    void handsOver();
    void staleSocketTakenOver();
    void silentPeerDropped();
    void stuckListenerNeverHangsTheSender();
    void otherUsersRefused();

private:
    std::unique_ptr<QTemporaryDir> runtime_;
    QString socketPath() const { return runtime_->filePath(kName + ".socket"); }
};

void TestInstanceChannel::init() {
    runtime_ = std::make_unique<QTemporaryDir>();
    QFile::setPermissions(runtime_->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
}

void TestInstanceChannel::handsOver_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("taken");
    QTest::newRow("a file") << "/home/bob/Games/SAVE2.QLM" << true;
    QTest::newRow("none: only to the front") << "" << true;
    QTest::newRow("a name with a newline and a space") << "/tmp/a\nb c/SAVE.QLM" << true;
    QTest::newRow("the longest name") << "/" + QString(PATH_MAX - 2, 'a') << true;
    QTest::newRow("a name too long") << "/" + QString(PATH_MAX - 1, 'a') << false;
    QTest::newRow("a relative name") << "SAVE2.QLM" << false;
}

void TestInstanceChannel::handsOver() {
    QFETCH(QString, file);
    QFETCH(bool, taken);
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    QCOMPARE(fileMode(socketPath()), 0600);
    handOverThenNext(channel, file, taken, "/next.QLM");
}

void TestInstanceChannel::staleSocketTakenOver() {
    {
        Helper killed({helper(), "channel-listen", kName});
        QCOMPARE(killed.nextLine(), QString("listening"));
        ::kill(pid_t(killed.process().processId()), SIGKILL);
        QVERIFY(killed.process().waitForFinished());
    }
    QVERIFY(QFileInfo(socketPath()).exists()); // left behind by the kill
    Sender none("/SAVE1.QLM", 300);            // nobody listens there
    QTRY_VERIFY(none.finished());
    QVERIFY(!none.taken());
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    QSignalSpy received(&channel, &InstanceChannel::Received);
    Sender sender("/SAVE1.QLM");
    QTRY_COMPARE(received.size(), 1);
    QTRY_VERIFY(sender.finished() && sender.taken());
}

void TestInstanceChannel::silentPeerDropped() {
    InstanceChannel channel;
    QVERIFY(channel.Listen(kName));
    QSignalSpy received(&channel, &InstanceChannel::Received);
    // Connections that send nothing, more than may wait at once.
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(socketPath());
        std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
        // While more wait than the listener has taken, connecting waits for it.
        QTRY_VERIFY(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ||
                    errno == EISCONN);
        silent.push_back(fd);
    }
    // Each is closed by the listener: after its time is up, or at once when too many wait.
    for (int fd : silent) {
        char byte;
        QTRY_COMPARE(::recv(fd, &byte, 1, MSG_DONTWAIT), ssize_t(0));
        ::close(fd);
    }
    Sender sender("/SAVE1.QLM");
    QTRY_COMPARE(received.size(), 1);
    QTRY_VERIFY(sender.finished() && sender.taken());
}

void TestInstanceChannel::stuckListenerNeverHangsTheSender() {
    Helper stuck({helper(), "channel-listen", kName});
    QCOMPARE(stuck.nextLine(), QString("listening"));
    ::kill(pid_t(stuck.process().processId()), SIGSTOP);
    {
        Sender sender("/first.QLM", 500);
        QTRY_VERIFY(sender.finished());
        QVERIFY(!sender.taken());
    }
    ::kill(pid_t(stuck.process().processId()), SIGCONT);
    // Woken up, it does not act for the sender that gave up: the next file is the first.
    Sender sender("/second.QLM");
    QCOMPARE(stuck.nextLine(), QString("got /second.QLM"));
    QTRY_VERIFY(sender.finished() && sender.taken());
}

void TestInstanceChannel::otherUsersRefused() {
    if (!isRoot()) QSKIP("another user needs root");
    TestFolder work;
    openUp(work);
    const QString tool = work.filePath("qlm_filetool");
    QVERIFY(QFile::copy(helper(), tool));
    QFile::setPermissions(tool,
                          QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    {
        InstanceChannel channel;
        QVERIFY(channel.Listen(kName));
        QSignalSpy received(&channel, &InstanceChannel::Received);
        // Stopped by the folder's and the socket's modes; past them, by the listener's check.
        for (bool pastModes : {false, true}) {
            Helper stranger(asNobody(pastModes) +
                            QStringList{tool, "channel-connect", socketPath(), "/evil.QLM"});
            QCOMPARE(stranger.nextLine(),
                     pastModes ? QString("refused") : QString("error Permission denied"));
        }
        Sender sender("/SAVE1.QLM");
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toString(), QString("/SAVE1.QLM"));
    }
    // A stranger who got a socket of their own into the folder hears nothing from a sender.
    Helper squatter(asNobody(true) + QStringList{tool, "channel-squat", socketPath()});
    QCOMPARE(squatter.nextLine(), QString("listening"));
    Sender sender("/SAVE1.QLM");
    QTRY_VERIFY(sender.finished());
    QVERIFY(!sender.taken());
    QCOMPARE(squatter.nextLine(), QString("got nothing"));
}

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instancechannel.moc"
