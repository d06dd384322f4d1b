// The three conversions (integer, word, float), in bounded memory.

#include "scan.hpp"

#include "input.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

constexpr const char* white_space = " \t\n\v\f\r";
constexpr const char* decimal_digits = "0123456789";

// The <cstring> span functions scan the buffer with the C library's tuned
// code; the NUL after each window stops them at its end.
std::size_t span_of(std::string_view bytes, const char* set)
{
    // A NUL inside the window is not in `set`, so stopping there is right.
    return std::strspn(bytes.data(), set);
}

std::size_t span_without(std::string_view bytes, const char* set)
{
    std::size_t length = std::strcspn(bytes.data(), set);
    // A NUL inside the window belongs to the run: go on past it.
    while (length < bytes.size() && bytes[length] == '\0')
        length += 1 + std::strcspn(bytes.data() + length + 1, set);
    return length;
}

// The zeros that begin a run of digits that take_digits handed over: the
// byte after the run, a non-digit or the window's NUL, stops the span.
std::size_t leading_zeros(std::string_view digits)
{
    return std::min(std::strspn(digits.data(), "0"), digits.size());
}

void skip_white_space(Input& in)
{
    for (auto bytes = in.window(); !bytes.empty(); bytes = in.window()) {
        const auto length = span_of(bytes, white_space);
        in.consume(length);
        if (length < bytes.size())
            return;
    }
}

// Consumes an optional sign; true when it was "-".
bool take_sign(Input& in)
{
    const int c = in.peek();
    if (c != '+' && c != '-')
        return false;
    in.consume(1);
    return c == '-';
}

bool take_byte(Input& in, char expected)
{
    if (in.peek() != static_cast<unsigned char>(expected))
        return false;
    in.consume(1);
    return true;
}

// Consumes a run of decimal digits, handing it over in pieces as the buffer
// holds it; true when there was at least one digit.
template <class OnDigits> bool take_digits(Input& in, OnDigits on_digits)
{
    bool any = false;
    for (auto bytes = in.window(); !bytes.empty(); bytes = in.window()) {
        const auto length = span_of(bytes, decimal_digits);
        if (length > 0) {
            any = true;
            // Not substr(): its range check throws, a call into libstdc++.
            on_digits(std::string_view(bytes.data(), length));
        }
        in.consume(length);
        if (length < bytes.size())
            break;
    }
    return any;
}

// Accumulates a magnitude that stops growing past `limit`, so no digit count
// can overflow it. `limit` * 10 + 9 must fit in 64 bits.
struct Saturating {
    std::int64_t limit;
    std::int64_t value = 0;

    void add(std::string_view digits)
    {
        // Zeros before the first other digit leave it 0, however many.
        if (value == 0)
            digits.remove_prefix(leading_zeros(digits));
        for (const char digit : digits) {
            if (value > limit)
                return;
            value = value * 10 + (digit - '0');
        }
    }
};

// A decimal number kept in bounded memory: its first significant digits, a
// flag for any non-zero digit dropped after them, and a power of ten.
// value = digits * 10^exponent, plus a little more when `inexact`.
class Decimal {
public:
    void add_integer_digits(std::string_view run) { add(run, false); }
    void add_fraction_digits(std::string_view run) { add(run, true); }
    void scale(std::int64_t power) { exponent_ += power; }

    float to_float() const;

private:
    // More digits than any point halfway between two floats has (at most
    // 113), so the dropped ones can only break a tie, never move past one.
    static constexpr std::size_t kept = 120;

    void add(std::string_view run, bool fraction);

    char digits_[kept];
    std::size_t count_ = 0;
    std::int64_t exponent_ = 0;
    bool inexact_ = false;
};

void Decimal::add(std::string_view run, bool fraction)
{
    if (count_ == 0) {
        // Leading zeros carry no digit, only a place in a fraction.
        const auto zeros = leading_zeros(run);
        if (fraction)
            exponent_ -= static_cast<std::int64_t>(zeros);
        run.remove_prefix(zeros);
    }
    const auto taken = std::min(run.size(), kept - count_);
    std::memcpy(digits_ + count_, run.data(), taken);
    count_ += taken;
    if (fraction)
        exponent_ -= static_cast<std::int64_t>(taken);
    run.remove_prefix(taken);
    if (run.empty())
        return;
    if (!fraction)
        exponent_ += static_cast<std::int64_t>(run.size());
    inexact_ = inexact_ || leading_zeros(run) < run.size();
}

float Decimal::to_float() const
{
    if (count_ == 0)
        return 0.0F;
    // Where the leading digit stands: the value lies in [10^(m-1), 10^m).
    const std::int64_t magnitude = exponent_ + static_cast<std::int64_t>(count_);
    // Far outside the float range either way; the text below stays short.
    if (magnitude > 60)
        return std::numeric_limits<float>::infinity();
    if (magnitude < -60)
        return 0.0F;

    char text[kept + 1 + 1 + 8];
    char* end = std::copy(digits_, digits_ + count_, text);
    std::int64_t power = exponent_;
    if (inexact_) {
        // A trailing 1 stands for the dropped digits: it moves a value that
        // looked exactly halfway off the tie, the way they did.
        *end++ = '1';
        --power;
    }
    *end++ = 'e';
    end = std::to_chars(end, text + sizeof text - 1, power).ptr;
    *end = '\0';

    // The C library's strtof rounds the decimal text once, correctly, and
    // needs no C++ runtime. It reads LC_NUMERIC, which stays "C": the
    // program never calls setlocale. Out of range it gives the same
    // infinity or zero that rounding would.
    return std::strtof(text, nullptr);
}

// How many of the `kept` bytes to store so that the cut before `next`, the
// first byte left out, splits no UTF-8 character.
std::size_t whole_characters(std::span<const char> kept, char next)
{
    const auto continuation = [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0U) == 0x80U; };
    if (!continuation(next))
        return kept.size();
    // The lead byte of a character stands at most three bytes back.
    std::size_t lead = kept.size();
    while (lead > 0 && kept.size() - lead < 3 && continuation(kept[lead - 1]))
        --lead;
    if (lead == 0)
        return kept.size();
    --lead;
    const auto byte = static_cast<unsigned char>(kept[lead]);
    const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC0U ? 2 : 1;
    return lead + length > kept.size() ? lead : kept.size();
}

} // namespace

bool scan_int(Input& in, int& value)
{
    skip_white_space(in);
    const bool negative = take_sign(in);
    // One past INT_MAX in magnitude, so that INT_MIN itself is exact.
    constexpr std::int64_t int_limit = std::int64_t{std::numeric_limits<int>::max()} + 1;
    Saturating magnitude{int_limit};
    if (!take_digits(in, [&](std::string_view run) { magnitude.add(run); }))
        return false;
    const auto signed_value = negative ? -magnitude.value : magnitude.value;
    value = static_cast<int>(std::clamp<std::int64_t>(
        signed_value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return true;
}

bool scan_float(Input& in, float& value)
{
    skip_white_space(in);
    const bool negative = take_sign(in);
    Decimal decimal;
    bool any_digit = take_digits(in, [&](std::string_view run) { decimal.add_integer_digits(run); });
    if (take_byte(in, '.'))
        any_digit |= take_digits(in, [&](std::string_view run) { decimal.add_fraction_digits(run); });
    if (!any_digit)
        return false;

    if (take_byte(in, 'e') || take_byte(in, 'E')) {
        const bool negative_power = take_sign(in);
        // Far beyond any float, yet far from overflowing once the count of
        // digits typed is added.
        Saturating power{1'000'000'000'000'000};
        if (take_digits(in, [&](std::string_view run) { power.add(run); }))
            decimal.scale(negative_power ? -power.value : power.value);
    }
    const float magnitude = decimal.to_float();
    value = negative ? -magnitude : magnitude;
    return true;
}

bool scan_word(Input& in, std::span<char> buffer)
{
    skip_white_space(in);
    if (in.window().empty())
        return false;

    const std::size_t room = buffer.size() - 1;
    std::size_t stored = 0;
    bool cut = false;
    for (auto bytes = in.window(); !bytes.empty(); bytes = in.window()) {
        const auto length = span_without(bytes, white_space);
        if (!cut) {
            const auto taken = std::min(length, room - stored);
            std::memcpy(buffer.data() + stored, bytes.data(), taken);
            stored += taken;
            if (taken < length) {
                cut = true;
                stored = whole_characters({buffer.data(), stored}, bytes[taken]);
            }
        }
        in.consume(length);
        if (length < bytes.size())
            break;
    }
    buffer[stored] = '\0';
    return true;
}
