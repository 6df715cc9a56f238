#pragma once

#include "platform/core/Exception.h"
#include "platform/widgets/Dialogs.h"

#include <utility>

// Wraps an event handler so that the program's exceptions never cross a Qt frame: they end
// the handler and are shown in the exception display, and the program goes on.
template <class Handler> auto Guarded(Handler handler) {
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (const Exception& e) {
            ShowException(e);
        }
    };
}
