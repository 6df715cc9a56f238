#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

class QWidget;

// Tells when an X11 window manager frames a window or changes its frame: it reparents the
// window into its frame, or sets the window's _NET_FRAME_EXTENTS. Qt's own events do not
// always follow either. Create() gives none on other platforms.
class TFrameWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static TFrameWatcher* Create(QWidget* window);
    ~TFrameWatcher() override;
    // A window manager has taken the window in hand since the watch began.
    bool Managed() const { return managed_; }

signals:
    // Queued, as Qt updates its idea of the frame from the same event after this filter.
    void Framing();

protected:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override;

private:
    TFrameWatcher(QWidget* window, quint32 frameExtents);
    QWidget* window_;
    quint32 frameExtents_;
    bool managed_ = false;
};
