#pragma once

#include "text_source.hpp"

#include <cstddef>
#include <span>
#include <string_view>

class Output;

// Standard input's text (text_source.hpp), read in large blocks into a
// buffer the caller owns. Before it waits for more bytes it flushes
// `pending`, so a prompt is out before the program waits for its answer.
// The end of input, or a read error, is final: once met, the descriptor is
// never read again.
class Input {
public:
    // Big reads let a huge token stream at the speed of the page cache; the
    // size is fixed, so memory does not grow with the input.
    static constexpr std::size_t buffer_size = 65536;

    // `buffer` holds at least one byte more than the longest mark; the one
    // is kept for the NUL that follows the window. `utf16_units` is the
    // room for a UTF-16 input's units (text_source.hpp).
    Input(int fd, Output& pending, std::span<char> buffer, std::span<char16_t> utf16_units)
        : source_(fd, utf16_units), pending_(pending), buffer_(buffer)
    {
    }

    // The buffered bytes not yet consumed, refilled when none are left; empty
    // only at the end of input. A NUL follows the view, so the <cstring>
    // span functions stop at its end (a NUL inside it is the caller's to see).
    std::string_view window();

    void consume(std::size_t count) { begin_ += count; }

    // The next byte, or -1 at the end of input.
    int peek();

    // 0, or the errno of the read that failed and so ended the input.
    int error() const { return source_.error(); }

private:
    TextSource source_;
    Output& pending_;
    std::span<char> buffer_;
    bool at_end_ = false;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};
