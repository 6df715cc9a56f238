#include "platform/core/Registry_posix.h"
#include "platform/core/Registry.h" // IWYU pragma: associated

#include "platform/core/RegistryFile_posix.h"
#include "platform/core/UserState.h"
#include "platform/core/UserState_posix.h"

#include <fcntl.h>
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtEndian>
#include <sqlite3.h>
#include <unistd.h>
#include <utility>

// The store's keys and values on Linux, in the files that RegistryFile_posix.cpp vets and
// opens: this user's own store read first, value by value, then the machine-wide one.

using namespace storefile;

namespace {

// The machine-wide root; the store keeps no other.
const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kDefaultStore = QStringLiteral("/var/lib/qlmedit/registry.sqlite3");
const QString kUserStoreName = QStringLiteral("registry.sqlite3");

// Modes of the files that hold a store: only their owner writes them.
constexpr int kMachineStoreMode = 0644;
constexpr int kUserStoreMode = 0600;

struct Store {
    sqlite3* db = nullptr;
    qint64 key = -1;
};

} // namespace

class TRegistry::Private {
public:
    ~Private() {
        // Only what was opened: where no store exists, as at a first start, no page of
        // SQLite's code is read in.
        for (sqlite3* db : {own.db, machine.db})
            if (db) sqlite3_close(db);
    }
    void openStores(bool create);
    qint64 findKey(sqlite3* db, const QStringList& parts, bool create);
    void endSnapshot();

    Budget budget;
    bool decided = false;     // whose store this user writes
    bool ownsMachine = false; // this user owns the machine-wide store and writes it
    Store own;                // the store this user writes
    Store machine;            // the machine-wide store, read-only, for a user who does not own it
    bool reading = false;     // a read transaction is open on the stores for a restore
};

QString MachineStorePath() {
    // Root's environment may be another user's (sudo -E, su without -): for root, and for a
    // program started with rights of another, the store has its one place, as secure_getenv
    // would have it.
    if (::geteuid() == 0 || ::getuid() != ::geteuid() || ::getgid() != ::getegid())
        return kDefaultStore;
    const QString override = qEnvironmentVariable("QLMEDIT_REGISTRY");
    return override.isEmpty() ? kDefaultStore : override;
}

QString UserStorePath() {
    const QString folder = UserStateFolder(false);
    return folder.isEmpty() ? QString() : folder + u'/' + kUserStoreName;
}

TRegistry::TRegistry() : d(new Private) {}

TRegistry::~TRegistry() {
    CloseKey();
    delete d;
}

void TRegistry::Private::openStores(bool create) {
    const QByteArray machinePath = QFile::encodeName(MachineStorePath());
    if (!decided) {
        decided = true;
        QString why;
        const MachineAccess access =
            machinePath.isEmpty() ? MachineAccess::None : MachineAccessOf(machinePath, &why);
        ownsMachine = access == MachineAccess::Owner;
        if (access == MachineAccess::None) {
            Failure(QStringLiteral("設定ストア %1 は使いません: %2").arg(MachineStorePath(), why));
        } else if (access == MachineAccess::Reader && JournalInUse(machinePath)) {
            Failure(QStringLiteral("設定ストア %1 は使いません: ジャーナルがあります")
                        .arg(MachineStorePath()));
        } else if (access == MachineAccess::Reader) {
            machine.db = OpenReadOnly(machinePath, &budget);
        }
    }
    if (own.db) return;
    if (ownsMachine) {
        own.db = OpenWritable(AT_FDCWD, machinePath, create, kMachineStoreMode, &budget);
        return;
    }
    // Everyone else writes a store of their own, in a folder of their own.
    QString folder;
    const int dir = OpenUserStateFolder(create, &folder);
    if (dir < 0) return;
    own.db = OpenWritable(dir, QFile::encodeName(folder + u'/' + kUserStoreName), create,
                          kUserStoreMode, &budget);
    ::close(dir);
}

qint64 TRegistry::Private::findKey(sqlite3* db, const QStringList& parts, bool create) {
    qint64 parent = 0;
    for (const QString& part : parts) {
        Statement find(db, "SELECT id FROM keys WHERE parent = ? AND name = ?", &budget);
        find.bind(1, parent).bind(2, part);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            parent = find.int64(0);
            continue;
        }
        if (rc != SQLITE_DONE) {
            Failure(QStringLiteral("キー %1 を読めません").arg(part), db);
            return -1;
        }
        if (!create) return -1;
        Statement insert(db, "INSERT INTO keys(parent, name) VALUES(?, ?)", &budget);
        insert.bind(1, parent).bind(2, part);
        if (insert.step() != SQLITE_DONE) {
            Failure(QStringLiteral("キー %1 を作れません").arg(part), db);
            return -1;
        }
        parent = sqlite3_last_insert_rowid(db);
    }
    return parent;
}

void TRegistry::Private::endSnapshot() {
    if (!std::exchange(reading, false)) return;
    for (const Store* store : {&own, &machine})
        if (store->db && !sqlite3_get_autocommit(store->db)) Pragma(store->db, "COMMIT", nullptr);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    CloseKey();
    d->openStores(canCreate);
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    parts.prepend(kRoot);
    // A restore reads all its values from one state of each store: a store's change, made
    // in one transaction, is seen whole or not at all.
    if (!canCreate) {
        for (const Store* store : {&d->own, &d->machine})
            if (store->db && Pragma(store->db, "BEGIN", nullptr)) d->reading = true;
    }
    if (d->own.db) d->own.key = d->findKey(d->own.db, parts, canCreate);
    if (d->machine.db) d->machine.key = d->findKey(d->machine.db, parts, false);
    return d->own.key >= 0 || (!canCreate && d->machine.key >= 0);
}

void TRegistry::CloseKey() {
    d->own.key = -1;
    d->machine.key = -1;
    d->endSnapshot();
}

qint32 TRegistry::ReadInteger(const QString& name) {
    const QString invalid = QStringLiteral("データ %1 の型が無効です").arg(name);
    // Value by value: this user's own first, then the machine-wide one.
    for (const Store* store : {&d->own, &d->machine}) {
        if (store->key < 0) continue;
        // The data is fetched only once it is known to be a blob of four bytes.
        Statement read(store->db,
                       "SELECT type, typeof(data) = 'blob' AND length(data) = 4,"
                       " CASE WHEN typeof(data) = 'blob' AND length(data) = 4 THEN data END"
                       " FROM vals WHERE key = ? AND name = ?",
                       &d->budget);
        read.bind(1, store->key).bind(2, name);
        const int rc = read.step();
        if (rc == SQLITE_DONE) continue;
        if (rc != SQLITE_ROW) {
            // A machine-wide store that cannot be read counts as absent.
            if (store == &d->machine) continue;
            throw Failure(QStringLiteral("データ %1 を読めません").arg(name), store->db);
        }
        const QByteArray data = read.blob(2);
        if (read.int64(0) != REG_DWORD || read.int64(1) != 1 || data.size() != 4)
            throw Failure(invalid);
        return qFromLittleEndian<qint32>(data.constData());
    }
    throw Failure(invalid);
}

void TRegistry::writeValue(const QString& name, int type, const QByteArray& data) {
    const QString what = QStringLiteral("データ %1 を書き込めません").arg(name);
    if (d->own.key < 0) throw Failure(what);
    d->endSnapshot();
    Statement write(d->own.db,
                    "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)",
                    &d->budget);
    write.bind(1, d->own.key).bind(2, name).bind(3, type).bind(4, data);
    if (write.step() != SQLITE_DONE) throw Failure(what, d->own.db);
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    writeValue(name, REG_SZ, value.toUtf8());
}

void TRegistry::WriteIntegers(const QList<std::pair<QString, qint32>>& values) {
    const QString what = QStringLiteral("データを書き込めません");
    if (d->own.key < 0) throw Failure(what);
    d->endSnapshot();
    // Taken for writing at once, so that no other writer can come between.
    if (!Pragma(d->own.db, "BEGIN IMMEDIATE", nullptr)) throw Failure(what, d->own.db);
    try {
        for (const auto& [name, value] : values)
            WriteInteger(name, value);
        if (!Pragma(d->own.db, "COMMIT", nullptr)) throw Failure(what, d->own.db);
    } catch (const Exception&) {
        if (!sqlite3_get_autocommit(d->own.db)) Pragma(d->own.db, "ROLLBACK", nullptr);
        throw;
    }
}

bool TRegistry::ValueExists(const QString& name) {
    for (const Store* store : {&d->own, &d->machine}) {
        if (store->key < 0) continue;
        Statement read(store->db, "SELECT 1 FROM vals WHERE key = ? AND name = ?", &d->budget);
        read.bind(1, store->key).bind(2, name);
        if (read.step() == SQLITE_ROW) return true;
    }
    return false;
}
