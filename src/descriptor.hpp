#pragma once

#include "character.hpp"

#include <cstddef>
#include <string_view>

// The program's only calls to the operating system, and nothing else: the
// tests stand in for all of it (tests/helpers/piecewise.*). Reads and
// writes retry a call a signal interrupted, and wait (poll) on a descriptor
// that is non-blocking and not ready yet: the parent set that mode and owns
// it, so the flags are never changed.

struct ReadResult {
    std::size_t count; // 0 at the end of input or on a read error
    int error; // 0, or the errno of a failed read
};

// Reads at most `size` bytes (at least 1) from `fd` into `into`.
ReadResult read_some(int fd, char* into, std::size_t size);

// Writes all of `bytes` to `fd`: 0, or the errno of the failure.
int write_all(int fd, const char* bytes, std::size_t size);

// True when `fd` is a console that is read and written in UTF-16 units
// (Windows' console); never on other systems, whose terminals take bytes.
bool is_console(int fd);

// Reads at most `size` units (at least 1) of a console's text; a failed
// read is EIO, as the console's errors are no errno.
ReadResult read_console(int fd, char16_t* into, std::size_t size);

// Writes all `count` units to a console: 0, or EIO.
int write_console(int fd, const char16_t* units, std::size_t count);

// The character of the system's ANSI code page at the start of `bytes`
// (not empty): a double-byte code page's lead byte is read with the byte
// after it.
Character ansi_character(std::string_view bytes);
