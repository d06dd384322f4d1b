#pragma once

// The program's own run in process (its main, renamed), reading through the
// stand-in for its descriptors: input in pieces of chosen sizes, as bytes or
// as a console's units.

#include "piecewise.hpp"
#include "record.hpp"
#include "run.hpp"

#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

int record_main();

// The run, once the stand-in has been fed.
inline RunResult run_fed()
{
    // Each run starts as a new process does: the fields at zero.
    no = 0;
    std::memset(name, 0, sizeof name);
    Age = 0;
    High = 0.0F;
    Weight = 0.0F;
    RunResult result;
    result.status = record_main();
    result.out = piecewise::written(1);
    result.err = piecewise::written(2);
    return result;
}

// After `input`, reads find the end, or fail with `read_error` where that is not 0.
inline RunResult run_in_process(
    std::string_view input, std::vector<std::size_t> piece_sizes, int read_error = 0)
{
    piecewise::feed(input, std::move(piece_sizes), read_error);
    return run_fed();
}

// The same with standard input a console that hands over `units`.
inline RunResult run_at_console(
    std::u16string_view units, std::vector<std::size_t> piece_sizes, int read_error = 0)
{
    piecewise::feed_console(units, std::move(piece_sizes), read_error);
    return run_fed();
}
