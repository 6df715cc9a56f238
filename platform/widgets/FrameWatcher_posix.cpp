#include "platform/widgets/FrameWatcher.h" // IWYU pragma: associated

#include <cstdlib>
#include <QGuiApplication>
#include <QLatin1String>
#include <QWidget>
#include <xcb/xcb.h>

TFrameWatcher* TFrameWatcher::Create(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    // Other platforms (offscreen among them) may offer the interface without a connection.
    xcb_connection_t* c = x11 && QGuiApplication::platformName() == QLatin1String("xcb")
                              ? x11->connection()
                              : nullptr;
    if (!c) return nullptr;
    const char name[] = "_NET_FRAME_EXTENTS";
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
    const quint32 atom = reply ? reply->atom : 0;
    free(reply);
    return new TFrameWatcher(window, atom);
}

TFrameWatcher::TFrameWatcher(QWidget* window, quint32 frameExtents)
    : QObject(window), window_(window), frameExtents_(frameExtents) {
    qApp->installNativeEventFilter(this);
}

TFrameWatcher::~TFrameWatcher() {
    if (qApp) qApp->removeNativeEventFilter(this);
}

bool TFrameWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    const xcb_window_t self = xcb_window_t(window_->internalWinId());
    if (!self || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    bool framing = false;
    switch (event->response_type & 0x7f) {
    case XCB_REPARENT_NOTIFY:
        framing = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window == self;
        break;
    case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        framing = p->window == self && p->atom == frameExtents_;
        break;
    }
    default:
        break;
    }
    if (framing) {
        managed_ = true;
        QMetaObject::invokeMethod(this, &TFrameWatcher::Framing, Qt::QueuedConnection);
    }
    return false;
}
