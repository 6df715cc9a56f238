#pragma once

#include <QString>

// Small per-user state that outlives a run, one text per name, in the user's XDG state
// folder: $XDG_STATE_HOME/qlmedit/NAME, by default ~/.local/state/qlmedit/NAME. A missing,
// unreadable or oversized file reads as empty; a failed write is silent.
QString ReadUserState(const QString& name);
void WriteUserState(const QString& name, const QString& value);
