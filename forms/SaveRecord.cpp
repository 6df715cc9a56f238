/*
 * Turns field values into text and back, without checking a field's Maximum.
 */
#include "forms/SaveRecord.h"

#include "platform/core/TextUtils.h"

QString FormatFieldValue(qint32 value) {
    return IntToStr(value);
}

qint32 ParseFieldText(const QString& text) {
    return StrToInt(text);
}
