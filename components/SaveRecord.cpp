/*
 * Converts a field's typed text to a number, leaving range checks to the caller.
 */
#include "components/SaveRecord.h"

#include "platform/core/Exception.h"
#include <QChar>

namespace {
const qsizetype kQuoted = 40;
}

qint32 ParseFieldText(const QString& text) {
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        QString quoted = Trim(text);
        if (quoted.size() > kQuoted) {
            // Never half a character outside the basic plane.
            const qsizetype cut = quoted.at(kQuoted - 1).isHighSurrogate() ? kQuoted - 1 : kQuoted;
            // If the 40th unit opens a surrogate pair, 39 units are kept before the ellipsis.
            quoted = quoted.left(cut) + QChar(u'…');
        }
        throw EConvertError(QStringLiteral("'%1' は整数ではありません").arg(quoted));
    }
}
