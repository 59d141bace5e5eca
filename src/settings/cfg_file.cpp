// The settings file "@config" and the named setup files.
#include "files/vfs.h"
#include "platform/log.h"
#include "settings/cfg.h"
#include "track/track.h"
#include "util/util.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

// Moves the settings between their records in memory and text files of key=value lines. Reading
// hands each line to the first rule that knows its key: the setup table, the plain integers, the
// track, the general table, the bindings, then the numbered lists. Writing goes through a save
// handle that is committed only when no line failed. The full settings and the named setups share
// the reader, the setup table and the save routine, so a changed setup key affects both kinds of
// file. Line order matters on reading, because the bike and stability lines change other settings
// too.
constexpr int CFG_LINE_BYTES = 1024;
constexpr int CFG_MIN_WINDOW = 64;
constexpr int CFG_MAX_WINDOW = 16384;

// Tells which record type the untyped pointer of a CfgEntry really points to. The casts rely on it
// unchecked, so a table row with the wrong kind would have its record read and written as another
// type.
enum CfgKind { CFG_CHOICE, CFG_SLIDER, CFG_TEXT };

struct CfgEntry {
    const char *key;
    CfgKind kind;
    void *record;
};

// The bike-setup keys in the order in which they are written.
static const CfgEntry s_setup_entries[] = {
    {"bike", CFG_CHOICE, &g_cfg_bike},
    {"name", CFG_TEXT, &g_cfg_name},
    {"number", CFG_TEXT, &g_cfg_number},
    {"rider_texture", CFG_CHOICE, &g_cfg_rider_texture},
    {"head_texture", CFG_CHOICE, &g_cfg_head_texture},
    {"bike_texture", CFG_CHOICE, &g_cfg_bike_texture},
    {"wheel_texture", CFG_CHOICE, &g_cfg_wheel_texture},
    {"stability", CFG_SLIDER, &g_cfg_stability},
    {"leveling", CFG_SLIDER, &g_cfg_leveling},
    {"roll_damping", CFG_SLIDER, &g_cfg_roll_damping},
    {"roll_limit_angle", CFG_SLIDER, &g_cfg_roll_limit_angle},
    {"roll_limit_factor", CFG_SLIDER, &g_cfg_roll_limit_factor},
    {"steering_damping", CFG_SLIDER, &g_cfg_steering_damping},
    {"steering_strength", CFG_SLIDER, &g_cfg_steering_strength},
    {"max_steering_force", CFG_SLIDER, &g_cfg_max_steering_force},
    {"direct_steering", CFG_SLIDER, &g_cfg_direct_steering},
    {"slow_damping_speed", CFG_SLIDER, &g_cfg_slow_damping_speed},
    {"slow_damping_factor", CFG_SLIDER, &g_cfg_slow_damping_factor},
    {"land_damping_falloff", CFG_SLIDER, &g_cfg_land_damping_falloff},
    {"land_damping_factor", CFG_SLIDER, &g_cfg_land_damping_factor},
    {"arcade", CFG_CHOICE, &g_cfg_arcade},
    {"front_brake", CFG_CHOICE, &g_cfg_front_brake},
    {"rear_brake", CFG_CHOICE, &g_cfg_rear_brake},
    {"stop_wheelies", CFG_CHOICE, &g_cfg_stop_wheelies},
    {"auto_shift", CFG_CHOICE, &g_cfg_auto_shift},
    {"auto_dab", CFG_CHOICE, &g_cfg_auto_dab},
    {"sticky_dab", CFG_CHOICE, &g_cfg_sticky_dab},
    {"reverse_steering", CFG_CHOICE, &g_cfg_reverse_steering},
    {"lean_indicator", CFG_CHOICE, &g_cfg_lean_indicator},
    {"auto_clutch_rpms", CFG_SLIDER, &g_cfg_auto_clutch_rpms},
    {"brake_torque", CFG_SLIDER, &g_cfg_brake_torque},
    {"rear_brake_torque", CFG_SLIDER, &g_cfg_rear_brake_torque},
    {"max_dab_speed", CFG_SLIDER, &g_cfg_max_dab_speed},
    {"front_sprocket_adjustment", CFG_SLIDER, &g_cfg_front_sprocket_adjustment},
    {"rear_sprocket_adjustment", CFG_SLIDER, &g_cfg_rear_sprocket_adjustment},
    {"fork_compression_adjustment", CFG_SLIDER, &g_cfg_fork_compression_adjustment},
    {"fork_rebound_adjustment", CFG_SLIDER, &g_cfg_fork_rebound_adjustment},
    {"fork_spring_rate_adjustment", CFG_SLIDER, &g_cfg_fork_spring_rate_adjustment},
    {"fork_preload_adjustment", CFG_SLIDER, &g_cfg_fork_preload_adjustment},
    {"fork_oil_level_adjustment", CFG_SLIDER, &g_cfg_fork_oil_level_adjustment},
    {"shock_compression_adjustment", CFG_SLIDER, &g_cfg_shock_compression_adjustment},
    {"shock_rebound_adjustment", CFG_SLIDER, &g_cfg_shock_rebound_adjustment},
    {"shock_spring_rate_adjustment", CFG_SLIDER, &g_cfg_shock_spring_rate_adjustment},
    {"shock_preload_adjustment", CFG_SLIDER, &g_cfg_shock_preload_adjustment},
    {"rider_yspring", CFG_SLIDER, &g_cfg_rider_yspring},
    {"rider_ydamping", CFG_SLIDER, &g_cfg_rider_ydamping},
    {"rider_zspring", CFG_SLIDER, &g_cfg_rider_zspring},
    {"rider_zdamping", CFG_SLIDER, &g_cfg_rider_zdamping},
    {"rider_mass_distribution", CFG_SLIDER, &g_cfg_rider_mass_distribution},
};
// Adding or removing a setup row breaks the build until CFG_SETUP_KEY_COUNT in the header is
// changed to match.
static_assert(sizeof(s_setup_entries) / sizeof(s_setup_entries[0]) == CFG_SETUP_KEY_COUNT, "49 setup keys");

// General choices and sliders read by key (the rest have their own rules).
static const CfgEntry s_general_entries[] = {
    {"record", CFG_CHOICE, &g_cfg_record},
    {"skill", CFG_CHOICE, &g_cfg_robot_skill},
    {"minutes", CFG_SLIDER, &g_cfg_minutes},
    {"laps", CFG_SLIDER, &g_cfg_laps},
    {"ghost_fade_distance", CFG_SLIDER, &g_cfg_ghost_fade_distance},
    {"time_trial_abort", CFG_CHOICE, &g_cfg_time_trial_abort},
    {"video_mode", CFG_CHOICE, &g_cfg_video_mode},
    {"server_name", CFG_TEXT, &g_cfg_server_name},
    {"ground_detail", CFG_SLIDER, &g_cfg_ground_detail},
    {"ground_texture_detail", CFG_SLIDER, &g_cfg_ground_texture_levels},
    {"ground_texture_dim", CFG_CHOICE, &g_cfg_ground_texture_dim},
    {"ground_mipmaps", CFG_CHOICE, &g_cfg_ground_mipmaps},
    {"render_texture", CFG_CHOICE, &g_cfg_render_texture},
    {"use_shader", CFG_CHOICE, &g_cfg_use_shader},
    {"roost_density", CFG_SLIDER, &g_cfg_roost_density},
    {"lens_flare", CFG_CHOICE, &g_cfg_lens_flare},
    {"hide_rider", CFG_CHOICE, &g_cfg_hide_rider},
    {"rigid_camera", CFG_CHOICE, &g_cfg_rigid_camera},
    {"model_detail", CFG_SLIDER, &g_cfg_model_detail},
    {"model_texture_detail", CFG_SLIDER, &g_cfg_model_texture_detail},
    {"fov", CFG_SLIDER, &g_cfg_fov},
    {"first_person_height", CFG_SLIDER, &g_cfg_first_person_height},
    {"first_person_angle", CFG_SLIDER, &g_cfg_first_person_angle},
    {"volume", CFG_SLIDER, &g_cfg_volume},
    {"playback_mode", CFG_CHOICE, &g_cfg_playback_mode},
};

// Nothing reports back whether the value was accepted, so callers treat a known key as handled
// even when its value is bad.
static void cfg_apply_entry(const CfgEntry &e, const char *value)
{
    switch (e.kind) {
    case CFG_CHOICE:
        ui_set_choice_by_name((UiChoice *)e.record, value);
        break;
    case CFG_SLIDER:
        ui_set_slider_from_text((UiSlider *)e.record, value);
        break;
    case CFG_TEXT:
        ui_set_text((UiTextField *)e.record, value);
        break;
    }
}

// Maps a bike name without a year to the option that carries one, so "ko250f" becomes
// "ko250f(2008)"; other names pass through unchanged. The result may be the caller's own pointer
// and then lives only as long as that string.
static const char *cfg_legacy_bike(const char *name)
{
    static const char *const legacy[][2] = {{"taf250", "taf250(2008)"},
                                            {"ko250f", "ko250f(2008)"},
                                            {"riz250", "riz250(2008)"},
                                            {"ve250f", "ve250f(2008)"}};
    for (const auto &l : legacy)
        if (strcmp(name, l[0]) == 0)
            return l[1];
    return name;
}

int cfg_parse_setup_key(const char *key, const char *value)
{
    // The bike is handled ahead of the table because a new bike needs a new list of bike textures,
    // and the rebuild puts that choice back to index 0. A bike_texture line therefore has to come
    // after the bike line, which is the order the table writes. The "bike" row in the table serves
    // only the writing.
    if (strcmp(key, "bike") == 0) {
        ui_set_choice_by_name(&g_cfg_bike, cfg_legacy_bike(value));
        cfg_rebuild_bike_textures();
        return 1;
    }
    for (const CfgEntry &e : s_setup_entries) {
        if (strcmp(key, e.key) != 0)
            continue;
        cfg_apply_entry(e, value);
        // Stability overwrites the twelve advanced settings. The table writes those after it, so
        // when a saved file is read back their own lines replace the derived values, while a file
        // that holds only the stability line gets all twelve derived. The cast drops a fraction: a
        // slider value of 62.5 would derive from 62.
        if (e.record == &g_cfg_stability)
            cfg_derive_stability((int)g_cfg_stability.value);
        return 1;
    }
    return 0;
}

// "%d" with a leading number; 0 when the text has none.
static int cfg_read_int(const char *value, int *out)
{
    int v;
    if (sscanf(value, "%d", &v) != 1)
        return 0;
    *out = v;
    return 1;
}

void cfg_parse_line(const char *line)
{
    // The split is at the first equals sign, so a value may contain more of them. Spaces are not
    // trimmed: "fov =90" has the key "fov " and matches nothing.
    const char *eq = strchr(line, '=');
    if (!eq)
        return;
    std::string key(line, (size_t)(eq - line));
    std::string value(eq + 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    const char *k = key.c_str(), *v = value.c_str();
    // Setup keys take precedence; a key found there never reaches the rules below.
    if (cfg_parse_setup_key(k, v))
        return;

    struct IntKey {
        const char *key;
        int *value;
    };
    static const IntKey ints[] = {{"xres", &g_cfg_xres},         {"yres", &g_cfg_yres},
                                  {"draw_fps", &g_cfg_draw_fps}, {"draw_time", &g_cfg_draw_time},
                                  {"draw_ping", &g_cfg_draw_ping}, {"spy", &g_spy_mode},
                                  {"billboard_optimize_lookahead", &g_billboard_lookahead}};
    for (const IntKey &i : ints)
        if (key == i.key) {
            int n;
            // Text without a leading number leaves the setting as it was, though the key still
            // counts as handled. For the window size, "xres=20" is stored as 64 and "xres=20000"
            // as 16384.
            if (cfg_read_int(v, &n)) {
                // A window size out of all reason would make every frame
                // buffer fail; the sizes stay within what a display can show.
                if (i.value == &g_cfg_xres || i.value == &g_cfg_yres)
                    n = std::clamp(n, CFG_MIN_WINDOW, CFG_MAX_WINDOW);
                *i.value = n;
            }
            return;
        }
    if (key == "track") {
        // The value string dies when this function returns, so the global has to point at the
        // pooled copy.
        g_default_track_dir = str_pool_intern(v);
        return;
    }
    for (const CfgEntry &e : s_general_entries)
        if (key == e.key) {
            cfg_apply_entry(e, v);
            return;
        }
    for (int i = 0; i < CFG_BINDING_COUNT; i++)
        if (key == cfg_binding_key(i)) {
            cfg_parse_binding(&g_bindings[i], v);
            return;
        }
    // This key is read but not written by cfg_write_all. When the choice is accepted it also sets
    // the render texture choice, to index 2 for on and 1 for off. If a file holds both use_fbo and
    // render_texture, the later line decides.
    if (key == "use_fbo") {
        if (ui_set_choice_by_name(&g_cfg_use_fbo, v))
            g_cfg_render_texture.index = g_cfg_use_fbo.index ? 2 : 1;
        return;
    }
    if (key == "ground_texture_distance")
        return;
    int n = -1, used = 0;
    // %n stores how many characters were consumed, and it is not counted in the result of sscanf.
    // "slot07" gives n = 7 and used = 6. "slot7" stops at 5 and is refused, "slot007" has a
    // character left at position 6, and "slot-1" fails the range test. The used value is looked at
    // only after the conversion succeeded.
    if (sscanf(k, "slot%2d%n", &n, &used) == 1 && k[used] == '\0' && used == 6 && n >= 0 && n < CFG_GATE_COUNT) {
        ui_set_choice_by_name(&g_cfg_gate_kinds[n], v);
        return;
    }
    // Same scheme as the slots: the prefix has 16 characters, and two more for the number make 18.
    if (sscanf(k, "server_name_hist%2d%n", &n, &used) == 1 && k[used] == '\0' && used == 18 && n >= 0 &&
        n < CFG_SERVER_HISTORY) {
        // A row has 128 bytes; 126 characters and the terminator take 127 of them. A longer name
        // is not cut short but ignored, and the row keeps its old text.
        if (value.size() <= 126)
            memcpy(g_server_history[n], v, value.size() + 1);
        return;
    }
}

// Reads "key=value" lines; a line longer than the buffer is dropped whole.
static int cfg_read_lines(const char *name, int setup_only)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return 0;
    char line[CFG_LINE_BYTES];
    while (vfs_gets(f, line, (int)sizeof line)) {
        size_t n = strlen(line);
        // A full buffer without a newline means the line goes on, unless the file ends right
        // there; a last line of exactly 1023 bytes is still accepted. With a newline after it, the
        // longest line that fits has 1022 characters of text. Testing the length first also keeps
        // line[n - 1] inside the buffer.
        if (n == sizeof line - 1 && line[n - 1] != '\n' && vfs_peekc(f) != -1) {
            int c;
            // The rest of the line has to be consumed here, or the next vfs_gets would return its
            // tail and that would be parsed as a line of its own.
            while ((c = vfs_getc(f)) != -1 && c != '\n') {
            }
            log_printf("Settings line too long in %s, ignored\n", name);
            continue;
        }
        // A named setup goes straight to the setup keys instead of through cfg_parse_line, which
        // would go on to the general rules. That way a setup file cannot change bindings, window
        // size or other general settings; such lines have no effect.
        if (setup_only) {
            const char *eq = strchr(line, '=');
            if (!eq)
                continue;
            std::string key(line, (size_t)(eq - line));
            std::string value(eq + 1);
            while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
                value.pop_back();
            cfg_parse_setup_key(key.c_str(), value.c_str());
        } else {
            cfg_parse_line(line);
        }
    }
    vfs_close(f);
    return 1;
}

void cfg_read_config()
{
    // "@config" is the player's own file in the home folder; until the game
    // has written one it is found in the game folder, where the shipped
    // defaults are.
    const char *folder = vfs_write_folder();
    // Opened only to learn whether the player's own file exists; the reading itself goes through
    // "@config" below. The name is appended without a separator, so the folder string has to end
    // in one.
    VfsFile *own = folder ? vfs_open((std::string(folder) + "config").c_str(), "rb") : nullptr;
    const bool shipped = !own;
    vfs_close(own);
    // The message needs both conditions: if neither the player's file nor the shipped one can be
    // opened, nothing was read and nothing is logged.
    if (cfg_read_lines("@config", 0) && shipped)
        log_printf("No settings of your own yet: starting from the game's default settings\n");
}

int cfg_write_setup_keys(VfsFile *file)
{
    int ok = 1;
    // A failed line does not stop the loop; it is remembered in ok, and the caller discards the
    // whole file.
    for (const CfgEntry &e : s_setup_entries) {
        int r;
        switch (e.kind) {
        case CFG_CHOICE:
            // Choices are saved by their text and looked up by name on reading, so reordering the
            // options does not change what a saved file means. The option list has to be filled
            // before the file is read.
            r = vfs_printf(file, "%s=%s\n", e.key, ui_choice_text((const UiChoice *)e.record));
            break;
        case CFG_SLIDER:
            r = vfs_printf(file, "%s=%f\n", e.key, ((const UiSlider *)e.record)->value);
            break;
        default:
            r = vfs_printf(file, "%s=%s\n", e.key, ((const UiTextField *)e.record)->text);
            break;
        }
        if (r < 0)
            ok = 0;
    }
    return ok;
}

// The folder of the chosen Track option once the tracks are known, else the
// folder read at start-up.
static const char *cfg_track_folder_to_write()
{
    // The index means a place in g_track_dirs only while the choice shows the track names
    // themselves, hence the comparison of the pointers. Until then the folder from the file is
    // written back, so quitting before the tracks are listed does not lose it.
    if (g_track_choice.options && g_track_choice.options == (const char *const *)g_track_names &&
        g_track_choice.index >= 0 && g_track_choice.index < g_track_count)
        return g_track_dirs[g_track_choice.index];
    return g_default_track_dir ? g_default_track_dir : "";
}

// The writing order of the binding lines.
static const int s_binding_write_order[CFG_BINDING_COUNT] = {
    BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_LEFT,  BIND_RIGHT,     BIND_CLUTCH,    BIND_UPSHIFT,
    BIND_DOWNSHIFT, BIND_DAB,        BIND_BACK_UP,    BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD, BIND_PAUSE, BIND_STEP,
    BIND_REWIND,   BIND_SKIP,        BIND_PREV_BIKE,  BIND_NEXT_BIKE, BIND_CHAT,    BIND_SCREENSHOT,
};

// The counterpart of cfg_parse_line, but written out by hand: a row added to s_general_entries is
// read at once, yet it is saved only when a line is added here as well.
static int cfg_write_all(VfsFile *f)
{
    int ok = 1;
    auto check = [&](int r) {
        if (r < 0)
            ok = 0;
    };
    check(vfs_printf(f, "xres=%d\n", g_cfg_xres));
    check(vfs_printf(f, "yres=%d\n", g_cfg_yres));
    check(vfs_printf(f, "draw_fps=%d\n", g_cfg_draw_fps));
    check(vfs_printf(f, "draw_time=%d\n", g_cfg_draw_time));
    check(vfs_printf(f, "draw_ping=%d\n", g_cfg_draw_ping));
    check(vfs_printf(f, "spy=%d\n", g_spy_mode));
    check(vfs_printf(f, "track=%s\n", cfg_track_folder_to_write()));
    check(vfs_printf(f, "record=%s\n", ui_choice_text(&g_cfg_record)));
    check(vfs_printf(f, "skill=%s\n", ui_choice_text(&g_cfg_robot_skill)));
    check(vfs_printf(f, "minutes=%f\n", g_cfg_minutes.value));
    check(vfs_printf(f, "laps=%f\n", g_cfg_laps.value));
    // The two-digit padding is required, since the reader refuses "slot7". The server history
    // below depends on it in the same way.
    for (int i = 0; i < CFG_GATE_COUNT; i++)
        check(vfs_printf(f, "slot%02d=%s\n", i, ui_choice_text(&g_cfg_gate_kinds[i])));
    check(vfs_printf(f, "ghost_fade_distance=%f\n", g_cfg_ghost_fade_distance.value));
    check(vfs_printf(f, "time_trial_abort=%s\n", ui_choice_text(&g_cfg_time_trial_abort)));
    if (!cfg_write_setup_keys(f))
        ok = 0;
    check(vfs_printf(f, "video_mode=%s\n", ui_choice_text(&g_cfg_video_mode)));
    check(vfs_printf(f, "server_name=%s\n", g_cfg_server_name.text));
    for (int i = 0; i < CFG_SERVER_HISTORY; i++)
        check(vfs_printf(f, "server_name_hist%02d=%s\n", i, g_server_history[i]));
    check(vfs_printf(f, "ground_detail=%f\n", g_cfg_ground_detail.value));
    check(vfs_printf(f, "ground_texture_detail=%f\n", g_cfg_ground_texture_levels.value));
    check(vfs_printf(f, "ground_texture_dim=%s\n", ui_choice_text(&g_cfg_ground_texture_dim)));
    check(vfs_printf(f, "ground_mipmaps=%s\n", ui_choice_text(&g_cfg_ground_mipmaps)));
    check(vfs_printf(f, "render_texture=%s\n", ui_choice_text(&g_cfg_render_texture)));
    check(vfs_printf(f, "use_shader=%s\n", ui_choice_text(&g_cfg_use_shader)));
    check(vfs_printf(f, "roost_density=%f\n", g_cfg_roost_density.value));
    check(vfs_printf(f, "lens_flare=%s\n", ui_choice_text(&g_cfg_lens_flare)));
    check(vfs_printf(f, "hide_rider=%s\n", ui_choice_text(&g_cfg_hide_rider)));
    check(vfs_printf(f, "rigid_camera=%s\n", ui_choice_text(&g_cfg_rigid_camera)));
    check(vfs_printf(f, "model_detail=%f\n", g_cfg_model_detail.value));
    check(vfs_printf(f, "model_texture_detail=%f\n", g_cfg_model_texture_detail.value));
    check(vfs_printf(f, "fov=%f\n", g_cfg_fov.value));
    check(vfs_printf(f, "first_person_height=%f\n", g_cfg_first_person_height.value));
    check(vfs_printf(f, "first_person_angle=%f\n", g_cfg_first_person_angle.value));
    check(vfs_printf(f, "volume=%f\n", g_cfg_volume.value));
    check(vfs_printf(f, "playback_mode=%s\n", ui_choice_text(&g_cfg_playback_mode)));
    check(vfs_printf(f, "billboard_optimize_lookahead=%d\n", g_billboard_lookahead));
    // The order array has to name each binding once; one left out would not be saved and would
    // come back as its default key at the next start.
    for (int i : s_binding_write_order)
        if (!cfg_write_binding(f, cfg_binding_key(i), &g_bindings[i]))
            ok = 0;
    return ok;
}

// A settings file that was not saved: on standard error as well, since the
// log is in the same home folder that failed to take it.
static int cfg_save_failed(const char *name)
{
    fprintf(stderr, "Can't write %s\n", name);
    log_printf("Can't write %s\n", name);
    return 0;
}

static int cfg_save(const char *name, int setup_only)
{
    VfsFile *f = vfs_save_begin(name);
    if (!f)
        return cfg_save_failed(name);
    // The handle ends in exactly one of two calls, abort after a failed write or commit after a
    // complete one, and is not used again after either.
    int ok = setup_only ? cfg_write_setup_keys(f) : cfg_write_all(f);
    if (!ok) {
        vfs_save_abort(f);
        return cfg_save_failed(name);
    }
    if (!vfs_save_commit(f))
        return cfg_save_failed(name);
    return 1;
}

int cfg_write_config()
{
    return cfg_save("@config", 0);
}

static int cfg_setup_path(const char *name, std::string *path)
{
    *path = std::string("@setups/") + (name ? name : "");
    // The slash is tested on the bare name because the full path has one of its own after
    // "@setups". The path is filled in even for a refused name, so callers may use it only when
    // the result is 1.
    if (!name || !*name || strchr(name, '/') || !vfs_name_is_safe(path->c_str())) {
        log_printf("Bad setup name\n");
        return 0;
    }
    return 1;
}

int cfg_read_setup(const char *name)
{
    std::string path;
    if (!cfg_setup_path(name, &path))
        return 0;
    // The file is applied on top of the current settings without a reset, so a key that it lacks
    // keeps its present value. The result is 1 even when no line in it was usable.
    return cfg_read_lines(path.c_str(), 1);
}

int cfg_write_setup(const char *name)
{
    std::string path;
    if (!cfg_setup_path(name, &path))
        return 0;
    return cfg_save(path.c_str(), 1);
}
