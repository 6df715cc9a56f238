#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMargins>
#include <QObject>

class QWidget;

// Tells when an X11 window manager frames a window or changes its frame: it reparents the
// window into its frame, or sets the window's _NET_FRAME_EXTENTS. Qt's own events do not
// always follow either. Create() gives none on other platforms.
class TFrameWatcher : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static TFrameWatcher* Create(QWidget* window);
    // Asks the window manager, before the window is first mapped, which frame it will give
    // it (_NET_REQUEST_FRAME_EXTENTS; the answer is _NET_FRAME_EXTENTS on the unmapped
    // window), waiting at most waitMs. In device pixels; none where no window manager says
    // that it answers, where none answered in time, and on other platforms.
    static QMargins AskFrame(QWidget* window, int waitMs);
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
    bool shown_ = false; // mapped or framed: a frame seen before is only the one asked for
};
