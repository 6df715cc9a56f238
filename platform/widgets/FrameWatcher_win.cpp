#include "platform/widgets/FrameWatcher.h" // IWYU pragma: associated

#include <memory>
#include <QMargins>
#include <QPoint>
#include <utility>

// Windows frames a window as it is made, and Qt knows the frame from the start: there is
// nothing to watch for.

TFrameWatcher* TFrameWatcher::Create(QWidget*) {
    return nullptr;
}

struct TFrameQuestion::Pending {};

std::unique_ptr<TFrameQuestion> TFrameQuestion::Ask(QWidget*) {
    return nullptr;
}

TFrameQuestion::TFrameQuestion(std::unique_ptr<Pending> pending) : pending_(std::move(pending)) {}

TFrameQuestion::~TFrameQuestion() = default;

QMargins TFrameQuestion::Answer(int) {
    return QMargins();
}

void TFrameQuestion::PlaceUnmapped(QWidget*, QPoint) {}

TFrameWatcher::TFrameWatcher(QWidget* window, quint32 frameExtents)
    : QObject(nullptr), window_(window), frameExtents_(frameExtents) {}

TFrameWatcher::~TFrameWatcher() = default;

bool TFrameWatcher::nativeEventFilter(const QByteArray&, void*, qintptr*) {
    return false;
}
