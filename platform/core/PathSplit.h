#pragma once

#include <QString>

// A path split the way the program's file naming rules need it: drive ("C:"), folder (up
// to and including the last "\" or "/"), base name and extension (from the last "." of the
// last part). Works on characters, so a double-byte character is never split.
struct PathParts {
    QString drive;
    QString folder;
    QString baseName;
    QString extension;
    bool wildcards = false; // "*" or "?" in the last part
};

PathParts SplitPath(const QString& path);
