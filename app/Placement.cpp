#include "app/Placement.h"

#include "platform/core/Registry.h"
#include "platform/widgets/FormFrame.h"

#include <QWidget>

// Where the windowing system keeps window positions to itself (Wayland), a rectangle read
// from it means nothing and one put to it is ignored: such a session neither restores nor
// stores a placement, as if the store could not be opened, so it cannot spoil the one that
// every user shares.

void LoadPlacement(QWidget* window, const QString& key) {
    if (!TFormFrame::PositionsKnown()) return;
    TFormFrame* frame = TFormFrame::Of(window);
    if (!frame) return;
    TRegistry registry;
    registry.OpenKey(key, false); // without a key every read below fails
    try {
        // In this order; the first value that cannot be read ends the restore, and only a
        // complete one keeps the window from being centred.
        frame->SetTop(registry.ReadInteger(QStringLiteral("Top")));
        frame->SetLeft(registry.ReadInteger(QStringLiteral("Left")));
        frame->SetWidth(registry.ReadInteger(QStringLiteral("Width")));
        frame->SetHeight(registry.ReadInteger(QStringLiteral("Height")));
        frame->SetPosition(poDesigned);
    } catch (const Exception&) {
        // A placement that cannot be restored is no reason to bother the user.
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
            registry.WriteInteger(QStringLiteral("Top"), frame->Top());
            registry.WriteInteger(QStringLiteral("Left"), frame->Left());
            registry.WriteInteger(QStringLiteral("Width"), frame->Width());
            registry.WriteInteger(QStringLiteral("Height"), frame->Height());
        } catch (const Exception&) {
            // the values written so far stay written
        }
    }
    registry.CloseKey();
}
