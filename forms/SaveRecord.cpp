#include "SaveRecord.h"

#include "TextUtils.h"

QString FormatFieldValue(qint32 value) {
    return IntToStr(value);
}

qint32 ParseFieldText(const QString& text) {
    return StrToInt(text);
}
