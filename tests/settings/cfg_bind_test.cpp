// Key-binding values: parse and write-back, axis values.
#include "files/vfs.h"
#include "settings/cfg.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Parses binding texts with cfg_parse_binding, compares the resulting fields, then sends the same
// KeyBinding through cfg_write_binding and compares the bytes that reach a file. A second table
// checks how a raw axis position maps through a binding's lo and hi. The last test looks at the
// default table in g_bindings and therefore calls cfg_reset_defaults first, while the other tests
// build their own zeroed bindings and share no state.
std::string write_back(const KeyBinding &b)
{
    std::string path = test_make_dir("bind") + "/out";
    VfsFile *f = vfs_open(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    // The result is 1 even when neither name is set and the file stays empty, as for
    // "(nan,1)axis", so it does not prove that a line was written.
    EXPECT_EQ(cfg_write_binding(f, "left_key", &b), 1);
    vfs_close(f);
    return test_read_file(path);
}

TEST(Bindings, ParseAndWriteBack)
{
    struct Case {
        const char *text;
        const char *key;   // NULL: no key name
        const char *axis;  // NULL: no axis name
        float lo, hi;
        const char *written;
    } cases[] = {
        {"(k)x", "x", nullptr, 0, 1, "left_key=(k)x\n"},
        {"x", "x", nullptr, 0, 1, "left_key=(k)x\n"},
        {"   right ctrl", "right ctrl", nullptr, 0, 1, "left_key=(k)right ctrl\n"},
        {"(-0.0625,-0.9375)Joystick1.axis[0]", nullptr, "Joystick1.axis[0]", -0.0625f, -0.9375f,
         "left_key=(-0.062500,-0.937500)Joystick1.axis[0]\n"},
        {"(0,1)joystick-a-x", nullptr, "joystick-a-x", 0, 1, "left_key=(0.000000,1.000000)joystick-a-x\n"},
        {"(1,2", "(1,2", nullptr, 0, 1, "left_key=(k)(1,2\n"},
        {"(a,b)axis", "(a,b)axis", nullptr, 0, 1, "left_key=(k)(a,b)axis\n"},
        {"(1)x", "(1)x", nullptr, 0, 1, "left_key=(k)(1)x\n"},
        {"", "", nullptr, 0, 1, "left_key=(k)\n"},
        {"(nan,1)axis", nullptr, nullptr, 0, 1, ""},
        {"(0,inf)axis", nullptr, nullptr, 0, 1, ""},
    };
    for (const Case &c : cases) {
        KeyBinding b{};
        // A nonzero code is planted so that the zero expected below shows that the parse clears
        // it.
        b.key_code = 77;
        EXPECT_EQ(cfg_parse_binding(&b, c.text), 1) << c.text;
        EXPECT_EQ(b.key_code, 0) << c.text;
        if (c.key) {
            EXPECT_STREQ(b.key_name, c.key) << c.text;
        } else {
            EXPECT_EQ(b.key_name, nullptr) << c.text;
        }
        if (c.axis) {
            EXPECT_STREQ(b.axis_name, c.axis) << c.text;
        } else {
            EXPECT_EQ(b.axis_name, nullptr) << c.text;
        }
        EXPECT_FLOAT_EQ(b.lo, c.lo) << c.text;
        EXPECT_FLOAT_EQ(b.hi, c.hi) << c.text;
        EXPECT_EQ(write_back(b), c.written) << c.text;
    }
}

TEST(Bindings, AxisValue)
{
    KeyBinding pos{};
    pos.lo = 0.0625f;
    pos.hi = 0.9375f;
    KeyBinding neg{};
    neg.lo = -0.0625f;
    neg.hi = -0.9375f;
    KeyBinding flat{};
    // A range of zero width would divide by zero; the value must be 0 instead.
    flat.lo = flat.hi = 0.5f;
    struct Case {
        const KeyBinding *b;
        int raw;
        float value;
    } cases[] = {
        {&pos, 0, 0}, {&pos, 2048, 0}, {&pos, 16384, 0.5f}, {&pos, 32767, 1}, {&pos, -32767, 0},
        {&neg, -16384, 0.5f}, {&neg, 16384, 0}, {&neg, -32767, 1}, {&flat, 16384, 0}, {&flat, 32767, 0},
    };
    for (const Case &c : cases) {
        float v = cfg_binding_axis_value(c.b, c.raw);
        EXPECT_TRUE(std::isfinite(v));
        // 16384 of 32767 is slightly over one half, hence the tolerance: (0.50002 - 0.0625) /
        // 0.875 is about 0.50002.
        EXPECT_NEAR(v, c.value, 1e-3) << c.raw;
    }
}

TEST(Bindings, DefaultsAndKeys)
{
    cfg_reset_defaults();
    EXPECT_STREQ(g_bindings[BIND_REWIND].key_name, "\\");
    EXPECT_STREQ(g_bindings[BIND_DAB].key_name, "right ctrl");
    EXPECT_STREQ(g_bindings[BIND_CHAT].label, "Chat");
    EXPECT_STREQ(cfg_binding_key(BIND_CHAT), "console_key");
    EXPECT_STREQ(cfg_binding_key(BIND_PREV_BIKE), "prev_key");
    // The settings file has twenty binding keys, 0 to 19, so 20 is the first index past them.
    EXPECT_EQ(cfg_binding_key(20), nullptr);
    for (const KeyBinding &b : g_bindings) {
        EXPECT_EQ(b.key_code, 0);
        EXPECT_EQ(b.axis_name, nullptr);
    }
}

}  // namespace
