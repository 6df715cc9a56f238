#include "platform/core/Registry.h" // IWYU pragma: associated

#include "platform/core/UserState.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QtEndian>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcRegistry, "qlmedit.registry", QtWarningMsg)

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
    " data BLOB, PRIMARY KEY(key, name));";

// What a store holds of its schema, by name: type, name and the statement SQLite keeps.
const char* const kSchemaQuery =
    "SELECT type, name, coalesce(sql, '') FROM sqlite_schema ORDER BY name";

// The machine-wide root; the store keeps no other.
const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE");
const QString kDefaultStore = QStringLiteral("/var/lib/qlmedit/registry.sqlite3");
const QString kUserStoreName = QStringLiteral("registry.sqlite3");

// Modes of the files that hold a store: only their owner writes them.
constexpr int kMachineStoreMode = 0644;
constexpr int kUserStoreMode = 0600;

// What a store holds may be made to hurt. No value of ours is longer than a key name, no
// statement of ours is longer than a line or takes more than a few hundred steps.
constexpr int kMaxValueLength = 4096;
constexpr int kMaxStatementLength = 4096;
constexpr int kMaxColumns = 16;
constexpr int kMaxExpressionDepth = 16;
constexpr int kMaxCompoundTerms = 2;
constexpr int kMaxProgramSteps = 1000;
constexpr int kMaxFunctionArguments = 4;
constexpr int kMaxAttached = 0;
constexpr int kMaxTriggerDepth = 1;
constexpr std::array<std::pair<int, int>, 9> kLimits = {{
    {SQLITE_LIMIT_LENGTH, kMaxValueLength},
    {SQLITE_LIMIT_SQL_LENGTH, kMaxStatementLength},
    {SQLITE_LIMIT_COLUMN, kMaxColumns},
    {SQLITE_LIMIT_EXPR_DEPTH, kMaxExpressionDepth},
    {SQLITE_LIMIT_COMPOUND_SELECT, kMaxCompoundTerms},
    {SQLITE_LIMIT_VDBE_OP, kMaxProgramSteps},
    {SQLITE_LIMIT_FUNCTION_ARG, kMaxFunctionArguments},
    {SQLITE_LIMIT_ATTACHED, kMaxAttached},
    {SQLITE_LIMIT_TRIGGER_DEPTH, kMaxTriggerDepth},
}};
// As SQLite advises for a database file from someone else: nothing in it runs.
constexpr std::array<std::pair<int, int>, 4> kDbConfig = {{
    {SQLITE_DBCONFIG_DEFENSIVE, 1},
    {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0},
    {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
    {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
}};
constexpr int kStepsPerCheck = 1000;
constexpr int kChecksPerStatement = 100;
// What one accessor, that is one restore or one store, may spend waiting for locks or on
// statements, in all.
constexpr qint64 kOperationBudgetMs = 1000;
constexpr int kBusyWaitMs = 10;
// More schema entries than ours has are not read.
constexpr qsizetype kMaxSchemaRows = 16;

// A database file's header: its first bytes, and the file format versions for writing and
// reading at 18 and 19, 1 for a rollback journal (2 would be WAL).
constexpr char kHeaderMagic[] = "SQLite format 3";
constexpr qsizetype kHeaderSize = 100;
constexpr int kWriteVersionOffset = 18;
constexpr int kReadVersionOffset = 19;
constexpr char kRollbackJournal = 1;

// Logs a failure and gives it as an exception, with SQLite's reason where it has one.
ERegistryException failure(const QString& what, sqlite3* db = nullptr) {
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_OK;
    const QString reason = code != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    ERegistryException e(what, code, reason);
    qCInfo(lcRegistry).noquote() << e.Message();
    return e;
}

QByteArray folderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

bool othersMayWrite(const struct stat& st) {
    return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The first bytes of a regular file (named in the folder dir), read without following a link or
// blocking on a FIFO or device; false when there is no such file.
bool readHead(int dir, const QByteArray& path, QByteArray* head, struct stat* st) {
    const int fd = ::openat(dir, path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fstat(fd, st) == 0 && S_ISREG(st->st_mode);
    if (ok) {
        head->resize(kHeaderSize);
        const ssize_t n = ::pread(fd, head->data(), size_t(kHeaderSize), 0);
        ok = n >= 0;
        head->resize(ok ? n : 0);
    }
    ::close(fd);
    return ok;
}

enum class StoreFile { Missing, Usable, Damaged };

// What SQLite may open: an empty file (unless only a store will do), or a database in
// rollback journal mode.
StoreFile storeFile(int dir, const QByteArray& path, bool storeOnly) {
    QByteArray head;
    struct stat st;
    if (!readHead(dir, path, &head, &st))
        return errno == ENOENT ? StoreFile::Missing : StoreFile::Damaged;
    if (head.isEmpty()) return storeOnly ? StoreFile::Damaged : StoreFile::Usable;
    const bool ours = head.size() == kHeaderSize &&
                      std::memcmp(head.constData(), kHeaderMagic, sizeof kHeaderMagic) == 0 &&
                      head[kWriteVersionOffset] == kRollbackJournal &&
                      head[kReadVersionOffset] == kRollbackJournal;
    return ours ? StoreFile::Usable : StoreFile::Damaged;
}

// Who may use the machine-wide store, by the modes and owners of it, its folder and its
// journal alone.
enum class MachineAccess { None, Owner, Reader };

MachineAccess machineAccess(const QByteArray& path, QString* why) {
    struct stat folder;
    if (::stat(folderOf(path).constData(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        *why = QStringLiteral("フォルダがありません");
        return MachineAccess::None;
    }
    if (othersMayWrite(folder)) {
        *why = QStringLiteral("フォルダに所有者以外も書き込めます");
        return MachineAccess::None;
    }
    struct stat st;
    uid_t owner;
    if (::lstat(path.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || othersMayWrite(st)) {
            *why = QStringLiteral("通常のファイルでないか、所有者以外も書き込めます");
            return MachineAccess::None;
        }
        owner = st.st_uid;
    } else if (errno == ENOENT) {
        owner = folder.st_uid; // whoever owns the folder makes the store
    } else {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return MachineAccess::None;
    }
    struct stat journal;
    if (::lstat((path + "-journal").constData(), &journal) == 0 &&
        (!S_ISREG(journal.st_mode) || othersMayWrite(journal) || journal.st_uid != owner)) {
        *why = QStringLiteral("ジャーナルが所有者のものではありません");
        return MachineAccess::None;
    }
    return owner == ::geteuid() ? MachineAccess::Owner : MachineAccess::Reader;
}

// A journal that SQLite would play back: there, and its header not cleared. While it is,
// what the file holds may be half of a change.
bool journalInUse(const QByteArray& store) {
    QByteArray head;
    struct stat st;
    if (!readHead(AT_FDCWD, store + "-journal", &head, &st)) return errno != ENOENT;
    return !head.isEmpty() && head[0] != 0;
}

using SchemaRow = std::array<QString, 3>;

QList<SchemaRow> readSchema(sqlite3* db, bool* ok) {
    QList<SchemaRow> rows;
    sqlite3_stmt* stmt = nullptr;
    *ok = sqlite3_prepare_v2(db, kSchemaQuery, -1, &stmt, nullptr) == SQLITE_OK;
    int rc = SQLITE_DONE;
    while (*ok && (rc = sqlite3_step(stmt)) == SQLITE_ROW && rows.size() <= kMaxSchemaRows) {
        SchemaRow row;
        for (int i = 0; i < 3; ++i)
            row[size_t(i)] =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                  sqlite3_column_bytes(stmt, i));
        rows.append(row);
    }
    *ok = *ok && rc == SQLITE_DONE;
    sqlite3_finalize(stmt);
    return rows;
}

// The schema as SQLite keeps it once kSchema has run: made by running it on a database in
// memory, so that kSchema is all there is to change.
const QList<SchemaRow>& expectedSchema() {
    static const QList<SchemaRow> rows = [] {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(":memory:", &db) == SQLITE_OK &&
                  sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK;
        QList<SchemaRow> schema;
        if (ok) schema = readSchema(db, &ok);
        sqlite3_close(db);
        if (!ok || schema.isEmpty()) qFatal("the settings store's schema does not build");
        return schema;
    }();
    return rows;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql, int* checks) : checks_(checks) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& bind(int i, qint64 v) {
        if (stmt_) sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    Statement& bind(int i, const QString& v) {
        if (stmt_) {
            const QByteArray utf8 = v.toUtf8();
            sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        return *this;
    }
    Statement& bind(int i, const QByteArray& v) {
        if (stmt_) sqlite3_bind_blob(stmt_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() {
        *checks_ = 0; // each statement has its own budget of steps
        return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
    }
    qint64 int64(int col) { return sqlite3_column_int64(stmt_, col); }
    QByteArray blob(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int* checks_;
};

// What SQLite opened by path is the file name in the held folder dir: it has not moved
// since it was opened, and the path still leads to the file in that folder.
bool sameFile(sqlite3* db, int dir, const QByteArray& name, const QByteArray& path) {
    int moved = 1;
    struct stat held;
    struct stat named;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved == 0 && ::fstatat(dir, name.constData(), &held, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// A pragma run, and its answer checked: the one row it gives, or none.
bool pragma(sqlite3* db, const char* statement, const char* answer) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &stmt, nullptr) != SQLITE_OK) return false;
    int rc = sqlite3_step(stmt);
    const bool answered =
        answer && rc == SQLITE_ROW &&
        qstricmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), answer) == 0;
    if (answered) rc = sqlite3_step(stmt);
    const bool ok = rc == SQLITE_DONE && (answered || !answer);
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace

ERegistryException::ERegistryException(const QString& what, int code, const QString& reason)
    : Exception(code == 0 ? what
                          : QStringLiteral("%1: %2 (SQLite %3)").arg(what, reason).arg(code)),
      code_(code), reason_(reason) {}

TRegistry::TRegistry() {
    clock_.start();
}

TRegistry::~TRegistry() {
    CloseKey();
    // Only what was opened: where no store exists, as at a first start, no page of SQLite's
    // code is read in.
    for (sqlite3* db : {own_.db, machine_.db})
        if (db) sqlite3_close(db);
}

QString TRegistry::StorePath() {
    const QString override = qEnvironmentVariable("QLMEDIT_REGISTRY");
    return override.isEmpty() ? kDefaultStore : override;
}

QString TRegistry::UserStorePath() {
    const QString folder = UserStateFolder(false);
    return folder.isEmpty() ? QString() : folder + u'/' + kUserStoreName;
}

int TRegistry::onProgress(void* self) {
    auto* registry = static_cast<TRegistry*>(self);
    return ++registry->checks_ > kChecksPerStatement ||
           registry->clock_.hasExpired(kOperationBudgetMs);
}

int TRegistry::onBusy(void* self, int) {
    // Another process holds the store: wait for it in short steps, up to the budget.
    auto* registry = static_cast<TRegistry*>(self);
    if (registry->clock_.hasExpired(kOperationBudgetMs)) return 0;
    sqlite3_sleep(kBusyWaitMs);
    return 1;
}

void TRegistry::openStores(bool create) {
    const QByteArray machine = QFile::encodeName(StorePath());
    if (!decided_) {
        decided_ = true;
        QString why;
        const MachineAccess access =
            machine.isEmpty() ? MachineAccess::None : machineAccess(machine, &why);
        ownsMachine_ = access == MachineAccess::Owner;
        if (access == MachineAccess::None) {
            failure(QStringLiteral("設定ストア %1 は使いません: %2").arg(StorePath(), why));
        } else if (access == MachineAccess::Reader && journalInUse(machine)) {
            failure(QStringLiteral("設定ストア %1 は使いません: ジャーナルがあります")
                        .arg(StorePath()));
        } else if (access == MachineAccess::Reader) {
            machine_.db = openReadOnly(machine);
        }
    }
    if (own_.db) return;
    if (ownsMachine_) {
        // A store that root's environment names may be any of root's files: only one that
        // is already a store of ours is used, or a new one made for it.
        const bool named = !qEnvironmentVariableIsEmpty("QLMEDIT_REGISTRY");
        const bool privileged = ::geteuid() == 0 || ::getuid() != ::geteuid();
        own_.db = openWritable(AT_FDCWD, machine, create, kMachineStoreMode, named && privileged);
        return;
    }
    // Everyone else writes a store of their own, in a folder of their own.
    QString folder;
    const int dir = OpenUserStateFolder(create, &folder);
    if (dir < 0) return;
    own_.db = openWritable(dir, QFile::encodeName(folder + u'/' + kUserStoreName), create,
                           kUserStoreMode, false);
    ::close(dir);
}

sqlite3* TRegistry::openWritable(int dir, const QByteArray& path, bool create, int mode,
                                 bool storeOnly) {
    // In a held folder, the file is named there; elsewhere by its whole name.
    const QByteArray name = dir == AT_FDCWD ? path : path.mid(path.lastIndexOf('/') + 1);
    const StoreFile file = storeFile(dir, name, storeOnly);
    if (file == StoreFile::Damaged)
        failure(QStringLiteral("設定ストア %1 は壊れています").arg(QFile::decodeName(path)));
    if (file == StoreFile::Damaged || (file == StoreFile::Missing && !create)) return nullptr;
    // Made with its mode before SQLite opens it, so that its journal gets the same one.
    const int fd = ::openat(dir, name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode));
    const bool made = fd >= 0;
    if (made) {
        ::fchmod(fd, mode_t(mode)); // whatever the umask
        ::close(fd);
    }
    // SQLite's NOFOLLOW refuses a link anywhere in the path; a held folder's name has none.
    sqlite3* db = nullptr;
    const bool opened =
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) == SQLITE_OK;
    if (!opened || (dir != AT_FDCWD && !sameFile(db, dir, name, path)) ||
        sqlite3_db_readonly(db, "main") != 0 || !configure(db, true) ||
        !schemaReady(db, create && (made || !storeOnly))) {
        failure(QStringLiteral("設定ストア %1 を開けません").arg(QFile::decodeName(path)), db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

sqlite3* TRegistry::openReadOnly(const QByteArray& path) {
    const StoreFile file = storeFile(AT_FDCWD, path, false);
    if (file == StoreFile::Damaged)
        failure(QStringLiteral("設定ストア %1 は壊れています").arg(QFile::decodeName(path)));
    if (file != StoreFile::Usable) return nullptr;
    // Immutable: no lock is taken and no journal looked at, so nothing in the folder is
    // ever played back or removed for a reader.
    const QByteArray uri = "file:" + path.toPercentEncoding("/") + "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK ||
        !configure(db, false) || !schemaReady(db, false)) {
        failure(QStringLiteral("設定ストア %1 を読めません").arg(QFile::decodeName(path)), db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool TRegistry::configure(sqlite3* db, bool writable) {
    // Nothing in it runs, nothing in it grows without bound, no statement runs on and no
    // lock is waited for past the budget.
    for (const auto& [option, value] : kDbConfig) {
        int now = -1;
        if (sqlite3_db_config(db, option, value, &now) != SQLITE_OK || now != value) return false;
    }
    for (const auto& [limit, value] : kLimits)
        sqlite3_limit(db, limit, value);
    sqlite3_progress_handler(db, kStepsPerCheck, &TRegistry::onProgress, this);
    sqlite3_busy_handler(db, &TRegistry::onBusy, this);
    if (!pragma(db, "PRAGMA cell_size_check=ON", nullptr) || !pragma(db, "PRAGMA mmap_size=0", "0"))
        return false;
    // Placement is no secret: a freed page is not zeroed (a huge value made each close slow).
    if (writable && !pragma(db, "PRAGMA secure_delete=FAST", "2")) return false;
    // The store's owner alone writes in its folder: the journal is made for each change and
    // removed after it.
    return !writable || pragma(db, "PRAGMA journal_mode=DELETE", "delete");
}

bool TRegistry::schemaReady(sqlite3* db, bool create) {
    const SchemaState state = schemaState(db);
    if (state == SchemaState::Ours) return true;
    return state == SchemaState::Empty && create &&
           sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
           schemaState(db) == SchemaState::Ours;
}

TRegistry::SchemaState TRegistry::schemaState(sqlite3* db) {
    checks_ = 0;
    bool ok = false;
    const QList<SchemaRow> rows = readSchema(db, &ok);
    if (!ok) return SchemaState::Foreign;
    if (rows.isEmpty()) return SchemaState::Empty;
    return rows == expectedSchema() ? SchemaState::Ours : SchemaState::Foreign;
}

qint64 TRegistry::findKey(sqlite3* db, const QStringList& parts, bool create) {
    qint64 parent = 0;
    for (const QString& part : parts) {
        Statement find(db, "SELECT id FROM keys WHERE parent = ? AND name = ?", &checks_);
        find.bind(1, parent).bind(2, part);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            parent = find.int64(0);
            continue;
        }
        if (rc != SQLITE_DONE) {
            failure(QStringLiteral("キー %1 を読めません").arg(part), db);
            return -1;
        }
        if (!create) return -1;
        Statement insert(db, "INSERT INTO keys(parent, name) VALUES(?, ?)", &checks_);
        insert.bind(1, parent).bind(2, part);
        if (insert.step() != SQLITE_DONE) {
            failure(QStringLiteral("キー %1 を作れません").arg(part), db);
            return -1;
        }
        parent = sqlite3_last_insert_rowid(db);
    }
    return parent;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    CloseKey();
    openStores(canCreate);
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    parts.prepend(kRoot);
    // A restore reads all its values from one state of each store: a store's change, made
    // in one transaction, is seen whole or not at all.
    if (!canCreate) {
        for (const Store* store : {&own_, &machine_})
            if (store->db && pragma(store->db, "BEGIN", nullptr)) reading_ = true;
    }
    if (own_.db) own_.key = findKey(own_.db, parts, canCreate);
    if (machine_.db) machine_.key = findKey(machine_.db, parts, false);
    return own_.key >= 0 || (!canCreate && machine_.key >= 0);
}

void TRegistry::CloseKey() {
    own_.key = -1;
    machine_.key = -1;
    endSnapshot();
}

void TRegistry::endSnapshot() {
    if (!std::exchange(reading_, false)) return;
    for (const Store* store : {&own_, &machine_})
        if (store->db && !sqlite3_get_autocommit(store->db)) pragma(store->db, "COMMIT", nullptr);
}

qint32 TRegistry::ReadInteger(const QString& name) {
    const QString invalid = QStringLiteral("データ %1 の型が無効です").arg(name);
    // Value by value: this user's own first, then the machine-wide one.
    for (const Store* store : {&own_, &machine_}) {
        if (store->key < 0) continue;
        // The data is fetched only once it is known to be a blob of four bytes.
        Statement read(store->db,
                       "SELECT type, typeof(data) = 'blob' AND length(data) = 4,"
                       " CASE WHEN typeof(data) = 'blob' AND length(data) = 4 THEN data END"
                       " FROM vals WHERE key = ? AND name = ?",
                       &checks_);
        read.bind(1, store->key).bind(2, name);
        const int rc = read.step();
        if (rc == SQLITE_DONE) continue;
        if (rc != SQLITE_ROW) {
            // A machine-wide store that cannot be read counts as absent.
            if (store == &machine_) continue;
            throw failure(QStringLiteral("データ %1 を読めません").arg(name), store->db);
        }
        const QByteArray data = read.blob(2);
        if (read.int64(0) != REG_DWORD || read.int64(1) != 1 || data.size() != 4)
            throw failure(invalid);
        return qFromLittleEndian<qint32>(data.constData());
    }
    throw failure(invalid);
}

void TRegistry::writeValue(const QString& name, int type, const QByteArray& data) {
    const QString what = QStringLiteral("データ %1 を書き込めません").arg(name);
    if (own_.key < 0) throw failure(what);
    endSnapshot();
    Statement write(
        own_.db, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)", &checks_);
    write.bind(1, own_.key).bind(2, name).bind(3, type).bind(4, data);
    if (write.step() != SQLITE_DONE) throw failure(what, own_.db);
}

void TRegistry::WriteInteger(const QString& name, qint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    writeValue(name, REG_DWORD, QByteArray(bytes, 4));
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    writeValue(name, REG_SZ, value.toUtf8());
}

void TRegistry::WriteBinary(const QString& name, const QByteArray& value) {
    writeValue(name, REG_BINARY, value);
}

void TRegistry::WriteIntegers(const QList<std::pair<QString, qint32>>& values) {
    const QString what = QStringLiteral("データを書き込めません");
    if (own_.key < 0) throw failure(what);
    endSnapshot();
    // Taken for writing at once, so that no other writer can come between.
    if (!pragma(own_.db, "BEGIN IMMEDIATE", nullptr)) throw failure(what, own_.db);
    try {
        for (const auto& [name, value] : values)
            WriteInteger(name, value);
        if (!pragma(own_.db, "COMMIT", nullptr)) throw failure(what, own_.db);
    } catch (const Exception&) {
        if (!sqlite3_get_autocommit(own_.db)) pragma(own_.db, "ROLLBACK", nullptr);
        throw;
    }
}

bool TRegistry::ValueExists(const QString& name) {
    for (const Store* store : {&own_, &machine_}) {
        if (store->key < 0) continue;
        Statement read(store->db, "SELECT 1 FROM vals WHERE key = ? AND name = ?", &checks_);
        read.bind(1, store->key).bind(2, name);
        if (read.step() == SQLITE_ROW) return true;
    }
    return false;
}
