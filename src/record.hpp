#pragma once

#include <cstddef>

// The record: five program-wide fields, zero before the run. A read that
// finds no value leaves its field as it was. Declared here for main.cpp,
// which defines them, and for the tests, which run main in process and set
// them back to zero before each run.

// Room for the name, its terminating NUL included. cmake/texts.cmake reads this
// line for the texts that tell how long a name may be.
inline constexpr std::size_t name_capacity = 32;

extern int no;
extern char name[name_capacity];
extern int Age;
extern float High;
extern float Weight;
