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

// From now on each read returns at most the rest of the current piece; the
// piece sizes repeat in turn, and an empty list hands the input over whole
// (as far as the reader's buffer takes it). Once the input is used up, a
// read finds its end, or fails with `read_error` where that is not 0. What
// was written is forgotten.
void feed(std::string_view input, std::vector<std::size_t> piece_sizes = {}, int read_error = 0);

// The bytes written to `fd` since the last feed.
std::string written(int fd);

} // namespace piecewise
