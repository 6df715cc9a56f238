#pragma once

#include <QString>

// Where the settings store of Registry.h lies on Linux.

// The machine-wide store: /var/lib/qlmedit/registry.sqlite3, or for every user but root (and
// a program started with another's rights) the file that QLMEDIT_REGISTRY names.
QString MachineStorePath();
// This user's own store; empty when the user has no state folder of their own.
QString UserStorePath();
