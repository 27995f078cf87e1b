#include "load/SerialNumber.h"
#include "settings/Text.h"

#include <gtest/gtest.h>

using namespace tessaron;

TEST(DefaultSerialNo, YearMonthCharacterAndFirstNumber) {
    struct Case {
        QDate date;
        const char* expected;
    } cases[] = {
        {QDate(2026, 10, 5), "26X0001"},
        {QDate(2027, 12, 1), "27Z0001"},
        {QDate(2026, 11, 30), "26Y0001"},
        {QDate(2026, 1, 31), "2610001"},
        {QDate(2026, 9, 1), "2690001"},
        {QDate(2000, 5, 17), "0050001"},   // the year keeps its leading zero
        {QDate(2109, 3, 2), "0930001"},
        {QDate(), "0000000"},              // no date: the text box's own text
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultSerialNo(c.date), QString::fromLatin1(c.expected))
            << c.date.toString(Qt::ISODate).toStdString();
}

TEST(Get_CheckSUM, OnesComplementOfTheLowByte) {
    struct Case {
        const char* hex;
        const char* sum;
    } cases[] = {
        {"0E000052202020202020204D4F54", "CF"},   // the header record
        {"04050000", "F6"},                       // the termination record
        {"0B0FFFD041424331323334", "86"},         // ABC1234
        {"", "FF"},
        {"040500000", "F6"},                      // an odd last digit does not count
        {"FFFF", "01"},                           // 1FE: low byte FE, leading zero kept
        {"FF", "00"},
        {"0b0fffd041424331323334", "86"},         // lower-case digits read the same
    };
    for (const auto& c : cases)
        EXPECT_EQ(Get_CheckSUM(QString::fromLatin1(c.hex)), QString::fromLatin1(c.sum)) << c.hex;
}

TEST(MakeSerialRecords, WorkedExampleByteForByte) {
    const QByteArray expected =
        "S00E000052202020202020204D4F54CF\n"
        "S20B0FFFD04142433132333486\n"
        "S804050000F6\n";
    EXPECT_EQ(hexToBytes(MakeSerialRecords(QStringLiteral("ABC1234"))), expected);
    // The record carries the number upper-cased.
    EXPECT_EQ(hexToBytes(MakeSerialRecords(QStringLiteral("abc1234"))), expected);
}

TEST(MakeSerialRecords, SecondLineForOtherLengths) {
    struct Case {
        const char* number;
        const char* line2;
    } cases[] = {
        {"26X9999", "S20B0FFFD03236583939393972"},
        {"26X0001ABC", "S20E0FFFD032365830303031414243CC"},   // 10 characters: count 0E
        {"A B C 1234", "S20E0FFFD04120422043203132333423"},   // inner blanks are data
    };
    for (const auto& c : cases) {
        const QList<QByteArray> lines = hexToBytes(MakeSerialRecords(QString::fromLatin1(c.number))).split('\n');
        ASSERT_EQ(lines.size(), 4) << c.number;  // three lines, each ended by LF
        EXPECT_EQ(lines[0], QByteArray("S00E000052202020202020204D4F54CF"));
        EXPECT_EQ(lines[1], QByteArray(c.line2)) << c.number;
        EXPECT_EQ(lines[2], QByteArray("S804050000F6"));
        EXPECT_TRUE(lines[3].isEmpty());
    }
}

TEST(NextSerialNo, AdvancesTheLastFourCharacters) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"26X0001", "26X0002"},
        {"26X9999", "26X0000"},       // wraps, length kept
        {"26X12AB", "26X0013"},       // reading stops at the first letter
        {"26XABCD", "26X0001"},       // no digit reads as 0
        {"26X 123", "26X0124"},       // a blank in the suffix is skipped
        {"26X-123", "26X0001"},       // a sign is not a digit
        {"26X1.5E", "26X0002"},       // nor a decimal point: no fraction, no exponent
        {"abc1234", "abc1235"},       // the operator's case stays before the suffix
        {"2610000009", "2610000010"}, // 10 characters
        {"12", "0013"},               // shorter than the suffix: only the suffix remains
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextSerialNo(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

TEST(SerialNoText, TrimCheckAndFilter) {
    EXPECT_EQ(trimSerialNo(QStringLiteral("  26X0001   ")), QStringLiteral("26X0001"));
    EXPECT_EQ(trimSerialNo(QStringLiteral("   ")), QString());
    EXPECT_EQ(trimSerialNo(QStringLiteral("\t26X0001")), QStringLiteral("\t26X0001"));  // blanks only

    struct Case {
        QString trimmed;
        SerialNoProblem problem;
    } cases[] = {
        {QStringLiteral("26X0001"), SerialNoProblem::None},
        {QStringLiteral("26X000"), SerialNoProblem::TooShort},
        {QString(), SerialNoProblem::TooShort},
        {QStringLiteral("26X0001ABC"), SerialNoProblem::None},
        {QStringLiteral("26X0001ABCD"), SerialNoProblem::TooLong},
        {QStringLiteral("~!26 X01"), SerialNoProblem::None},
        {QStringLiteral("26X0001\u00E9"), SerialNoProblem::BadCharacter},  // one byte, not ASCII
        {QStringLiteral("26X0001\u65E5"), SerialNoProblem::BadCharacter},  // two bytes
        {QStringLiteral("26X\t0001"), SerialNoProblem::BadCharacter},
        {QStringLiteral("26\u007F0001"), SerialNoProblem::BadCharacter},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkSerialNo(c.trimmed), c.problem) << c.trimmed.toStdString();

    EXPECT_TRUE(isAcceptableSerialChar(QLatin1Char(' ')));
    EXPECT_TRUE(isAcceptableSerialChar(QLatin1Char('~')));
    EXPECT_FALSE(isAcceptableSerialChar(QChar(0x1F)));
    EXPECT_FALSE(isAcceptableSerialChar(QChar(0x7F)));
    EXPECT_FALSE(isAcceptableSerialChar(QChar(0xA0)));
}
