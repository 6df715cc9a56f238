#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <sys/types.h>

#ifndef Q_OS_WIN
// The POSIX building blocks of platform/core; Windows has its own in FileHandle_win.cpp.

// Follows a chain of symbolic links at the end of a path, so that a write through a link
// lands in its target instead of replacing the link. A dangling link gives the name it
// points to. A link is followed only where the kernel's protected_symlinks rule would follow
// it: in a sticky folder that everyone may write, only a link of this user's or of the
// folder owner's; elsewhere the result is empty and nothing may be written. Names are in the
// file system's encoding.
QByteArray ResolveWriteTarget(const QByteArray& path);

// A name reached by that rule, with its folder held open: whatever is then done with the
// name happens in that very folder, and the final name is never opened through a link, so a
// name swapped for a link after the check cannot redirect a read or a write.
class ResolvedName {
public:
    // follow: links at the end resolved by the rule; else the name as it is, so that a link
    // there is replaced, never followed
    explicit ResolvedName(const QByteArray& path, bool follow = true);
    ResolvedName(const ResolvedName&) = delete;
    ResolvedName& operator=(const ResolvedName&) = delete;
    ~ResolvedName();

    bool Valid() const { return folder_ >= 0; }
    int Folder() const { return folder_; }
    const QByteArray& Leaf() const { return leaf_; }
    // The final name opened without following a link; -1 with errno set on failure.
    int Open(int flags) const;

private:
    int folder_ = -1;
    QByteArray leaf_;
};

// Writes the whole buffer, retrying short writes; false with errno set on failure.
bool WriteAll(int fd, const char* data, size_t size);

// A new file beside a target, renamed over the target only when it is complete, so the
// target is never seen half written. The destructor removes an uncommitted file, and the
// next Create for the same target removes what a killed writer left.
class ReplacementFile {
public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // For the name leaf in the open folder dirFd, which stays the folder used throughout;
    // false with errno set when the folder takes no new file.
    bool Create(int dirFd, const QByteArray& leaf);
    int Fd() const { return fd_; }
    // Flushes to disk, closes and renames over the target; false with errno on failure.
    bool Commit();
    void Discard();

private:
    QByteArray tempName(const QByteArray& suffix) const;

    void closeFolder();

    QByteArray target_; // the name in folder_
    int folder_ = -1;
    QByteArray temp_; // empty while the file has no name
    int fd_ = -1;
};

// The hidden name a replacement for leaf gets beside it, up to its random part.
QByteArray TempNamePrefix(const QByteArray& leaf);
// Removes what a killed writer left beside leaf in the open folder: names with that prefix,
// regular files of this user only.
void RemoveLeftoversIn(int folder, const QByteArray& leaf);

// Copies size bytes from in to out, the kernel's way where it can; false on failure.
bool CopyContent(int in, int out, off_t size);

// The process's file creation mask applied to MODE, as a new file made with it gets it: by
// default 0666, a new file's.
mode_t NewFileMode(mode_t mode = 0666);

#endif

// What a copy does with a symbolic link at its destination: write to the link's target, or
// replace the link itself with the copy.
enum class DestinationLink { Follow, Replace };

// Replaces (or creates) dst with the content of src. Fails when src cannot be read, dst
// cannot be written, or both name the same file, which then stays intact. An earlier dst is
// replaced only once the whole copy has arrived.
bool CopyFile(const QString& src, const QString& dst,
              DestinationLink link = DestinationLink::Follow);

// Removes a file; true when it was removed.
bool DeleteFile(const QString& path);
