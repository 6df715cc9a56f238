#include "platform/widgets/FrameWatcher.h" // IWYU pragma: associated

// Windows frames a window as it is made, and Qt knows the frame from the start: there is
// nothing to watch for.

TFrameWatcher* TFrameWatcher::Create(QWidget*) {
    return nullptr;
}

QMargins TFrameWatcher::AskFrame(QWidget*, int) {
    return QMargins();
}

TFrameWatcher::TFrameWatcher(QWidget* window, quint32 frameExtents)
    : QObject(nullptr), window_(window), frameExtents_(frameExtents) {}

TFrameWatcher::~TFrameWatcher() = default;

bool TFrameWatcher::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    return false;
}
