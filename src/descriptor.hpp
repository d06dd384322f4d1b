#pragma once

#include <cstddef>

// The program's only calls to the operating system's read and write. Both
// retry a call a signal interrupted, and wait (poll) on a descriptor that is
// non-blocking and not ready yet: the parent set that mode and owns it, so
// the flags are never changed.

struct ReadResult {
    std::size_t count; // 0 at the end of input or on a read error
    int error; // 0, or the errno of a failed read
};

// Reads at most `size` bytes (at least 1) from `fd` into `into`.
ReadResult read_some(int fd, char* into, std::size_t size);

// Writes all of `bytes` to `fd`: 0, or the errno of the failure.
int write_all(int fd, const char* bytes, std::size_t size);
