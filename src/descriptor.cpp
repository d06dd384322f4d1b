#include "descriptor.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// A console program's descriptors are in text mode: CR LF arrives as '\n',
// each '\n' leaves as CR LF, and a Ctrl-Z byte ends the input. _read and
// _write take an unsigned count, and no descriptor is non-blocking.
constexpr std::size_t most_per_call = 65536;
constexpr short ready_to_read = 0;
constexpr short ready_to_write = 0;

long read_once(int fd, char* into, std::size_t size)
{
    return _read(fd, into, static_cast<unsigned>(size < most_per_call ? size : most_per_call));
}

long write_once(int fd, const char* bytes, std::size_t size)
{
    return _write(fd, bytes, static_cast<unsigned>(size < most_per_call ? size : most_per_call));
}

bool worth_retrying(int /*fd*/, short /*ready_for*/)
{
    return errno == EINTR;
}
#else
constexpr short ready_to_read = POLLIN;
constexpr short ready_to_write = POLLOUT;

long read_once(int fd, char* into, std::size_t size)
{
    return read(fd, into, size);
}

long write_once(int fd, const char* bytes, std::size_t size)
{
    return write(fd, bytes, size);
}

// True when the failed call may simply be made again: interrupted, or
// non-blocking and now ready.
bool worth_retrying(int fd, short ready_for)
{
    if (errno == EINTR)
        return true;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        return false;
    pollfd wanted{fd, ready_for, 0};
    while (poll(&wanted, 1, -1) < 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}
#endif

} // namespace

std::size_t read_some(int fd, char* into, std::size_t size)
{
    for (;;) {
        const long count = read_once(fd, into, size);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (!worth_retrying(fd, ready_to_read))
            return 0;
    }
}

int write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const long written = write_once(fd, bytes, size);
        if (written < 0) {
            if (worth_retrying(fd, ready_to_write))
                continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}
