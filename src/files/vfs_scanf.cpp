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
    if (flags & VFS_SCAN_CHAR)
        *va_arg(*args, signed char *) = (signed char)value;
    else if (flags & VFS_SCAN_SHORT)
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

// One conversion directive of a format: what follows a '%'.
struct ScanDirective {
    int width;          // 0 when none was given
    int flags;          // VFS_SCAN_*
    char conversion;    // 0 when the format ended inside the directive
    bool member[256];   // %[: the bytes of the set
    bool set_closed;    // %[: the set ended with ']'
};

// Parses the directive starting right after a '%'; returns the format
// position after it.
static const char *parse_directive(const char *p, ScanDirective *d)
{
    d->width = 0;
    d->flags = 0;
    for (;; p++) {
        if (*p >= '0' && *p <= '9') {
            if (d->width < SCAN_NO_WIDTH)
                d->width = d->width * 10 + (*p - '0');
        } else if (*p == '*') {
            d->flags |= VFS_SCAN_SUPPRESS;
        } else if (*p == 'h') {
            d->flags |= (d->flags & VFS_SCAN_SHORT) ? VFS_SCAN_CHAR : VFS_SCAN_SHORT;
        } else if (*p == 'l') {
            d->flags |= (d->flags & VFS_SCAN_LONG) ? VFS_SCAN_LONGLONG : VFS_SCAN_LONG;
        } else if (*p == 'L' || *p == 'q') {
            d->flags |= VFS_SCAN_LONGLONG;
        } else {
            break;
        }
    }
    d->conversion = *p;
    if (!*p)
        return p;
    p++;
    if (d->conversion == '[')
        p = parse_set(p, d->member, &d->set_closed);
    return p;
}

// The state of one vfs_vscanf call.
struct ScanCall {
    VfsFile *f;
    va_list args;
    int count;      // fields assigned
    uint32_t start; // bytes consumed when the call began
};

// What a conversion tells the call: go on with the format, stop with the
// fields assigned so far, stop because the input ended before the
// conversion's first byte, or fail the whole call (-1).
enum ScanStep { SCAN_GO_ON, SCAN_STOP, SCAN_END_OF_INPUT, SCAN_MISMATCH };

static bool stores(const ScanDirective *d)
{
    return !(d->flags & VFS_SCAN_SUPPRESS);
}

static ScanStep scan_percent(ScanCall *call, const ScanDirective *)
{
    if (vfs_peekc(call->f) != '%')
        return SCAN_MISMATCH;
    vfs_getc(call->f);
    return SCAN_GO_ON;
}

static ScanStep scan_integer_field(ScanCall *call, const ScanDirective *d)
{
    char c = d->conversion;
    int base = c == 'd' ? 10 : c == 'i' ? 0 : c == 'o' ? 8 : 16;
    skip_space(call->f);
    int r = vfs_scan_integer(call->f, &call->args, base, d->width, d->flags);
    if (r < 0)
        return SCAN_END_OF_INPUT;
    if (r == 0)
        return SCAN_STOP;
    if (stores(d))
        call->count++;
    return SCAN_GO_ON;
}

static ScanStep scan_float_field(ScanCall *call, const ScanDirective *d)
{
    skip_space(call->f);
    long double value;
    int r = scan_decimal(call->f, d->width, &value);
    if (r < 0)
        return SCAN_END_OF_INPUT;
    if (r == 0)
        return SCAN_STOP;
    if (stores(d)) {
        if (d->flags & VFS_SCAN_LONGLONG)
            *va_arg(call->args, long double *) = value;
        else if (d->flags & VFS_SCAN_LONG)
            *va_arg(call->args, double *) = (double)value;
        else
            *va_arg(call->args, float *) = (float)value;
        call->count++;
    }
    return SCAN_GO_ON;
}

static ScanStep scan_string_field(ScanCall *call, const ScanDirective *d)
{
    // Without a width a stored field could overrun any buffer.
    if (stores(d) && d->width == 0)
        return SCAN_STOP;
    int limit = d->width ? d->width : SCAN_NO_WIDTH;
    skip_space(call->f);
    if (vfs_peekc(call->f) < 0)
        return SCAN_END_OF_INPUT;
    char *out = stores(d) ? va_arg(call->args, char *) : nullptr;
    int n = 0;
    while (n < limit) {
        int c = vfs_peekc(call->f);
        if (c < 0 || is_space(c))
            break;
        vfs_getc(call->f);
        if (out)
            out[n] = (char)c;
        n++;
    }
    if (out) {
        out[n] = 0;
        call->count++;
    }
    return SCAN_GO_ON;
}

static ScanStep scan_chars_field(ScanCall *call, const ScanDirective *d)
{
    int limit = d->width ? d->width : 1;
    char *out = stores(d) ? va_arg(call->args, char *) : nullptr;
    for (int n = 0; n < limit; n++) {
        int c = vfs_getc(call->f);
        if (c < 0)
            return SCAN_END_OF_INPUT;
        if (out)
            out[n] = (char)c;
    }
    if (out)
        call->count++;
    return SCAN_GO_ON;
}

static ScanStep scan_set_field(ScanCall *call, const ScanDirective *d)
{
    if (stores(d) && d->width == 0)
        return SCAN_STOP;
    int limit = d->width ? d->width : SCAN_NO_WIDTH;
    int c = vfs_peekc(call->f);
    if (c < 0)
        return SCAN_END_OF_INPUT;
    if (!d->member[c])
        return SCAN_STOP;
    char *out = stores(d) ? va_arg(call->args, char *) : nullptr;
    int n = 0;
    while (n < limit) {
        c = vfs_peekc(call->f);
        if (c < 0 || !d->member[c])
            break;
        vfs_getc(call->f);
        if (out)
            out[n] = (char)c;
        n++;
    }
    if (out) {
        out[n] = 0;
        call->count++;
    }
    return d->set_closed ? SCAN_GO_ON : SCAN_STOP;
}

static ScanStep scan_count_field(ScanCall *call, const ScanDirective *d)
{
    VfsFile *f = call->f;
    uint32_t consumed = f->delivered - (f->pushback >= 0 ? 1u : 0u) - call->start;
    if (stores(d))
        store_integer(&call->args, d->flags, (int32_t)consumed);
    return SCAN_GO_ON;
}

static ScanStep scan_field(ScanCall *call, const ScanDirective *d)
{
    switch (d->conversion) {
    case '%':
        return scan_percent(call, d);
    case 'd':
    case 'i':
    case 'o':
    case 'x':
    case 'X':
        return scan_integer_field(call, d);
    case 'f':
        return scan_float_field(call, d);
    case 's':
        return scan_string_field(call, d);
    case 'c':
        return scan_chars_field(call, d);
    case '[':
        return scan_set_field(call, d);
    case 'n':
        return scan_count_field(call, d);
    default:
        return SCAN_STOP;
    }
}

// Runs the format over the input; the call's result.
static int scan_format(ScanCall *call, const char *p)
{
    for (;;) {
        unsigned char fc = (unsigned char)*p;
        if (fc == 0)
            return call->count;
        if (is_space(fc)) {
            skip_space(call->f);
            p++;
            continue;
        }
        if (fc != '%') {
            if (vfs_peekc(call->f) != fc)
                return -1;
            vfs_getc(call->f);
            p++;
            continue;
        }
        ScanDirective d;
        p = parse_directive(p + 1, &d);
        if (d.conversion == 0)
            return call->count;
        switch (scan_field(call, &d)) {
        case SCAN_GO_ON:
            break;
        case SCAN_STOP:
            return call->count;
        case SCAN_END_OF_INPUT:
            return call->count ? call->count : -1;
        case SCAN_MISMATCH:
            return -1;
        }
    }
}

int vfs_vscanf(VfsFile *f, const char *format, va_list args)
{
    ScanCall call;
    call.f = f;
    call.count = 0;
    call.start = f->delivered - (f->pushback >= 0 ? 1u : 0u);
    va_copy(call.args, args);
    int result = scan_format(&call, format);
    va_end(call.args);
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
