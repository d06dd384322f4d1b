// UTF-16 decoded into UTF-8 for the reader, UTF-8 into UTF-16 for the console.

#include "utf16.hpp"

#include <algorithm>

namespace {

// Turns UTF-16 units into UTF-8 bytes a character at a time, and checks and steps through UTF-8
// for the opposite direction. In the decoder, drain empties the carry buffer into the caller's and
// calls decode_next to refill it, so a character may be split over several reads. When decode_next
// can't decide without a further unit, hold_waiting_unit moves that unit to the front before the
// next units are read in behind it. Malformed input in either direction becomes U+FFFD and
// decoding goes on.
constexpr char16_t ctrl_z = 0x1A;

// UTF-8 for `code_point` into `out` (room for 4): the count of bytes.
std::size_t encode_utf8(char32_t code_point, char* out)
{
    const auto byte = [](char32_t bits) { return static_cast<char>(static_cast<unsigned char>(bits)); };
    if (code_point < 0x80) {
        out[0] = byte(code_point);
        return 1;
    }
    if (code_point < 0x800) {
        out[0] = byte(0xC0 | (code_point >> 6));
        out[1] = byte(0x80 | (code_point & 0x3F));
        return 2;
    }
    // U+20AC, for example, gives E2 82 AC: its top 4 bits, then two groups of 6.
    if (code_point < 0x10000) {
        out[0] = byte(0xE0 | (code_point >> 12));
        out[1] = byte(0x80 | ((code_point >> 6) & 0x3F));
        out[2] = byte(0x80 | (code_point & 0x3F));
        return 3;
    }
    out[0] = byte(0xF0 | (code_point >> 18));
    out[1] = byte(0x80 | ((code_point >> 12) & 0x3F));
    out[2] = byte(0x80 | ((code_point >> 6) & 0x3F));
    out[3] = byte(0x80 | (code_point & 0x3F));
    return 4;
}

// The well-formed UTF-8 character at the start of `bytes` (Unicode's table
// of well-formed byte sequences: no overlong form, no surrogate, nothing
// past U+10FFFF) and its length, or a length of 0 for none.
Character decode_utf8(std::string_view bytes)
{
    // The index is unchecked, so `bytes` must not be empty; the loops that lead here test that
    // first.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code_point = 0;
    // These bounds are for the second byte alone; later ones take 80 to BF. After E0 it starts at
    // A0, as less would encode below U+0800; after ED it stops at 9F, short of the surrogates;
    // after F4 at 8F, which is U+10FFFF.
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0FU;
        lowest = lead == 0xE0 ? 0xA0 : 0x80;
        highest = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07U;
        lowest = lead == 0xF0 ? 0x90 : 0x80;
        highest = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return {0, 0};
    }
    if (bytes.size() < length)
        return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = at(i);
        if (next < (i == 1 ? lowest : 0x80) || next > (i == 1 ? highest : 0xBF))
            return {0, 0};
        code_point = (code_point << 6) | (next & 0x3FU);
    }
    return {code_point, length};
}

} // namespace

std::size_t Utf16Decoder::drain(char* into, std::size_t size)
{
    std::size_t written = 0;
    for (;;) {
        const std::size_t moved = std::min(size - written, carry_end_ - carry_begin_);
        std::copy_n(carry_ + carry_begin_, moved, into + written);
        carry_begin_ += moved;
        written += moved;
        // Carried bytes go out before another character is decoded, since decode_next overwrites
        // carry_.
        if (carry_begin_ < carry_end_ || written == size || stopped_ || next_ == end_ || !decode_next())
            return written;
    }
}

bool Utf16Decoder::decode_next()
{
    const char32_t unit = units_[next_];
    const bool last = next_ + 1 == end_;
    // CR and a high surrogate depend on the unit after them.
    if ((unit == '\r' || is_high_surrogate(unit)) && last && !units_ended_)
        return false;
    char32_t code_point = unit;
    std::size_t used = 1;
    if (unit == ctrl_z && ctrl_z_ends_input_) {
        stopped_ = true;
        // Dropping the units left over and setting stopped_ makes each later drain return 0.
        next_ = end_;
        return false;
    }
    if (unit == '\r' && !last && units_[next_ + 1] == '\n') {
        code_point = '\n';
        used = 2;
    } else if (is_high_surrogate(unit)) {
        // With no unit after it, 0 stands in: not a low surrogate, so the high one becomes U+FFFD.
        const char32_t low = last ? 0 : units_[next_ + 1];
        if (is_low_surrogate(low)) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            code_point = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            used = 2;
        } else {
            code_point = replacement_character;
        }
    } else if (is_low_surrogate(unit)) {
        code_point = replacement_character;
    }
    next_ += used;
    carry_begin_ = 0;
    carry_end_ = encode_utf8(code_point, carry_);
    return true;
}

std::size_t Utf16Decoder::hold_waiting_unit()
{
    // Only the last unit read can wait, and only when nothing came after it.
    const std::size_t kept = end_ - next_;
    // At most one unit is kept, so a room of 2 leaves space for a read.
    if (kept > 0)
        units_[0] = units_[next_];
    next_ = 0;
    return kept;
}

std::size_t console_units(std::string_view& bytes, char16_t* into, std::size_t room)
{
    // A malformed sequence gives up one byte at a time: E2 82 41 becomes U+FFFD, U+FFFD, 'A'.
    return console_units(bytes, into, room, [](std::string_view rest) {
        const Character character = decode_utf8(rest);
        return character.length > 0 ? character : Character{replacement_character, 1};
    });
}

bool is_well_formed_utf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const std::size_t length = decode_utf8(bytes).length;
        // Removing a length of 0 would loop forever.
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}
