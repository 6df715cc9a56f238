// MakeBackUpName never crashes; its result is empty (a wildcard in the last part) or ends in
// ".BAK", and it keeps the name's drive and folder.
#include "components/vekbkup.h"
#include "platform/core/PathSplit.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TVekBackUpFile backup;
    const QString result = backup.MakeBackUpName(name);
    const PathParts parts = SplitPath(name);
    if (result.isEmpty()) {
        if (!parts.wildcards) std::abort();
        return 0;
    }
    if (parts.wildcards || !result.endsWith(QLatin1String(".BAK")) ||
        !result.startsWith(parts.drive + parts.folder))
        std::abort();
    return 0;
}
