// Fuzzes the number conversions against the C library's: whatever the
// bytes, the value stored must be the one strtof or strtoll gives for the
// text consumed (both round correctly and never change the locale here).

#include "input.hpp"
#include "output.hpp"
#include "scan.hpp"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const int input_file = memfd_create("stdin", 0);

[[noreturn]] void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "%s on \"%s\"\n", what, text.c_str());
    std::abort();
}

// Runs `scan` over `data` and returns the text it consumed.
template <class Scan> std::string consumed_by(Scan scan, const std::string& data)
{
    if (input_file < 0 || ftruncate(input_file, 0) != 0
        || pwrite(input_file, data.data(), data.size(), 0) != static_cast<ssize_t>(data.size())
        || lseek(input_file, 0, SEEK_SET) != 0)
        std::abort();
    Output nowhere{-1};
    Input in{input_file, nowhere};
    scan(in);
    std::size_t unread = 0;
    for (auto bytes = in.window(); !bytes.empty(); bytes = in.window()) {
        unread += bytes.size();
        in.consume(bytes.size());
    }
    return data.substr(0, data.size() - unread);
}

void check_float(const std::string& data)
{
    float value = 0.0F;
    bool stored = false;
    const auto text = consumed_by([&](Input& in) { stored = scan_float(in, value); }, data);
    if (!stored)
        return;
    char* end = nullptr;
    const float expected = std::strtof(text.c_str(), &end);
    if (end == text.c_str())
        fail("scan_float stored a value strtof finds no number in", text);
    if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(expected))
        fail("scan_float differs from strtof", text);
}

void check_int(const std::string& data)
{
    int value = 0;
    bool stored = false;
    const auto text = consumed_by([&](Input& in) { stored = scan_int(in, value); }, data);
    if (!stored)
        return;
    char* end = nullptr;
    const long long expected = std::clamp<long long>(std::strtoll(text.c_str(), &end, 10), INT_MIN, INT_MAX);
    if (end == text.c_str() || value != expected)
        fail("scan_int differs from strtoll", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // strtof and strtoll stop at a NUL; so does the comparison.
    const std::string text(reinterpret_cast<const char*>(data),
        static_cast<std::size_t>(std::find(data, data + size, 0) - data));
    check_float(text);
    check_int(text);
    return 0;
}
