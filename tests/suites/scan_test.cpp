// The conversions on their own: what each stores and what it leaves unread.

#include "deliveries.hpp"
#include "input.hpp"
#include "output.hpp"
#include "piecewise.hpp"
#include "record.hpp"
#include "record_table.hpp"
#include "scan.hpp"
#include "utf16.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using record_table::name_room;

// A fresh reader over `text`, handed over in pieces of `piece_sizes`, and
// what the conversion left of it.
class Reader {
public:
    Reader(std::string_view text, std::vector<std::size_t> piece_sizes)
    {
        piecewise::feed(text, std::move(piece_sizes));
    }

    Input& input() { return input_; }

    std::string rest()
    {
        std::string unread;
        for (auto bytes = input_.window(); !bytes.empty(); bytes = input_.window()) {
            unread += bytes;
            input_.consume(bytes.size());
        }
        return unread;
    }

private:
    std::vector<char> buffer_ = std::vector<char>(Input::buffer_size + 1);
    std::vector<char16_t> units_ = std::vector<char16_t>(Utf16Decoder::unit_room);
    Output nowhere_{-1}; // nothing is written, so nothing is flushed to it
    Input input_{0, nowhere_, buffer_, units_};
};

// Each input is read in every delivery (deliveries.hpp): a pipe or a
// terminal may end a read anywhere in an answer.
template <class Check> void in_every_delivery(std::string_view text, Check check)
{
    for (const auto& pieces : deliveries::of(text.size())) {
        SCOPED_TRACE(testing::Message()
            << "input: \"" << text.substr(0, 80) << "\", pieces of " << testing::PrintToString(pieces));
        Reader reader{text, pieces};
        check(reader);
        if (testing::Test::HasFailure())
            return;
    }
}

constexpr float untouched = 42.0F;

// `expected` is the bit pattern of the float stored, or nothing for a failed read.
void verify(std::string_view text, std::optional<std::uint32_t> expected, std::string_view rest = "")
{
    in_every_delivery(text, [&](Reader& reader) {
        float value = untouched;
        const bool stored = scan_float(reader.input(), value);
        EXPECT_EQ(stored, expected.has_value());
        EXPECT_EQ(
            std::bit_cast<std::uint32_t>(value), expected.value_or(std::bit_cast<std::uint32_t>(untouched)));
        EXPECT_EQ(reader.rest(), rest);
    });
}

void verify_int(std::string_view text, std::optional<int> expected, std::string_view rest = "")
{
    in_every_delivery(text, [&](Reader& reader) {
        int value = 42;
        const bool stored = scan_int(reader.input(), value);
        EXPECT_EQ(stored, expected.has_value());
        EXPECT_EQ(value, expected.value_or(42));
        EXPECT_EQ(reader.rest(), rest);
    });
}

// `expected` is the whole buffer up to its NUL, or nothing for a failed read.
void verify_word(std::string_view text, std::optional<std::string> expected, std::string_view rest = "")
{
    in_every_delivery(text, [&](Reader& reader) {
        char buffer[name_capacity];
        std::memset(buffer, 'X', sizeof buffer);
        const bool stored = scan_word(reader.input(), buffer);
        EXPECT_EQ(stored, expected.has_value());
        if (expected) {
            ASSERT_LT(expected->size(), sizeof buffer);
            EXPECT_EQ(std::string(buffer, expected->size() + 1), *expected + '\0');
        } else {
            EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'X'));
        }
        EXPECT_EQ(reader.rest(), rest);
    });
}

const std::string zeros_200(200, '0');
// Far longer than any read buffer the reader might choose.
constexpr std::size_t huge = 8 << 20;
const std::string blank_sea(huge, ' ');

TEST(ScanFloat, ShortDecimals)
{
    verify("1.75", 0x3FE00000);
    verify("65.3", 0x4282999A);
    verify("170.2", 0x432A3333);
    verify("1234.5678", 0x449A522B);
    verify("2", 0x40000000);
}

TEST(ScanFloat, TiesRoundToEven)
{
    // Exactly halfway between two floats: the even one wins.
    verify("16777217", 0x4B800000);
    verify("16777219", 0x4B800002);
    verify("1.000000059604644775390625", 0x3F800000);
    // Zeros dropped past the kept digits keep the tie exact.
    verify("16777217" + zeros_200 + "e-200", 0x4B800000);
}

TEST(ScanFloat, DigitsFarPastTheTieStillCount)
{
    // A 1 two hundred places down lifts the value off the tie; a reader that
    // keeps only the first digits and forgets the rest rounds down.
    verify("16777217." + zeros_200 + "1", 0x4B800001);
    verify("16777217" + zeros_200 + "1e-201", 0x4B800001);
    // Through double this rounds first to the tie, then to even: wrong.
    verify("1.000000059604644775390625000000001", 0x3F800001);
    verify("1.00000005960464477539062499999", 0x3F800000);
}

TEST(ScanFloat, SmallestValues)
{
    verify("1.4e-45", 0x00000001);
    verify("1.17549435e-38", 0x00800000); // smallest normal
    verify("1.1754942e-38", 0x007FFFFF); // largest subnormal
    // Half the smallest subnormal ties to zero; a hair more does not.
    verify("7."
           "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418106079"
           "1015625e-46",
        0x00000000);
    verify("7."
           "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418106079"
           "10156251e-46",
        0x00000001);
    verify("1e-46", 0x00000000);
    verify("-1e-50", 0x80000000);
    verify("-1e-99999999999999999999", 0x80000000);
    verify("1e-99999999999999999999999", 0x00000000);
}

TEST(ScanFloat, LargestValues)
{
    verify("3.4028235e38", 0x7F7FFFFF);
    verify("340282356779733661637539395458142568447", 0x7F7FFFFF);
    // Halfway to 2^128 rounds to even, past the largest float: infinity.
    verify("340282356779733661637539395458142568448", 0x7F800000);
    verify("-1e50", 0xFF800000);
    verify("1e99999999999999999999999", 0x7F800000);
}

TEST(ScanFloat, ExponentsThatCancel)
{
    // The point and the exponent move the digits by a thousand places each way.
    const std::string zeros_1000(1000, '0');
    verify("0." + zeros_1000 + "1e1001", 0x3F800000);
    verify("1" + zeros_1000 + "e-1000", 0x3F800000);
    verify(std::string(30, '0') + "1.5", 0x3FC00000);
}

TEST(ScanFloat, Signs)
{
    verify("-0", 0x80000000);
    verify("+0.0", 0x00000000);
    verify("-2.5", 0xC0200000);
}

TEST(ScanFloat, TakesTheLongestNumber)
{
    verify("  \n\t1.5 x", 0x3FC00000, " x");
    verify(".5", 0x3F000000);
    verify("5.", 0x40A00000);
    verify("5.e1", 0x42480000);
    verify("1.5E-1", 0x3E19999A);
    verify("2e+3", 0x44FA0000);
    verify("1e x", 0x3F800000, " x"); // "1e" consumed, worth 1
    verify("1e+x", 0x3F800000, "x");
    verify("1.2.3", 0x3F99999A, ".3");
    verify("1e5e5", 0x47C35000, "e5");
    verify("0x10", 0x00000000, "x10");
    verify(blank_sea + "1234.5678 ", 0x449A522B, " ");
    // A tie broken by a digit megabytes away, many refills later.
    verify("16777217." + std::string(huge, '0') + "1", 0x4B800001);
}

TEST(ScanFloat, FindsNoNumber)
{
    verify("", std::nullopt);
    verify(" \n ", std::nullopt);
    verify("+", std::nullopt);
    verify("-x", std::nullopt, "x");
    verify(".", std::nullopt);
    verify("+.e5", std::nullopt, "e5");
    verify("e5", std::nullopt, "e5");
    verify("inf", std::nullopt, "inf");
    verify("nan", std::nullopt, "nan");
}

TEST(ScanInt, Values)
{
    verify_int("0", 0);
    verify_int("007", 7);
    verify_int("-5", -5);
    verify_int("+5", 5);
    verify_int(" \n\t 9 ", 9, " ");
    verify_int(std::string(huge, '0') + "42", 42);
}

TEST(ScanInt, SaturatesAtTheLimits)
{
    verify_int("2147483647", 2147483647);
    verify_int("2147483648", 2147483647);
    verify_int("-2147483648", -2147483647 - 1);
    verify_int("-2147483649", -2147483647 - 1);
    verify_int(std::string(huge, '9') + " x", 2147483647, " x");
}

TEST(ScanInt, StopsAtTheFirstByteThatCannotContinue)
{
    verify_int("12.5", 12, ".5");
    verify_int("7Alex", 7, "Alex");
    verify_int("-", std::nullopt);
    verify_int("+x", std::nullopt, "x");
    verify_int("-x", std::nullopt, "x");
    verify_int("abc", std::nullopt, "abc");
    verify_int("", std::nullopt);
}

TEST(ScanWord, TakesOneToken)
{
    verify_word("Alex Smith", "Alex", " Smith");
    verify_word("\n\n Alex\n", "Alex", "\n");
    verify_word(blank_sea + "abcdefghij x", "abcdefghij", " x");
    verify_word("", std::nullopt);
    verify_word(" \t\n", std::nullopt);
    // A NUL is an ordinary byte of the token.
    verify_word(std::string("ab\0cd ef", 8), std::string("ab\0cd", 5), " ef");
}

TEST(ScanWord, CutsWhereTheRoomEnds)
{
    const std::string longest(name_room, 'a');
    verify_word(longest, longest);
    verify_word(longest + "b", longest);
    verify_word(longest + "bcd efg", longest, " efg");
    verify_word(std::string(huge, 'n') + " 7", std::string(name_room, 'n'), " 7");
}

TEST(ScanWord, CutSplitsNoCharacter)
{
    const std::string e_acute = "\xC3\xA9";
    const std::string euro = "\xE2\x82\xAC";
    // E0 is the lowest lead byte of a 3-byte character: a cut that counts it
    // as the lead of a 2-byte one keeps half a character.
    const std::string ha = "\xE0\xA4\xB9";
    const std::string grin = "\xF0\x9F\x98\x80";
    const auto a = [](std::size_t count) { return std::string(count, 'a'); };
    verify_word(a(name_room - 2) + e_acute, a(name_room - 2) + e_acute);
    verify_word(a(name_room - 1) + e_acute, a(name_room - 1));
    verify_word(a(name_room - 3) + euro + "z", a(name_room - 3) + euro);
    verify_word(a(name_room - 2) + euro, a(name_room - 2));
    verify_word(a(name_room - 1) + euro, a(name_room - 1));
    verify_word(a(name_room - 3) + ha, a(name_room - 3) + ha);
    verify_word(a(name_room - 2) + ha, a(name_room - 2));
    verify_word(a(name_room - 1) + ha, a(name_room - 1));
    verify_word(a(name_room - 3) + grin, a(name_room - 3));
    // A whole character (a plain letter too) that ends just at the room,
    // before a stray continuation byte: the byte after the room continues
    // no character of the room's, so every one is kept.
    const std::string stray = "\x80";
    verify_word(a(name_room) + stray, a(name_room));
    verify_word(a(name_room - 2) + e_acute + stray, a(name_room - 2) + e_acute);
    verify_word(a(name_room - 3) + euro + stray, a(name_room - 3) + euro);
    verify_word(a(name_room - 3) + ha + stray, a(name_room - 3) + ha);
    verify_word(a(name_room - 4) + grin + stray, a(name_room - 4) + grin);
    // Not UTF-8 at all: the bytes are kept as they are.
    verify_word(std::string(name_room + 1, '\x80'), std::string(name_room, '\x80'));
}

} // namespace
