#pragma once

// How a fuzz input chooses the pieces its text arrives in: its first byte
// says how many of the next bytes are piece sizes (0 to 8), each of them
// a size of 1 to 256; the pieces repeat in turn, and the bytes after the
// sizes are the text. The fuzzer's mutations then move every refill.

#include <cstddef>
#include <string_view>
#include <vector>

constexpr std::size_t most_piece_sizes = 8;

inline std::vector<std::size_t> pieces_from(std::string_view& bytes)
{
    std::vector<std::size_t> sizes;
    if (bytes.empty())
        return sizes;
    const std::size_t count = static_cast<unsigned char>(bytes.front()) % (most_piece_sizes + 1);
    bytes.remove_prefix(1);
    while (sizes.size() < count && !bytes.empty()) {
        sizes.push_back(std::size_t{static_cast<unsigned char>(bytes.front())} + 1);
        bytes.remove_prefix(1);
    }
    return sizes;
}
