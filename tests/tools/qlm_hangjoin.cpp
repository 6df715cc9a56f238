// Loaded into a Qt program with LD_PRELOAD: joining Qt's Wayland event threads never returns,
// as when Qt 6.4's teardown of its display connection hangs (an event thread told to quit
// just as it was woken to read leaves its read prepared, and the other one waits on it for
// ever). Says so on stderr each time it holds a join.
#include <dlfcn.h>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QThread>
#include <unistd.h>

bool QThread::wait(QDeadlineTimer deadline) {
    if (QByteArray(metaObject()->className()).endsWith("::EventThread")) {
        static const char said[] = "qlm_hangjoin: a Wayland event thread's join held\n";
        (void)!::write(STDERR_FILENO, said, sizeof said - 1);
        for (;;)
            ::pause();
    }
    using Wait = bool (*)(QThread*, QDeadlineTimer);
    static const auto real =
        reinterpret_cast<Wait>(::dlsym(RTLD_NEXT, "_ZN7QThread4waitE14QDeadlineTimer"));
    return real(this, deadline);
}
