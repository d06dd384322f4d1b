// The Windows console's UTF-16, converted for the reader and from the
// report, with the console's units arriving in pieces.

#include "utf16.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
// bytes at a time, until it says the input has ended.
std::string decoded(std::u16string_view units, std::vector<std::size_t> pieces, std::size_t read_size)
{
    console = {std::u16string(units), std::move(pieces)};
    Utf16Decoder decoder{true};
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

// Whole, a unit per console read, cut in two at every unit, and each of
// those read a byte, two and three bytes at a time and in large reads.
void verify_decoded(std::u16string_view units, std::string_view expected)
{
    std::vector<std::vector<std::size_t>> deliveries{{}, {1}};
    for (std::size_t cut = 1; cut < units.size(); ++cut)
        deliveries.push_back({cut, units.size()});
    for (const auto& pieces : deliveries) {
        for (const std::size_t read_size : {1U, 2U, 3U, 65536U}) {
            SCOPED_TRACE(testing::Message()
                << "console pieces " << testing::PrintToString(pieces) << ", reads of " << read_size);
            EXPECT_EQ(decoded(units, pieces, read_size), expected);
            if (testing::Test::HasFailure())
                return;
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

} // namespace
