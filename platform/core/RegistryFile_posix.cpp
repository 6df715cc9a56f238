#include "platform/core/RegistryFile_posix.h" // IWYU pragma: associated

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <QByteArray>
#include <QDebug>
#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace storefile {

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

int onProgress(void* budget) {
    auto* b = static_cast<Budget*>(budget);
    return ++b->checks > kChecksPerStatement || b->clock.hasExpired(kOperationBudgetMs);
}

int onBusy(void* budget, int) {
    // Another process holds the store: wait for it in short steps, up to the budget.
    if (static_cast<Budget*>(budget)->clock.hasExpired(kOperationBudgetMs)) return 0;
    sqlite3_sleep(kBusyWaitMs);
    return 1;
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

// What SQLite may open: an empty file, or a database in rollback journal mode.
StoreFile storeFile(int dir, const QByteArray& path) {
    QByteArray head;
    struct stat st;
    if (!readHead(dir, path, &head, &st))
        return errno == ENOENT ? StoreFile::Missing : StoreFile::Damaged;
    if (head.isEmpty()) return StoreFile::Usable;
    const bool ours = head.size() == kHeaderSize &&
                      std::memcmp(head.constData(), kHeaderMagic, sizeof kHeaderMagic) == 0 &&
                      head[kWriteVersionOffset] == kRollbackJournal &&
                      head[kReadVersionOffset] == kRollbackJournal;
    return ours ? StoreFile::Usable : StoreFile::Damaged;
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

enum class SchemaState { Empty, Ours, Foreign };

SchemaState schemaState(sqlite3* db, Budget* budget) {
    budget->checks = 0;
    bool ok = false;
    const QList<SchemaRow> rows = readSchema(db, &ok);
    if (!ok) return SchemaState::Foreign;
    if (rows.isEmpty()) return SchemaState::Empty;
    return rows == expectedSchema() ? SchemaState::Ours : SchemaState::Foreign;
}

bool schemaReady(sqlite3* db, bool create, Budget* budget) {
    const SchemaState state = schemaState(db, budget);
    if (state == SchemaState::Ours) return true;
    return state == SchemaState::Empty && create &&
           sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
           schemaState(db, budget) == SchemaState::Ours;
}

bool configure(sqlite3* db, bool writable, Budget* budget) {
    // Nothing in it runs, nothing in it grows without bound, no statement runs on and no
    // lock is waited for past the budget.
    for (const auto& [option, value] : kDbConfig) {
        int now = -1;
        if (sqlite3_db_config(db, option, value, &now) != SQLITE_OK || now != value) return false;
    }
    for (const auto& [limit, value] : kLimits)
        sqlite3_limit(db, limit, value);
    sqlite3_progress_handler(db, kStepsPerCheck, &onProgress, budget);
    sqlite3_busy_handler(db, &onBusy, budget);
    if (!Pragma(db, "PRAGMA cell_size_check=ON", nullptr) || !Pragma(db, "PRAGMA mmap_size=0", "0"))
        return false;
    // Placement is no secret: a freed page is not zeroed (a huge value made each close slow).
    if (writable && !Pragma(db, "PRAGMA secure_delete=FAST", "2")) return false;
    // The store's owner alone writes in its folder: the journal is made for each change and
    // removed after it.
    return !writable || Pragma(db, "PRAGMA journal_mode=DELETE", "delete");
}

} // namespace

ERegistryException Failure(const QString& what, sqlite3* db) {
    const int code = db ? sqlite3_extended_errcode(db) : SQLITE_OK;
    const QString reason = code != SQLITE_OK ? QString::fromUtf8(sqlite3_errmsg(db)) : QString();
    ERegistryException e(what, code, reason);
    qCInfo(lcRegistry).noquote() << e.Message();
    return e;
}

MachineAccess MachineAccessOf(const QByteArray& path, QString* why) {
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

bool JournalInUse(const QByteArray& store) {
    QByteArray head;
    struct stat st;
    if (!readHead(AT_FDCWD, store + "-journal", &head, &st)) return errno != ENOENT;
    return !head.isEmpty() && head[0] != 0;
}

sqlite3* OpenWritable(int dir, const QByteArray& path, bool create, int mode, Budget* budget) {
    // In a held folder, the file is named there; elsewhere by its whole name.
    const QByteArray name = dir == AT_FDCWD ? path : path.mid(path.lastIndexOf('/') + 1);
    const StoreFile file = storeFile(dir, name);
    if (file == StoreFile::Damaged)
        Failure(QStringLiteral("設定ストア %1 は壊れています").arg(QFile::decodeName(path)));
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
        sqlite3_db_readonly(db, "main") != 0 || !configure(db, true, budget) ||
        !schemaReady(db, create, budget)) {
        Failure(QStringLiteral("設定ストア %1 を開けません").arg(QFile::decodeName(path)), db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

sqlite3* OpenReadOnly(const QByteArray& path, Budget* budget) {
    const StoreFile file = storeFile(AT_FDCWD, path);
    if (file == StoreFile::Damaged)
        Failure(QStringLiteral("設定ストア %1 は壊れています").arg(QFile::decodeName(path)));
    if (file != StoreFile::Usable) return nullptr;
    // Immutable: no lock is taken and no journal looked at, so nothing in the folder is
    // ever played back or removed for a reader.
    const QByteArray uri = "file:" + path.toPercentEncoding("/") + "?immutable=1";
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(uri.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK ||
        !configure(db, false, budget) || !schemaReady(db, false, budget)) {
        Failure(QStringLiteral("設定ストア %1 を読めません").arg(QFile::decodeName(path)), db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

bool Pragma(sqlite3* db, const char* statement, const char* answer) {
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

Statement::Statement(sqlite3* db, const char* sql, Budget* budget) : budget_(budget) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int i, qint64 v) {
    if (stmt_) sqlite3_bind_int64(stmt_, i, v);
    return *this;
}

Statement& Statement::bind(int i, const QString& v) {
    if (stmt_) {
        const QByteArray utf8 = v.toUtf8();
        sqlite3_bind_text(stmt_, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

Statement& Statement::bind(int i, const QByteArray& v) {
    if (stmt_) sqlite3_bind_blob(stmt_, i, v.constData(), int(v.size()), SQLITE_TRANSIENT);
    return *this;
}

int Statement::step() {
    budget_->checks = 0; // each statement has its own budget of steps
    return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR;
}

qint64 Statement::int64(int col) {
    return sqlite3_column_int64(stmt_, col);
}

QByteArray Statement::blob(int col) {
    const void* p = sqlite3_column_blob(stmt_, col);
    return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
}

} // namespace storefile
