// UTF-16 (the Windows console's, a saved file's) converted for the reader
// and from the report, with the units arriving in pieces; both directions
// at every bound of Unicode's table of well-formed UTF-8 and of the
// surrogate ranges, and over every code point against glibc's iconv.

#include "deliveries.hpp"
#include "record_table.hpp"
#include "utf16.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <iconv.h>
#endif

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Stands in for ReadConsoleW: the units of `text` in pieces of the sizes
// given in turn (an empty list: as many as asked for), then nothing.
struct ConsoleInput {
    std::u16string text;
    std::vector<std::size_t> pieces;
    std::size_t next = 0;
    std::size_t piece = 0;
    std::size_t reads_after_the_end = 0;
};
ConsoleInput console;

std::size_t read_units(char16_t* into, std::size_t size)
{
    if (console.next == console.text.size()) {
        ++console.reads_after_the_end;
        return 0;
    }
    std::size_t count = console.text.size() - console.next;
    if (!console.pieces.empty())
        count = std::min(count, console.pieces[console.piece++ % console.pieces.size()]);
    count = std::min(count, size);
    std::copy_n(console.text.data() + console.next, count, into);
    console.next += count;
    return count;
}

// Everything the decoder hands over for `units`, asked for `read_size`
// bytes at a time, until it says the input has ended. Its room is an array
// of `room` units of its own, so that the sanitizers see a step past it.
std::string decoded(std::u16string_view units, std::vector<std::size_t> pieces, std::size_t read_size,
    std::size_t room = Utf16Decoder::unit_room, bool ctrl_z_ends_input = true)
{
    console = {std::u16string(units), std::move(pieces)};
    std::vector<char16_t> unit_room(room);
    Utf16Decoder decoder{ctrl_z_ends_input, unit_room};
    std::string text;
    std::vector<char> buffer(read_size);
    for (std::size_t got = decoder.read(buffer.data(), read_size, read_units); got > 0;
         got = decoder.read(buffer.data(), read_size, read_units)) {
        EXPECT_LE(got, read_size);
        text.append(buffer.data(), got);
    }
    // The end is final.
    EXPECT_EQ(decoder.read(buffer.data(), read_size, read_units), 0U);
    return text;
}

// In every delivery of the units (deliveries.hpp), and each of those read
// a byte, two and three bytes at a time and in large reads;
// and with the least room (a waiting unit and one more), so that console
// reads fill it and are used up whole, with one more, and with the
// program's.
void verify_decoded(std::u16string_view units, std::string_view expected)
{
    for (const std::size_t room : {std::size_t{2}, std::size_t{3}, Utf16Decoder::unit_room}) {
        for (const auto& pieces : deliveries::of(units.size())) {
            for (const std::size_t read_size : {1U, 2U, 3U, 65536U}) {
                SCOPED_TRACE(testing::Message() << "console pieces " << testing::PrintToString(pieces)
                                                << ", reads of " << read_size << ", room for " << room);
                EXPECT_EQ(decoded(units, pieces, read_size, room), expected);
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST(Utf16Decoder, Utf16BecomesUtf8)
{
    verify_decoded(u"Alex", "Alex");
    verify_decoded(u"Jos\u00e9 Zo\u00eb", "Jos\xC3\xA9 Zo\xC3\xAB");
    verify_decoded(u"\u674e\u660e", "\xE6\x9D\x8E\xE6\x98\x8E");
    // Beyond the 16-bit range: a surrogate pair, which may be split.
    verify_decoded(u"\U0001F600Ana",
        "\xF0\x9F\x98\x80"
        "Ana");
    verify_decoded(u"", "");
}

TEST(Utf16Decoder, CrLfIsOneLineBreak)
{
    verify_decoded(u"7\r\nAlex\r\n", "7\nAlex\n");
    // A CR alone stays, as in text mode; so does one at the very end.
    verify_decoded(u"a\rb\r", "a\rb\r");
    verify_decoded(u"\r\r\n", "\r\n");
}

TEST(Utf16Decoder, UnpairedSurrogatesBecomeReplacementCharacters)
{
    const std::string replacement = "\xEF\xBF\xBD";
    verify_decoded(std::u16string{u'a', char16_t{0xD83D}, u'b'}, "a" + replacement + "b");
    verify_decoded(std::u16string{char16_t{0xDE00}, u'b'}, replacement + "b");
    verify_decoded(std::u16string{u'a', char16_t{0xD83D}}, "a" + replacement);
    verify_decoded(std::u16string{char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xDE00}},
        replacement + "\xF0\x9F\x98\x80");
}

TEST(Utf16Decoder, CtrlZEndsTheInput)
{
    // What was typed before it is read; the rest of its line and all that
    // follows is not.
    verify_decoded(u"7\r\nAl\x1a"
                   u"ex\r\n21\r\n",
        "7\nAl");
    verify_decoded(u"7\r\n\x1a\r\nAlex\r\n", "7\n");
    verify_decoded(u"\x1a", "");
}

TEST(Utf16Decoder, CtrlZIsACharacterWhereItEndsNothing)
{
    EXPECT_EQ(decoded(u"7\x1a"
                      u"ex",
                  {}, 65536, Utf16Decoder::unit_room, false),
        "7\x1a"
        "ex");
}

// A console that fills every read to the brim, ending it with `waiting`
// (a CR, a high surrogate), which must wait for the next read's first
// unit, `partner`. Each read must ask for no more than what is left of the
// room handed to the decoder once the waiting unit is kept.
std::string decoded_from_brimful_reads(std::span<char16_t> room, char16_t waiting, char16_t partner)
{
    int reads = 0;
    const auto fill = [&](char16_t* into, std::size_t size) -> std::size_t {
        if (into < room.data() || size > room.size() || into + size > room.data() + room.size()) {
            ADD_FAILURE() << "read " << reads << " asks for " << size << " units at unit "
                          << (into - room.data()) << " of a room of " << room.size();
            return 0;
        }
        if (++reads > 2 || size < 2)
            return 0;
        std::fill_n(into, size, u'a');
        if (reads > 1)
            into[0] = partner;
        into[size - 1] = waiting;
        return size;
    };
    Utf16Decoder decoder{true, room};
    std::string text;
    std::vector<char> buffer(65536);
    for (std::size_t got = decoder.read(buffer.data(), buffer.size(), fill); got > 0;
         got = decoder.read(buffer.data(), buffer.size(), fill))
        text.append(buffer.data(), got);
    return text;
}

TEST(Utf16Decoder, AsksForNoMoreRoomThanItHasAfterAWaitingUnit)
{
    struct Case {
        char16_t waiting;
        char16_t partner;
        std::string joined;
        std::string alone;
    };
    const Case cases[] = {
        {u'\r', u'\n', "\n", "\r"},
        {char16_t{0xD83D}, char16_t{0xDE00}, "\xF0\x9F\x98\x80", "\xEF\xBF\xBD"},
    };
    for (const std::size_t room_size : {std::size_t{3}, Utf16Decoder::unit_room}) {
        std::vector<char16_t> room(room_size);
        for (const auto& [waiting, partner, joined, alone] : cases) {
            SCOPED_TRACE(testing::Message() << "room for " << room_size);
            // The first read's units but the waiting one, the pair, the
            // second read's but its first and last, the last one alone.
            std::string expected(room_size - 1, 'a');
            ((expected += joined) += std::string(room_size - 3, 'a')) += alone;
            EXPECT_EQ(decoded_from_brimful_reads(room, waiting, partner), expected);
        }
    }
}

TEST(Utf16Decoder, NeverReadsPastTheEnd)
{
    decoded(u"7\r\n", {}, 65536);
    EXPECT_EQ(console.reads_after_the_end, 1U);
    decoded(u"7\x1a\r\n", {1}, 65536);
    EXPECT_EQ(console.reads_after_the_end, 0U);
}

std::u16string encoded(std::string_view bytes, std::size_t room)
{
    std::u16string units;
    std::vector<char16_t> buffer(room);
    while (!bytes.empty()) {
        const auto before = bytes.size();
        const auto count = console_units(bytes, buffer.data(), room);
        EXPECT_LE(count, room);
        EXPECT_LT(bytes.size(), before) << "no progress with room for " << room;
        if (bytes.size() == before)
            break;
        units.append(buffer.data(), count);
    }
    return units;
}

// With room for the least that always fits (a surrogate pair, a CR LF), for
// one more, and for plenty.
void verify_encoded(std::string_view bytes, std::u16string_view expected)
{
    for (const std::size_t room : {2U, 3U, 4096U}) {
        SCOPED_TRACE(testing::Message() << "room for " << room << " units");
        EXPECT_EQ(encoded(bytes, room), expected);
    }
}

TEST(ConsoleUnits, Utf8BecomesUtf16)
{
    verify_encoded("Your Name. Alex", u"Your Name. Alex");
    verify_encoded("Jos\xC3\xA9 \xE6\x9D\x8E", u"Jos\u00e9 \u674e");
    verify_encoded("\xF0\x9F\x98\x80!", u"\U0001F600!");
    verify_encoded("\xF4\x8F\xBF\xBF", u"\U0010FFFF");
}

TEST(ConsoleUnits, LineBreaksLeaveAsCrLf)
{
    verify_encoded("a\n:b\n", u"a\r\n:b\r\n");
}

TEST(ConsoleUnits, EveryMalformedByteShowsAsAReplacementCharacter)
{
    // Cut short, a continuation alone, overlong forms, a surrogate, past
    // U+10FFFF, bytes UTF-8 never uses: each byte shows, none is dropped.
    verify_encoded("a\xC3", u"a\uFFFD");
    verify_encoded("\xE2\x82x", u"\uFFFD\uFFFDx");
    verify_encoded("\x80z", u"\uFFFDz");
    verify_encoded("\xC0\xAF", u"\uFFFD\uFFFD");
    verify_encoded("\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD");
    verify_encoded("\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD");
    verify_encoded("\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD");
    verify_encoded("\xFE\xFF", u"\uFFFD\uFFFD");
}

// What decides, at the Windows console, between UTF-8 and the ANSI code
// page: a name saved in cp1252 or GBK is not UTF-8, though bits of it may be.
TEST(IsWellFormedUtf8, TellsItFromOtherBytes)
{
    for (const std::string_view utf8 :
        {"", "Alex", "Jos\xC3\xA9", "\xE5\xBC\xA0\xE4\xB8\x9A", "\xF4\x8F\xBF\xBF"})
        EXPECT_TRUE(is_well_formed_utf8(utf8)) << utf8;
    for (const std::string_view other :
        {"Jos\xE9", "\xD5\xC5\xD2\xB5\xC9\xCF", "a\xC3", "\xED\xA0\x80", "\xC0\xAF", "Alex\x80"})
        EXPECT_FALSE(is_well_formed_utf8(other)) << testing::PrintToString(std::string(other));
}

// Each bound of Unicode's table of well-formed UTF-8 and of the surrogate
// ranges, from both sides: the code point in both forms, which each
// direction must turn into the other.
struct WellFormed {
    const char* why;
    std::u16string utf16;
    std::string utf8;
};
const WellFormed well_formed_bounds[] = {
    {"last of one byte", u"\u007F", "\x7F"},
    {"first of two bytes", u"\u0080", "\xC2\x80"},
    {"last of two bytes", u"\u07FF", "\xDF\xBF"},
    {"first of three bytes, lead E0", u"\u0800", "\xE0\xA0\x80"},
    {"last with lead E0", u"\u0FFF", "\xE0\xBF\xBF"},
    {"first with lead E1", u"\u1000", "\xE1\x80\x80"},
    {"last with lead EC", u"\uCFFF", "\xEC\xBF\xBF"},
    {"first with lead ED", u"\uD000", "\xED\x80\x80"},
    {"last before the surrogates", u"\uD7FF", "\xED\x9F\xBF"},
    {"first after the surrogates, lead EE", u"\uE000", "\xEE\x80\x80"},
    {"last of three bytes, lead EF", u"\uFFFF", "\xEF\xBF\xBF"},
    {"first of four bytes, lead F0: the first pair", {char16_t{0xD800}, char16_t{0xDC00}},
        "\xF0\x90\x80\x80"},
    {"lowest low surrogate after the highest high", {char16_t{0xDBFF}, char16_t{0xDC00}}, "\xF4\x8F\xB0\x80"},
    {"highest low surrogate after the lowest high", {char16_t{0xD800}, char16_t{0xDFFF}}, "\xF0\x90\x8F\xBF"},
    {"last below U+20000", u"\U0001FFFF", "\xF0\x9F\xBF\xBF"},
    {"U+20000: the lead's bits move", u"\U00020000", "\xF0\xA0\x80\x80"},
    {"last with lead F0", u"\U0003FFFF", "\xF0\xBF\xBF\xBF"},
    {"first with lead F1", u"\U00040000", "\xF1\x80\x80\x80"},
    {"last with lead F3", u"\U000FFFFF", "\xF3\xBF\xBF\xBF"},
    {"first with lead F4", u"\U00100000", "\xF4\x80\x80\x80"},
    {"last of all, lead F4: the last pair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
};

TEST(Utf16Bounds, EachWellFormedBoundConvertsBothWays)
{
    for (const auto& [why, utf16, utf8] : well_formed_bounds) {
        SCOPED_TRACE(why);
        verify_decoded(utf16, utf8);
        verify_encoded(utf8, utf16);
    }
}

// UTF-16 just outside each bound: a surrogate that is not one of a pair.
TEST(Utf16Bounds, UnitsBesideEachSurrogateBound)
{
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* why;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"lowest high surrogate, alone", {char16_t{0xD800}, u'.'}, replacement + "."},
        {"highest high surrogate, alone", {char16_t{0xDBFF}, u'.'}, replacement + "."},
        {"lowest low surrogate, alone", {char16_t{0xDC00}, u'.'}, replacement + "."},
        {"highest low surrogate, alone", {char16_t{0xDFFF}, u'.'}, replacement + "."},
        {"high, then the unit below the lows", {char16_t{0xDBFF}, char16_t{0xDBFF}},
            replacement + replacement},
        {"high, then the unit above the lows", {char16_t{0xD800}, char16_t{0xE000}},
            replacement + "\xEE\x80\x80"},
        {"high, then the unit below the surrogates", {char16_t{0xD800}, char16_t{0xD7FF}},
            replacement + "\xED\x9F\xBF"},
        {"lowest low surrogate, then another low one", {char16_t{0xDC00}, char16_t{0xDFFF}},
            replacement + replacement},
        {"high at the very end", {u'.', char16_t{0xDBFF}}, "." + replacement},
    };
    for (const auto& [why, utf16, utf8] : cases) {
        SCOPED_TRACE(why);
        verify_decoded(utf16, utf8);
    }
}

// UTF-8 just outside each bound: every byte that is not part of a
// well-formed character shows as U+FFFD of its own, and the next byte
// starts afresh.
TEST(Utf16Bounds, BytesBesideEachUtf8Bound)
{
    struct Case {
        const char* why;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"a continuation byte alone: lowest", "\x80.", u"\uFFFD."},
        {"a continuation byte alone: highest", "\xBF.", u"\uFFFD."},
        {"lead C1: overlong", "\xC1\xBF", u"\uFFFD\uFFFD"},
        {"lead C2, then below the continuations", "\xC2\x7F", u"\uFFFD\u007F"},
        {"lead C2, then above the continuations", "\xC2\xC0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"lead DF, then the highest continuation", "\xDF\xBF", u"\u07FF"},
        {"lead E0, then below A0: overlong", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
        {"lead E1, then below the continuations", "\xE1\x7F\x80", u"\uFFFD\u007F\uFFFD"},
        {"lead E1, third byte below the continuations", "\xE1\x80\x7F", u"\uFFFD\uFFFD\u007F"},
        {"lead E1, third byte above the continuations", "\xE1\x80\xC0", u"\uFFFD\uFFFD\uFFFD"},
        {"lead EC, then above the continuations", "\xEC\xC0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"lead ED, then A0: a surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"lead EE, then A0: no surrogate", "\xEE\xA0\x80", u"\uE800"},
        {"lead EF, then above the continuations", "\xEF\xC0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"lead F0, then below 90: overlong", "\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead F1, then 80", "\xF1\x80\x80\x80", u"\U00040000"},
        {"lead F1, fourth byte below the continuations", "\xF1\x80\x80\x7F", u"\uFFFD\uFFFD\uFFFD\u007F"},
        {"lead F3, then BF", "\xF3\xBF\xBF\xBF", u"\U000FFFFF"},
        {"lead F4, then 90: past U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead F5: past U+10FFFF", "\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead FF", "\xFF.", u"\uFFFD."},
        {"cut short by the end: two of three", "\xE1\x80", u"\uFFFD\uFFFD"},
        {"cut short by the end: three of four", "\xF0\x90\x80", u"\uFFFD\uFFFD\uFFFD"},
    };
    for (const auto& [why, utf8, utf16] : cases) {
        SCOPED_TRACE(why);
        verify_encoded(utf8, utf16);
    }
}

#ifndef _WIN32
// glibc's converter, which shares no code with the program's (Windows has
// none to compare with, so this runs where glibc is).
class Iconv {
public:
    Iconv(const char* to, const char* from) : descriptor_(iconv_open(to, from))
    {
        if (descriptor_ == reinterpret_cast<iconv_t>(-1)) // NOLINT(performance-no-int-to-ptr)
            throw std::runtime_error(std::string("iconv_open ") + from + " to " + to);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    ~Iconv() { iconv_close(descriptor_); }

    std::string operator()(std::string_view bytes)
    {
        std::string converted(bytes.size() * 4 + 8, '\0');
        char* in = const_cast<char*>(bytes.data()); // NOLINT: iconv takes no const
        std::size_t in_left = bytes.size();
        char* out = converted.data();
        std::size_t out_left = converted.size();
        if (iconv(descriptor_, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1))
            throw std::runtime_error("iconv");
        converted.resize(converted.size() - out_left);
        return converted;
    }

private:
    iconv_t descriptor_;
};

// Every code point but the surrogates, as glibc writes it in UTF-8 (and,
// where its UTF-16 module is there, in UTF-16), against what the program's
// conversions make of the other form. U+000A is left out: the report's
// line break leaves for the console as CR LF, on purpose
// (ConsoleUnits.LineBreaksLeaveAsCrLf).
TEST(Utf16Bounds, EveryCodePointAgreesWithIconv)
{
    // UCS-4 and UTF-8 are built into glibc's iconv, also under qemu-user.
    Iconv to_utf8{"UTF-8", "UCS-4LE"};
#ifdef RECORD_ICONV_KNOWS_UTF16
    Iconv to_utf16{"UTF-16LE", "UCS-4LE"};
#endif
    for (char32_t block = 0; block <= 0x10FFFF; block += 0x1000) {
        std::string code_points;
        std::u16string utf16;
        for (char32_t code_point = block; code_point < block + 0x1000; ++code_point) {
            if (code_point == '\n' || (code_point >= 0xD800 && code_point <= 0xDFFF))
                continue;
            for (unsigned shift = 0; shift < 32; shift += 8)
                code_points += static_cast<char>((code_point >> shift) & 0xFFU);
            record_table::append_utf16(utf16, code_point);
        }
        if (code_points.empty())
            continue;
        const std::string utf8 = to_utf8(code_points);
        SCOPED_TRACE(testing::Message() << "code points U+" << std::hex << static_cast<unsigned long>(block)
                                        << " to U+" << static_cast<unsigned long>(block + 0xFFF));
        ASSERT_EQ(decoded(utf16, {}, 65536, Utf16Decoder::unit_room, false), utf8);
        ASSERT_EQ(encoded(utf8, 4096), utf16);
#ifdef RECORD_ICONV_KNOWS_UTF16
        ASSERT_EQ(
            record_table::utf16_bytes(utf16, record_table::ByteOrder::little_endian), to_utf16(code_points));
#endif
    }
}
#endif

} // namespace
