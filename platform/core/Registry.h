#pragma once

#include "platform/core/Exception.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

struct sqlite3;

// A failed registry operation.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// The machine-wide settings store: key paths ("SOFTWARE\VEK\...", case-insensitive, "\"
// between the parts) holding named, typed values, in one SQLite database shared by all
// users: /var/lib/qlmedit/registry.sqlite3, or the file that QLMEDIT_REGISTRY names.
// Every local user may write that file, so its content is untrusted: a link, FIFO or device
// in its place, a schema not ours, a value of the wrong type or size, a long statement and
// another process's lock all make an operation fail, never hang or grow. One accessor serves
// one operation (a restore or a store) and spends at most about a second in all.
class TRegistry {
public:
    enum ValueType { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    static QString StorePath();

    // Opens a key for reading and writing; with canCreate the key and its missing parents
    // are created. false when the key cannot be opened.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();

    // Throws ERegistryException unless a key is open and the value is a 32-bit integer.
    qint32 ReadInteger(const QString& name);
    // A value of the same name is replaced, whatever its type. Throws on failure.
    void WriteInteger(const QString& name, qint32 value);
    void WriteString(const QString& name, const QString& value);
    void WriteBinary(const QString& name, const QByteArray& value);
    bool ValueExists(const QString& name);

private:
    enum class SchemaState { Empty, Ours, Foreign };

    void writeValue(const QString& name, int type, const QByteArray& data);
    bool openStore(bool create);
    SchemaState schemaState();
    static int onProgress(void* self);
    static int onBusy(void* self, int count);

    sqlite3* db_ = nullptr;
    qint64 key_ = -1;
    QElapsedTimer clock_; // since the accessor was made: the operation's budget
    int checks_ = 0;      // progress checks of the running statement
};
