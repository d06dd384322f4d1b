#pragma once

// The ways an input may arrive, as the sizes of its pieces (an empty list:
// whole, as far as each read takes it): every suite that hands input over
// in pieces, bytes or UTF-16 units, takes them from here.

#include "input.hpp"

#include <cstddef>
#include <vector>

namespace deliveries {

// Inputs up to this long are also cut in two at every offset, and go one
// and seven at a time; for longer ones that would run too long.
inline constexpr std::size_t cut_everywhere_up_to = 1500;
// Inputs up to this long also go one at a time.
inline constexpr std::size_t one_at_a_time_up_to = std::size_t{1} << 20;

// Whole; a short input one and seven at a time and cut in two at every
// offset; a long one also in pieces whose ends fall at ever other places
// in the reader's window (a prime size) and that never fit in it whole.
inline std::vector<std::vector<std::size_t>> of(std::size_t size)
{
    std::vector<std::vector<std::size_t>> pieces{{}};
    if (size <= cut_everywhere_up_to) {
        pieces.push_back({1});
        pieces.push_back({7});
        for (std::size_t cut = 1; cut < size; ++cut)
            pieces.push_back({cut, size});
        return pieces;
    }
    if (size <= one_at_a_time_up_to)
        pieces.push_back({1});
    pieces.push_back({4093});
    pieces.push_back({Input::buffer_size + 1});
    return pieces;
}

} // namespace deliveries
