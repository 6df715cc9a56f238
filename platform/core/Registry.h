#pragma once

#include "platform/core/Exception.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <utility>

// Failures of the settings store are never shown to the user; each is logged here at info
// level, so QT_LOGGING_RULES="qlmedit.registry.info=true" shows them.
Q_DECLARE_LOGGING_CATEGORY(lcRegistry)

// A failed registry operation: what failed and, where SQLite or Windows said why, its result
// code and message.
class ERegistryException : public Exception {
public:
    explicit ERegistryException(const QString& what, int code = 0,
                                const QString& reason = QString());
    int Code() const { return code_; }
    const QString& Reason() const { return reason_; }

private:
    int code_;
    QString reason_;
};

// The settings store: key paths ("SOFTWARE\VEK\...", case-insensitive, "\" between the
// parts) holding named, typed values. Two SQLite databases, as the windowing platform itself
// keeps a machine-wide key for a program that has no right to write it:
// - the machine-wide store, /var/lib/qlmedit/registry.sqlite3 or, for every user but root
//   (and a program started with another's rights), the file that QLMEDIT_REGISTRY names;
//   written only by its owner (root), 0644 in a folder that only its owner may write. Its
//   owner reads and writes it alone.
// - every other user's own store, registry.sqlite3 in the user's state folder (0700, the
//   file 0600), which takes all of that user's writes. Reads look in it first, value by
//   value, then in the machine-wide store, which such a user opens read-only and as
//   immutable, so that no journal is ever rolled back or removed on its behalf. A
//   machine-wide store that group or others may write (or whose folder or journal they
//   may), that is damaged, in WAL mode, or has a journal in use, counts as absent.
// The content is still read as untrusted input: a link, FIFO or device in place of a file,
// a schema not ours, a value of the wrong type or size, a long statement and another
// process's lock all make an operation fail, never hang or grow. One accessor serves one
// operation (a restore or a store) and spends at most about a second in all.
//
// On Windows it is the registry itself, with the same layering: a process that may write
// the key under HKEY_LOCAL_MACHINE (an administrator) reads and writes it there; any other
// writes under HKEY_CURRENT_USER and reads there first, value by value, then under
// HKEY_LOCAL_MACHINE, as Windows virtualises the machine-wide key for such a program.
class TRegistry {
public:
    enum ValueType { REG_SZ = 1, REG_BINARY = 3, REG_DWORD = 4 };

    TRegistry();
    ~TRegistry();
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // Opens a key; with canCreate the key and its missing parents are created in the store
    // this user writes. false when the key cannot be opened. Without canCreate, what is read
    // until the key is closed comes from one state of each store, never from half of a
    // change another process is making.
    bool OpenKey(const QString& key, bool canCreate);
    void CloseKey();

    // Throws ERegistryException unless a key is open and the value, where it is first found,
    // is a 32-bit integer.
    qint32 ReadInteger(const QString& name);
    // A value of the same name is replaced, whatever its type. Throws on failure.
    void WriteInteger(const QString& name, qint32 value);
    void WriteString(const QString& name, const QString& value);
    void WriteBinary(const QString& name, const QByteArray& value);
    // The values, in the order given, as 32-bit integers in one transaction: all of them are
    // stored, or none. Throws on failure.
    void WriteIntegers(const QList<std::pair<QString, qint32>>& values);
    bool ValueExists(const QString& name);

private:
    // Stores a value of that type under the open key, in the store this user writes; each
    // platform's own.
    void writeValue(const QString& name, int type, const QByteArray& data);

    class Private;
    Private* d;
};
