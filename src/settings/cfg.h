// The settings: every user setting is one static record that is at once its
// value, its menu widget and its "@config" entry; the key bindings; the
// settings file and the named bike setups.
//
// Start-up order: cfg_reset_defaults, cfg_build_video_modes,
// cfg_derive_stability, cfg_apply_graphics_preset(0), the texture lists,
// cfg_read_config; then the command line overrides; cfg_write_config at
// shutdown. Main thread only.
#pragma once

#include "settings/ui_records.h"
#include "util/util.h"

#include <cstdint>

struct AxisHandle;
struct BikeSetup;
struct DisplayMode;
struct TovaWindow;
struct VfsFile;

// ---- key bindings ----------------------------------------------------------------

// One control: a key binding (key_name set), an axis binding (axis_name set)
// or unbound (neither).
struct KeyBinding {
    const char *label;
    const char *key_name;   // pooled; NULL for an axis binding or unbound
    int key_code;           // event code, 0 when none; set by cfg_resolve_bindings
    const char *axis_name;  // pooled; NULL for a key binding
    AxisHandle *axis;       // open axis, NULL when none
    float lo, hi;           // axis values that count as 0 and as 1
    UiRect rect;
};

constexpr int CFG_BINDING_COUNT = 20;

// Per program, in this order: Left, Right, Throttle, Front Brake, Rear Brake,
// Upshift, Downshift, Clutch, Sit/Dab, Back up, Lean Forward, Lean Backward
// (the twelve control rows), then Pause, Step, Rewind, Skip, Previous Bike,
// Next Bike, Chat, Screenshot.
extern KeyBinding g_bindings[CFG_BINDING_COUNT];
enum CfgBindingIndex {
    BIND_LEFT, BIND_RIGHT, BIND_THROTTLE, BIND_FRONT_BRAKE, BIND_REAR_BRAKE, BIND_UPSHIFT,
    BIND_DOWNSHIFT, BIND_CLUTCH, BIND_DAB, BIND_BACK_UP, BIND_LEAN_FORWARD, BIND_LEAN_BACKWARD,
    BIND_PAUSE, BIND_STEP, BIND_REWIND, BIND_SKIP, BIND_PREV_BIKE, BIND_NEXT_BIKE, BIND_CHAT,
    BIND_SCREENSHOT,
};
// The settings-file key of binding i ("left_key", ...); NULL outside 0..19.
const char *cfg_binding_key(int i);

// Parses one settings value into the binding: "(k)name" or "name" binds a
// key, "(lo,hi)axis" an axis. An axis range with a non-finite bound is
// refused (logged; the binding stays unbound). Any open axis handle is
// forgotten, not closed. Returns 1.
int cfg_parse_binding(KeyBinding *binding, const char *text);
// Writes "key=(k)name\n" or "key=(%f,%f)axis\n"; nothing for an unbound slot.
// 1 on success (or nothing to write), 0 on a write error.
int cfg_write_binding(VfsFile *file, const char *config_key, const KeyBinding *binding);
// The binding's axis value for a raw reading (-0x7FFF..0x7FFF):
// clamp((raw / 32768 - lo) / (hi - lo), 0, 1); 0 when lo == hi.
float cfg_binding_axis_value(const KeyBinding *binding, int raw);
// After the window opened: key codes and axis handles of all twenty bindings.
// Unknown names keep code 0 / handle NULL.
void cfg_resolve_bindings(TovaWindow *window);
// The twenty bindings back to their default keys (handles forgotten).
void cfg_reset_bindings();
// Closes every binding's axis handle.
void cfg_close_binding_axes();

// ---- general settings ------------------------------------------------------------

extern int g_cfg_xres, g_cfg_yres;  // window size, clamped to 64..16384 when read
extern int g_cfg_draw_fps, g_cfg_draw_time, g_cfg_draw_ping, g_cfg_draw_render_stats;
extern int g_spy_mode;
extern int g_billboard_lookahead;
extern const char *g_default_track_dir;  // pooled; "track" key
extern UiChoice g_cfg_record, g_cfg_robot_skill, g_cfg_time_trial_abort;
extern UiSlider g_cfg_minutes, g_cfg_laps, g_cfg_ghost_fade_distance;
constexpr int CFG_GATE_COUNT = 40;
extern UiChoice g_cfg_gate_kinds[CFG_GATE_COUNT];
extern UiChoice g_cfg_video_mode;
extern UiTextField g_cfg_server_name;  // 127 bytes
constexpr int CFG_SERVER_HISTORY = 16;
extern char g_server_history[CFG_SERVER_HISTORY][128];
// Graphics (the ten preset settings and the rest).
extern UiSlider g_cfg_ground_detail, g_cfg_ground_texture_levels, g_cfg_roost_density;
extern UiChoice g_cfg_ground_texture_dim, g_cfg_ground_mipmaps, g_cfg_render_texture, g_cfg_use_shader;
extern UiChoice g_cfg_lens_flare, g_cfg_hide_rider, g_cfg_rigid_camera, g_cfg_use_fbo;
extern UiSlider g_cfg_model_detail, g_cfg_model_texture_detail, g_cfg_fov;
extern UiSlider g_cfg_first_person_height, g_cfg_first_person_angle, g_cfg_volume;
extern UiChoice g_cfg_playback_mode;
// The Track choice (no settings key of its own): options are the track
// display names (track/track.h), in the order of g_track_dirs.
extern UiChoice g_track_choice;

// ---- bike setup --------------------------------------------------------------------

extern UiChoice g_cfg_bike;
extern UiTextField g_cfg_name;    // 63 bytes
extern UiTextField g_cfg_number;  // 3 bytes, overwrite mode
extern UiChoice g_cfg_rider_texture, g_cfg_head_texture, g_cfg_bike_texture, g_cfg_wheel_texture;
extern UiSlider g_cfg_stability;
extern UiSlider g_cfg_leveling, g_cfg_roll_damping, g_cfg_roll_limit_angle, g_cfg_roll_limit_factor;
extern UiSlider g_cfg_steering_damping, g_cfg_steering_strength, g_cfg_max_steering_force;
extern UiSlider g_cfg_direct_steering, g_cfg_slow_damping_speed, g_cfg_slow_damping_factor;
extern UiSlider g_cfg_land_damping_falloff, g_cfg_land_damping_factor;
extern UiChoice g_cfg_arcade, g_cfg_front_brake, g_cfg_rear_brake, g_cfg_stop_wheelies;
extern UiChoice g_cfg_auto_shift, g_cfg_auto_dab, g_cfg_sticky_dab, g_cfg_reverse_steering;
extern UiChoice g_cfg_lean_indicator;
extern UiSlider g_cfg_auto_clutch_rpms, g_cfg_brake_torque, g_cfg_rear_brake_torque, g_cfg_max_dab_speed;
extern UiSlider g_cfg_front_sprocket_adjustment, g_cfg_rear_sprocket_adjustment;
extern UiSlider g_cfg_fork_compression_adjustment, g_cfg_fork_rebound_adjustment;
extern UiSlider g_cfg_fork_spring_rate_adjustment, g_cfg_fork_preload_adjustment;
extern UiSlider g_cfg_fork_oil_level_adjustment;
extern UiSlider g_cfg_shock_compression_adjustment, g_cfg_shock_rebound_adjustment;
extern UiSlider g_cfg_shock_spring_rate_adjustment, g_cfg_shock_preload_adjustment;
extern UiSlider g_cfg_rider_yspring, g_cfg_rider_ydamping, g_cfg_rider_zspring, g_cfg_rider_zdamping;
extern UiSlider g_cfg_rider_mass_distribution;

constexpr int CFG_SETUP_KEY_COUNT = 49;

// Livery lists (paths entry 0 NULL = the model's default; names entry 0
// "default"); the four texture choices take the name arrays as options.
extern GrowArray g_rider_texture_files, g_rider_texture_names;
extern GrowArray g_head_texture_files, g_head_texture_names;
extern GrowArray g_bike_texture_files, g_bike_texture_names;
extern GrowArray g_wheel_texture_files, g_wheel_texture_names;

// Video Mode sizes, parallel to the options (0 x 0 for the first two).
struct CfgModeSize {
    int width, height;
};
extern const CfgModeSize *g_cfg_video_mode_sizes;
// Per program, set by main: the Video Mode option the window was opened with
// or last switched to.
extern int g_video_mode_index;
// Per program, copied by main right after the driver was probed and before
// the settings turn anything off: framebuffer objects present, shader
// programs possible (0/1).
extern int g_cap_framebuffer_object, g_cap_shaders;

// ---- operations ----------------------------------------------------------------------

// Every record back to its built-in value (bindings to their default keys,
// texture lists to "default" only).
void cfg_reset_defaults();

// Reads "@config": the player's own in the home folder, else the default
// settings shipped in the game folder (which is logged); a missing file
// changes nothing. Lines over 1023 bytes are dropped whole; bad lines and
// values are ignored one by one.
void cfg_read_config();
// Reads one "key=value" line (CR/LF already removed or not).
void cfg_parse_line(const char *line);
// Writes "@config" (in the home folder only) through a temporary file and a
// replacing rename: 1; 0 on a failure ("Can't write @config" on standard
// error and in the log; the old file stays).
int cfg_write_config();

// 1 when key is a bike-setup key (then the value is applied), else 0.
int cfg_parse_setup_key(const char *key, const char *value);
// The 49 bike-setup lines; 1 on success, 0 on a write error.
int cfg_write_setup_keys(VfsFile *file);
// "@setups/" + name: read through cfg_parse_setup_key (1 when the file was
// opened), written through a temporary file (1 on success). Names failing the
// file-name check are refused (0).
int cfg_read_setup(const char *name);
int cfg_write_setup(const char *name);

// The bike-setup settings as the bike takes them (slider values, choice
// indices).
void cfg_bike_setup(BikeSetup *out);

// The twelve advanced stability settings from a Stability of 0..100.
void cfg_derive_stability(int stability);
// Graphics preset column 0 Compatibility, 1 High FPS, 2 Normal, 3 High Detail.
void cfg_apply_graphics_preset(int preset);
// 1 when all ten preset settings hold the column's values (sliders by
// value, choices by index).
int cfg_graphics_preset_matches(int preset);

// The Video Mode options from win_list_modes (or from `modes` for the
// _from form): "Default Fullscreen", "Windowed", then "%dx%d" for each mode
// of the first mode's depth. The index is not changed.
void cfg_build_video_modes();
void cfg_build_video_modes_from(const DisplayMode *modes);

// Empties and fills a livery list pair from the file layer's names: .png
// textures (not _norm/_spec) whose base name begins with prefix.
void cfg_list_texture_variants(GrowArray *files, GrowArray *names, const char *prefix);
// The texture prefix of Bike option i ("450nxf-" for "450nxf(2011)").
const char *cfg_bike_texture_prefix(int bike_index);
// Fills the four livery lists (start-up) and points the choices at them.
void cfg_build_texture_lists();
// Rebuilds the Bike Graphics list for the chosen bike, index 0.
void cfg_rebuild_bike_textures();
