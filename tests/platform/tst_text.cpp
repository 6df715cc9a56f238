/*
 * Pins down how the text of a number field becomes a 32-bit value and goes back to text, with no
 * window involved. Blanks are cut first, then the rest is read as decimal or hex, or refused with
 * an error that quotes it. Qt runs a slot ending in _data before the slot it is named for, then
 * calls that slot once per row, and QFETCH takes the row's values by column name. The last slot
 * has no rows and checks the field table against the expected constants.
 */
#include "components/SaveRecord.h"
#include "Expected.h"
#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"

#include <QtTest>

class TestText : public QObject {
    Q_OBJECT
private slots:
    void trim_data();
    void trim();
    void parseAccepted_data();
    void parseAccepted();
    void parseRefused_data();
    void parseRefused();
    void formatRoundTrip_data();
    void formatRoundTrip();
    void fieldTable();
};

void TestText::trim_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::newRow("blanks") << "  12  "
                            << "12";
    // The literal is split because a hex escape takes in every hex digit after it: \x01 directly
    // before the a would be read as the one character 0x1a.
    QTest::newRow("controls") << QString("\t\r\n\x01"
                                         "a b\x1f ")
                              << "a b";
    // The plain space at the end goes but U+3000 stays at both ends, so QString::trimmed(), which
    // cuts all Unicode white space, could not stand in for Trim.
    QTest::newRow("full-width space kept")
        << QString::fromUtf8("\u3000x\u3000 ") << QString::fromUtf8("\u3000x\u3000");
    QTest::newRow("only blanks") << " \t "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("DEL kept") << "\x7f"
                              << "\x7f";
}

void TestText::trim() {
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    QCOMPARE(Trim(text), trimmed);
}

void TestText::parseAccepted_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");
    QTest::newRow("plain") << "2000000000" << 2000000000;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("leading zeros") << "007" << 7;
    // 24 characters, 14 of them zeros: the limit is on the value and not on the length of the
    // text.
    QTest::newRow("many leading zeros") << "000000000000002147483647" << 2147483647;
    QTest::newRow("blanks around") << "  12  " << 12;
    QTest::newRow("tab before") << "\t12" << 12;
    QTest::newRow("line break after") << "12\r\n" << 12;
    QTest::newRow("minus") << "-1" << -1;
    QTest::newRow("plus") << "+5" << 5;
    QTest::newRow("minus zero") << "-0" << 0;
    QTest::newRow("plus zero") << "+0" << 0;
    QTest::newRow("max") << "2147483647" << 2147483647;
    QTest::newRow("min decimal") << "-2147483647" << -2147483647;
    QTest::newRow("dollar") << "$10" << 16;
    QTest::newRow("x") << "x10" << 16;
    QTest::newRow("X") << "X1f" << 31;
    QTest::newRow("0x") << "0x10" << 16;
    // Digits of either case mix: 10 * 256 + 11 * 16 + 12 = 2748.
    QTest::newRow("0X upper digits") << "0XAbC" << 2748;
    QTest::newRow("hex max positive") << "$7FFFFFFF" << 2147483647;
    // Hex gives the 32-bit pattern, so the top bit makes the value negative. The expected value is
    // a subtraction because 2147483648 does not fit an int literal.
    QTest::newRow("hex sign bit") << "$80000000" << qint32(-2147483647 - 1);
    QTest::newRow("hex all ones") << "$FFFFFFFF" << -1;
    // Zeros in front do not count towards the eight hex digits; "$100000000" has nine that count
    // and is refused.
    QTest::newRow("hex leading zeros free") << "$00000000FFFFFFFF" << -1;
    QTest::newRow("hex zero") << "0x0" << 0;
}

void TestText::parseAccepted() {
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(ParseFieldText(text), value);
}

void TestText::parseRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    // The error quotes the text after trimming, so " 12a " is reported as 12a and a field of
    // blanks as an empty text.
    const auto msg = [](const char* t) { return expected::kNotANumber.arg(QString::fromUtf8(t)); };
    QTest::newRow("empty") << "" << msg("");
    QTest::newRow("only blanks") << "   " << msg("");
    QTest::newRow("letters after digits") << " 12a " << msg("12a");
    QTest::newRow("grouping") << "1,000" << msg("1,000");
    QTest::newRow("decimal point") << "1.5" << msg("1.5");
    QTest::newRow("full-width digits") << QString::fromUtf8("１２") << msg("１２");
    QTest::newRow("full-width space") << QString::fromUtf8("\u300012") << msg("\u300012");
    QTest::newRow("space inside") << "1 2" << msg("1 2");
    QTest::newRow("two signs") << "+-1" << msg("+-1");
    QTest::newRow("sign before hex") << "-$1" << msg("-$1");
    QTest::newRow("lone sign") << "-" << msg("-");
    QTest::newRow("lone dollar") << "$" << msg("$");
    QTest::newRow("lone 0x") << "0x" << msg("0x");
    QTest::newRow("bad hex digit") << "$1G" << msg("$1G");
    QTest::newRow("nine hex digits") << "$100000000" << msg("$100000000");
    QTest::newRow("above max") << "2147483648" << msg("2147483648");
    // This is 2 to the power 32, which a sum wrapping at 32 bits would turn into 0 and accept.
    QTest::newRow("far above max") << "4294967296" << msg("4294967296");
    QTest::newRow("min int as decimal") << "-2147483648" << msg("-2147483648");
    QTest::newRow("huge") << "99999999999999999999999" << msg("99999999999999999999999");
    // The x may follow a single 0 or stand first; a second 0 makes the text a bad decimal.
    QTest::newRow("hex after 00") << "00x10" << msg("00x10");
}

void TestText::parseRefused() {
    QFETCH(QString, text);
    QFETCH(QString, message);
    try {
        ParseFieldText(text);
        // Reached only when the text was accepted, as a refusal jumps to the handler.
        QFAIL("no conversion error");
    } catch (const EConvertError& e) {
        QCOMPARE(e.Message(), message);
    }
}

void TestText::formatRoundTrip_data() {
    QTest::addColumn<qint32>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0 << "0";
    QTest::newRow("negative") << -1 << "-1";
    QTest::newRow("max") << 2147483647 << "2147483647";
    QTest::newRow("funds max") << 2000000000 << "2000000000";
}

void TestText::formatRoundTrip() {
    QFETCH(qint32, value);
    QFETCH(QString, text);
    QCOMPARE(FormatFieldValue(value), text);
    // The reverse direction uses the row's text, so a fault in FormatFieldValue cannot hide one in
    // ParseFieldText.
    QCOMPARE(ParseFieldText(text), value);
}

// Where a save keeps its fields and how far each goes: what a user's save depends on. The
// messages are the window's to show (its tests check them as shown).
void TestText::fieldTable() {
    QCOMPARE(kFunds.Offset, expected::kFundsOffset);
    QCOMPARE(kFunds.Maximum, expected::kFundsMost);
    QCOMPARE(kPopulation.Offset, expected::kPopulationOffset);
    QCOMPARE(kPopulation.Maximum, expected::kPopulationMost);
    // The lowest value has no decimal form that converts back.
    QCOMPARE(FormatFieldValue(-2147483647 - 1), QString("-2147483648"));
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
