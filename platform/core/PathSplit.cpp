/*
 * Takes the drive off the front, then divides the rest after its last separator, purely as text.
 */
#include "platform/core/PathSplit.h"
#include <QChar>

PathParts SplitPath(const QString& path) {
    PathParts parts;
    qsizetype pos = 0;
    if (path.size() >= 2 && path.at(1) == u':') {
        parts.drive = path.left(2);
        pos = 2;
    }
    qsizetype lastSep = -1;
    for (qsizetype i = pos; i < path.size(); ++i) {
        if (path.at(i) == u'\\' || path.at(i) == u'/') lastSep = i;
    }
    // Without a separator, "C:a.txt" gives 2, so the folder stays empty.
    const qsizetype lastStart = lastSep >= 0 ? lastSep + 1 : pos;
    QString last = path.mid(lastStart);
    parts.folder = path.mid(pos, lastStart - pos);
    // Split at its last dot, ".." would become base name "." and extension ".".
    if (last == u"." || last == u"..") {
        parts.folder += last;
        return parts;
    }
    parts.wildcards = last.contains(u'*') || last.contains(u'?');
    const qsizetype dot = last.lastIndexOf(u'.');
    // Index 0 counts too: ".rc" is all extension.
    if (dot >= 0) {
        parts.baseName = last.left(dot);
        parts.extension = last.mid(dot);
    } else {
        parts.baseName = last;
    }
    return parts;
}
