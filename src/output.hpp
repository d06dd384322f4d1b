#pragma once

#include <cstddef>
#include <string_view>

// Standard output, buffered so that a run costs as few writes as its prompts
// allow. Its rules, which the tests hold it to:
//   - a text is never split across writes;
//   - a text that would overflow the buffer has the buffer flushed first;
//   - a text longer than the buffer goes out whole, in one write (on a
//     console, with one choice of its code page, below);
//   - after a failed write nothing more is written, and finish() tells the
//     first failure, with a non-zero status.
// A console (descriptor.hpp) is written in UTF-16: each write's bytes are
// UTF-8 when they all are, and the ANSI code page's otherwise (as Notepad
// decides for a file; PowerShell 5.1's Set-Content saves a name so). The
// program's own texts are ASCII, alike in both, and the first rule keeps
// a name within one write, so the choice for a write is the name's.
class Output {
public:
    // Far more than one run writes: five prompts, two banner lines, five echo
    // lines of at most name_capacity - 1 name bytes (record.hpp) or 47
    // characters of number each.
    static constexpr std::size_t capacity = 1024;

    explicit Output(int fd);

    void text(std::string_view bytes);
    void integer(int value);
    // C's "%f": fixed notation, six decimals, of the value widened to double.
    void fixed6(float value);

    // Sends everything buffered so far.
    void flush();

    // Flushes and returns the exit status: 0, or 1 when reading failed
    // (`read_error` is its errno) or any write failed, with a line for
    // each on standard error: "record: read error: <reason>", then
    // "record: write error: <reason>".
    int finish(int read_error);

private:
    // One write of `bytes`, unless one has failed.
    void send(std::string_view bytes);

    int fd_;
    bool console_;
    int error_ = 0;
    std::size_t used_ = 0;
    char buffer_[capacity];
};
