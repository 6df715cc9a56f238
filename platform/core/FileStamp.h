#pragma once

#include <QString>
#include <sys/types.h>

// What tells one state of a file on disk from another: which file the name leads to
// (device and inode) and its size and modification and change times to the nanosecond. Any
// write, a replacement by rename, a removal or a touch gives another stamp.
struct FileStamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    qint64 modifiedSec = 0, modifiedNsec = 0;
    qint64 changedSec = 0, changedNsec = 0;

    // The file that the name leads to now, symbolic links followed as a load follows them.
    static FileStamp Of(const QString& name);

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
