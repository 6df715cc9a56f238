#pragma once

#include "platform/core/TextUtils.h"

#include <array>
#include <QString>
#include <QtGlobal>

// What the editor knows of a save file: two signed 32-bit little-endian fields at fixed
// offsets, each with its valid range 0..Maximum.
struct SaveField {
    const char16_t* Caption;
    qint32 Offset;
    qint32 Maximum;
    const char16_t* RangeMessage;
};

inline constexpr std::array<SaveField, 2> kSaveFields{{
    {u"資金", 25960, 2000000000, u"値が無効です。有効値は（0～2000000000）です。"},
    {u"人口", 27032, 99999999, u"値が無効です。有効値は（0～99999999）です。"},
}};
inline constexpr const SaveField& kFunds = kSaveFields[0];
inline constexpr const SaveField& kPopulation = kSaveFields[1];

// The caption of the range messages.
inline constexpr const char16_t* kRangeCaption = u"入力確認";

// The fields' rules between number and text are the platform's own conversions.
inline constexpr QString (&FormatFieldValue)(qint32) = IntToStr;
// Throws EConvertError for a text that is no number. Its message quotes at most the first 40
// characters of the trimmed text, then "…": a pasted megabyte would freeze the box showing it.
qint32 ParseFieldText(const QString& text);
