#pragma once

#include <QString>

// The program's argument at index (1 is the first after the program's name), or an empty
// text when there is none. On Linux argv is in the file system's encoding; on Windows argv
// holds only what the ANSI code page can say, so the argument comes from the UTF-16
// command line instead, and a Japanese file name arrives whole.
QString ProgramArgument(int argc, char** argv, int index);
