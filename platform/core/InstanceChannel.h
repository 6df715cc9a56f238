#pragma once

#include <QObject>
#include <QString>

// The running copy's private channel: a later start of the same user hands it the file it was
// given, or only asks it to come to the front. It carries nothing else: one message, one
// absolute file name or none, and the running copy's answer that it took it. It lives beside
// the single-instance guard in the user's runtime folder, closed to other users; each side
// checks that the other is the same user, and each gives up on a peer that does not answer.
// On Windows it is a named pipe of the user's session, owned by and open to that user alone;
// a name is absolute there when it starts at a drive's root or is a UNC name, and holds at
// most 32766 UTF-16 units.

class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // Listens under the name, in place of whatever a copy that has ended left there; only the
    // guard's holder may. false when it cannot: later starts then cannot reach this copy.
    bool Listen(const QString& name);

    // How long a later start may take to send its message once it is connected.
    static constexpr int kPeerTimeoutMs = 2000;

signals:
    // A later start: the absolute file it was given, or empty when it was given none.
    void Received(const QString& file);

private:
    class Private;
    Private* d;
};

// Hands the file (absolute, or empty for none) to the copy listening under the name, waiting
// for it to come up while it is starting and for its answer, at most timeoutMs in all. true
// once that copy has taken the message.
bool HandOver(const QString& name, const QString& file, int timeoutMs = 5000);
