#pragma once

#include <cstddef>
#include <string_view>

// UTF-16, which the Windows console reads and writes and Windows tools save
// text files in, turned to and from the UTF-8 that the program works in.
// No system call here, so that the tests run it anywhere: the console's
// units come from src/descriptor.cpp, a file's from src/text_source.cpp.

// UTF-16 as UTF-8, the way the C runtime's text mode reads a console: CR
// LF is one line break ('\n'), and where `ctrl_z_ends_input`, a Ctrl-Z
// (U+001A) ends the input: what came before it is read, and nothing after
// it, ever. An unpaired surrogate becomes U+FFFD. Nothing is lost or
// doubled however the units arrive and whatever `size` each read asks for:
// a surrogate pair or CR LF split between two reads of units is joined, and
// a character that does not fit is handed over in the next reads.
class Utf16Decoder {
public:
    // The units are only read once written, so they start unset: the
    // decoder lives on the reader's stack, and every run would clear them.
    // cppcheck-suppress uninitMemberVar
    explicit Utf16Decoder(bool ctrl_z_ends_input) : ctrl_z_ends_input_(ctrl_z_ends_input) {}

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
            const std::size_t count = read_units(units_ + held, unit_capacity - held);
            units_ended_ = count == 0;
            end_ = held + count;
        }
    }

private:
    // The console hands over a line at a time; this holds more than a line.
    static constexpr std::size_t unit_capacity = 4096;

    std::size_t drain(char* into, std::size_t size);
    // Turns the next character of units_ into carry_; false when deciding
    // it needs the next read of units.
    bool decode_next();
    // Moves what waits for the next unit (a CR, a high surrogate) to the
    // front of units_: the count of units kept.
    std::size_t hold_waiting_unit();

    bool ctrl_z_ends_input_;
    char16_t units_[unit_capacity];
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
// console. A byte that is not part of a well-formed UTF-8 character
// becomes U+FFFD.
std::size_t console_units(std::string_view& bytes, char16_t* into, std::size_t room);
