// Standard output, buffered, UTF-16 at a console; failures told at the end.

#include "output.hpp"

#include "descriptor.hpp"
#include "utf16.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>

// Only the bytes written so far are ever looked at.
// cppcheck-suppress uninitMemberVar
Output::Output(int fd) : fd_(fd), console_(is_console(fd))
{
}

void Output::text(std::string_view bytes)
{
    if (bytes.size() > capacity - used_)
        flush();
    if (bytes.size() > capacity) {
        send(bytes);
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
    // The C library's "%f" rounds correctly and needs no C++ runtime. It
    // reads LC_NUMERIC, which stays "C": the program never calls setlocale.
    const int length = std::snprintf(digits, sizeof digits, "%.6f", static_cast<double>(value));
    text({digits, length > 0 ? static_cast<std::size_t>(length) : 0});
}

void Output::flush()
{
    if (used_ > 0)
        send({buffer_, used_});
    used_ = 0;
}

void Output::send(std::string_view bytes)
{
    if (error_ != 0)
        return;
    if (!console_) {
        error_ = write_all(fd_, bytes.data(), bytes.size());
        return;
    }
    const bool utf8 = is_well_formed_utf8(bytes);
    while (!bytes.empty() && error_ == 0) {
        char16_t units[1024];
        const std::size_t count = utf8 ? console_units(bytes, units, std::size(units))
                                       : console_units(bytes, units, std::size(units), ansi_character);
        error_ = write_console(fd_, units, count);
    }
}

int Output::finish(int read_error)
{
    flush();
    if (read_error == 0 && error_ == 0)
        return 0;
    Output diagnostics{2};
    if (read_error != 0) {
        diagnostics.text("record: read error: ");
        diagnostics.text(std::strerror(read_error));
        diagnostics.text("\n");
    }
    if (error_ != 0) {
        diagnostics.text("record: write error: ");
        diagnostics.text(std::strerror(error_));
        diagnostics.text("\n");
    }
    diagnostics.flush();
    return 1;
}
