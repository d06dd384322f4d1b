#pragma once

#include <span>

class Input;

// The three conversions of the record's answers. Each first skips white
// space (blank, \t, \n, \v, \f, \r), then stores into its argument only when
// it found a value; on failure the argument keeps what it held.
//
// Numbers are taken greedily: a byte is consumed while the text consumed so
// far can still begin a number, and the value is that of the longest number
// at its start. So a lone "+" or "-" is consumed and stores nothing, "1e x"
// consumes "1e" and stores 1, and "12.5" read as an integer leaves ".5".
// Every byte after the consumed text is left for the next conversion.

// [+-]?[0-9]+, decimal. Beyond the range of int it saturates to the nearer
// limit; all its digits are consumed.
bool scan_int(Input& in, int& value);

// [+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?, decimal only ("inf",
// "nan" and "0x" are not numbers). The exact decimal value is rounded once,
// to nearest with ties to even, however many digits it has; beyond the
// largest float it is infinity.
bool scan_float(Input& in, float& value);

// The run of bytes up to the next white space, stored NUL-terminated. What
// does not fit is cut, and so is a UTF-8 character that the cut would split;
// the rest of the run is consumed. Fails only at the end of input.
bool scan_word(Input& in, std::span<char> buffer);
