/*
 * Formats through fixed stack buffers and returns the text as a string.
 */
#include "lib/text.h"

#include <cstdarg>
#include <cstdio>

std::string format(const char *fmt, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

std::string num(double v, int decimals)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    // Only text with a point is trimmed: 2.500 becomes 2.5 and 3.000 becomes 3, but 100 with no
    // decimals keeps its zeros.
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}
