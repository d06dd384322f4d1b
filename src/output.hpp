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

    // Flushes and returns the exit status: 0, or 1 with
    // "record: write error: <reason>" on standard error if any write failed.
    int finish();

private:
    // Far more than one run writes: five prompts, two banner lines, five echo
    // lines of at most 31 name bytes or 47 characters of number each.
    static constexpr std::size_t capacity = 1024;

    int fd_;
    int error_ = 0;
    std::size_t used_ = 0;
    char buffer_[capacity];
};
