#include "input.hpp"

#include "output.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
// Text mode, as a console program's standard input is: CR LF arrives as '\n'.
#define read _read
#else
#include <unistd.h>
#endif

std::string_view Input::window()
{
    if (begin_ == end_ && !at_end_) {
        pending_.flush();
        begin_ = end_ = 0;
        for (;;) {
            const auto count = read(fd_, buffer_, static_cast<unsigned>(capacity));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                at_end_ = true;
            else
                end_ = static_cast<std::size_t>(count);
            break;
        }
        buffer_[end_] = '\0';
    }
    return {buffer_ + begin_, end_ - begin_};
}

int Input::peek()
{
    const auto bytes = window();
    return bytes.empty() ? -1 : static_cast<unsigned char>(bytes.front());
}
