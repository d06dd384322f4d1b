#include "output.hpp"

#include <cerrno>
#include <charconv>
#include <cstring>

#ifdef _WIN32
#include <io.h>
// A console program's descriptors are in text mode: each '\n' leaves as CR LF.
#define write _write
#else
#include <unistd.h>
#endif

namespace {

// Writes all of `bytes`; returns 0 or the errno of the failure.
int write_all(int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const auto chunk = static_cast<unsigned>(size < 65536 ? size : 65536);
        const auto written = write(fd, bytes, chunk);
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

} // namespace

void Output::text(std::string_view bytes)
{
    if (bytes.size() > capacity - used_)
        flush();
    if (bytes.size() > capacity) {
        if (error_ == 0)
            error_ = write_all(fd_, bytes.data(), bytes.size());
        return;
    }
    std::memcpy(buffer_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
}

void Output::integer(int value)
{
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void Output::fixed6(float value)
{
    // 39 integer digits for the largest float, a sign, the point, six decimals.
    char digits[64];
    const auto result = std::to_chars(
        digits, digits + sizeof digits, static_cast<double>(value), std::chars_format::fixed, 6);
    text({digits, static_cast<std::size_t>(result.ptr - digits)});
}

void Output::flush()
{
    if (used_ > 0 && error_ == 0)
        error_ = write_all(fd_, buffer_, used_);
    used_ = 0;
}

int Output::finish()
{
    flush();
    if (error_ == 0)
        return 0;
    Output diagnostics{2};
    diagnostics.text("record: write error: ");
    diagnostics.text(std::strerror(error_));
    diagnostics.text("\n");
    diagnostics.flush();
    return 1;
}
