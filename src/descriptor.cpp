#include "descriptor.hpp"

#include <cerrno>

#ifdef _WIN32
#include "utf16.hpp"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <iterator>
#include <string_view>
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
//
// The console itself is read and written in UTF-16 (ReadConsoleW and
// WriteConsoleW), not through the C runtime: its byte reads hand over the
// console's 8-bit code page, in which most of the world's names have no
// characters. The conversions keep text mode's line breaks and Ctrl-Z.
constexpr std::size_t most_per_call = 65536;
constexpr short ready_to_read = 0;
constexpr short ready_to_write = 0;

HANDLE console_of(int fd)
{
    // The C runtime hands its handles over as integers.
    auto* const handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // NOLINT(performance-no-int-to-ptr)
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

// Set when ReadConsoleW fails: the decoder sees the end of its units, and
// the read that then finds nothing more reports the failure.
bool console_read_failed = false;

std::size_t read_console_units(char16_t* into, std::size_t size)
{
    wchar_t units[1024];
    DWORD got = 0;
    const DWORD wanted = static_cast<DWORD>(std::min(size, std::size(units)));
    if (!ReadConsoleW(GetStdHandle(STD_INPUT_HANDLE), units, wanted, &got, nullptr)) {
        console_read_failed = true;
        return 0;
    }
    std::copy_n(units, got, into);
    return got;
}

long read_once(int fd, char* into, std::size_t size)
{
    if (fd == 0 && console_of(fd) != nullptr) {
        // Static, as every large buffer of the program (docs/design.md).
        static char16_t units[Utf16Decoder::unit_room];
        static Utf16Decoder console{true, units};
        const std::size_t count = console.read(into, size, read_console_units);
        if (count == 0 && console_read_failed) {
            errno = EIO;
            return -1;
        }
        return static_cast<long>(count);
    }
    // Once: the mode stays set.
    static const bool binary = _setmode(fd, _O_BINARY) != -1;
    static_cast<void>(binary);
    return _read(fd, into, static_cast<unsigned>(size < most_per_call ? size : most_per_call));
}

// The character of the ANSI code page at the start of `bytes` (for
// console_units, utf16.hpp): a double-byte code page's lead byte is read
// with the byte after it.
Character ansi_character(std::string_view bytes)
{
    const auto byte = static_cast<unsigned char>(bytes.front());
    // ASCII is the same in every ANSI code page.
    if (byte < 0x80)
        return {byte, 1};
    const int length = IsDBCSLeadByte(byte) && bytes.size() > 1 ? 2 : 1;
    wchar_t wide[2];
    const int count = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide, 2);
    // Every ANSI code page maps into the 16-bit range: one unit.
    return {count == 1 ? char32_t{static_cast<char16_t>(wide[0])} : char32_t{replacement_character},
        static_cast<std::size_t>(length)};
}

long write_console(HANDLE console, const char* bytes, std::size_t size)
{
    std::string_view rest(bytes, size);
    // As Notepad decides for a file: bytes that are well-formed UTF-8 are
    // UTF-8, any others the ANSI code page's (PowerShell 5.1's Set-Content
    // saves a name so). The program's own texts are ASCII, alike in both,
    // so deciding for the whole write decides for the name in it.
    const bool utf8 = is_well_formed_utf8(rest);
    while (!rest.empty()) {
        char16_t units[1024];
        const std::size_t count = utf8 ? console_units(rest, units, std::size(units))
                                       : console_units(rest, units, std::size(units), ansi_character);
        wchar_t wide[std::size(units)];
        std::copy_n(units, count, wide);
        for (DWORD done = 0; done < count;) {
            DWORD written = 0;
            if (!WriteConsoleW(console, wide + done, static_cast<DWORD>(count - done), &written, nullptr)
                || written == 0) {
                errno = EIO;
                return -1;
            }
            done += written;
        }
    }
    return static_cast<long>(size);
}

long write_once(int fd, const char* bytes, std::size_t size)
{
    if (const HANDLE console = console_of(fd))
        return write_console(console, bytes, size);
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
