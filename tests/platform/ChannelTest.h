#pragma once

// What the tests of the channel to the running copy share on both systems: a sender of its
// own thread, a helper process whose lines can be waited for, and one hand-over followed by
// the next.

#include "platform/core/InstanceChannel.h"

#include <atomic>
#include <memory>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QThread>
#include <QtTest>

namespace channeltest {

inline const QString kName = QStringLiteral("AppMutex");

// A sender of its own thread: the listener answers from this thread's event loop.
class Sender {
public:
    Sender(const QString& file, int timeoutMs = 5000)
        : thread_(QThread::create(
              [this, file, timeoutMs] { taken_ = HandOver(kName, file, timeoutMs); })) {
        thread_->start();
    }
    ~Sender() { thread_->wait(); }
    bool finished() const { return thread_->isFinished(); }
    bool taken() const { return taken_; }

private:
    std::atomic<bool> taken_ = false;
    std::unique_ptr<QThread> thread_;
};

// A helper program of the tests, running until it is ended; its lines can be waited for, up
// to LINEWAITMS each.
class Helper {
public:
    explicit Helper(const QStringList& command, int lineWaitMs = 10000) : lineWaitMs_(lineWaitMs) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(command.first(), command.mid(1));
    }
    ~Helper() {
        process_.kill();
        process_.waitForFinished();
    }
    QString nextLine() {
        // The event loop runs meanwhile: the listener under test may be what it waits for.
        if (!QTest::qWaitFor([this] { return process_.canReadLine(); }, lineWaitMs_)) return {};
        return QString::fromUtf8(process_.readLine()).trimmed();
    }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    int lineWaitMs_;
};

// FILE sent to CHANNEL, which listens: taken or refused as TAKEN says, and arriving only when
// taken. The channel goes on: NEXT, sent after it, is taken and arrives, and what was refused
// never does.
inline void handOverThenNext(InstanceChannel& channel, const QString& file, bool taken,
                             const QString& next) {
    QSignalSpy received(&channel, &InstanceChannel::Received);
    {
        Sender sender(file);
        QTRY_VERIFY(sender.finished());
        QCOMPARE(sender.taken(), taken);
    }
    if (taken) {
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received[0][0].toString(), file);
    }
    Sender after(next);
    QTRY_VERIFY(after.finished());
    QVERIFY(after.taken());
    QTRY_COMPARE(received.size(), taken ? 2 : 1);
    QCOMPARE(received.last()[0].toString(), next);
}

} // namespace channeltest
