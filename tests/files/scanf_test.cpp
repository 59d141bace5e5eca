// vfs_scanf: one table of cases (input, format, result, stored values, bytes
// left), and the decimal reader against strtod on random numbers.
#include "files_fixture.h"
#include "util/util.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The kinds of object a storing conversion writes, as the format says.
enum class Slot { Int, Short, Long, LongLong, Float, Double, LongDouble, Text, Chars };

// The width counts only for Chars, where it is the number of bytes to compare and print; the other
// kinds carry 0.
struct SlotSpec {
    Slot kind;
    int width;
};

// The storing conversions of a format, in order.
std::vector<SlotSpec> storing_slots(const char *format)
{
    // Walks the format by the same rules the reader is expected to follow, so that slot i here
    // belongs to the i-th pointer the reader stores through. If the two disagree, values are shown
    // with the wrong type.
    std::vector<SlotSpec> slots;
    for (const char *p = format; *p; p++) {
        if (*p != '%')
            continue;
        p++;
        bool suppress = false;
        int width = 0, longs = 0;
        bool shorts = false, big = false;
        // Takes width digits, '*' and length letters in any order and stops at the conversion
        // character. For "%10[a-c]" it ends on '[' with width 10.
        for (;; p++) {
            if (*p >= '0' && *p <= '9')
                width = width * 10 + (*p - '0');
            else if (*p == '*')
                suppress = true;
            else if (*p == 'h')
                shorts = true;
            else if (*p == 'l')
                longs++;
            else if (*p == 'L' || *p == 'q')
                big = true;
            else
                break;
        }
        char c = *p;
        // A ']' that comes first, or right after '^', is a member of the set and does not close
        // it. In "%10[^]]" the first ']' is stepped over and the second one ends the set.
        if (c == '[') {
            p++;
            if (*p == '^')
                p++;
            if (*p == ']')
                p++;
            while (*p && *p != ']')
                p++;
            // An unclosed set such as "%10[ab" stops on the terminator. Stepping back lets the p++
            // of the outer loop land on the terminator again instead of beyond it.
            if (!*p)
                p--;
        }
        // A lone '%' at the end leaves p on the terminator, so the walk must stop before the outer
        // p++ passes it.
        if (c == 0)
            break;
        // These consume no pointer: "%*d %d" yields a single slot, for the second conversion.
        if (suppress || c == '%')
            continue;
        switch (c) {
        case 'd':
        case 'i':
        case 'o':
        case 'x':
        case 'X':
        case 'n':
            // An 'h' wins over the other lengths, then 'L', 'q' or a double 'l' mean long long,
            // and a single 'l' means long.
            slots.push_back({shorts ? Slot::Short : big || longs >= 2 ? Slot::LongLong : longs ? Slot::Long : Slot::Int, 0});
            break;
        case 'f':
            slots.push_back({big || longs >= 2 ? Slot::LongDouble : longs ? Slot::Double : Slot::Float, 0});
            break;
        case 's':
        case '[':
            slots.push_back({Slot::Text, 0});
            break;
        case 'c':
            // Without a width "%c" stores one character; "%3c" stores three and no terminator.
            slots.push_back({Slot::Chars, width ? width : 1});
            break;
        default:
            break;
        }
    }
    return slots;
}

struct ScanOutcome {
    int result;
    std::string values;  // each stored slot, "-" for one left untouched
    std::string left;    // what the handle still delivers
};

// Fills the slots before a scan. A stored value made only of this byte, such as the int
// -1515870811, would be shown as untouched, so no case may expect one.
constexpr unsigned char SENTINEL = 0xA5;

std::string show(const SlotSpec &s, const unsigned char *slot)
{
    bool untouched = true;
    // Picks how many bytes decide whether the slot was written. For a text the first byte is
    // enough; the default of 8 serves long, long long and double.
    size_t size = s.kind == Slot::Text ? 1 : s.kind == Slot::Chars ? (size_t)s.width : 8;
    if (s.kind == Slot::Int || s.kind == Slot::Float)
        size = 4;
    if (s.kind == Slot::Short)
        size = 2;
    // The value of an 80-bit long double takes ten bytes; the rest of the object is padding that a
    // store need not write.
    if (s.kind == Slot::LongDouble)
        size = 10;
    // A single changed byte makes the slot count as written, so "%3c" on "ab" shows 'ab\xA5' with
    // its last byte still the filler.
    for (size_t i = 0; i < size; i++)
        untouched = untouched && slot[i] == SENTINEL;
    if (untouched)
        return "-";
    char text[128];
    switch (s.kind) {
    case Slot::Int: snprintf(text, sizeof text, "%d", *(const int *)slot); break;
    case Slot::Short: snprintf(text, sizeof text, "%d", *(const short *)slot); break;
    case Slot::Long: snprintf(text, sizeof text, "%ld", *(const long *)slot); break;
    case Slot::LongLong: snprintf(text, sizeof text, "%lld", *(const long long *)slot); break;
    // 9, 17 and 21 significant digits are enough to tell apart any two values of float, double and
    // 80-bit long double, so a wrong last bit shows up in the text.
    case Slot::Float: snprintf(text, sizeof text, "%.9g", *(const float *)slot); break;
    case Slot::Double: snprintf(text, sizeof text, "%.17g", *(const double *)slot); break;
    case Slot::LongDouble: snprintf(text, sizeof text, "%.21Lg", *(const long double *)slot); break;
    case Slot::Text: return std::string("'") + (const char *)slot + "'";
    // Characters have no terminator, so the length comes from the width.
    case Slot::Chars: return std::string("'") + std::string((const char *)slot, (size_t)s.width) + "'";
    }
    return text;
}

// The format is test data here, so the call goes through vfs_vscanf with
// pointers made to fit the format's conversions.
int call_scanf(VfsFile *f, const char *format, void *a, void *b, void *c, void *d)
{
    // A va_list can only be made inside a variadic function, which this lambda serves as; dummy is
    // the named parameter va_start needs. All four pointers are passed each time, and those the
    // format does not use are ignored.
    return [&](int dummy, ...) {
        va_list args;
        va_start(args, dummy);
        int r = vfs_vscanf(f, format, args);
        va_end(args);
        return r;
    }(0, a, b, c, d);
}

}  // namespace

class ScanfTest : public FilesTest {
protected:
    // Runs one format on a fresh handle, turns the slots into text and then drains the handle, so
    // that bytes wrongly consumed or lost show up in the result.
    ScanOutcome scan(const std::string &input, const char *format)
    {
        VfsFile *f = open_text(input);
        EXPECT_NE(f, nullptr);
        // Each row must suit any stored type. At 64 bytes a row, the 16-byte alignment of the
        // first holds for all four.
        alignas(16) unsigned char slots[4][64];
        memset(slots, SENTINEL, sizeof slots);
        // Stops show() from running past the row if a text was stored without its terminator.
        for (auto &slot : slots)
            slot[63] = 0;
        std::vector<SlotSpec> specs = storing_slots(format);
        // There are four slots and four pointers, so a case may have at most four storing
        // conversions.
        EXPECT_LE(specs.size(), 4u) << format;
        for (size_t i = 0; i < specs.size(); i++)
            if (specs[i].kind == Slot::Text)
                slots[i][0] = SENTINEL, slots[i][1] = 0;
        ScanOutcome out;
        out.result = call_scanf(f, format, slots[0], slots[1], slots[2], slots[3]);
        for (size_t i = 0; i < specs.size(); i++) {
            if (i)
                out.values += ",";
            out.values += show(specs[i], slots[i]);
        }
        char buffer[256];
        size_t n;
        // Reading through the same handle also checks that a character looked at but not taken is
        // given back: "1234567" with "%5d" must leave "67".
        while ((n = vfs_read(f, buffer, sizeof buffer)) > 0)
            out.left.append(buffer, n);
        vfs_close(f);
        return out;
    }
};

struct ScanCase {
    const char *input;
    const char *format;
    int result;
    const char *values;
    const char *left;
};

TEST_F(ScanfTest, TableOfCases)
{
    // A literal that does not match gives -1 even after a store: "5" with "%d," still stores 5. A
    // conversion that does not match gives the count so far, and input that ends gives -1 only if
    // nothing was stored before. Integers wrap to their size, so 70000 as a short is 70000 - 65536
    // = 4464. "%s" and "%[" without a width store nothing.
    static const ScanCase cases[] = {
        // Literals, white space and the -1 rules.
        {"[ 1 2 3 ] 4", " [ %f %f %f ] %f ", 4, "1,2,3,4", ""},
        {"[1 2 3 4", " [ %f %f %f ] %f ", -1, "1,2,3,-", "4"},
        {"5", "%d,", -1, "5", ""},
        {"b1", "a%d", -1, "-", "b1"},
        {"", "%d", -1, "-", ""},
        {"   ", " %d", -1, "-", ""},
        {"1 ", "%d %d", 1, "1,-", ""},
        {"1 x", "%d %d", 1, "1,-", "x"},
        {"abc", "%d", 0, "-", "abc"},
        {"  \t\n\v\f\r42", "%d", 1, "42", ""},
        {"%7", "%%%d", 1, "7", ""},
        {"x7", "%%%d", -1, "-", "x7"},
        {"5 6", "%*d %d", 1, "6", ""},
        {"5", "%*d", 0, "", ""},
        {"5", "%y", 0, "", "5"},
        {"5", "%", 0, "", "5"},
        // Integers: bases, prefixes, widths, sizes and wrapping.
        {"0x1f", "%x", 1, "0", "x1f"},
        {"0x1f", "%i", 1, "31", ""},
        {"-0X10", "%i", 1, "-16", ""},
        {"017", "%i", 1, "15", ""},
        {"08", "%i", 1, "0", "8"},
        {"0xg", "%i", 0, "-", "g"},
        {"fF", "%X", 1, "255", ""},
        {"789", "%o", 1, "7", "89"},
        {"1234567", "%5d", 1, "12345", "67"},
        {"-56", "%2d", 1, "-5", "6"},
        {"+", "%d", 0, "-", ""},
        {"-x", "%d", 0, "-", "x"},
        {"4294967297", "%d", 1, "1", ""},
        {"-2147483648", "%d", 1, "-2147483648", ""},
        {"2147483648", "%d", 1, "-2147483648", ""},
        {"99999999999999999999", "%d", 1, "1661992959", ""},
        {"70000", "%hd", 1, "4464", ""},
        {"-7", "%ld", 1, "-7", ""},
        {"-7", "%lld", 1, "-7", ""},
        // Decimals.
        {".", "%f", 1, "0", ""},
        {"1e", "%f", 1, "1", ""},
        {"1e+x", "%f", 1, "1", "x"},
        {"2.5E-1x", "%f", 1, "0.25", "x"},
        {"1.2.3", "%f", 1, "1.20000005", ".3"},
        {"-", "%f", 0, "-", ""},
        // An exponent part without a number before it is consumed, then fails.
        {"e5 7", "%f %f", 0, "-,-", " 7"},
        {"-E+x", "%f", 0, "-", "x"},
        {"E", "%f", 0, "-", ""},
        {"x", "%f", 0, "-", "x"},
        {"-0", "%f", 1, "-0", ""},
        {"+.5", "%lf", 1, "0.5", ""},
        {"0.1", "%lf", 1, "0.10000000000000001", ""},
        {"0.1", "%Lf", 1, "0.100000000000000000001", ""},
        {"1e99999999999999", "%lf", 1, "inf", ""},
        {"-1e99999999999999", "%lf", 1, "-inf", ""},
        {"1e-99999999999999", "%lf", 1, "0", ""},
        {"0e99999999999999", "%lf", 1, "0", ""},
        {"0.0e-99999999999999", "%lf", 1, "0", ""},
        {"1e400", "%f", 1, "inf", ""},
        {"1e400", "%lf", 1, "inf", ""},
        {"1e400", "%Lf", 1, "1.00000000000000000009e+400", ""},
        {"123456789012345678901234567890123456789", "%lf", 1, "1.2345678901234568e+38", ""},
        {"nan", "%f", 0, "-", "nan"},
        {"inf", "%f", 0, "-", "inf"},
        {"12345", "%3f", 1, "123", "45"},
        // Texts, characters and sets.
        {"abc", "%s", 0, "-", "abc"},
        {"abc", "%[abc]", 0, "-", "abc"},
        {"abc def", "%*s %3s", 1, "'def'", ""},
        {"  abcdef", "%3s", 1, "'abc'", "def"},
        {"ab cd", "%9s%9s", 2, "'ab','cd'", ""},
        {"", "%9s", -1, "-", ""},
        {" x", "%c", 1, "' '", "x"},
        {"abcd", "%3c", 1, "'abc'", "d"},
        {"ab", "%3c", -1, "'ab\xA5'", ""},
        {"x", "%c%3c", 1, "'x',-", ""},
        {"abcd", "%10[a-c]", 1, "'abc'", "d"},
        {"hello\nx", "%10[^\n]", 1, "'hello'", "\nx"},
        {"]a]b", "%10[]a]", 1, "']a]'", "b"},
        {"x]y", "%10[^]]", 1, "'x'", "]y"},
        {"-a-b", "%10[-a]", 1, "'-a-'", "b"},
        {"a-ab", "%10[a-]", 1, "'a-a'", "b"},
        {"zab", "%10[a-c]", 0, "-", "zab"},
        {"", "%10[a-c]", -1, "-", ""},
        {"abcx", "%2[a-c]", 1, "'ab'", "cx"},
        {"abx", "%10[ab", 1, "'ab'", "x"},
        {"# note\n5", "%*[#]%*[^\n]%d", 1, "5", ""},
        // %n counts the bytes consumed by this call and is never counted.
        {"abc", "%n", 0, "0", "abc"},
        {" 12 x", "%d%n", 1, "12,3", " x"},
        {"ab", "%hn", 0, "0", "ab"},
        {"12", "%*d%ln", 0, "2", ""},
    };
    for (const ScanCase &c : cases) {
        ScanOutcome got = scan(c.input, c.format);
        EXPECT_EQ(got.result, c.result) << "input '" << c.input << "' format '" << c.format << "'";
        EXPECT_EQ(got.values, c.values) << "input '" << c.input << "' format '" << c.format << "'";
        EXPECT_EQ(got.left, c.left) << "input '" << c.input << "' format '" << c.format << "'";
    }
}

TEST_F(ScanfTest, CountsBytesFromThePushBackOnward)
{
    VfsFile *f = open_text("ab cd");
    ASSERT_NE(f, nullptr);
    // The peek comes before the scan, yet the 'a' must still count towards %n.
    EXPECT_EQ(vfs_peekc(f), 'a');
    int n = -1;
    char word[8];
    EXPECT_EQ(vfs_scanf(f, "%7s%n", word, &n), 1);
    EXPECT_STREQ(word, "ab");
    EXPECT_EQ(n, 2);
    // The count starts again with each call: one space and "cd" make 3, not 5.
    EXPECT_EQ(vfs_scanf(f, " %7s%n", word, &n), 1);
    EXPECT_EQ(n, 3);
    vfs_close(f);
}

TEST_F(ScanfTest, ReadIntAndSkipComments)
{
    VfsFile *f = open_text("# first\n   # second\n\n 42 x");
    ASSERT_NE(f, nullptr);
    // Both comment lines, the indented one included, are passed before the number is read.
    EXPECT_EQ(vfs_skip_comments(f), 0);
    EXPECT_EQ(vfs_read_int(f), 42);
    // INT32_MIN reports that no number was found; the 'x' that stopped it stays readable.
    EXPECT_EQ(vfs_read_int(f), INT32_MIN);
    EXPECT_EQ(vfs_getc(f), 'x');
    vfs_close(f);
}

// Units in the last place between two finite doubles of the same sign.
static int64_t ulp_distance(double a, double b)
{
    int64_t ia, ib;
    // For finite values of one sign, neighbouring doubles have neighbouring bit patterns, so the
    // integer difference counts the steps between them. 1.0 and the next larger double are 1
    // apart.
    memcpy(&ia, &a, 8);
    memcpy(&ib, &b, 8);
    return ia > ib ? ia - ib : ib - ia;
}

static int32_t ulp_distance_float(float a, float b)
{
    int32_t ia, ib;
    memcpy(&ia, &a, 4);
    memcpy(&ib, &b, 4);
    return ia > ib ? ia - ib : ib - ia;
}

TEST_F(ScanfTest, DecimalsAgreeWithStrtodWithinOneUlp)
{
    // The fixed seed gives the same numbers on each run, so a failure can be repeated.
    rng_seed(20240611);
    std::string input;
    std::vector<std::string> numbers;
    for (int i = 0; i < 4000; i++) {
        int digits = 1 + (int)(rng_next() % 17);
        // With three digits, 0 gives ".123" and 1 gives "1.23"; 3 is never reached by the loop and
        // gives "123" without a point.
        int point = (int)(rng_next() % (digits + 1));
        std::string text = rng_next() % 2 ? "-" : "";
        for (int d = 0; d < digits; d++) {
            if (d == point)
                text += '.';
            text += (char)('0' + rng_next() % 10);
        }
        if (rng_next() % 3) {
            // Exponents run from -290 to 290. With at most 17 digits the results stay between
            // about 1e-307 and 1e307 or are zero, so the double pass meets neither infinities nor
            // denormals.
            int e = (int)(rng_next() % 581) - 290;
            text += "e" + std::to_string(e);
        }
        numbers.push_back(text);
        input += text + (i % 7 ? " " : "\n");
    }
    VfsFile *f = open_text(input);
    ASSERT_NE(f, nullptr);
    for (const std::string &text : numbers) {
        double value = 0;
        // All numbers come from one handle, so a byte too many or too few in one spoils the next.
        // The assertion stops at the first such failure.
        ASSERT_EQ(vfs_scanf(f, "%lf", &value), 1) << text;
        double expected = strtod(text.c_str(), nullptr);
        EXPECT_LE(ulp_distance(value, expected), 1) << text;
    }
    vfs_close(f);

    f = open_text(input);
    ASSERT_NE(f, nullptr);
    for (const std::string &text : numbers) {
        float value = 0;
        ASSERT_EQ(vfs_scanf(f, "%f", &value), 1) << text;
        float expected = strtof(text.c_str(), nullptr);
        // Many of these numbers overflow a float. The largest finite float is one bit pattern
        // below infinity and would pass the distance check, so infinity is compared exactly.
        if (std::isinf(expected))
            EXPECT_EQ(value, expected) << text;
        else
            EXPECT_LE(ulp_distance_float(value, expected), 1) << text;
    }
    vfs_close(f);
}
