#include "platform/core/FileOps.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>
// Its ANSI/wide macros would rename the functions defined here.
#undef CopyFile
#undef DeleteFile

#include "platform/core/FileHandle.h"

#include <QString>

bool CopyFile(const QString& src, const QString& dst, DestinationLink link) {
    if (src.isEmpty() || dst.isEmpty()) return false;
    const HeldName from = ReachName(src, true);
    const HeldName to = ReachName(dst, link == DestinationLink::Follow);
    if (!from.Valid() || !to.Valid()) return false;
    const FileHandle in = OpenIn(from.folder, from.leaf, OpenFor::Reading);
    return in.Valid() && CopyInto(in, to.folder, to.leaf);
}

bool DeleteFile(const QString& path) {
    const QString native = SystemName(path);
    return !path.isEmpty() && DeleteFileW(reinterpret_cast<const wchar_t*>(native.utf16()));
}
