/*
 * Derives the application's title and help file path from the executable's path.
 */
#include "platform/core/AppInfo.h"

#include "platform/core/PathSplit.h"

QString TitleForExecutable(const QString& exePath) {
    const PathParts parts = SplitPath(exePath);
    QString name = parts.baseName + parts.extension;
    // The first dot of the whole name counts: "EDITOR.v2.exe" is cut to "EDITOR" and becomes
    // "Editor".
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) name.truncate(dot);
    if (name.isEmpty()) return name;
    return name.left(1) + name.mid(1).toLower();
}

QString HelpFileForExecutable(const QString& exePath) {
    const PathParts parts = SplitPath(exePath);
    return parts.drive + parts.folder + parts.baseName + QStringLiteral(".HLP");
}
