#pragma once

#include <QString>

// A named guard that exists while a process holds it and vanishes when that process ends,
// however it ends (a lock the kernel drops with the process). It lives in the user's own
// runtime folder, so another user can neither see it, nor hold it, nor plant one in its
// place: $XDG_RUNTIME_DIR, or $TMPDIR/qlmedit-UID (/tmp by default) where that is not set.
// A folder that is a link or does not belong to the user alone is not used: then there is
// no guard, and every copy runs.
// On Windows the guard is a named mutex of that name, in the session's own namespace.

// Whether a process holds the guard; never creates it.
bool GuardExists(const QString& name);

// Creates the guard and holds it until the process ends. false when it could not.
bool CreateGuard(const QString& name);
