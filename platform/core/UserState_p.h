#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// What UserState.cpp asks of each platform, in UserState_posix.cpp and UserState_win.cpp.

// Only short texts are kept; anything larger is not ours.
inline constexpr qint64 kMaxUserStateSize = 8192;

// The content of the state file name, a regular file of at most kMaxUserStateSize bytes in
// the user's state folder and no link; empty when there is none such.
QByteArray readUserStateFile(const QString& name);
// Replaces the state file name with content, never leaving it half written; silent on failure.
void writeUserStateFile(const QString& name, const QByteArray& content);
