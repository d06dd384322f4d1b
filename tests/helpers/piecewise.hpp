#pragma once

// Stands in for the program's descriptors in process: standard input is a
// text given here, handed over in pieces of chosen sizes, and whatever is
// written is kept. Where a piece ends depends on nothing but the sizes, so
// a test or a fuzzer decides exactly where the reader must refill.

#include "input.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace piecewise {

// Inputs up to this long are also cut in two at every offset; for longer
// ones that would run too long (a run per offset).
inline constexpr std::size_t cut_everywhere_up_to = 1500;

// The pieces a long input also arrives in: a prime size, so that pieces end
// at ever other places in the reader's window, and a size just larger than
// the window, so that a piece never fits whole.
inline const std::vector<std::size_t> long_input_pieces[] = {{4093}, {Input::buffer_size + 1}};

// From now on each read returns at most the rest of the current piece; the
// piece sizes repeat in turn, and an empty list hands the input over whole
// (as far as the reader's buffer takes it). Once the input is used up, a
// read finds its end, or fails with `read_error` where that is not 0. What
// was written is forgotten.
void feed(std::string_view input, std::vector<std::size_t> piece_sizes = {}, int read_error = 0);

// The bytes written to `fd` since the last feed.
std::string written(int fd);

} // namespace piecewise
