/*
 * Plays standard input from memory and logs output, behind the same functions the program calls
 * for its descriptors. A feed replaces the input, as bytes or as console units, and clears the
 * logs, the consoles and the planned failures, so consoles and failing writes have to be set up
 * after it and before the run. Reads then draw on the fed text piece by piece, while each write is
 * logged first and only then checked against the planned failures.
 */
#include "piecewise.hpp"

#include "descriptor.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <set>
#include <utility>

namespace {

// Standard input, bytes or units, and where its pieces end.
template <class Char> struct Fed {
    std::basic_string<Char> text;
    std::size_t next = 0;
    std::vector<std::size_t> sizes;
    std::size_t size_index = 0;
    // What is left of the current piece; it outlasts a read that had less room than the piece.
    std::size_t piece_left = 0;
    int error_at_end = 0;
    bool end_reported = false;

    ReadResult read(Char* into, std::size_t size)
    {
        // A terminal waits for more at a read after its end: the reader
        // promises never to make one, so a test that does is stopped.
        if (end_reported) {
            static_cast<void>(
                std::fputs("piecewise: standard input was read again after its end was reported\n", stderr));
            std::abort();
        }
        const std::size_t left = text.size() - next;
        // The read that hands over the last bytes reports no error; only the next one tells the
        // end or the error, and either counts as the end reported.
        if (left == 0) {
            end_reported = true;
            return {0, error_at_end};
        }
        // A new size is taken only once the last piece is used up. With sizes {3}, five bytes of
        // text and room for 2, the reads return 2, 1 and 2.
        if (piece_left == 0)
            piece_left = sizes.empty() ? left : sizes[size_index++ % sizes.size()];
        const std::size_t count = std::min({size, piece_left, left});
        std::copy_n(text.data() + next, count, into);
        next += count;
        piece_left -= count;
        return {count, 0};
    }
};

Fed<char> fed_bytes;
Fed<char16_t> fed_units;
bool console_input = false;
std::set<int> consoles;
std::map<int, std::vector<std::string>> byte_writes;
std::map<int, std::vector<std::u16string>> unit_writes;
std::map<int, std::size_t> write_calls;
std::map<std::pair<int, std::size_t>, int> failing;

template <class Char>
Fed<Char> fed_from(std::basic_string_view<Char> text, std::vector<std::size_t> sizes, int read_error)
{
    Fed<Char> fed{std::basic_string<Char>(text), 0, std::move(sizes)};
    // A piece of size 0 would return a count of 0 without error, which is how the end looks to the
    // reader.
    std::erase(fed.sizes, 0);
    fed.error_at_end = read_error;
    return fed;
}

// What was written, and to what, is forgotten.
void forget_the_outputs()
{
    consoles.clear();
    byte_writes.clear();
    unit_writes.clear();
    write_calls.clear();
    failing.clear();
}

// 0, or the error the next write to `fd` is to fail with.
int next_write_fails(int fd)
{
    // The count starts at 0 and goes up with failed writes too; byte and unit writes to one
    // descriptor share it.
    const auto found = failing.find({fd, write_calls[fd]++});
    return found == failing.end() ? 0 : found->second;
}

} // namespace

namespace piecewise {

void feed(std::string_view input, std::vector<std::size_t> piece_sizes, int read_error)
{
    // A fresh object also resets the position and the reported end, so many runs can follow each
    // other in one process.
    fed_bytes = fed_from(input, std::move(piece_sizes), read_error);
    fed_units = {};
    console_input = false;
    forget_the_outputs();
}

void feed_console(std::u16string_view units, std::vector<std::size_t> piece_sizes, int read_error)
{
    fed_bytes = {};
    fed_units = fed_from(units, std::move(piece_sizes), read_error);
    console_input = true;
    forget_the_outputs();
}

void make_console(int fd)
{
    consoles.insert(fd);
}

void fail_write(int fd, std::size_t call, int error)
{
    failing[{fd, call}] = error;
}

std::string written(int fd)
{
    const auto& calls = byte_writes[fd];
    return std::accumulate(calls.begin(), calls.end(), std::string());
}

std::vector<std::string> writes(int fd)
{
    return byte_writes[fd];
}

std::vector<std::u16string> console_writes(int fd)
{
    return unit_writes[fd];
}

} // namespace piecewise

ReadResult read_some(int fd, char* into, std::size_t size)
{
    return fd == 0 && !console_input ? fed_bytes.read(into, size) : ReadResult{0, 0};
}

int write_all(int fd, const char* bytes, std::size_t size)
{
    byte_writes[fd].emplace_back(bytes, size);
    return next_write_fails(fd);
}

bool is_console(int fd)
{
    // For descriptor 0 the last feed alone decides.
    return fd == 0 ? console_input : consoles.contains(fd);
}

ReadResult read_console(int fd, char16_t* into, std::size_t size)
{
    return fd == 0 && console_input ? fed_units.read(into, size) : ReadResult{0, 0};
}

int write_console(int fd, const char16_t* units, std::size_t count)
{
    unit_writes[fd].emplace_back(units, count);
    return next_write_fails(fd);
}

Character ansi_character(std::string_view bytes)
{
    // Needs at least one byte: each byte is a whole character here, so only the first is looked
    // at.
    return {piecewise::ansi_code_point(static_cast<unsigned char>(bytes.front())), 1};
}
