#pragma once

// The POSIX building blocks of platform/core's files: a new file written whole beside its
// target and renamed over it, the kernel's copy, the umask. Linux only.

#include <cstddef>
#include <QByteArray>
#include <sys/types.h>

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
