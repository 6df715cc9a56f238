#pragma once

#include <QString>

// A folder is the running user's own when nobody else can change what it holds or where its
// name leads: it, every folder between it and the home (or the folder that the XDG_*_HOME
// variable names lies in) and the home itself are real folders of the running user, no
// links below the home, that neither group nor others may write; and every folder above
// the home is root's or the user's and writable by nobody else, or sticky. So a program run
// with another user's HOME, as sudo -E leaves it, or a home that others may write, keeps
// nothing there.

// The user's own state folder, $XDG_STATE_HOME/qlmedit, by default ~/.local/state/qlmedit;
// empty when there is none. On Windows it is %LOCALAPPDATA%\qlmedit, in the user's own
// profile. With create, missing folders are made (0700) and the last one is made private to
// the user.
QString UserStateFolder(bool create);
// Points Qt's user-scope settings (those Qt's own file dialog keeps) at nothing when the
// configuration folder is not the user's own, so that no settings file is read or written
// where another user may have put one or a link. Call before any dialog opens. On Windows
// Qt keeps them in the user's own part of the registry, and nothing needs doing.
void KeepQtSettingsOwn();

// Small per-user state that outlives a run, one line per name, in the user's state folder.
// A missing, unreadable, oversized or multi-line file reads as empty; a failed write is
// silent, and a text holding a control character is not kept.
QString ReadUserState(const QString& name);
void WriteUserState(const QString& name, const QString& value);

// A folder kept under name as the place to start browsing: only a folder of the user's own or
// of root's that neither group nor others may write, since anyone else could fill it to make
// listing it freeze the dialog; for any other kept folder, the home. Empty when none is kept.
QString ReadUserFolder(const QString& name);
