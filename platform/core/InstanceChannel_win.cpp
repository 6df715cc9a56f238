#include "platform/core/InstanceChannel.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QtAlgorithms>
#include <QTimer>
#include <QWinEventNotifier>
#include <utility>
#include <vector>

// A message-mode named pipe of the user's own session: each message arrives whole or not at
// all, so a reader never waits for the rest of one. Pipe names are seen by every user of the
// machine, so the name carries the user's SID and the session, the pipe admits this user
// alone, and each side checks who is at the other end: a pipe that another user has put at
// the name first is never written to.

namespace {

// The running copy's answer that it took the message.
constexpr char kTaken = 'y';
// Connections that may wait for their message at the same time; more are turned away.
constexpr int kMaxWaiting = 8;
// A message is a file name and its closing NUL in UTF-16, at most as many units in all as
// the longest name the system's wide file functions take (32767).
constexpr DWORD kMaxUnits = 32767;
constexpr DWORD kMaxBytes = kMaxUnits * sizeof(wchar_t);

struct HandleCloser {
    void operator()(HANDLE h) const {
        if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

// The user SID of a token, copied out; empty when it cannot be read.
std::vector<char> tokenUser(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> user(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size)) return {};
    const PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    std::vector<char> copy(GetLengthSid(sid));
    if (!CopySid(DWORD(copy.size()), copy.data(), sid)) return {};
    return copy;
}

// This process's user.
const std::vector<char>& ownUser() {
    static const std::vector<char> user = [] {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::vector<char>();
        std::vector<char> sid = tokenUser(token);
        CloseHandle(token);
        return sid;
    }();
    return user;
}

bool isOwnUser(PSID sid) {
    const std::vector<char>& own = ownUser();
    return sid && !own.empty() && IsValidSid(sid) &&
           EqualSid(sid, const_cast<char*>(own.data())) != FALSE;
}

QString sidText(PSID sid) {
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) return QString();
    QString result = QString::fromWCharArray(text);
    LocalFree(text);
    return result;
}

// The pipe of this user's session under the name; empty when who or where is not known.
QString pipeName(const QString& name) {
    const std::vector<char>& own = ownUser();
    DWORD session = 0;
    if (own.empty() || !ProcessIdToSessionId(GetCurrentProcessId(), &session)) return QString();
    const QString sid = sidText(const_cast<char*>(own.data()));
    if (sid.isEmpty()) return QString();
    return QStringLiteral("\\\\.\\pipe\\%1.%2.%3").arg(name, sid).arg(session);
}

// Owned by this user, open to this user alone: no other user may connect, nor add an
// instance of their own to the pipe. Processes of lower integrity are kept out as well, by
// the default label.
struct Security {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES attributes{};
    Security() {
        const std::vector<char>& own = ownUser();
        if (own.empty()) return;
        const QString sid = sidText(const_cast<char*>(own.data()));
        if (sid.isEmpty()) return;
        const QString sddl = QStringLiteral("O:%1D:P(A;;FA;;;%1)").arg(sid);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl), SDDL_REVISION_1,
                                                                  &descriptor, nullptr))
            descriptor = nullptr;
        attributes.nLength = sizeof attributes;
        attributes.lpSecurityDescriptor = descriptor;
        attributes.bInheritHandle = FALSE;
    }
    ~Security() { LocalFree(descriptor); }
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
};

// The pipe's owner, as the system keeps it: this user for a pipe a copy of ours made.
bool ownerIsThisUser(HANDLE pipe) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const bool own = isOwnUser(owner);
    LocalFree(descriptor);
    return own;
}

// The client at the other end of the pipe is this user, as its own token says.
bool clientIsThisUser(HANDLE pipe) {
    if (!ImpersonateNamedPipeClient(pipe)) return false;
    HANDLE token = nullptr;
    const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    // Running on as the client is not an option.
    if (!RevertToSelf()) std::abort();
    if (!opened) return false;
    std::vector<char> user = tokenUser(token);
    CloseHandle(token);
    return !user.empty() && isOwnUser(user.data());
}

// The name and its closing NUL: the empty name, or an absolute one (a drive's root and on,
// or a UNC name) without any other NUL.
bool isMessage(QStringView message) {
    if (message.isEmpty() || message.size() > qsizetype(kMaxUnits) || message.back() != u'\0')
        return false;
    const QStringView name = message.chopped(1);
    if (name.contains(u'\0')) return false;
    const auto separator = [](QChar c) { return c == u'\\' || c == u'/'; };
    return name.isEmpty() ||
           (name.size() >= 3 && name[0].isLetter() && name[0].unicode() < 0x80 && name[1] == u':' &&
            separator(name[2])) ||
           (name.size() >= 2 && separator(name[0]) && separator(name[1]));
}

// One overlapped operation, ended before its buffer or handle goes: cancelled if it is
// still under way, then waited for. true when it completed with all of its bytes.
bool finish(HANDLE h, OVERLAPPED& overlapped, bool cancel, DWORD* done = nullptr) {
    if (cancel) CancelIoEx(h, &overlapped);
    DWORD n = 0;
    const bool ok = GetOverlappedResult(h, &overlapped, &n, TRUE);
    if (done) *done = n;
    return ok;
}

// Waits for an overlapped operation at most until the deadline; false when it did not
// complete in time (it is then cancelled) or failed.
bool await(HANDLE h, OVERLAPPED& overlapped, const QDeadlineTimer& deadline, DWORD* done) {
    const qint64 left = deadline.remainingTime();
    const DWORD wait = left <= 0 ? 0 : DWORD(qMin<qint64>(left, 0x7fffffff));
    const bool completed = WaitForSingleObject(overlapped.hEvent, wait) == WAIT_OBJECT_0;
    return finish(h, overlapped, !completed, done) && completed;
}

class Peer;

} // namespace

class InstanceChannel::Private {
public:
    explicit Private(InstanceChannel* channel) : q(channel) {}
    ~Private() { stop(); }

    Handle newInstance(bool first) const {
        Security security;
        if (!security.descriptor) return nullptr;
        const HANDLE h = CreateNamedPipeW(
            wide(pipe),
            PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
            kMaxWaiting + 1, 16, kMaxBytes, 0, &security.attributes);
        return Handle(h == INVALID_HANDLE_VALUE ? nullptr : h);
    }

    // Waits for the next connection on the listening instance; one that is there already,
    // or a failed one, is taken from the event loop all the same.
    void listen() {
        const DWORD error =
            ConnectNamedPipe(listening.get(), &overlapped) ? ERROR_PIPE_CONNECTED : GetLastError();
        pending = error == ERROR_IO_PENDING;
        if (pending) return;
        if (error == ERROR_PIPE_CONNECTED) {
            ready = true; // came between the instance's making and this call
            SetEvent(event.get());
        } else if (error == ERROR_NO_DATA) {
            ready = false; // came and went: waited for again
            SetEvent(event.get());
        } else {
            notifier->setEnabled(false); // nothing more reaches this copy
        }
    }

    void connected();

    void stop() {
        if (notifier) notifier->setEnabled(false);
        if (listening && pending) finish(listening.get(), overlapped, true);
        notifier.reset();
        listening.reset();
        event.reset();
    }

    InstanceChannel* q;
    QString pipe;
    Handle listening;
    Handle event;
    OVERLAPPED overlapped{};
    bool pending = false; // a connection waited for
    bool ready = false;   // one that came at once
    std::unique_ptr<QWinEventNotifier> notifier;
};

namespace {

// One later start, from its connection until its message is read or its time is up.
class Peer : public QObject {
    Q_OBJECT
public:
    Peer(Handle pipe, InstanceChannel* channel)
        : QObject(channel), pipe_(std::move(pipe)),
          event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          buffer_(qsizetype(kMaxBytes), Qt::Uninitialized) {
        // A peer that connects and sends nothing is dropped, so none can hold a place.
        QTimer::singleShot(InstanceChannel::kPeerTimeoutMs, this, [this] { deleteLater(); });
        if (!event_) {
            deleteLater();
            return;
        }
        overlapped_.hEvent = event_.get();
        notifier_ = std::make_unique<QWinEventNotifier>(event_.get());
        connect(notifier_.get(), &QWinEventNotifier::activated, this,
                [this, channel] { read(channel); });
        if (!ReadFile(pipe_.get(), buffer_.data(), kMaxBytes, nullptr, &overlapped_) &&
            GetLastError() != ERROR_IO_PENDING) {
            // Nothing is under way: a message too long, or a client gone.
            notifier_->setEnabled(false);
            deleteLater();
            return;
        }
        reading_ = true;
    }
    ~Peer() override {
        if (notifier_) notifier_->setEnabled(false);
        // Closed, not disconnected: the answer stays for the sender to read.
        if (reading_) finish(pipe_.get(), overlapped_, true);
    }

private:
    void read(InstanceChannel* channel) {
        notifier_->setEnabled(false);
        deleteLater();
        DWORD n = 0;
        const bool whole = finish(pipe_.get(), overlapped_, false, &n);
        reading_ = false;
        // A message longer than the buffer fails with ERROR_MORE_DATA.
        if (!whole || n % sizeof(wchar_t) != 0) return;
        const QString message = QString::fromWCharArray(
            reinterpret_cast<const wchar_t*>(buffer_.constData()), qsizetype(n / sizeof(wchar_t)));
        if (!isMessage(message) || !clientIsThisUser(pipe_.get()) || !answer()) return;
        const QString file = message.chopped(1);
        // From the event loop: what the file's opening shows must not run inside this read.
        QMetaObject::invokeMethod(
            channel, [channel, file] { emit channel->Received(file); }, Qt::QueuedConnection);
    }

    // Taken only when the sender hears so: one that has given up is not acted for.
    bool answer() {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_.get();
        ResetEvent(event_.get());
        if (!WriteFile(pipe_.get(), &kTaken, 1, nullptr, &overlapped) &&
            GetLastError() != ERROR_IO_PENDING)
            return false;
        // One byte fits whatever the pipe holds; it is not waited for beyond that.
        DWORD n = 0;
        const bool done = HasOverlappedIoCompleted(&overlapped);
        return finish(pipe_.get(), overlapped, !done, &n) && n == 1;
    }

    Handle pipe_;
    Handle event_;
    OVERLAPPED overlapped_{};
    QByteArray buffer_;
    bool reading_ = false;
    std::unique_ptr<QWinEventNotifier> notifier_;
};

} // namespace

void InstanceChannel::Private::connected() {
    bool ok = ready;
    if (pending) {
        DWORD n = 0;
        ok = GetOverlappedResult(listening.get(), &overlapped, &n, FALSE);
        if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) return;
        pending = false;
    }
    ready = false;
    ResetEvent(event.get());
    // The pipe's name is never left without an instance of ours, which another user could
    // then take: the next one is made before this one goes to its peer.
    Handle next;
    if (ok && q->findChildren<Peer*>(Qt::FindDirectChildrenOnly).size() < kMaxWaiting)
        next = newInstance(false);
    if (next)
        new Peer(std::exchange(listening, std::move(next)), q);
    else
        DisconnectNamedPipe(listening.get()); // turned away, or gone already
    listen();
}

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), d(new Private(this)) {}

InstanceChannel::~InstanceChannel() {
    qDeleteAll(findChildren<Peer*>(Qt::FindDirectChildrenOnly));
    delete d;
}

bool InstanceChannel::Listen(const QString& name) {
    if (d->listening) return false;
    d->pipe = pipeName(name);
    if (d->pipe.isEmpty()) return false;
    // The first instance, or nothing: a pipe of that name is someone else's.
    Handle first = d->newInstance(true);
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!first || !event) return false;
    d->listening = std::move(first);
    d->event = std::move(event);
    d->overlapped = OVERLAPPED{};
    d->overlapped.hEvent = d->event.get();
    d->notifier = std::make_unique<QWinEventNotifier>(d->event.get());
    connect(d->notifier.get(), &QWinEventNotifier::activated, this, [this] { d->connected(); });
    d->listen();
    return true;
}

bool HandOver(const QString& name, const QString& file, int timeoutMs) {
    QString message = file;
    message.append(QChar(u'\0'));
    if (!isMessage(message)) return false;
    const QDeadlineTimer deadline(timeoutMs);
    const QString pipe = pipeName(name);
    if (pipe.isEmpty()) return false;
    Handle h;
    for (;;) {
        // Identification only: whoever is at the other end may learn who we are, never act
        // as us.
        const HANDLE opened = CreateFileW(
            wide(pipe), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (opened != INVALID_HANDLE_VALUE) {
            h.reset(opened);
            break;
        }
        const DWORD error = GetLastError();
        const qint64 left = deadline.remainingTime();
        if (left <= 0) return false;
        if (error == ERROR_PIPE_BUSY)
            WaitNamedPipeW(wide(pipe), DWORD(qMin<qint64>(left, 50)));
        else if (error == ERROR_FILE_NOT_FOUND) // opened just after the guard is taken
            Sleep(DWORD(qMin<qint64>(left, 50)));
        else
            return false;
    }
    if (!ownerIsThisUser(h.get())) return false;
    // The running copy may then bring its window to the front, which Windows grants only to
    // the process in front or one it allows.
    ULONG server = 0;
    if (GetNamedPipeServerProcessId(h.get(), &server)) AllowSetForegroundWindow(server);
    Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const DWORD bytes = DWORD(message.size()) * sizeof(wchar_t);
    DWORD n = 0;
    if ((!WriteFile(h.get(), message.utf16(), bytes, nullptr, &overlapped) &&
         GetLastError() != ERROR_IO_PENDING) ||
        !await(h.get(), overlapped, deadline, &n) || n != bytes)
        return false;
    char answer = 0;
    overlapped = OVERLAPPED{};
    overlapped.hEvent = event.get();
    if ((!ReadFile(h.get(), &answer, 1, nullptr, &overlapped) &&
         GetLastError() != ERROR_IO_PENDING) ||
        !await(h.get(), overlapped, deadline, &n))
        return false;
    return n == 1 && answer == kTaken;
}

#include "InstanceChannel_win.moc"
