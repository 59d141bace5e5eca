// Key, button and axis names, aliases, device ids and axis handles on a
// window record without a system window.
#include "platform/input.h"
#include "platform/keys.h"
#include "platform/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct FakeDevice {
    // Must stay the first member: callbacks receive only the InputDevice pointer, and fake_of
    // casts it straight back to the whole object.
    InputDevice base;
    int opens = 0, closes = 0, enables = 0;
    int value = 0;
};

FakeDevice *fake_of(InputDevice *d)
{
    return reinterpret_cast<FakeDevice *>(d);
}

// Builds a device whose callbacks count their calls or return made-up readings, then hands it to
// the window. The returned pointer is for inspection; deletion belongs to the free callback, so a
// test must not delete it.
FakeDevice *add_fake(TovaWindow *w, const char *name, int buttons, int axes)
{
    // The parentheses zero the record first, so fields not set below start as zero or null.
    FakeDevice *f = new FakeDevice();
    f->base.name = input_intern_name(name);
    f->base.id = input_new_device_id(w, name);
    f->base.button_count = buttons;
    f->base.axis_count = axes;
    f->base.enable_buttons = [](InputDevice *d) {
        fake_of(d)->enables++;
        return 1;
    };
    f->base.open_axes = [](InputDevice *d) {
        fake_of(d)->opens++;
        return 1;
    };
    f->base.close_axes = [](InputDevice *d) { fake_of(d)->closes++; };
    // The index is added so that a reading also shows which axis was asked for: value 100 on axis
    // 2 reads 102.
    f->base.read_axis = [](InputDevice *d, int index) { return fake_of(d)->value + index; };
    f->base.free = [](InputDevice *d) { delete fake_of(d); };
    input_add_device(w, &f->base);
    return f;
}

class Keys : public ::testing::Test {
protected:
    void SetUp() override
    {
        w = new TovaWindow();
        ASSERT_EQ(input_open_devices(w), 1);
    }
    void TearDown() override
    {
        // The device list hangs off the window, so the devices go first and the window last. free
        // accepts null, so axis names need no check.
        input_close_devices(w);
        free(w->axis_names);
        delete w;
    }
    TovaWindow *w = nullptr;
};

TEST_F(Keys, ParseNames)
{
    // A key code is 0x1000 plus the scan code, so "0x1ff" gives 0x11FF, while "0x200" lies one
    // past the last of the 512 keys and fails. Case and a single separator are matched loosely,
    // but a run of blanks does not count as one blank.
    struct Case {
        const char *name;
        int code;  // -1: fails
    } cases[] = {
        {"Mouse Left", 0x2000},   {"mouse_left", 0x2000},    {"cursor-left", 0x2000},
        {"cursor-right", 0x2002}, {"MOUSE   MIDDLE", -1},     {"mouse middle", 0x2001},
        {"Close", 0xDEAD},        {"num lock", 0x1145},       {"Num Lock", 0x1145},
        {"0x1ff", 0x11FF},        {"0x200", -1},              {"0x0", 0x1000},
        {"left_ctrl", 0x101D},    {"right ctrl", 0x111D},     {"\\", 0x102B},
        {"esc", 0x1001},          {" ", 0x1039},              {"x", 0x102D},
        {"X", 0x102D},            {"pause", 0x1045},          {"keypad enter", 0x111C},
        {"left", 0x114B},         {"page down", 0x1151},      {"nonsense", -1},
        {"", -1},                 {"Left  Ctrl", -1},
    };
    for (const Case &c : cases) {
        // No case expects this value, so a failed parse can be seen to leave the output alone.
        int code = 12345;
        int ok = input_parse_key(w, &code, c.name);
        if (c.code < 0) {
            EXPECT_EQ(ok, 0) << c.name;
            EXPECT_EQ(code, 12345) << c.name;
        } else {
            EXPECT_EQ(ok, 1) << c.name;
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

TEST_F(Keys, EveryKeyCodeNameParsesBack)
{
    for (int k = 0; k < 512; k++) {
        const char *name = input_key_name(w, 0x1000 + k);
        ASSERT_NE(name, nullptr) << k;
        int code = 0;
        // This also proves the names unique: if two scan codes shared a name, one of them would
        // parse back to the other's code.
        EXPECT_EQ(input_parse_key_code(&code, name), 1) << k << " " << name;
        EXPECT_EQ(code, 0x1000 + k) << k << " " << name;
    }
    // A key without any name shows its scan code in lower-case hex.
    EXPECT_STREQ(input_key_name(w, 0x11FF), "0x1ff");
    EXPECT_STREQ(input_key_name(w, 0x2001), "Mouse Middle");
    // 'a' is 97, below the first key code, and the next value lies in the device id range with no
    // device to own it. Both give null, not a made-up name.
    EXPECT_EQ(input_key_name(w, 'a'), nullptr);
    EXPECT_EQ(input_key_name(w, 0x7FFF0000), nullptr);
}

TEST_F(Keys, DeviceButtons)
{
    // Twelve buttons make 0 to 11 the valid indices, so key[12] must fail. Device names are
    // matched with case, unlike key names: "joystick1" is not found.
    FakeDevice *j = add_fake(w, "Joystick1", 12, 2);
    struct Case {
        const char *name;
        int button;  // -1: fails
    } cases[] = {
        {"Joystick1.key[3]", 3}, {"Joystick1 button 11", 11}, {"Joystick1.key[12]", -1},
        {"Joystick1 button 300", -1}, {"Joystick1.key[-1]", -1}, {"Joystick2.key[0]", -1},
        {"joystick1.key[0]", -1},
    };
    for (const Case &c : cases) {
        int code = 0;
        // Cleared for each case, so the flag shows whether this parse alone enabled the buttons. A
        // name that fails must not enable them.
        j->base.buttons_enabled = 0;
        int ok = input_parse_key(w, &code, c.name);
        EXPECT_EQ(ok, c.button >= 0 ? 1 : 0) << c.name;
        if (c.button >= 0) {
            EXPECT_EQ(code, (int)j->base.id + c.button) << c.name;
            EXPECT_EQ(j->base.buttons_enabled, 1) << c.name;
        } else {
            EXPECT_EQ(j->base.buttons_enabled, 0) << c.name;
        }
    }
    EXPECT_STREQ(input_key_name(w, (int)j->base.id + 3), "Joystick1 button 3");
    // The name given back parses to the same code.
    int code = 0;
    ASSERT_EQ(input_parse_key(w, &code, input_key_name(w, (int)j->base.id + 7)), 1);
    EXPECT_EQ(code, (int)j->base.id + 7);
}

TEST_F(Keys, DeviceIdsStayInTheirBits)
{
    // Bytes from 0x80 up are negative where char is signed, and sign extension could then set bits
    // outside the mask. The empty name must still get a nonzero id.
    const char *names[] = {"Joystick1", "\xff\xfe\xfd\xfc", "\x80", "a", ""};
    for (const char *n : names) {
        uint32_t id = input_new_device_id(w, n);
        EXPECT_NE(id, 0u) << n;
        // The mask leaves out the sign bit, so codes stay positive, and the low 16 bits, where the
        // button number is added.
        EXPECT_EQ(id & ~0x7FFF0000u, 0u) << n;
    }
    // Two devices of one name get two ids.
    FakeDevice *a = add_fake(w, "Same", 1, 0);
    // The first device is already on the window when this id is requested, so the shared name
    // alone cannot decide the id.
    FakeDevice *b = add_fake(w, "Same", 1, 0);
    EXPECT_NE(a->base.id, b->base.id);
}

TEST_F(Keys, AliasesKeepTheirFirstTarget)
{
    EXPECT_EQ(input_add_alias("test-alias", "Mouse Right"), 1);
    // The second call reports 0 and changes nothing; a later definition does not replace an
    // earlier one.
    EXPECT_EQ(input_add_alias("test-alias", "Mouse Left"), 0);
    EXPECT_STREQ(input_resolve_alias("test-alias"), "Mouse Right");
    // An unknown name comes back as it was, so a caller can resolve a name without first asking
    // whether it is an alias.
    EXPECT_STREQ(input_resolve_alias("no-such-alias"), "no-such-alias");
    int code = 0;
    ASSERT_EQ(input_parse_key(w, &code, "test-alias"), 1);
    EXPECT_EQ(code, 0x2002);
}

TEST_F(Keys, AxesOpenAndCloseByReferenceCount)
{
    FakeDevice *j = add_fake(w, "Pedals", 0, 3);
    AxisHandle *a = input_open_axis(w, "Pedals.axis[2]");
    // Both spellings reach the same device, and its axes are opened once for the two handles. The
    // count is kept on the device in axis_users.
    AxisHandle *b = input_open_axis(w, "Pedals axis 2");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(j->opens, 1);
    j->value = 100;
    EXPECT_EQ(input_read_axis(a), 102);
    input_close_axis(a);
    // The other handle is still in use, so the device must stay open until the last close.
    EXPECT_EQ(j->closes, 0);
    input_close_axis(b);
    EXPECT_EQ(j->closes, 1);
    EXPECT_EQ(j->base.axis_users, 0);
    EXPECT_EQ(input_open_axis(w, "Pedals.axis[3]"), nullptr);
    EXPECT_EQ(input_open_axis(w, "Pedals.axis[-1]"), nullptr);
    EXPECT_EQ(input_open_axis(w, "Nothing.axis[0]"), nullptr);
    EXPECT_EQ(input_read_axis(nullptr), 0);
}

TEST_F(Keys, CursorDeviceAndItsAliases)
{
    AxisHandle *x = input_open_axis(w, "cursor-x");
    AxisHandle *y = input_open_axis(w, "cursor-y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(x->index, 0);
    EXPECT_EQ(y->index, 1);
    EXPECT_STREQ(x->device->name, "cursor");
    input_close_axis(x);
    input_close_axis(y);
    // The cursor device comes last and so stands at the front of the list.
    EXPECT_STREQ(w->devices->name, "cursor");
    ASSERT_NE(input_axis_names(w), nullptr);
}

TEST(KeyNames, LooseComparison)
{
    EXPECT_EQ(input_name_compare("left_ctrl", "Left Ctrl"), 0);
    EXPECT_EQ(input_name_compare("LEFT\tCTRL", "left ctrl"), 0);
    EXPECT_NE(input_name_compare("Left  Ctrl", "Left Ctrl"), 0);
    EXPECT_NE(input_name_compare("Left", "Left Ctrl"), 0);
    EXPECT_EQ(input_name_compare("", ""), 0);
    // Compares pointers, not text: the temporary string has its own buffer, so equality shows that
    // interning goes by content.
    EXPECT_EQ(input_intern_name("abc"), input_intern_name(std::string("abc").c_str()));
}

}  // namespace
