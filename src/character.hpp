#pragma once

#include <cstddef>

// A character at the start of some bytes: its code point, and its length
// in bytes.
struct Character {
    char32_t code_point;
    std::size_t length;
};

// What stands for a character that cannot be read or shown.
inline constexpr char16_t replacement_character = 0xFFFD;
