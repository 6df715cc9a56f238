#include "platform/core/InstanceChannel.h"

#include "platform/core/RuntimeFolder_posix.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QtAlgorithms>
#include <QTimer>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

// A sequenced-packet socket in the runtime folder: each message arrives whole or not at all,
// so a reader never waits for the rest of one.

namespace {

// The running copy's answer that it took the message.
constexpr char kTaken = 'y';
// Connections that may wait for their message at the same time; more are turned away.
constexpr int kMaxWaiting = 8;

QByteArray socketName(const QString& name) {
    return QFile::encodeName(name) + ".socket";
}

// NAME inside the folder open as FOLDER, reached through its descriptor: the very folder that
// was checked, whatever its path leads to by now, and a short address whatever its length.
bool addressIn(int folder, const QByteArray& name, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(folder) + "/" + name;
    if (path.size() >= qsizetype(sizeof addr.sun_path)) return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// The process at the other end is this user's, as the kernel saw it connect or listen.
bool peerIsThisUser(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
           cred.uid == ::geteuid();
}

// A message is a file name and its closing NUL, at most PATH_MAX bytes in all: the empty
// name, or an absolute one without any other NUL.
bool isMessage(const QByteArray& message) {
    if (message.isEmpty() || message.size() > PATH_MAX || message.back() != '\0') return false;
    const QByteArray name = message.chopped(1);
    return !name.contains('\0') && (name.isEmpty() || name.startsWith('/'));
}

// Both waits of a blocking socket bounded by what is left of the deadline; false when
// nothing is left (a zero timeout would wait for ever).
bool boundWaits(int fd, const QDeadlineTimer& deadline) {
    const qint64 left = deadline.remainingTime();
    if (left <= 0) return false;
    const timeval tv{time_t(left / 1000), suseconds_t(left % 1000 * 1000)};
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 &&
           ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

// One later start, from its connection until its message is read or its time is up.
class Peer : public QObject {
    Q_OBJECT
public:
    Peer(int fd, InstanceChannel* channel)
        : QObject(channel), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
        connect(&notifier_, &QSocketNotifier::activated, this, [this, channel] { read(channel); });
        // A peer that connects and sends nothing is dropped, so none can hold a place.
        QTimer::singleShot(InstanceChannel::kPeerTimeoutMs, this, [this] { deleteLater(); });
    }
    ~Peer() override {
        notifier_.setEnabled(false);
        ::close(fd_);
    }

private:
    void read(InstanceChannel* channel) {
        char buffer[PATH_MAX + 1];
        iovec part{buffer, sizeof buffer};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(fd_, &header, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        notifier_.setEnabled(false);
        deleteLater();
        if (n <= 0 || (header.msg_flags & MSG_TRUNC)) return;
        const QByteArray message(buffer, n);
        // Taken only when the sender hears so: one that has given up is not acted for.
        if (!isMessage(message) || ::send(fd_, &kTaken, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1)
            return;
        const QString file = QFile::decodeName(message.chopped(1));
        // From the event loop: what the file's opening shows must not run inside this read.
        QMetaObject::invokeMethod(
            channel, [channel, file] { emit channel->Received(file); }, Qt::QueuedConnection);
    }

    int fd_;
    QSocketNotifier notifier_;
};

} // namespace

class InstanceChannel::Private {
public:
    ~Private() {
        notifier.reset();
        if (fd >= 0) ::close(fd);
        if (folder >= 0) {
            // Gone with this copy, unless another has taken the name since.
            struct stat st;
            if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                st.st_dev == bound.st_dev && st.st_ino == bound.st_ino)
                ::unlinkat(folder, name.constData(), 0);
            ::close(folder);
        }
    }

    int fd = -1;
    int folder = -1;
    QByteArray name;
    struct stat bound {};
    std::unique_ptr<QSocketNotifier> notifier;
};

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), d(new Private) {}

InstanceChannel::~InstanceChannel() {
    qDeleteAll(findChildren<Peer*>(Qt::FindDirectChildrenOnly));
    delete d;
}

bool InstanceChannel::Listen(const QString& name) {
    if (d->fd >= 0) return false;
    const int folder = OpenRuntimeFolder(true);
    if (folder < 0) return false;
    const QByteArray file = socketName(name);
    sockaddr_un addr;
    const int fd = addressIn(folder, file, addr)
                       ? ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)
                       : -1;
    struct stat st;
    // A socket that a copy which has ended left behind; nothing else at that name is removed.
    if (fd >= 0 && ::fstatat(folder, file.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISSOCK(st.st_mode))
        ::unlinkat(folder, file.constData(), 0);
    // The socket takes its descriptor's mode as it is bound: closed to others from the start.
    const bool ok = fd >= 0 && ::fchmod(fd, 0600) == 0 &&
                    ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
                    ::fchmodat(folder, file.constData(), 0600, 0) == 0 &&
                    ::fstatat(folder, file.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    ::listen(fd, kMaxWaiting) == 0;
    if (!ok) {
        if (fd >= 0) ::close(fd);
        ::close(folder);
        return false;
    }
    d->fd = fd;
    d->folder = folder;
    d->name = file;
    d->bound = st;
    d->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(d->notifier.get(), &QSocketNotifier::activated, this, [this] {
        for (;;) {
            const int peer = ::accept4(d->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (peer < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                return;
            }
            if (!peerIsThisUser(peer) ||
                findChildren<Peer*>(Qt::FindDirectChildrenOnly).size() >= kMaxWaiting) {
                ::close(peer);
                continue;
            }
            new Peer(peer, this);
        }
    });
    return true;
}

bool HandOver(const QString& name, const QString& file, int timeoutMs) {
    const QByteArray message = QFile::encodeName(file) + '\0';
    if (!isMessage(message)) return false;
    const QDeadlineTimer deadline(timeoutMs);
    const int folder = OpenRuntimeFolder(false);
    if (folder < 0) return false;
    sockaddr_un addr;
    int fd = -1;
    if (addressIn(folder, socketName(name), addr)) {
        for (;;) {
            fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            if (boundWaits(fd, deadline) &&
                ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
                break;
            const int error = errno;
            ::close(fd);
            fd = -1;
            // The running copy opens its channel just after it takes the guard.
            if ((error != ENOENT && error != ECONNREFUSED && error != EINTR) ||
                deadline.remainingTime() <= 0)
                break;
            ::poll(nullptr, 0, 50);
        }
    }
    ::close(folder);
    if (fd < 0) return false;
    bool taken = peerIsThisUser(fd) && ::send(fd, message.constData(), size_t(message.size()),
                                              MSG_NOSIGNAL) == message.size();
    if (taken) {
        char answer = 0;
        ssize_t n;
        do {
            n = boundWaits(fd, deadline) ? ::recv(fd, &answer, 1, 0) : -1;
        } while (n < 0 && errno == EINTR && deadline.remainingTime() > 0);
        taken = n == 1 && answer == kTaken;
    }
    ::close(fd);
    return taken;
}

#include "InstanceChannel_posix.moc"
