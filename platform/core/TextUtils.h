#pragma once

#include <QString>

// Removes every character up to U+0020 from both ends. Unlike QString::trimmed() it keeps
// U+3000, the full-width space.
QString Trim(const QString& text);

// Plain signed decimal: "-" for negative values, no "+", no grouping, no leading zeros.
QString IntToStr(qint32 value);

// Decimal with one optional sign, or hexadecimal after "$", "x", "X", "0x" or "0X"; blanks
// around the text are trimmed first. Throws EConvertError with "'T' は整数ではありません".
qint32 StrToInt(const QString& text);
