#pragma once

// The user's own runtime folder, home of the single-instance guard and of the channel to the
// running copy: $XDG_RUNTIME_DIR, or $TMPDIR/qlmedit-UID (/tmp by default) where that is not
// set or not usable. Opened without following a link, and kept only when it is this user's
// own and closed to others: what is then made in it lands in that very folder, whatever is
// swapped in at its name meanwhile. The fallback is made when create is set and it is
// missing. A descriptor for the caller to close, or -1 when there is no such folder.
int OpenRuntimeFolder(bool create);
