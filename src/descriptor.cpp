// The program's only calls to the operating system (descriptors, console).

#include "descriptor.hpp"

#include <cerrno>

#ifdef _WIN32
#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// A console program's descriptors are in text mode: each '\n' written
// leaves as CR LF. Standard input is read in binary mode instead, since
// text mode works on bytes: in a UTF-16 file, 业 (U+4E1A) is the bytes
// 1A 4E, and its 1A would end the input. The reader ends the input at a
// Ctrl-Z itself, as text mode did (src/text_source.hpp), and CR is white
// space to every conversion, so a CR LF needs no joining. _read and
// _write take an unsigned count, and no descriptor is non-blocking.
constexpr std::size_t most_per_call = 65536;
constexpr short ready_to_read = 0;
constexpr short ready_to_write = 0;

HANDLE handle_of(int fd)
{
    // The C runtime hands its handles over as integers.
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
}

long read_once(int fd, char* into, std::size_t size)
{
    // Once: the mode stays set.
    static const bool binary = _setmode(fd, _O_BINARY) != -1;
    static_cast<void>(binary);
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

ReadResult read_some(int fd, char* into, std::size_t size)
{
    for (;;) {
        const long count = read_once(fd, into, size);
        if (count >= 0)
            return {static_cast<std::size_t>(count), 0};
        if (!worth_retrying(fd, ready_to_read))
            return {0, errno};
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

#ifdef _WIN32
// The console is read and written in UTF-16 (ReadConsoleW and
// WriteConsoleW), not through the C runtime: its byte reads hand over the
// console's 8-bit code page, in which most of the world's names have no
// characters. The units are copied through wchar_t, the type the calls take.
bool is_console(int fd)
{
    const HANDLE handle = handle_of(fd);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

ReadResult read_console(int fd, char16_t* into, std::size_t size)
{
    wchar_t units[1024];
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(size, std::size(units)));
    if (!ReadConsoleW(handle_of(fd), units, wanted, &got, nullptr))
        return {0, EIO};
    std::copy_n(units, got, into);
    return {got, 0};
}

int write_console(int fd, const char16_t* units, std::size_t count)
{
    while (count > 0) {
        wchar_t wide[1024];
        const auto piece = static_cast<DWORD>(std::min(count, std::size(wide)));
        std::copy_n(units, piece, wide);
        for (DWORD done = 0; done < piece;) {
            DWORD written = 0;
            if (!WriteConsoleW(handle_of(fd), wide + done, piece - done, &written, nullptr) || written == 0)
                return EIO;
            done += written;
        }
        units += piece;
        count -= piece;
    }
    return 0;
}

Character ansi_character(std::string_view bytes)
{
    const auto first = static_cast<unsigned char>(bytes.front());
    // ASCII is the same in every ANSI code page.
    if (first < 0x80)
        return {first, 1};
    const int length = IsDBCSLeadByte(first) && bytes.size() > 1 ? 2 : 1;
    wchar_t wide[2];
    const int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide, 2);
    // Every ANSI code page maps into the 16-bit range: one unit.
    return {count == 1 ? char32_t{static_cast<char16_t>(wide[0])} : char32_t{replacement_character},
        static_cast<std::size_t>(length)};
}
#else
// A terminal here takes bytes: no descriptor is a console of units, so the
// reader and the writer never call the rest.
bool is_console(int /*fd*/)
{
    return false;
}

ReadResult read_console(int /*fd*/, char16_t* /*into*/, std::size_t /*size*/)
{
    return {0, ENOTTY};
}

int write_console(int /*fd*/, const char16_t* /*units*/, std::size_t /*count*/)
{
    return ENOTTY;
}

Character ansi_character(std::string_view /*bytes*/)
{
    return {replacement_character, 1};
}
#endif
