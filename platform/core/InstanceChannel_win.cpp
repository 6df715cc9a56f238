#include "platform/core/InstanceChannel.h" // IWYU pragma: associated

// No channel on Windows yet: a later start is refused as the program always refused it, and
// the running copy is not told.

class InstanceChannel::Private {};

InstanceChannel::InstanceChannel(QObject* parent) : QObject(parent), d(nullptr) {}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::Listen(const QString&) {
    return false;
}

bool HandOver(const QString&, const QString&, int) {
    return false;
}
