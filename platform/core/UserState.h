#pragma once

#include <QString>

// The user's own state folder, $XDG_STATE_HOME/qlmedit, by default ~/.local/state/qlmedit.
// It is used only when it and every folder between it and the home (or the folder that
// XDG_STATE_HOME lies in) are real folders, no links, of the running user: so a program run
// with another user's HOME, as sudo -E leaves it, keeps nothing there. With create, missing
// folders are made (0700) and the last one is made private to the user.
// On Windows it is %LOCALAPPDATA%\qlmedit.
// Empty when there is no such folder.
QString UserStateFolder(bool create);

// Small per-user state that outlives a run, one line per name, in the user's state folder.
// A missing, unreadable, oversized or multi-line file reads as empty; a failed write is
// silent, and a text holding a control character is not kept.
QString ReadUserState(const QString& name);
void WriteUserState(const QString& name, const QString& value);
