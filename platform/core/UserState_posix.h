#pragma once

#include <QString>

// The Linux side of UserState.h, by the same rule of what is the user's own.

// The user's own state folder held open: a descriptor of it (the caller closes it), or -1
// when there is none. path gets the folder's name with every link resolved, which only the
// user or root can then change. With create, missing folders are made (0700) and the last
// one is made private to the user.
int OpenUserStateFolder(bool create, QString* path);

// The user's configuration folder, $XDG_CONFIG_HOME or ~/.config, when it is the user's own
// by the same rule (the folders of it still missing are the user's to make); else empty.
QString UserConfigFolder();
