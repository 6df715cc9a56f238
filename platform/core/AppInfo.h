#pragma once

#include <QString>

// The title the application goes by: the executable's file name without its folder, cut
// before its first dot, first character kept, the rest in lower case.
QString TitleForExecutable(const QString& exePath);

// The help file beside the executable: its extension replaced by (or, without one,
// extended with) ".HLP".
QString HelpFileForExecutable(const QString& exePath);
