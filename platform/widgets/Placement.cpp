#include "platform/widgets/Placement.h"

#include "platform/core/Registry.h"
#include "platform/widgets/FormFrame.h"

#include <QWidget>
#include <utility>

// Where the windowing system keeps window positions to itself (Wayland), a rectangle read
// from it means nothing and one put to it is ignored: such a session neither restores nor
// stores a placement, as if the store could not be opened, so it cannot spoil the one kept.

namespace {
// The values of a placement, in the order in which they are read and written.
const QString kTop = QStringLiteral("Top");
const QString kLeft = QStringLiteral("Left");
const QString kWidth = QStringLiteral("Width");
const QString kHeight = QStringLiteral("Height");
} // namespace

void LoadPlacement(QWidget* window, const QString& key) {
    if (!TFormFrame::PositionsKnown()) return;
    TFormFrame* frame = TFormFrame::Of(window);
    if (!frame) return;
    TRegistry registry;
    // Without a key no read can succeed: nothing to restore, as at every first start, and no
    // failure to raise and unwind.
    if (registry.OpenKey(key, false)) {
        try {
            // In this order; the first value that cannot be read ends the restore, and only a
            // complete one keeps the window from being centred.
            frame->SetTop(registry.ReadInteger(kTop));
            frame->SetLeft(registry.ReadInteger(kLeft));
            frame->SetWidth(registry.ReadInteger(kWidth));
            frame->SetHeight(registry.ReadInteger(kHeight));
            frame->SetPosition(poDesigned);
        } catch (const Exception&) {
            // A placement that cannot be restored is no reason to bother the user.
        }
    }
    registry.CloseKey();
}

void SavePlacement(QWidget* window, const QString& key) {
    if (!TFormFrame::PositionsKnown()) return;
    const TFormFrame* frame = TFormFrame::Of(window);
    if (!frame) return;
    TRegistry registry;
    // Not storing a placement never stops a window from closing.
    if (registry.OpenKey(key, true)) {
        try {
            // All four in one change: a restore never finds half of one close and half of
            // another.
            registry.WriteIntegers({{kTop, frame->Top()},
                                    {kLeft, frame->Left()},
                                    {kWidth, frame->Width()},
                                    {kHeight, frame->Height()}});
        } catch (const Exception&) {
            // the placement stored before stays as it was
        }
    }
    registry.CloseKey();
}
