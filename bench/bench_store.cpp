// LoadPlacement and SavePlacement against a store that another process holds locked: each
// gives up after its budget of one second, however many statements it has left.
// Usage: bench_store FOLDER
#include "BenchUtil.h"
#include "forms/PlacementKeys.h"
#include "platform/core/Registry.h"
#include "platform/widgets/FormFrame.h"
#include "platform/widgets/Placement.h"

#include <csignal>
#include <QApplication>
#include <QWidget>
#include <sqlite3.h>
#include <sys/wait.h>

using namespace bench;

int main(int argc, char** argv) {
    const QString folder = folderArgument(argc, argv);
    const QString store = folder + "/bench-store.sqlite3";
    QFile::remove(store);
    QFile::remove(store + "-journal");
    qputenv("QLMEDIT_REGISTRY", QFile::encodeName(store));
    const QString& key = kUnit1PlacementKey;
    {
        TRegistry seed;
        if (!seed.OpenKey(key, true)) return 1;
        for (const char* name : {"Top", "Left", "Width", "Height"})
            seed.WriteInteger(QLatin1String(name), 300);
    }
    // Another process takes the store's lock and keeps it until it is killed.
    int ready[2];
    if (::pipe(ready) != 0) return 1;
    const pid_t holder = ::fork();
    if (holder == 0) {
        sqlite3* db = nullptr;
        sqlite3_open(QFile::encodeName(store).constData(), &db);
        const char ok = sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == 0;
        if (::write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;)
            ::pause();
    }
    char locked = 0;
    if (::read(ready[0], &locked, 1) != 1 || !locked) return 1;

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget window;
    window.resize(200, 200);
    new TFormFrame(&window, poScreenCenter);
    QList<double> load, save;
    for (int i = 0; i < iterations(); ++i) {
        load << seconds([&] { LoadPlacement(&window, key); });
        save << seconds([&] { SavePlacement(&window, key); });
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    row("LoadPlacement, store locked by another process vs its 1 s budget", median(load), 1.0, "s",
        1.1);
    row("SavePlacement, store locked by another process vs its 1 s budget", median(save), 1.0, "s",
        1.1);
    QFile::remove(store);
    QFile::remove(store + "-journal");
    return 0;
}
