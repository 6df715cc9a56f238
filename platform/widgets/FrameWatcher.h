#pragma once

#include <memory>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QMargins>
#include <QObject>
#include <QPoint>

class QWidget;

// Which frame an X11 window manager will give a window once it is mapped: asked as soon as
// the window exists (_NET_REQUEST_FRAME_EXTENTS; the answer is _NET_FRAME_EXTENTS on the
// unmapped window), so that the window manager answers while the window is still being set
// up, and read when the window is about to be mapped. On Qt's own connection: requests and
// replies only, its events stay Qt's.
class TFrameQuestion {
public:
    // Makes the window's native window. None on other platforms.
    static std::unique_ptr<TFrameQuestion> Ask(QWidget* window);
    ~TFrameQuestion();
    TFrameQuestion(const TFrameQuestion&) = delete;
    TFrameQuestion& operator=(const TFrameQuestion&) = delete;
    // In device pixels; none where no window manager says that it answers, and none where it
    // has not answered within waitMs from now. Once.
    QMargins Answer(int waitMs);
    // Once asked for its answer: a window manager runs that says it answers, whether or not
    // its answer came in time.
    bool Answers() const { return answers_; }
    // Puts the unmapped window at that device position on the server, where Qt would not:
    // it moves a window that it has made no further than 32767 pixels left or up.
    static void PlaceUnmapped(QWidget* window, QPoint device);

private:
    struct Pending;
    explicit TFrameQuestion(std::unique_ptr<Pending> pending);
    std::unique_ptr<Pending> pending_;
    bool answers_ = false;
};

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
    bool shown_ = false; // mapped or framed: a frame seen before is only the one asked for
};
