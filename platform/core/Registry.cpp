#include "platform/core/Registry.h"

#include <QtEndian>

// What both platforms do alike, on each one's own writeValue.

Q_LOGGING_CATEGORY(lcRegistry, "qlmedit.registry", QtWarningMsg)

namespace {

// Whose result codes a failure carries.
#ifdef Q_OS_WIN
const char* const kReasonFrom = "Windows";
#else
const char* const kReasonFrom = "SQLite";
#endif

} // namespace

ERegistryException::ERegistryException(const QString& what, int code, const QString& reason)
    : Exception(code == 0 ? what
                          : QStringLiteral("%1: %2 (%3 %4)")
                                .arg(what, reason, QLatin1String(kReasonFrom))
                                .arg(code)),
      code_(code), reason_(reason) {}

void TRegistry::WriteInteger(const QString& name, qint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    writeValue(name, REG_DWORD, QByteArray(bytes, 4));
}

void TRegistry::WriteBinary(const QString& name, const QByteArray& value) {
    writeValue(name, REG_BINARY, value);
}
