#pragma once

// The files of the settings store on Linux, taken as untrusted input: which file may be
// opened and how, what its folder, owner and journal say of who may use it, and SQLite
// opened on it defensively, with bounded statements and waits. Registry_posix.cpp keeps the
// keys and values in what this opens.

#include "platform/core/Registry.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace storefile {

// What one accessor, that is one restore or one store, may spend waiting for locks or on
// statements, in all; counted from its making.
struct Budget {
    Budget() { clock.start(); }
    QElapsedTimer clock;
    int checks = 0; // progress checks of the running statement
};

// Logs a failure and gives it as an exception, with SQLite's reason where it has one.
ERegistryException Failure(const QString& what, sqlite3* db = nullptr);

// Who may use the machine-wide store, by the modes and owners of it, its folder and its
// journal alone.
enum class MachineAccess { None, Owner, Reader };
MachineAccess MachineAccessOf(const QByteArray& path, QString* why);
// A journal that SQLite would play back: there, and its header not cleared. While it is,
// what the file holds may be half of a change.
bool JournalInUse(const QByteArray& store);

// The store at path (named in the held folder dir, or AT_FDCWD for a whole name), opened for
// writing: made with mode when missing and create, given our schema when empty; null when
// it cannot be had, a link, a FIFO, damaged or foreign, or not the file named there.
sqlite3* OpenWritable(int dir, const QByteArray& path, bool create, int mode, Budget* budget);
// Another's store, read-only and as immutable: no journal of it is ever played back or
// removed on this user's behalf.
sqlite3* OpenReadOnly(const QByteArray& path, Budget* budget);

// A pragma or statement without rows run, and its answer checked: the one row it gives,
// or none.
bool Pragma(sqlite3* db, const char* statement, const char* answer);

// A statement with its budget of steps, finalized with the object.
class Statement {
public:
    Statement(sqlite3* db, const char* sql, Budget* budget);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement& bind(int i, qint64 v);
    Statement& bind(int i, const QString& v);
    Statement& bind(int i, const QByteArray& v);
    int step();
    qint64 int64(int col);
    QByteArray blob(int col);

private:
    sqlite3_stmt* stmt_ = nullptr;
    Budget* budget_;
};

} // namespace storefile
