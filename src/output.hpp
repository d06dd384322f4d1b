#pragma once

#include <cstddef>
#include <string_view>

// Standard output, buffered so that a run costs as few writes as its prompts
// allow. The first failed write is remembered; later output is dropped, and
// finish() turns the failure into a message and a non-zero status.
class Output {
public:
    // Only the bytes written so far are ever looked at.
    // cppcheck-suppress uninitMemberVar
    explicit Output(int fd) : fd_(fd) {}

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
    // Far more than one run writes: five prompts, two banner lines, five echo
    // lines of at most 31 name bytes or 47 characters of number each.
    static constexpr std::size_t capacity = 1024;

    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    char buffer_[capacity];
};
