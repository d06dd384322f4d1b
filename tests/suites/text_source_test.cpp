// Standard input in each of its forms, read through its own UTF-16 room:
// however small the room and however the bytes arrive, the text comes out
// whole and no read of the file goes past the room. The room is handed
// over two ways: followed by units that must stay as they were, which
// every build checks, and as an array of its own, whose end the sanitizers
// watch (a read past it, too).

#include "deliveries.hpp"
#include "piecewise.hpp"
#include "record_table.hpp"
#include "text_source.hpp"
#include "utf16.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using record_table::ByteOrder;
using record_table::utf16_file;

// Everything `source` hands over, `read_size` bytes at a time.
std::string read_all(TextSource& source, std::size_t read_size)
{
    std::string text;
    std::vector<char> buffer(read_size);
    for (std::size_t got = source.read(buffer.data(), read_size); got > 0;
         got = source.read(buffer.data(), read_size))
        text.append(buffer.data(), got);
    return text;
}

// Many reads long at the largest room: characters of one, two and three
// bytes of UTF-8, a surrogate pair, a CR LF.
constexpr std::size_t lines = 2000;
const std::u16string utf16_text
    = record_table::repeated(std::u16string_view(u"Jos\u00E9 \u4E1A \U00020BB7\r\n"), lines);
const std::string utf8_text
    = record_table::repeated(std::string_view("Jos\u00E9 \u4E1A \U00020BB7\r\n"), lines);
const std::string decoded_utf16
    = record_table::repeated(std::string_view("Jos\u00E9 \u4E1A \U00020BB7\n"), lines);

struct Form {
    const char* name;
    std::string bytes;
    std::string text;
};
const Form forms[] = {
    {"bytes", utf8_text, utf8_text},
    {"utf8_with_mark", record_table::utf8_mark + utf8_text, utf8_text},
    {"utf16_little_endian", utf16_file(utf16_text, ByteOrder::little_endian), decoded_utf16},
    {"utf16_big_endian", utf16_file(utf16_text, ByteOrder::big_endian), decoded_utf16},
};

TEST(TextSource, StaysInsideItsRoomAndReadsEveryForm)
{
    constexpr std::size_t guard = 64;
    constexpr char16_t untouched = 0x5A5A;
    for (const auto& [name, bytes, text] : forms) {
        for (const std::size_t room :
            {std::size_t{2}, std::size_t{3}, std::size_t{7}, Utf16Decoder::unit_room}) {
            for (const auto& pieces : deliveries::of(bytes.size())) {
                SCOPED_TRACE(testing::Message() << name << ", a room of " << room << " units, pieces of "
                                                << testing::PrintToString(pieces));
                // Followed by a guard.
                std::vector<char16_t> guarded(room + guard, untouched);
                piecewise::feed(bytes, pieces);
                TextSource source{0, std::span(guarded).first(room)};
                EXPECT_EQ(read_all(source, 65536), text);
                EXPECT_TRUE(std::all_of(guarded.begin() + static_cast<std::ptrdiff_t>(room), guarded.end(),
                    [](char16_t unit) { return unit == untouched; }))
                    << "a read wrote past the room";
                // An array of its own, read in the least a read may ask for.
                std::vector<char16_t> own(room);
                piecewise::feed(bytes, pieces);
                TextSource own_source{0, own};
                EXPECT_EQ(read_all(own_source, TextSource::longest_mark), text);
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

} // namespace
