// The settings file with a named bike setup: the input up to its first zero
// byte is "@config" in the home folder, the rest "@setups/fz". Both are read
// as at start-up and by the setup page, the bindings resolved for a window
// without devices and their axis values taken, the bike setup derived, then
// both files written and read back.
#include "files/home.h"
#include "fuzz_support.h"
#include "platform/input.h"
#include "platform/window.h"
#include "settings/cfg.h"
#include "sim/bike.h"

#include <cstring>

static void read_all(TovaWindow *window)
{
    cfg_read_config();
    cfg_read_setup("fz");
    cfg_resolve_bindings(window);
    for (const KeyBinding &b : g_bindings)
        for (int raw : {-0x7fff, -1, 0, 0x4000, 0x7fff})
            cfg_binding_axis_value(&b, raw);
    BikeSetup setup;
    cfg_bike_setup(&setup);
    cfg_close_binding_axes();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    static TovaWindow *window = new TovaWindow();
    const std::string home = home_folder();
    const uint8_t *zero = (const uint8_t *)memchr(data, 0, size);
    const size_t config = zero ? (size_t)(zero - data) : size;
    fuzz_remove_at(home);
    fuzz_write_at(home + "config", data, config);
    fuzz_write_at(home + "setups/fz", zero ? zero + 1 : data, zero ? size - config - 1 : 0);
    cfg_reset_defaults();
    read_all(window);
    cfg_write_config();
    cfg_write_setup("fz");
    cfg_reset_defaults();
    read_all(window);
    cfg_reset_defaults();
    return 0;
}
