#pragma once

#include <cstddef>
#include <string_view>

// The Windows console reads and writes UTF-16; the program works in UTF-8.
// These convert between the two and make no system call, so that the tests
// run them anywhere; src/descriptor.cpp hands them the console's units.

// Reads at most `size` UTF-16 units (at least 1) from the console into
// `into`: the count, or 0 at the end of input or on an error.
using ReadConsoleUnits = std::size_t (*)(char16_t* into, std::size_t size);

// Console input as UTF-8, as the C runtime's text mode reads a console:
// CR LF is one line break ('\n'), and a Ctrl-Z (U+001A) ends the input:
// what was typed before it is read, and nothing after it, ever. An
// unpaired surrogate becomes U+FFFD. Nothing is lost or doubled however
// the units arrive and whatever `size` each read asks for: a surrogate
// pair or CR LF split between two console reads is joined, and a character
// that does not fit is handed over in the next reads.
class ConsoleDecoder {
public:
    // Writes at most `size` bytes (at least 1) into `into`: the count, or 0
    // at the end of input.
    std::size_t read(char* into, std::size_t size, ReadConsoleUnits read_units);

private:
    // The console hands over a line at a time; this holds more than a line.
    static constexpr std::size_t unit_capacity = 4096;

    std::size_t drain(char* into, std::size_t size);
    // Turns the next character of units_ into carry_; false when deciding
    // it needs the next console read.
    bool decode_next();
    void refill(ReadConsoleUnits read_units);

    char16_t units_[unit_capacity] = {};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
    bool source_ended_ = false;
    bool stopped_ = false; // by a Ctrl-Z
    char carry_[4] = {};
    std::size_t carry_begin_ = 0;
    std::size_t carry_end_ = 0;
};

// Converts the leading whole characters of `bytes` that fit in `room`
// units (at least 2) to UTF-16 into `into`, and removes them from `bytes`:
// the count of units. '\n' becomes CR LF, as text mode writes it. A byte
// that is not part of a well-formed UTF-8 character becomes U+FFFD.
std::size_t console_units(std::string_view& bytes, char16_t* into, std::size_t room);
