/*
 * Decodes one argument as a file name; index 0 yields empty text.
 */
#include "platform/core/CommandLine.h" // IWYU pragma: associated

#include <QFile>

QString ProgramArgument(int argc, char** argv, int index) {
    return index > 0 && index < argc ? QFile::decodeName(argv[index]) : QString();
}
