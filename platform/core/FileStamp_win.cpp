#include "platform/core/FileStamp.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include "platform/core/FileHandle.h"

#include <QString>

// The volume's serial number and the file's index tell which file it is; its size and last
// write time (and its creation time) which state of it.
FileStamp FileStamp::Of(const QString& name) {
    if (name.isEmpty()) return FileStamp();
    const QString native = SystemName(name);
    // Links followed, as a load follows them; attributes only, which even a file held
    // without sharing allows.
    const HANDLE h =
        CreateFileW(reinterpret_cast<const wchar_t*>(native.utf16()), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return FileStamp();
    return FactsOf(FileHandle(reinterpret_cast<qintptr>(h))).stamp;
}
