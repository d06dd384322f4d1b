#pragma once

#include <cstddef>
#include <string_view>

class Output;

// Standard input, read in large blocks. Before it waits for more bytes it
// flushes `pending`, so a prompt is out before the program waits for its
// answer. The end of input, or a read error, is final: once met, the
// descriptor is never read again.
class Input {
public:
    // The buffer is left uninitialised: only the bytes read are ever looked at,
    // and untouched pages cost neither time nor memory.
    // cppcheck-suppress uninitMemberVar
    Input(int fd, Output& pending) : fd_(fd), pending_(pending) {}

    // The buffered bytes not yet consumed, refilled when none are left; empty
    // only at the end of input. A NUL follows the view, so the <cstring>
    // span functions stop at its end (a NUL inside it is the caller's to see).
    std::string_view window();

    void consume(std::size_t count) { begin_ += count; }

    // The next byte, or -1 at the end of input.
    int peek();

private:
    // Big reads let a huge token stream at the speed of the page cache; the
    // size is fixed, so memory does not grow with the input.
    static constexpr std::size_t capacity = 65536;

    int fd_;
    Output& pending_;
    bool at_end_ = false;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    char buffer_[capacity + 1];
};
