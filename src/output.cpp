#include "output.hpp"

#include "descriptor.hpp"

#include <charconv>
#include <cstdio>
#include <cstring>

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
    // The C library's "%f" rounds correctly and needs no C++ runtime. It
    // reads LC_NUMERIC, which stays "C": the program never calls setlocale.
    const int length = std::snprintf(digits, sizeof digits, "%.6f", static_cast<double>(value));
    text({digits, length > 0 ? static_cast<std::size_t>(length) : 0});
}

void Output::flush()
{
    if (used_ > 0 && error_ == 0)
        error_ = write_all(fd_, buffer_, used_);
    used_ = 0;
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
