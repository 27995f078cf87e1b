/*
 * Tests the text helpers that turn characters into hex digits for sending, read hex back into
 * bytes, take a leading number from text, round and format numbers, plus the virtual pacer that
 * stands in for real waits. StrToHex takes a QString (with no page given, or through a CodePage)
 * or a QByteArray read byte by byte. Several tests check that these forms give the same digits and
 * that hexToBytes reverses them. fromWindows1252 is checked to decode all 256 bytes to text that
 * StrToHex encodes back to the same digits.
 */
#include "settings/Text.h"
#include "settings/VirtualPacer.h"

#include <gtest/gtest.h>

using namespace tessaron;

namespace {

// A small double-byte page: ASCII single-byte, two made-up kanji as lead/trail pairs.
class TinyDoubleBytePage : public CodePage {
public:
    // A code above 0xFF marks a two-byte character written as four digits, so U+65E5 gives "93FA".
    // Any other non-ASCII character returns -1, which the second StrToHex test expects to come out
    // as "3F".
    int codeOf(char32_t ch) const override {
        if (ch < 0x80) return static_cast<int>(ch);
        if (ch == U'\u65E5') return 0x93FA;
        if (ch == U'\u672C') return 0x967B;
        return -1;
    }
};

}  // namespace

TEST(StrToHex, SingleByteTable) {
    struct Case {
        QString in;
        QString out;
    } cases[] = {
        {QString(), QString()},
        {QStringLiteral("A"), QStringLiteral("41")},
        {QStringLiteral("S1"), QStringLiteral("5331")},
        {QStringLiteral("abc"), QStringLiteral("616263")},
        {QStringLiteral("\n"), QStringLiteral("0A")},
        {QStringLiteral("\t"), QStringLiteral("09")},
        {QString(QChar(0xFF)), QStringLiteral("FF")},
        {QString(QChar(0x20AC)), QStringLiteral("80")},          // euro sign
        {QString(QChar(0x0081)), QStringLiteral("81")},          // unassigned code round-trips
        {QString(QChar(0x65E5)), QStringLiteral("3F")},          // not in the page: "?"
        {QStringLiteral("NVBI CLEAR"), QStringLiteral("4E56424920434C454152")},
    };
    // Passing the input as the failure message names the case that failed.
    for (const auto& c : cases) EXPECT_EQ(StrToHex(c.in), c.out) << c.in.toStdString();
}

TEST(StrToHex, DoubleByteCharactersTakeFourDigits) {
    TinyDoubleBytePage page;
    EXPECT_EQ(StrToHex(QStringLiteral("A\u65E5\u672C"), page), QStringLiteral("4193FA967B"));
    EXPECT_EQ(StrToHex(QString(QChar(0x00E9)), page), QStringLiteral("3F"));
}

TEST(StrToHex, BytesAreSentAsTheyStand) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    const QString hex = StrToHex(all);
    ASSERT_EQ(hex.size(), 512);
    EXPECT_EQ(hex.left(6), QStringLiteral("000102"));
    EXPECT_EQ(hex.right(4), QStringLiteral("FEFF"));
    // The 512 digits must read back to the very same bytes, so every byte value survives the round
    // trip.
    EXPECT_EQ(hexToBytes(hex), all);
    // The text form of the same bytes in the code page gives the same digits.
    EXPECT_EQ(StrToHex(QString::fromLatin1(all.mid(0xA0))), StrToHex(all.mid(0xA0)));
}

TEST(HexToBytes, PairsOddTailAndEmpty) {
    EXPECT_EQ(hexToBytes(QString()), QByteArray());
    // An odd last digit is dropped rather than read as half a byte, as "1B5A0" below also shows.
    EXPECT_EQ(hexToBytes(QStringLiteral("1")), QByteArray());
    EXPECT_EQ(hexToBytes(QStringLiteral("1B5A")), QByteArray("\x1B\x5A", 2));
    EXPECT_EQ(hexToBytes(QStringLiteral("1B5A0")), QByteArray("\x1B\x5A", 2));
    EXPECT_EQ(hexToBytes(QStringLiteral("FF00")), QByteArray("\xFF\x00", 2));
}

TEST(LeadingNumber, Table) {
    struct Case {
        const char* in;
        double out;
    } cases[] = {
        {"", 0},       {"abc", 0},      {"12a", 12},     {"-5", -5},     {"  42", 42},
        {"+7", 7},     {"91.5", 91.5},  {".5", 0.5},     {"1e3", 1000},  {"1e", 1},
        {"2.5E-1", 0.25}, {"-", 0},     {".", 0},        {"9,600", 9},   {"0x10", 0},
        {"\t3", 3},    {"1e999", 1.7976931348623157e308},
    };
    // Expected values show where reading stops: "9,600" gives 9, "0x10" gives 0, and "1e" keeps 1
    // because the exponent has no digits. "1e999" gives the largest double rather than infinity.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(leadingNumber(QString::fromLatin1(c.in)), c.out) << c.in;
}

TEST(RoundHalfEven, Table) {
    // Exact halves go to the even neighbour (0.5 to 0, 2.5 to 2, -2.5 to -2), while values off the
    // half round normally.
    EXPECT_EQ(roundHalfEven(0.5), 0);
    EXPECT_EQ(roundHalfEven(1.5), 2);
    EXPECT_EQ(roundHalfEven(2.5), 2);
    EXPECT_EQ(roundHalfEven(91.5), 92);
    EXPECT_EQ(roundHalfEven(-2.5), -2);
    EXPECT_EQ(roundHalfEven(2.4999), 2);
    EXPECT_EQ(roundHalfEven(2.5001), 3);
}

TEST(NumberWithLeadingBlank, WritesABlankWhereTheSignWouldBe) {
    EXPECT_EQ(numberWithLeadingBlank(7), QStringLiteral(" 7"));
    EXPECT_EQ(numberWithLeadingBlank(0), QStringLiteral(" 0"));
    EXPECT_EQ(numberWithLeadingBlank(-3), QStringLiteral("-3"));
}

TEST(VirtualPacer, RecordsWaitsInOrderAndAdvancesTheClock) {
    VirtualPacer p;
    int events = 0;
    p.onEvents = [&] { ++events; };
    p.WaitMs(5000);
    p.Nap(10);
    p.DoEvents();
    p.WaitMs(0);
    p.WaitMs(3000);
    EXPECT_EQ(p.waits(), (std::vector<std::int32_t>{5000, 0, 3000}));
    // The clock adds waits and naps, 5000 + 10 + 0 + 3000 = 8010 ms, but waits() lists only the
    // WaitMs calls, the zero included.
    EXPECT_EQ(p.NowMs(), 8010);
    EXPECT_EQ(p.nappedMs(), 10);
    EXPECT_EQ(events, 4);  // every wait and the explicit step let events run
    // Seconds() is startSeconds plus the clock, 8010 ms giving 8.01.
    EXPECT_DOUBLE_EQ(p.Seconds(), p.startSeconds + 8.01);
}

TEST(FromWindows1252, EveryByteDecodesToACharacterThatEncodesBackToIt) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(static_cast<char>(i));
    const QString text = fromWindows1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(text.at(0x80), QChar(0x20AC));  // euro sign
    // 0x80 and 0x9F lie where Windows-1252 differs from Latin-1, while 0xE9 maps to itself.
    EXPECT_EQ(text.at(0x9F), QChar(0x0178));
    EXPECT_EQ(text.at(0xE9), QChar(0x00E9));
    EXPECT_EQ(StrToHex(text), StrToHex(all));
}
