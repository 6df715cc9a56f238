// The settings store opened on a damaged file: every operation fails or succeeds, never
// crashes or hangs.
#include "forms/PlacementKeys.h"
#include "platform/core/Registry.h"
#include "platform/core/Registry_posix.h"
#include "TestUtil.h"

#include <cstdint>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder of this process's own, removed when the run ends: a store in a folder that
    // others may write is not opened at all, and what the store keeps for this user stays
    // beside it.
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/qlm_fuzz_store_XXXXXX"));
    static const QString folder = [] {
        if (!dir.isValid()) qFatal("cannot make a folder for the store");
        qputenv("XDG_STATE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("state"))));
        return dir.path();
    }();
    // Where the store is read: the folder's, or for root its one place, which must then be
    // the run's own (tools/private_var_lib.sh).
    static const QString path = [] {
        testutil::useMachineStore(folder + QStringLiteral("/registry.sqlite3"));
        return MachineStorePath();
    }();
    QFile::remove(path + QStringLiteral("-journal"));
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const QString& key = kUnit1PlacementKey;
    for (bool create : {false, true}) {
        TRegistry store;
        store.OpenKey(key, create);
        for (const char* name : {"Top", "Left", "Width", "Height"}) {
            try {
                store.ReadInteger(QString::fromLatin1(name));
            } catch (const ERegistryException&) {
            }
            try {
                if (create) store.WriteInteger(QString::fromLatin1(name), 1);
            } catch (const ERegistryException&) {
            }
        }
    }
    return 0;
}
