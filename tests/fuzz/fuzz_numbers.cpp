// Fuzzes the number conversions against the C library's: whatever the
// bytes, the value stored must be the one strtof or strtoll gives for the
// text consumed (both round correctly and never change the locale here).
// The first bytes choose the pieces the text arrives in (fuzz_pieces.hpp);
// in pieces a conversion must consume and store what it does for the text
// delivered whole.

#include "fuzz_pieces.hpp"
#include "input.hpp"
#include "output.hpp"
#include "piecewise.hpp"
#include "scan.hpp"
#include "utf16.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, const std::string& text)
{
    static_cast<void>(std::fprintf(stderr, "%s on \"%s\"\n", what, text.c_str()));
    std::abort();
}

// Runs `scan` over `data`, arriving in pieces of `pieces`, and returns the
// text it consumed.
template <class Scan>
std::string consumed_by(Scan scan, const std::string& data, const std::vector<std::size_t>& pieces)
{
    piecewise::feed(data, pieces);
    static char buffer[Input::buffer_size + 1];
    static char16_t units[Utf16Decoder::unit_room];
    Output nowhere{-1};
    Input in{0, nowhere, buffer, units};
    scan(in);
    std::size_t unread = 0;
    for (auto bytes = in.window(); !bytes.empty(); bytes = in.window()) {
        unread += bytes.size();
        in.consume(bytes.size());
    }
    return data.substr(0, data.size() - unread);
}

// Stores with `scan` from `data` whole and in `pieces`; both must agree.
template <class Value, class Scan>
std::string consumed_alike(
    Scan scan, Value& value, bool& stored, const std::string& data, const std::vector<std::size_t>& pieces)
{
    Value piecewise_value = value;
    auto text = consumed_by([&](Input& in) { stored = scan(in, value); }, data, {});
    bool piecewise_stored = false;
    const auto piecewise_text
        = consumed_by([&](Input& in) { piecewise_stored = scan(in, piecewise_value); }, data, pieces);
    if (piecewise_text != text || piecewise_stored != stored
        || std::bit_cast<std::array<unsigned char, sizeof value>>(piecewise_value)
            != std::bit_cast<std::array<unsigned char, sizeof value>>(value))
        fail("input in pieces is read another way", data);
    return text;
}

void check_float(const std::string& data, const std::vector<std::size_t>& pieces)
{
    float value = 0.0F;
    bool stored = false;
    const auto text = consumed_alike(scan_float, value, stored, data, pieces);
    if (!stored)
        return;
    char* end = nullptr;
    const float expected = std::strtof(text.c_str(), &end);
    if (end == text.c_str())
        fail("scan_float stored a value strtof finds no number in", text);
    if (std::bit_cast<std::uint32_t>(value) != std::bit_cast<std::uint32_t>(expected))
        fail("scan_float differs from strtof", text);
}

void check_int(const std::string& data, const std::vector<std::size_t>& pieces)
{
    int value = 0;
    bool stored = false;
    const auto text = consumed_alike(scan_int, value, stored, data, pieces);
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
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto pieces = pieces_from(bytes);
    // strtof and strtoll stop at a NUL; so does the comparison. The blank
    // in front, which both conversions skip, keeps the text from starting
    // with a byte order mark: the reader would take it for the text's form.
    std::string text(1, ' ');
    text += bytes.substr(0, bytes.find('\0'));
    check_float(text, pieces);
    check_int(text, pieces);
    return 0;
}
