#pragma once

#include <QtGlobal>

// What tells one state of a file on disk from another: which file the name leads to
// (device and inode; on Windows the volume's serial number and the file's index) and its
// size and modification and change times to the nanosecond (on Windows the last write and
// the creation time, to 100 ns). Any write, a replacement by rename, a removal or a touch
// gives another stamp.
struct FileStamp {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSec = 0, modifiedNsec = 0;
    qint64 changedSec = 0, changedNsec = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
