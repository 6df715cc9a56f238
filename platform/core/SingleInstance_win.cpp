#include "platform/core/SingleInstance.h" // IWYU pragma: associated

#include <windows.h>

// The guard is the named mutex itself. An unprefixed name lives in the session's own
// namespace, so copies of other users' sessions neither see nor hold it.

namespace {

const wchar_t* wide(const QString& text) {
    return reinterpret_cast<const wchar_t*>(text.utf16());
}

} // namespace

bool GuardExists(const QString& name) {
    // Only opened, never created; the least right serves to learn that it exists.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name));
    if (mutex) {
        CloseHandle(mutex);
        return true;
    }
    // Held by a copy that keeps it from us: it exists all the same.
    return GetLastError() == ERROR_ACCESS_DENIED;
}

bool CreateGuard(const QString& name) {
    // Without ownership; the handle is never closed, so the mutex goes with the process,
    // however it ends. One that existed already is held from here on too, but was not ours.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name));
    return mutex && GetLastError() != ERROR_ALREADY_EXISTS;
}
