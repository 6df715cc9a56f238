#include "platform/core/Registry.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <QFile>
#include <QStringList>
#include <QtEndian>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
    " data BLOB, PRIMARY KEY(key, name));";

// The schema as SQLite keeps it once kSchema has run, by name: the store holds this and
// nothing else.
const char* const kExpectedSchema[][3] = {
    {"table", "keys",
     "CREATE TABLE keys( id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL "
     "COLLATE NOCASE, UNIQUE(parent, name))"},
    {"index", "sqlite_autoindex_keys_1", ""},
    {"index", "sqlite_autoindex_vals_1", ""},
    {"table", "vals",
     "CREATE TABLE vals( key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER "
     "NOT NULL, data BLOB, PRIMARY KEY(key, name))"},
};

// The machine-wide root; the store keeps no other.
const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE");

// Every user may write the store: what it holds may be made to hurt. No value of ours is
// longer than a key name, no statement of ours takes more than a few hundred steps.
constexpr int kMaxValueLength = 4096;
constexpr int kStepsPerCheck = 1000;
constexpr int kChecksPerStatement = 100;
// What one accessor, that is one restore or one store, may spend waiting for locks or on
// statements, in all.
constexpr qint64 kOperationBudgetMs = 1000;

// The file must be there as a regular file before SQLite, which would block reading a FIFO
// or a device, opens it. Also its journal, which SQLite reads when it finds one.
bool regularOrMissing(const QByteArray& path, bool mayBeMissing) {
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return mayBeMissing && errno == ENOENT;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular;
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql, int* checks) : checks_(checks) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool ok() const { return stmt_ != nullptr; }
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
    int type(int col) { return sqlite3_column_type(stmt_, col); }
    QString text(int col) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col)),
                                 sqlite3_column_bytes(stmt_, col));
    }
    QByteArray blob(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int* checks_;
};

} // namespace

TRegistry::TRegistry() {
    clock_.start();
}

TRegistry::~TRegistry() {
    CloseKey();
    sqlite3_close(db_);
}

QString TRegistry::StorePath() {
    const QString override = qEnvironmentVariable("QLMEDIT_REGISTRY");
    return override.isEmpty() ? QStringLiteral("/var/lib/qlmedit/registry.sqlite3") : override;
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
    sqlite3_sleep(10);
    return 1;
}

bool TRegistry::openStore(bool create) {
    if (db_) return true;
    const QByteArray path = QFile::encodeName(StorePath());
    if (path.isEmpty() || !regularOrMissing(path, create) ||
        !regularOrMissing(path + "-journal", true))
        return false;
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
    if (create) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.constData(), &db_, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    // As SQLite advises for a database file from someone else: nothing in it runs, nothing
    // in it grows without bound, no statement runs on and no lock is waited for past the
    // budget.
    for (const int option : {SQLITE_DBCONFIG_DEFENSIVE, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                             SQLITE_DBCONFIG_ENABLE_VIEW, SQLITE_DBCONFIG_TRUSTED_SCHEMA})
        sqlite3_db_config(db_, option, option == SQLITE_DBCONFIG_DEFENSIVE ? 1 : 0, nullptr);
    sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxValueLength);
    sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, 4096);
    sqlite3_limit(db_, SQLITE_LIMIT_COLUMN, 16);
    sqlite3_limit(db_, SQLITE_LIMIT_EXPR_DEPTH, 16);
    sqlite3_limit(db_, SQLITE_LIMIT_COMPOUND_SELECT, 2);
    sqlite3_limit(db_, SQLITE_LIMIT_VDBE_OP, 1000);
    sqlite3_limit(db_, SQLITE_LIMIT_FUNCTION_ARG, 4);
    sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db_, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    sqlite3_progress_handler(db_, kStepsPerCheck, &TRegistry::onProgress, this);
    sqlite3_busy_handler(db_, &TRegistry::onBusy, this);
    sqlite3_exec(db_, "PRAGMA cell_size_check=ON; PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
    // A journal that stays in place: users who may write the store need not be allowed to
    // create files in its folder.
    sqlite3_exec(db_, "PRAGMA journal_mode=PERSIST", nullptr, nullptr, nullptr);
    const SchemaState state = schemaState();
    bool usable = state == SchemaState::Ours;
    if (state == SchemaState::Empty && create)
        usable = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
                 schemaState() == SchemaState::Ours;
    if (!usable) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    return usable;
}

TRegistry::SchemaState TRegistry::schemaState() {
    Statement read(db_, "SELECT type, name, coalesce(sql, '') FROM sqlite_schema ORDER BY name",
                   &checks_);
    if (!read.ok()) return SchemaState::Foreign;
    size_t n = 0;
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
        if (n >= std::size(kExpectedSchema)) return SchemaState::Foreign;
        const auto& want = kExpectedSchema[n++];
        if (read.text(0) != QLatin1String(want[0]) || read.text(1) != QLatin1String(want[1]) ||
            read.text(2) != QLatin1String(want[2]))
            return SchemaState::Foreign;
    }
    if (rc != SQLITE_DONE) return SchemaState::Foreign;
    if (n == 0) return SchemaState::Empty;
    return n == std::size(kExpectedSchema) ? SchemaState::Ours : SchemaState::Foreign;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    CloseKey();
    // Full access: a store this user may only read does not open.
    if (!openStore(canCreate) || sqlite3_db_readonly(db_, "main") != 0) return false;
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    parts.prepend(kRoot);
    qint64 parent = 0;
    for (const QString& part : parts) {
        Statement find(db_, "SELECT id FROM keys WHERE parent = ? AND name = ?", &checks_);
        if (!find.ok()) return false;
        find.bind(1, parent).bind(2, part);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            parent = find.int64(0);
            continue;
        }
        if (rc != SQLITE_DONE || !canCreate) return false;
        Statement insert(db_, "INSERT INTO keys(parent, name) VALUES(?, ?)", &checks_);
        insert.bind(1, parent).bind(2, part);
        if (insert.step() != SQLITE_DONE) return false;
        parent = sqlite3_last_insert_rowid(db_);
    }
    key_ = parent;
    return true;
}

void TRegistry::CloseKey() {
    key_ = -1;
}

qint32 TRegistry::ReadInteger(const QString& name) {
    const QString failure = QStringLiteral("データ %1 の型が無効です").arg(name);
    if (key_ < 0) throw ERegistryException(failure);
    // The data is fetched only once it is known to be a blob of four bytes.
    Statement read(db_,
                   "SELECT type, typeof(data) = 'blob' AND length(data) = 4,"
                   " CASE WHEN typeof(data) = 'blob' AND length(data) = 4 THEN data END"
                   " FROM vals WHERE key = ? AND name = ?",
                   &checks_);
    read.bind(1, key_).bind(2, name);
    if (read.step() != SQLITE_ROW || read.int64(0) != REG_DWORD || read.int64(1) != 1)
        throw ERegistryException(failure);
    const QByteArray data = read.blob(2);
    if (data.size() != 4) throw ERegistryException(failure);
    return qFromLittleEndian<qint32>(data.constData());
}

void TRegistry::writeValue(const QString& name, int type, const QByteArray& data) {
    if (key_ < 0) throw ERegistryException(QStringLiteral("データ %1 を書き込めません").arg(name));
    Statement write(db_, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)",
                    &checks_);
    write.bind(1, key_).bind(2, name).bind(3, type).bind(4, data);
    if (write.step() != SQLITE_DONE)
        throw ERegistryException(QStringLiteral("データ %1 を書き込めません").arg(name));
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

bool TRegistry::ValueExists(const QString& name) {
    if (key_ < 0) return false;
    Statement read(db_, "SELECT 1 FROM vals WHERE key = ? AND name = ?", &checks_);
    read.bind(1, key_).bind(2, name);
    return read.step() == SQLITE_ROW;
}
