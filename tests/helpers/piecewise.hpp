#pragma once

// Stands in for the program's descriptors in process: standard input is a
// text given here, as bytes or as a console's UTF-16 units, handed over in
// pieces of chosen sizes, and whatever is written is kept, call by call.
// Where a piece ends depends on nothing but the sizes, so a test or a
// fuzzer decides exactly where the reader must refill.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace piecewise {

// From now on each read returns at most the rest of the current piece; the
// piece sizes repeat in turn, and an empty list hands the input over whole
// (as far as the reader's buffer takes it). Once the input is used up, a
// read finds its end, or fails with `read_error` where that is not 0; a
// read after that stops the program, as a terminal would wait there. What
// was written, the consoles and the failing writes are forgotten.
void feed(std::string_view input, std::vector<std::size_t> piece_sizes = {}, int read_error = 0);

// The same, with standard input a console that hands over `units`.
void feed_console(std::u16string_view units, std::vector<std::size_t> piece_sizes = {}, int read_error = 0);

// From now on `fd` is a console, written in units.
void make_console(int fd);

// From now on the write to `fd` that is its `call`th (from 0, counting
// every write to it since the feed) fails with `error`; the others succeed.
void fail_write(int fd, std::size_t call, int error);

// The bytes written to `fd` since the last feed, all together.
std::string written(int fd);

// Each write to `fd` that was tried, failed ones too, in order: bytes.
std::vector<std::string> writes(int fd);

// The same for a console: its units, write by write.
std::vector<std::u16string> console_writes(int fd);

// The code page that stands in for the system's ANSI one: Latin-1, each
// byte the code point of its value (cp1252's é is Latin-1's).
constexpr char32_t ansi_code_point(unsigned char byte)
{
    return byte;
}

} // namespace piecewise
