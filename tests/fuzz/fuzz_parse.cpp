// ParseFieldText never crashes, and every value it accepts comes back through
// FormatFieldValue; the one exception is the lowest value, whose decimal text is refused.
#include "components/SaveRecord.h"
#include "platform/core/Exception.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    qint32 value = 0;
    try {
        value = ParseFieldText(text);
    } catch (const EConvertError&) {
        return 0;
    }
    try {
        if (ParseFieldText(FormatFieldValue(value)) != value) std::abort();
    } catch (const EConvertError&) {
        if (value != -2147483647 - 1) std::abort();
    }
    return 0;
}
