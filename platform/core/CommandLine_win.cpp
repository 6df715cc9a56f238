#include "platform/core/CommandLine.h" // IWYU pragma: associated

// <windows.h> first: the other system headers build on it.
#include <windows.h>

#include <shellapi.h>

QString ProgramArgument(int, char**, int index) {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args) return QString();
    QString arg = index > 0 && index < count ? QString::fromWCharArray(args[index]) : QString();
    LocalFree(args);
    return arg;
}
