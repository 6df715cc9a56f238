#include "platform/core/Registry.h"

#include <cstring>
#include <QFile>
#include <QStringList>
#include <QtEndian>
#include <sqlite3.h>

namespace {

const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE,"
    " UNIQUE(parent, name));"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL,"
    " data BLOB, PRIMARY KEY(key, name));";

// The machine-wide root; the store keeps no other.
const QString kRoot = QStringLiteral("HKEY_LOCAL_MACHINE");

class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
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
    int step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
    qint64 int64(int col) { return sqlite3_column_int64(stmt_, col); }
    QByteArray blob(int col) {
        const void* p = sqlite3_column_blob(stmt_, col);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(stmt_, col));
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() {
    CloseKey();
    sqlite3_close(db_);
}

QString TRegistry::StorePath() {
    const QString override = qEnvironmentVariable("QLMEDIT_REGISTRY");
    return override.isEmpty() ? QStringLiteral("/var/lib/qlmedit/registry.sqlite3") : override;
}

bool TRegistry::openStore(bool create) {
    if (db_) return true;
    const QByteArray path = QFile::encodeName(StorePath());
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW;
    if (create) flags |= SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path.constData(), &db_, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    // A journal that stays in place: users who may write the store need not be allowed to
    // create files in its folder.
    sqlite3_exec(db_, "PRAGMA journal_mode=PERSIST", nullptr, nullptr, nullptr);
    if (create && sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return false;
    }
    return true;
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    CloseKey();
    // Full access: a store this user may only read does not open.
    if (!openStore(canCreate) || sqlite3_db_readonly(db_, "main") != 0) return false;
    QStringList parts = key.split(u'\\', Qt::SkipEmptyParts);
    parts.prepend(kRoot);
    qint64 parent = 0;
    for (const QString& part : parts) {
        Statement find(db_, "SELECT id FROM keys WHERE parent = ? AND name = ?");
        if (!find.ok()) return false;
        find.bind(1, parent).bind(2, part);
        const int rc = find.step();
        if (rc == SQLITE_ROW) {
            parent = find.int64(0);
            continue;
        }
        if (rc != SQLITE_DONE || !canCreate) return false;
        Statement insert(db_, "INSERT INTO keys(parent, name) VALUES(?, ?)");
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
    Statement read(db_, "SELECT type, data FROM vals WHERE key = ? AND name = ?");
    read.bind(1, key_).bind(2, name);
    if (read.step() != SQLITE_ROW) throw ERegistryException(failure);
    const QByteArray data = read.blob(1);
    if (read.int64(0) != REG_DWORD || data.size() > 4) throw ERegistryException(failure);
    char bytes[4] = {0, 0, 0, 0};
    memcpy(bytes, data.constData(), size_t(data.size()));
    return qFromLittleEndian<qint32>(bytes);
}

void TRegistry::writeValue(const QString& name, int type, const QByteArray& data) {
    if (key_ < 0) throw ERegistryException(QStringLiteral("データ %1 を書き込めません").arg(name));
    Statement write(db_, "INSERT OR REPLACE INTO vals(key, name, type, data) VALUES(?, ?, ?, ?)");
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
    Statement read(db_, "SELECT 1 FROM vals WHERE key = ? AND name = ?");
    read.bind(1, key_).bind(2, name);
    return read.step() == SQLITE_ROW;
}
