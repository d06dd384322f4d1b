// The window on standard input, refilled once consumed, the output flushed first.

#include "input.hpp"

#include "output.hpp"

std::string_view Input::window()
{
    if (begin_ == end_ && !at_end_) {
        pending_.flush();
        begin_ = 0;
        end_ = source_.read(buffer_.data(), buffer_.size() - 1);
        at_end_ = end_ == 0;
        buffer_[end_] = '\0';
    }
    return {buffer_.data() + begin_, end_ - begin_};
}

int Input::peek()
{
    const auto bytes = window();
    return bytes.empty() ? -1 : static_cast<unsigned char>(bytes.front());
}
