#pragma once

#include "character.hpp"

#include <cstddef>
#include <span>
#include <string_view>

// UTF-16, which the Windows console reads and writes and Windows tools save
// text files in, turned to and from the UTF-8 that the program works in.
// No system call here, so that the tests run it anywhere: src/text_source.cpp
// decodes the console's units and a file's, src/output.cpp writes the
// console's.

constexpr bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

constexpr bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// UTF-16 as UTF-8, the way the C runtime's text mode reads a console: CR
// LF is one line break ('\n'), and where `ctrl_z_ends_input`, a Ctrl-Z
// (U+001A) ends the input: what came before it is read, and nothing after
// it, ever. Malformed units become U+FFFD as the WHATWG Encoding
// Standard's UTF-16 decoder has it: one for each unpaired surrogate, and
// the unit after an unpaired high surrogate is read on its own. Nothing is
// lost or doubled however the units arrive and whatever `size` each read
// asks for: a surrogate pair or CR LF split between two reads of units is
// joined, and a character that does not fit is handed over in the next
// reads.
class Utf16Decoder {
public:
    // The room its owner gives it, in units: a read of a UTF-16 file fills
    // it with bytes, two to a unit; a read of the console takes at most
    // the 1,024 units that descriptor.cpp asks for.
    static constexpr std::size_t unit_room = 4096;

    // `units` (at least 2) is the room that each read of units fills; it
    // belongs to the caller, so that its bounds are those of an array of
    // its own, and is only read once written.
    Utf16Decoder(bool ctrl_z_ends_input, std::span<char16_t> units)
        : ctrl_z_ends_input_(ctrl_z_ends_input), units_(units)
    {
    }

    // Writes at most `size` bytes (at least 1) into `into`: the count, or 0
    // at the end of input. `read_units(char16_t* into, std::size_t size)`
    // reads at most `size` units (at least 1): the count, or 0 at the end of
    // the units, after which it is never called again.
    template <class ReadUnits> std::size_t read(char* into, std::size_t size, ReadUnits read_units)
    {
        for (;;) {
            const std::size_t written = drain(into, size);
            if (written > 0 || stopped_ || units_ended_)
                return written;
            const std::size_t held = hold_waiting_unit();
            const std::size_t count = read_units(units_.data() + held, units_.size() - held);
            units_ended_ = count == 0;
            end_ = held + count;
        }
    }

private:
    std::size_t drain(char* into, std::size_t size);
    // Turns the next character of units_ into carry_; false when deciding
    // it needs the next read of units.
    bool decode_next();
    // Moves what waits for the next unit (a CR, a high surrogate) to the
    // front of units_: the count of units kept.
    std::size_t hold_waiting_unit();

    bool ctrl_z_ends_input_;
    std::span<char16_t> units_;
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool units_ended_ = false;
    bool stopped_ = false; // by a Ctrl-Z
    char carry_[4] = {};
    std::size_t carry_begin_ = 0;
    std::size_t carry_end_ = 0;
};

// Converts the leading whole characters of `bytes` that fit in `room`
// units (at least 2) to UTF-16 into `into`, and removes them from `bytes`:
// the count of units. '\n' becomes CR LF, as text mode writes it to the
// console; `next(bytes)` is any other Character at the start of `bytes`.
template <class NextCharacter>
std::size_t console_units(std::string_view& bytes, char16_t* into, std::size_t room, NextCharacter next)
{
    std::size_t written = 0;
    while (!bytes.empty() && room - written >= 2) {
        if (bytes.front() == '\n') {
            into[written++] = u'\r';
            into[written++] = u'\n';
            bytes.remove_prefix(1);
            continue;
        }
        const Character character = next(bytes);
        if (character.code_point >= 0x10000) {
            const char32_t offset = character.code_point - 0x10000;
            into[written++] = static_cast<char16_t>(0xD800 + (offset >> 10U));
            into[written++] = static_cast<char16_t>(0xDC00 + (offset & 0x3FFU));
        } else {
            into[written++] = static_cast<char16_t>(character.code_point);
        }
        bytes.remove_prefix(character.length);
    }
    return written;
}

// The same for UTF-8: a byte that is not part of a well-formed UTF-8
// character becomes U+FFFD.
std::size_t console_units(std::string_view& bytes, char16_t* into, std::size_t room);

// True when all of `bytes` is well-formed UTF-8.
bool is_well_formed_utf8(std::string_view bytes);
