#pragma once

#include <functional>
#include <QObject>

class QWidget;

// Runs a handler when the keyboard focus leaves a control for another control of the same
// window, changed or not; not when the window is deactivated or a popup or message box
// takes the focus. It runs before the new control acts, e.g. before a clicked button's
// click.
class ExitWatcher : public QObject {
    Q_OBJECT
public:
    ExitWatcher(QWidget* control, std::function<void()> onExit);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* control_;
    std::function<void()> onExit_;
};
