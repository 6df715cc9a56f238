#pragma once

#include "platform/core/FileStamp.h"

#include <cstddef>
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// An open file or folder of the system, closed with the object.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(qintptr native) : native_(native) {}
    FileHandle(FileHandle&& other) noexcept : native_(other.native_) { other.native_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    bool Valid() const { return native_ >= 0; }
    // The system's own handle, for platform/core's use.
    qintptr Native() const { return native_; }
    void Close();
    // Closes and tells whether the system reported an error on closing (a late write error).
    bool CloseChecked();

private:
    qintptr native_ = -1;
};

// What a file is besides its stamp: what a replacement must keep and what decides how it
// can be written.
struct FileFacts {
    FileStamp stamp;
    bool regular = false;
    qint64 links = 0;
    quint32 mode = 0; // permission bits
    quint32 owner = 0, group = 0;
};

// The open file's facts; exists is false in the stamp when they cannot be had.
FileFacts FactsOf(const FileHandle& file);
// The facts of leaf in folder, a link there taken as itself.
FileFacts FactsIn(const FileHandle& folder, const QByteArray& leaf);

// A name reached with its folder held open: whatever is then done with it happens in that
// very folder, whatever is swapped in on the way to it meanwhile.
struct HeldName {
    FileHandle folder;
    QByteArray leaf; // in the file system's encoding
    bool Valid() const { return folder.Valid() && !leaf.isEmpty(); }
};

// Reaches a path without trusting another user's links: each folder of the path is opened
// inside the one before it, without following links, and a link on the way is followed only
// when it belongs to this user or to root. With follow, links at the end are followed by the
// kernel's protected_symlinks rule (in a sticky folder that everyone may write, only a link
// of this user's or of the folder owner's), so that a write through a link lands in its
// target; else the last name is taken as it is. A name whose text stands for other bytes than
// a file's of the same folder (a name that was no UTF-8, read back as text) is refused, as is
// a link that must not be followed. Invalid when refused or when a folder cannot be opened.
HeldName ReachName(const QString& path, bool follow);

#ifdef Q_OS_WIN
// PATH as the system is given it: absolute, with its separators, "." and ".." resolved as the
// system does, and in its long form ("\\?\C:\...") where it is too long for the classic
// limit, so that a save deep in a folder tree is reached like any other.
QString SystemName(const QString& path);
#endif

enum class OpenFor { Reading, Writing };
// leaf in folder, never through a link and without waiting on a FIFO or device; invalid on
// failure.
FileHandle OpenIn(const FileHandle& folder, const QByteArray& leaf, OpenFor purpose);

// Reads exactly size bytes from the file's start into data.
bool ReadExactly(const FileHandle& file, char* data, size_t size);
// The file will be read from start to end.
void ReadingSequentially(const FileHandle& file);

// Copies an open file's content to leaf in folder: into a new file beside it, renamed over
// it when complete, so an earlier file there is replaced only by a whole copy; a link at leaf
// is replaced, never followed. Fails when leaf is the source itself, is no regular file or
// may not be written.
bool CopyInto(const FileHandle& source, const FileHandle& folder, const QByteArray& leaf);

// Removes what a writer killed midway left beside leaf in folder: our own hidden names for
// it, regular files of this user only.
void RemoveLeftovers(const FileHandle& folder, const QByteArray& leaf);

// Overwrites an open file where it is, for a file that no new one can replace. Space is
// reserved before the first byte changes, so a full disk leaves the old content; the file is
// cut to size and synced.
bool WriteInPlace(const FileHandle& file, const FileFacts& facts, const char* data, size_t size);

// A new version of leaf in folder: written beside it and renamed over it only when complete,
// so that leaf is never seen half written. Discarded unless committed.
class NewVersion {
public:
    NewVersion();
    NewVersion(const NewVersion&) = delete;
    NewVersion& operator=(const NewVersion&) = delete;
    ~NewVersion();

    enum class Begun { Ok, FolderRefuses, Failed };
    // existing: the file it replaces, whose mode and owner it takes; null for a new file.
    Begun Begin(const FileHandle& folder, const QByteArray& leaf, const FileFacts* existing);
    bool Write(const char* data, size_t size);
    // On disk, whole: what remains is the rename.
    bool Complete();
    bool Commit();
    void Discard();

private:
    struct Impl;
    Impl* impl_;
};

// Replaces (or creates) the file that name leads to by the links rule above with data: a new
// file renamed over it, or, where no new file may be made or other hard links share it, the
// file itself overwritten (the caller has made its backup first). A file that may not be
// written stays as it is.
enum class WriteOutcome { Written, CannotCreate, WriteFailed };
WriteOutcome WriteWholeFile(const QString& name, const char* data, size_t size);
