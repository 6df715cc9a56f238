/*
 * Converts between text and 32-bit signed integers. StrToInt trims its text, chooses a base from
 * the leading characters and hands the digits to one of two strict parsers. These return false on
 * an empty or malformed run and set their result only on success; StrToInt turns that false into
 * an exception.
 */
#include "platform/core/TextUtils.h"

#include "platform/core/Exception.h"
#include <QChar>
#include <QStringView>

QString Trim(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 0x20)
        ++begin;
    // Stopping at begin keeps a text of blanks alone in range: it yields an empty string.
    while (end > begin && text.at(end - 1).unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString IntToStr(qint32 value) {
    return QString::number(value);
}

namespace {

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

bool parseHex(QStringView digits, qint32& out) {
    if (digits.isEmpty()) return false;
    quint32 value = 0;
    int significant = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        // Leading zeros do not count towards the eight digits that fit: "$000000001" gives 1,
        // "$FFFFFFFF" gives -1, "$100000000" is refused.
        if (significant > 0 || d != 0) ++significant;
        if (significant > 8) return false;
        value = (value << 4) | quint32(d);
    }
    out = qint32(value); // the 32-bit pattern, taken as signed
    return true;
}

bool parseDecimal(QStringView digits, bool negative, qint32& out) {
    if (digits.isEmpty()) return false;
    qint64 value = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (u < '0' || u > '9') return false;
        // Checked after each digit, so value stays far below the qint64 limit however long the
        // text is.
        value = value * 10 + (u - '0');
        if (value > 2147483647) // also refuses -2147483648
            return false;
    }
    out = qint32(negative ? -value : value);
    return true;
}

} // namespace

qint32 StrToInt(const QString& text) {
    const QString t = Trim(text);
    const QStringView v(t);
    qint32 value = 0;
    bool ok = false;
    if (v.isEmpty()) {
        ok = false;
    } else if (v.front() == u'-' || v.front() == u'+') {
        // Just one sign is taken off: "--5", "-$10" and "- 5" fail at their first non-digit.
        ok = parseDecimal(v.mid(1), v.front() == u'-', value);
    } else if (v.front() == u'$' || v.front() == u'x' || v.front() == u'X') {
        ok = parseHex(v.mid(1), value);
    } else if (v.size() >= 2 && v[0] == u'0' && (v[1] == u'x' || v[1] == u'X')) {
        ok = parseHex(v.mid(2), value);
    } else {
        ok = parseDecimal(v, false, value);
    }
    if (!ok) throw EConvertError(QStringLiteral("'%1' は整数ではありません").arg(t));
    return value;
}
