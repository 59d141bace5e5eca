// Text helpers of the generator: numbers in the "C" locale (the generator
// never sets a locale).
#pragma once

#include <string>

// printf into a string (at most 511 bytes). The format is the program's own.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// `v` with at most `decimals` decimals, trailing zeros and a trailing '.'
// dropped, "-0" written "0".
std::string num(double v, int decimals = 3);
