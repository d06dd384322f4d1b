#include "descriptor.hpp"

#include <cerrno>

#ifdef _WIN32
#include <io.h>

// A console program's descriptors are in text mode: CR LF arrives as '\n',
// each '\n' leaves as CR LF, and a Ctrl-Z byte ends the input. Windows has
// no non-blocking descriptors for _read and _write.

std::size_t read_some(int fd, char* into, std::size_t size)
{
    for (;;) {
        const int count = _read(fd, into, static_cast<unsigned>(size < 65536 ? size : 65536));
        if (count < 0 && errno == EINTR)
            continue;
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

int write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const int written = _write(fd, bytes, static_cast<unsigned>(size < 65536 ? size : 65536));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

#else
#include <poll.h>
#include <unistd.h>

namespace {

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

} // namespace

std::size_t read_some(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t count = read(fd, into, size);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (!worth_retrying(fd, POLLIN))
            return 0;
    }
}

int write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = write(fd, bytes, size);
        if (written < 0) {
            if (worth_retrying(fd, POLLOUT))
                continue;
            return errno;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return 0;
}

#endif
