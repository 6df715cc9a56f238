/*
 * Filters the events of one control and calls the handler when focus moves to a different widget
 * in the same window. The watcher is the control's child, so it is destroyed along with it.
 */
#include "platform/widgets/ExitWatcher.h"

#include <QApplication>
#include <QFocusEvent>
#include <QWidget>
#include <utility>

ExitWatcher::ExitWatcher(QWidget* control, std::function<void()> onExit)
    : QObject(control), control_(control), onExit_(std::move(onExit)) {
    control->installEventFilter(this);
}

bool ExitWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == control_ && event->type() == QEvent::FocusOut) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // Qt has already made the new control the focus widget when it sends FocusOut.
        QWidget* next = QApplication::focusWidget();
        // A null next means that no widget of this application has the focus now.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && next &&
            next != control_ && next->window() == control_->window())
            onExit_();
    }
    // The event is only observed; the control still handles its own loss of focus.
    return false;
}
