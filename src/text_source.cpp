// Standard input as text: a byte order mark dropped, UTF-16 decoded to UTF-8.

#include "text_source.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view utf8_mark = "\xEF\xBB\xBF";
constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";

// Not starts_with(): it is substr() underneath, whose range check throws,
// a call into libstdc++ where it is not inlined (-O0).
bool begins_with(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// True when `start` is a mark or the beginning of one.
bool could_be_a_mark(std::string_view start)
{
    return begins_with(utf8_mark, start) || begins_with(utf16_little_endian_mark, start)
        || begins_with(utf16_big_endian_mark, start);
}

} // namespace

TextSource::TextSource(int fd, std::span<char16_t> utf16_units)
    : fd_(fd),
      console_(is_console(fd)),
      console_text_{ctrl_z_ends_input, utf16_units},
      utf16_file_text_{ctrl_z_ends_input, utf16_units}
{
}

std::size_t TextSource::read(char* into, std::size_t size)
{
    switch (form_) {
    case Form::undecided:
        return read_first(into, size);
    case Form::bytes:
        return read_bytes(into, size);
    case Form::utf16_little_endian:
    case Form::utf16_big_endian:
        break;
    }
    return read_utf16_file(into, size);
}

std::size_t TextSource::read_first(char* into, std::size_t size)
{
    // No further than a mark reaches, so that the bytes after a UTF-16
    // mark are all read as UTF-16.
    std::size_t count = 0;
    while (count < longest_mark && could_be_a_mark({into, count})) {
        const std::size_t got = read_input(into + count, longest_mark - count);
        if (got == 0)
            break;
        count += got;
        const std::string_view start(into, count);
        if (begins_with(start, utf16_little_endian_mark) || begins_with(start, utf16_big_endian_mark)) {
            form_ = begins_with(start, utf16_little_endian_mark) ? Form::utf16_little_endian
                                                                 : Form::utf16_big_endian;
            if (count > utf16_little_endian_mark.size())
                held_byte_ = static_cast<unsigned char>(into[utf16_little_endian_mark.size()]);
            return read(into, size);
        }
        if (begins_with(start, utf8_mark)) {
            form_ = Form::bytes;
            return read_bytes(into, size);
        }
    }
    // Not a mark, or one cut short by the end of input: text.
    form_ = Form::bytes;
    return up_to_ctrl_z(into, count);
}

std::size_t TextSource::read_bytes(char* into, std::size_t size)
{
    return up_to_ctrl_z(into, read_input(into, size));
}

std::size_t TextSource::read_utf16_file(char* into, std::size_t size)
{
    return utf16_file_text_.read(
        into, size, [this](char16_t* units, std::size_t count) { return read_file_units(units, count); });
}

std::size_t TextSource::read_input(char* into, std::size_t size)
{
    if (console_) {
        // Not stopped at the units' end: the decoder asks for none after
        // it, and still hands over what it holds.
        return console_text_.read(into, size, [this](char16_t* units, std::size_t count) {
            return count_or_end(read_console(fd_, units, count));
        });
    }
    return ended_ ? 0 : count_or_end(read_some(fd_, into, size));
}

std::size_t TextSource::count_or_end(ReadResult result)
{
    if (result.count == 0) {
        ended_ = true;
        error_ = result.error;
    }
    return result.count;
}

std::size_t TextSource::up_to_ctrl_z(const char* bytes, std::size_t count)
{
    if constexpr (ctrl_z_ends_input) {
        if (const void* ctrl_z = std::memchr(bytes, '\x1A', count)) {
            ended_ = true;
            return static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - bytes);
        }
    }
    return count;
}

std::size_t TextSource::read_file_units(char16_t* into, std::size_t size)
{
    // The bytes are read into the units' own room and paired up in place:
    // unit i is made of bytes 2i and 2i + 1, which it then overwrites.
    auto* const bytes = reinterpret_cast<unsigned char*>(into);
    std::size_t count = 0;
    if (held_byte_ >= 0) {
        bytes[count++] = static_cast<unsigned char>(held_byte_);
        held_byte_ = -1;
    }
    while (count < 2) {
        const std::size_t got = read_input(reinterpret_cast<char*>(bytes) + count, 2 * size - count);
        if (got == 0) {
            // An odd byte at the very end is no character. After a high
            // surrogate the two make one error, as WHATWG's decoder has
            // it: the end alone turns the held surrogate into U+FFFD.
            if (count == 0 || high_surrogate_last_)
                return 0;
            into[0] = replacement_character;
            return 1;
        }
        count += got;
    }
    if (count % 2 != 0)
        held_byte_ = bytes[count - 1];
    const bool little_endian = form_ == Form::utf16_little_endian;
    for (std::size_t unit = 0; unit < count / 2; ++unit) {
        const unsigned first = bytes[2 * unit];
        const unsigned second = bytes[2 * unit + 1];
        into[unit] = static_cast<char16_t>(little_endian ? (second << 8U) | first : (first << 8U) | second);
    }
    high_surrogate_last_ = is_high_surrogate(into[count / 2 - 1]);
    return count / 2;
}
