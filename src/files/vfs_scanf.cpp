// vfs_scanf: the scanf-style reader every text format of the game is read
// with. Its number parsers are its own, so results do not depend on the
// runtime's locale or its scanf.
#include "files/vfs.h"

#include <cstring>

// Longest field a conversion reads when no width is given.
static constexpr int SCAN_NO_WIDTH = 1000000;
// Decimal exponents beyond this give 0 or infinity in every stored type; the
// parser stops growing them there so they never wrap.
static constexpr int SCAN_EXPONENT_LIMIT = 100000;

static bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static void skip_space(VfsFile *f)
{
    for (;;) {
        int c = vfs_peekc(f);
        if (c < 0 || !is_space(c))
            return;
        vfs_getc(f);
    }
}

static int digit_value(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

static void store_integer(va_list *args, int flags, int32_t value)
{
    if (flags & VFS_SCAN_SHORT)
        *va_arg(*args, short *) = (short)value;
    else if (flags & VFS_SCAN_LONGLONG)
        *va_arg(*args, long long *) = value;
    else if (flags & VFS_SCAN_LONG)
        *va_arg(*args, long *) = value;
    else
        *va_arg(*args, int *) = value;
}

int vfs_scan_integer(VfsFile *f, va_list *args, int base, int width, int flags)
{
    if (width <= 0)
        width = SCAN_NO_WIDTH;
    int c = vfs_peekc(f);
    if (c < 0)
        return -1;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        vfs_getc(f);
        width--;
    }
    bool seen = false;
    if (base == 0) {
        c = vfs_peekc(f);
        if (c >= '1' && c <= '9') {
            base = 10;
        } else if (c == '0') {
            vfs_getc(f);
            seen = true;
            c = vfs_peekc(f);
            if (c == 'x' || c == 'X') {
                vfs_getc(f);
                base = 16;
                seen = false;
                width -= 2;
            } else {
                base = 8;
                width -= 1;
            }
        } else {
            return 0;
        }
    }
    // Unsigned arithmetic: values beyond 32 bits wrap, as the file formats
    // expect, without signed overflow.
    uint32_t value = 0;
    for (int i = 0; i < width; i++) {
        c = vfs_peekc(f);
        if (c < 0)
            break;
        int d = digit_value(c);
        if (d >= base)
            break;
        vfs_getc(f);
        value = value * (uint32_t)base + (uint32_t)d;
        seen = true;
    }
    if (!seen)
        return 0;
    if (negative)
        value = 0u - value;
    if (!(flags & VFS_SCAN_SUPPRESS))
        store_integer(args, flags, (int32_t)value);
    return 1;
}

// 10^n for n >= 0 in extended precision, from the factors 10^(2^k).
static long double power_of_ten(int n)
{
    static const long double factors[] = {1e1L, 1e2L, 1e4L, 1e8L, 1e16L, 1e32L, 1e64L,
                                          1e128L, 1e256L, 1e512L, 1e1024L, 1e2048L};
    long double p = 1.0L;
    while (n > 4095) {
        p *= 1e4096L;
        n -= 4096;
    }
    for (int k = 0; k < 12; k++)
        if (n & (1 << k))
            p *= factors[k];
    return p;
}

// The decimal reader of %f. 1 read, 0 nothing numeric, -1 end of input first.
static int scan_decimal(VfsFile *f, int width, long double *result)
{
    if (width <= 0)
        width = SCAN_NO_WIDTH;
    int c = vfs_peekc(f);
    if (c < 0)
        return -1;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        vfs_getc(f);
        width--;
    }
    long double mantissa = 0.0L;
    int exponent = 0;
    bool seen = false, point = false;
    // Past 10^30 further digits lie below extended precision: integer digits
    // only scale the exponent, fraction digits are dropped. This keeps the
    // mantissa finite for any number of digits.
    const long double big = 1e30L;
    while (width > 0) {
        c = vfs_peekc(f);
        if (c >= '0' && c <= '9') {
            if (mantissa < big) {
                mantissa = mantissa * 10.0L + (c - '0');
                if (point)
                    exponent--;
            } else if (!point && exponent < SCAN_EXPONENT_LIMIT) {
                exponent++;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
        vfs_getc(f);
        width--;
        seen = true;
        if (exponent < -SCAN_EXPONENT_LIMIT)
            exponent = -SCAN_EXPONENT_LIMIT;
    }
    // An exponent part is consumed even when no digit came before it; the
    // conversion then fails with those bytes gone, like a sign alone.
    c = vfs_peekc(f);
    if (width > 0 && (c == 'e' || c == 'E')) {
        vfs_getc(f);
        width--;
        bool exponent_negative = false;
        c = vfs_peekc(f);
        if (width > 0 && (c == '-' || c == '+')) {
            exponent_negative = c == '-';
            vfs_getc(f);
            width--;
        }
        int e = 0;
        while (width > 0) {
            c = vfs_peekc(f);
            if (c < '0' || c > '9')
                break;
            vfs_getc(f);
            width--;
            if (e < SCAN_EXPONENT_LIMIT)
                e = e * 10 + (c - '0');
        }
        exponent += exponent_negative ? -e : e;
    }
    if (!seen)
        return 0;
    long double value;
    if (mantissa == 0.0L) {
        value = 0.0L;  // whatever the exponent: 0 times infinity is not NaN
    } else {
        if (exponent > SCAN_EXPONENT_LIMIT)
            exponent = SCAN_EXPONENT_LIMIT;
        if (exponent < -SCAN_EXPONENT_LIMIT)
            exponent = -SCAN_EXPONENT_LIMIT;
        long double p = power_of_ten(exponent < 0 ? -exponent : exponent);
        value = exponent >= 0 ? mantissa * p : mantissa * (1.0L / p);
    }
    *result = negative ? -value : value;
    return 1;
}

// Parses the set of a %[ conversion starting after the '['. Returns the
// format position after the closing ']' (or the end of the format when it
// is missing; *closed tells which).
static const char *parse_set(const char *p, bool member[256], bool *closed)
{
    bool negate = false;
    if (*p == '^') {
        negate = true;
        p++;
    }
    bool in_set[256] = {};
    const char *start = p;
    while (*p && (*p != ']' || p == start)) {
        unsigned char a = (unsigned char)*p;
        if (p[1] == '-' && p[2] && p[2] != ']') {
            unsigned char b = (unsigned char)p[2];
            unsigned char lo = a < b ? a : b, hi = a < b ? b : a;
            for (int c = lo; c <= hi; c++)
                in_set[c] = true;
            p += 3;
        } else {
            in_set[a] = true;
            p++;
        }
    }
    *closed = *p == ']';
    if (*closed)
        p++;
    for (int c = 0; c < 256; c++)
        member[c] = in_set[c] != negate;
    return p;
}

int vfs_vscanf(VfsFile *f, const char *format, va_list args_in)
{
    va_list args;
    va_copy(args, args_in);
    int count = 0;
    uint32_t base = f->delivered - (f->pushback >= 0 ? 1u : 0u);
    const char *p = format;
    int result;
    // The end rule: input ended before a conversion's first byte.
#define END_OF_INPUT() \
    do { \
        result = count ? count : -1; \
        goto done; \
    } while (0)
    for (;;) {
        unsigned char fc = (unsigned char)*p;
        if (fc == 0) {
            result = count;
            goto done;
        }
        if (is_space(fc)) {
            skip_space(f);
            p++;
            continue;
        }
        if (fc != '%') {
            int c = vfs_peekc(f);
            if (c != fc) {
                result = -1;
                goto done;
            }
            vfs_getc(f);
            p++;
            continue;
        }
        p++;
        int width = 0;
        int flags = 0;
        for (;; p++) {
            if (*p >= '0' && *p <= '9') {
                if (width < SCAN_NO_WIDTH)
                    width = width * 10 + (*p - '0');
            } else if (*p == '*') {
                flags |= VFS_SCAN_SUPPRESS;
            } else if (*p == 'h') {
                flags |= VFS_SCAN_SHORT;
            } else if (*p == 'l') {
                flags |= (flags & VFS_SCAN_LONG) ? VFS_SCAN_LONGLONG : VFS_SCAN_LONG;
            } else if (*p == 'L' || *p == 'q') {
                flags |= VFS_SCAN_LONGLONG;
            } else {
                break;
            }
        }
        bool suppress = flags & VFS_SCAN_SUPPRESS;
        char conversion = *p;
        if (conversion == 0) {
            result = count;
            goto done;
        }
        p++;
        switch (conversion) {
        case '%': {
            if (vfs_peekc(f) != '%') {
                result = -1;
                goto done;
            }
            vfs_getc(f);
            break;
        }
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X': {
            int integer_base = conversion == 'd' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
            skip_space(f);
            int r = vfs_scan_integer(f, &args, integer_base, width, flags);
            if (r < 0)
                END_OF_INPUT();
            if (r == 0) {
                result = count;
                goto done;
            }
            if (!suppress)
                count++;
            break;
        }
        case 'f': {
            skip_space(f);
            long double value;
            int r = scan_decimal(f, width, &value);
            if (r < 0)
                END_OF_INPUT();
            if (r == 0) {
                result = count;
                goto done;
            }
            if (!suppress) {
                if (flags & VFS_SCAN_LONGLONG)
                    *va_arg(args, long double *) = value;
                else if (flags & VFS_SCAN_LONG)
                    *va_arg(args, double *) = (double)value;
                else
                    *va_arg(args, float *) = (float)value;
                count++;
            }
            break;
        }
        case 's': {
            // Without a width a stored field could overrun any buffer.
            if (!suppress && width == 0) {
                result = count;
                goto done;
            }
            int limit = width ? width : SCAN_NO_WIDTH;
            skip_space(f);
            if (vfs_peekc(f) < 0)
                END_OF_INPUT();
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0;
            while (n < limit) {
                int c = vfs_peekc(f);
                if (c < 0 || is_space(c))
                    break;
                vfs_getc(f);
                if (out)
                    out[n] = (char)c;
                n++;
            }
            if (out) {
                out[n] = 0;
                count++;
            }
            break;
        }
        case 'c': {
            int limit = width ? width : 1;
            char *out = suppress ? nullptr : va_arg(args, char *);
            for (int n = 0; n < limit; n++) {
                int c = vfs_getc(f);
                if (c < 0)
                    END_OF_INPUT();
                if (out)
                    out[n] = (char)c;
            }
            if (out)
                count++;
            break;
        }
        case '[': {
            bool member[256];
            bool closed;
            p = parse_set(p, member, &closed);
            if (!suppress && width == 0) {
                result = count;
                goto done;
            }
            int limit = width ? width : SCAN_NO_WIDTH;
            int c = vfs_peekc(f);
            if (c < 0)
                END_OF_INPUT();
            if (!member[c]) {
                result = count;
                goto done;
            }
            char *out = suppress ? nullptr : va_arg(args, char *);
            int n = 0;
            while (n < limit) {
                c = vfs_peekc(f);
                if (c < 0 || !member[c])
                    break;
                vfs_getc(f);
                if (out)
                    out[n] = (char)c;
                n++;
            }
            if (out) {
                out[n] = 0;
                count++;
            }
            if (!closed) {
                result = count;
                goto done;
            }
            break;
        }
        case 'n': {
            uint32_t consumed = f->delivered - (f->pushback >= 0 ? 1u : 0u) - base;
            if (!suppress)
                store_integer(&args, flags, (int32_t)consumed);
            break;
        }
        default:
            result = count;
            goto done;
        }
    }
#undef END_OF_INPUT
done:
    va_end(args);
    return result;
}

int vfs_scanf(VfsFile *f, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int r = vfs_vscanf(f, format, args);
    va_end(args);
    return r;
}

int32_t vfs_read_int(VfsFile *f)
{
    int value;
    if (vfs_scanf(f, "%d", &value) != 1)
        return (int32_t)0x80000000u;
    return value;
}

int vfs_skip_comments(VfsFile *f)
{
    int count;
    do {
        count = 0;
        vfs_scanf(f, " #%*[^\n]%n", &count);
    } while (count > 0);
    return 0;
}
