/*
 * Holds the game's settings as UI records and turns them into the values other code works with.
 * Macro tables define most sliders and fixed choices together with their defaults, which
 * cfg_reset_defaults restores. A choice stores an index, so the order of its option list is part
 * of its meaning. The video mode and livery functions then replace the placeholder options with
 * lists found at run time, so they run after the reset. cfg_derive_stability and the graphics
 * presets write whole groups of settings, and cfg_bike_setup copies the riding settings into a
 * BikeSetup.
 */
#include "settings/cfg.h"

#include "files/vfs.h"
#include "platform/log.h"
#include "platform/window.h"
#include "sim/bike.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// ---- option lists ----------------------------------------------------------------------

static const char *const s_no_yes[] = {"No", "Yes"};
// Same order as the skill values of a series record: 0 novice, 1 amateur, 2 expert.
static const char *const s_skills[] = {"Novice", "Amateur", "Expert"};
static const char *const s_gate_options[] = {"Empty", "Human", "Robot", "Robot (2 stroke)", "Robot (4 stroke)"};
// Entry i has a side of 32 << i, so the default index 2 gives 128x128. The presets in s_preset_dim
// use these indices too.
static const char *const s_texture_dims[] = {"32x32", "64x64", "128x128", "256x256", "512x512", "1024x1024"};
static const char *const s_render_methods[] = {"Software", "Hardware/Copy", "Hardware/Direct"};
static const char *const s_playback_modes[] = {"Playback Only", "Race Against"};
static const char *const s_brakes[] = {"Normal", "Antilock"};
static const char *const s_wheelies[] = {"No", "Yes", "Front Only"};
static const char *const s_default_modes[] = {"Default Fullscreen", "Windowed"};
// The single option of the four livery choices after a reset, until the texture lists are built.
static const char *const s_default_livery[] = {"default"};
// Filled from g_bike_models by cfg_reset_defaults. It has static storage because g_cfg_bike keeps
// pointing at it.
static const char *s_bike_options[BIKE_MODEL_COUNT];

// Valid for true arrays only; given a pointer it would divide the pointer's own size. The options
// column of CFG_CHOICES therefore has to name an array.
#define CFG_N(a) ((int)(sizeof(a) / sizeof((a)[0])))

// Sliders: record, label, default, step, minimum, maximum.
#define CFG_SLIDERS(X)                                                                  \
    X(g_cfg_minutes, "Minutes", 0, 1, 0, 60)                                            \
    X(g_cfg_laps, "Laps", 5, 1, 0, 50)                                                  \
    X(g_cfg_ghost_fade_distance, "Ghost Fade Distance", 10, 1, 0, 40)                   \
    X(g_cfg_ground_detail, "Ground Geometric Detail", 50, 1, 0, 100)                    \
    X(g_cfg_ground_texture_levels, "Ground Texture Levels", 9, 1, 0, 10)                \
    X(g_cfg_roost_density, "Roost Density", 250, 10, 0, 1000)                           \
    X(g_cfg_model_detail, "Model Geometric Detail", 50, 1, 0, 100)                      \
    X(g_cfg_model_texture_detail, "Model Texture Detail", 9, 1, 0, 10)                  \
    X(g_cfg_fov, "Field Of View", 110, 1, 10, 170)                                      \
    X(g_cfg_first_person_height, "1st Person Height", 0, 0.03125, 0, 1)                 \
    X(g_cfg_first_person_angle, "1st Person Angle", 0, 1, 0, 40)                        \
    X(g_cfg_volume, "Volume", 10, 1, 0, 10)                                             \
    X(g_cfg_stability, "Stability", 100, 1, 0, 100)                                     \
    X(g_cfg_leveling, "Leveling", 20, 1, 0, 100)                                        \
    X(g_cfg_roll_damping, "Roll Damping", 60, 1, 0, 100)                                \
    X(g_cfg_roll_limit_angle, "Roll Limit Angle", 45, 1, 0, 180)                        \
    X(g_cfg_roll_limit_factor, "Roll Limit Factor", 10, 1, 0, 64)                       \
    X(g_cfg_steering_damping, "Steering Damping", 45, 1, 0, 100)                        \
    X(g_cfg_steering_strength, "Steering Strength", 75, 1, 0, 100)                      \
    X(g_cfg_max_steering_force, "Max Steering Force", 400, 5, 0, 1000)                  \
    X(g_cfg_direct_steering, "Direct Steering", 1, 0.125, 0, 1)                         \
    X(g_cfg_slow_damping_speed, "Slow Damping Speed", 40, 1, 0, 100)                    \
    X(g_cfg_slow_damping_factor, "Slow Damping Factor", 2, 0.25, 1, 10)                 \
    X(g_cfg_land_damping_falloff, "Landing Damping Falloff", 0.25, 0.0625, 0, 0.5)      \
    X(g_cfg_land_damping_factor, "Landing Damping Factor", 2, 0.25, 1, 3)               \
    X(g_cfg_auto_clutch_rpms, "Auto Clutch RPMs", 5000, 100, 0, 5000)                   \
    X(g_cfg_brake_torque, "Braking Torque (Front)", 250, 10, 0, 500)                    \
    X(g_cfg_rear_brake_torque, "Braking Torque (Rear)", 250, 10, 0, 500)                \
    X(g_cfg_max_dab_speed, "Max Dab Speed (MPH)", 20, 1, 5, 20)                         \
    X(g_cfg_front_sprocket_adjustment, "Countershaft Sprocket", 0, 1, -2, 2)            \
    X(g_cfg_rear_sprocket_adjustment, "Rear Sprocket", 0, 1, -2, 2)                     \
    X(g_cfg_fork_compression_adjustment, "Fork Compression Damping", 50, 1, 0, 100)     \
    X(g_cfg_fork_rebound_adjustment, "Fork Rebound Damping", 50, 1, 0, 100)             \
    X(g_cfg_fork_spring_rate_adjustment, "Fork Spring Rate", 50, 1, 0, 100)             \
    X(g_cfg_fork_preload_adjustment, "Fork Preload", 50, 1, 0, 100)                     \
    X(g_cfg_fork_oil_level_adjustment, "Fork Oil Level", 50, 1, 0, 100)                 \
    X(g_cfg_shock_compression_adjustment, "Shock Compression Damping", 50, 1, 0, 100)   \
    X(g_cfg_shock_rebound_adjustment, "Shock Rebound Damping", 50, 1, 0, 100)           \
    X(g_cfg_shock_spring_rate_adjustment, "Shock Spring Rate", 50, 1, 0, 100)           \
    X(g_cfg_shock_preload_adjustment, "Shock Preload", 50, 1, 0, 100)                   \
    X(g_cfg_rider_yspring, "Rider Vertical Spring", 50, 1, 0, 100)                      \
    X(g_cfg_rider_ydamping, "Rider Vertical Damping", 50, 1, 0, 100)                    \
    X(g_cfg_rider_zspring, "Rider Forward Spring", 50, 1, 0, 100)                       \
    X(g_cfg_rider_zdamping, "Rider Forward Damping", 50, 1, 0, 100)                     \
    X(g_cfg_rider_mass_distribution, "Rider Mass Distribution", 0.33, 0.01, 0.33, 0.5)

// Choices with fixed options: record, label, options, default index.
#define CFG_CHOICES(X)                                                             \
    X(g_cfg_record, "Record Demo", s_no_yes, 0)                                    \
    X(g_cfg_robot_skill, "Robot Skill", s_skills, 0)                               \
    X(g_cfg_time_trial_abort, "Backing Up Aborts Attempt", s_no_yes, 1)            \
    X(g_cfg_ground_texture_dim, "Ground Texture Resolution", s_texture_dims, 2)    \
    X(g_cfg_ground_mipmaps, "Enable Ground Mipmaps", s_no_yes, 1)                  \
    X(g_cfg_render_texture, "Terrain Rendering Method", s_render_methods, 2)       \
    X(g_cfg_use_shader, "Use Shader Programs", s_no_yes, 1)                        \
    X(g_cfg_lens_flare, "Enable Lens Flares", s_no_yes, 1)                         \
    X(g_cfg_hide_rider, "Hide 1st Person Rider", s_no_yes, 0)                      \
    X(g_cfg_rigid_camera, "Rigid 3rd person camera", s_no_yes, 0)                  \
    X(g_cfg_playback_mode, "Playback Mode", s_playback_modes, 0)                   \
    X(g_cfg_use_fbo, "Use Framebuffer Objects", s_no_yes, 1)                       \
    X(g_cfg_arcade, "Arcade Physics", s_no_yes, 1)                                 \
    X(g_cfg_front_brake, "Front Brake", s_brakes, 1)                               \
    X(g_cfg_rear_brake, "Rear Brake", s_brakes, 0)                                 \
    X(g_cfg_stop_wheelies, "Stop Wheelies", s_wheelies, 0)                         \
    X(g_cfg_auto_shift, "Automatic Shifting", s_no_yes, 1)                         \
    X(g_cfg_auto_dab, "Dab When Stopped", s_no_yes, 1)                             \
    X(g_cfg_sticky_dab, "Sticky Sit/Dab", s_no_yes, 0)                             \
    X(g_cfg_reverse_steering, "Reversed Steering", s_no_yes, 1)                    \
    X(g_cfg_lean_indicator, "Lean Indicator", s_no_yes, 1)

// Each table row becomes one global here and one initialisation in cfg_reset_defaults, so a new
// row gets its storage and its default together. The columns ignored here are used there.
#define CFG_DEFINE_SLIDER(var, label, def, step, lo, hi) UiSlider var;
#define CFG_DEFINE_CHOICE(var, label, options, def) UiChoice var;
CFG_SLIDERS(CFG_DEFINE_SLIDER)
CFG_CHOICES(CFG_DEFINE_CHOICE)

int g_cfg_xres, g_cfg_yres;
int g_cfg_draw_fps, g_cfg_draw_time, g_cfg_draw_ping, g_cfg_draw_render_stats;
int g_spy_mode;
int g_billboard_lookahead;
const char *g_default_track_dir;
UiChoice g_cfg_gate_kinds[CFG_GATE_COUNT];
UiChoice g_cfg_video_mode;
UiChoice g_track_choice;
UiTextField g_cfg_server_name;
// Each entry is as large as s_server_text, so a server name of full length fits with its closing
// zero.
char g_server_history[CFG_SERVER_HISTORY][128];
UiChoice g_cfg_bike;
UiTextField g_cfg_name;
UiTextField g_cfg_number;
UiChoice g_cfg_rider_texture, g_cfg_head_texture, g_cfg_bike_texture, g_cfg_wheel_texture;
// In each of these pairs, entry i of the files list is the path behind entry i of the names list.
// Entry 0 is a null path beside the name "default", so index 0 means that no file was chosen.
GrowArray g_rider_texture_files, g_rider_texture_names;
GrowArray g_head_texture_files, g_head_texture_names;
GrowArray g_bike_texture_files, g_bike_texture_names;
GrowArray g_wheel_texture_files, g_wheel_texture_names;
// Runs parallel to g_cfg_video_mode.options: entry i is the size of option i. The first two
// options, default fullscreen and windowed, carry 0 by 0 because they name no size of their own.
const CfgModeSize *g_cfg_video_mode_sizes;
int g_video_mode_index;
int g_cap_framebuffer_object, g_cap_shaders;

// The default host of the Server setting.
static const char CFG_DEFAULT_SERVER[] = "127.0.0.1";

// The text fields point into these buffers, which are one byte longer than the field's maximum
// length to hold the closing zero: 128 for 127, 64 for 63 and 4 for 3.
static char s_server_text[128];
static char s_name_text[64];
static char s_number_text[4];
// Twelve bytes take "Gate ", up to six digits and the closing zero. The gate choices keep pointers
// to these labels, so the labels need static storage.
static char s_gate_labels[CFG_GATE_COUNT][12];
static const CfgModeSize s_default_mode_sizes[2] = {{0, 0}, {0, 0}};

static void cfg_init_choice(UiChoice *c, const char *label, const char *const *options, int count, int index)
{
    *c = UiChoice{label, options, count, index, {}};
}

static void cfg_init_slider(UiSlider *s, const char *label, double def, double step, double lo, double hi)
{
    *s = UiSlider{label, def, step, lo, hi, {}};
}

static void cfg_init_text(UiTextField *f, const char *label, char *buffer, int max_length, const char *text,
                          int insert_mode)
{
    *f = UiTextField{label, max_length, buffer, 0, insert_mode, {}};
    // ui_set_text receives only the record, so the buffer and the maximum length have to be in it
    // before this call.
    ui_set_text(f, text);
}

// Rebuilds the table records in place, then sets by hand what the tables do not cover. The bike
// models must be available, since their names become options. The livery choices fall back to a
// single entry even if files were listed before, so cfg_build_texture_lists has to follow before
// those can be chosen again.
void cfg_reset_defaults()
{
// These expand the same tables a second time, now using the default and range columns that the
// definitions above ignore.
#define CFG_RESET_SLIDER(var, label, def, step, lo, hi) cfg_init_slider(&var, label, def, step, lo, hi);
#define CFG_RESET_CHOICE(var, label, options, def) cfg_init_choice(&var, label, options, CFG_N(options), def);
    CFG_SLIDERS(CFG_RESET_SLIDER)
    CFG_CHOICES(CFG_RESET_CHOICE)
    g_cfg_xres = 640;
    g_cfg_yres = 480;
    g_cfg_draw_fps = 0;
    g_cfg_draw_time = 0;
    g_cfg_draw_ping = 1;
    g_cfg_draw_render_stats = 0;
    g_spy_mode = 0;
    g_billboard_lookahead = 8;
    g_default_track_dir = str_pool_intern("rabbithill");
    for (int i = 0; i < CFG_GATE_COUNT; i++) {
        snprintf(s_gate_labels[i], sizeof s_gate_labels[i], "Gate %d", i + 1);
        cfg_init_choice(&g_cfg_gate_kinds[i], s_gate_labels[i], s_gate_options, CFG_N(s_gate_options), 0);
    }
    // The track choice has no options after a reset: the count is 0, so index 0 does not name a
    // track yet.
    g_track_choice = UiChoice{"Track", nullptr, 0, 0, {}};
    // A mode list built earlier survives a reset, and only the selection goes back to entry 0. The
    // label is set nowhere but here, so a reset has to come before the first
    // cfg_build_video_modes_from; otherwise options is already filled, this branch is skipped and
    // the label stays unset.
    if (!g_cfg_video_mode.options)
        cfg_init_choice(&g_cfg_video_mode, "Video Mode", s_default_modes, 2, 0);
    g_cfg_video_mode.index = 0;
    // The placeholder sizes match the two placeholder options one to one, so a lookup by index
    // works before any mode list exists.
    if (!g_cfg_video_mode_sizes)
        g_cfg_video_mode_sizes = s_default_mode_sizes;
    cfg_init_text(&g_cfg_server_name, "Server", s_server_text, 127, CFG_DEFAULT_SERVER, 1);
    memset(g_server_history, 0, sizeof g_server_history);
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        s_bike_options[i] = g_bike_models[i]->name;
    // The default bike is found by name, so reordering the models does not change it; if no name
    // matches, the first model is used.
    int bike = 0;
    for (int i = 0; i < BIKE_MODEL_COUNT; i++)
        if (strcmp(s_bike_options[i], "450nxf(2011)") == 0)
            bike = i;
    cfg_init_choice(&g_cfg_bike, "Bike", s_bike_options, BIKE_MODEL_COUNT, bike);
    cfg_init_text(&g_cfg_name, "Name", s_name_text, 63, "Joe Motocross", 1);
    cfg_init_text(&g_cfg_number, "Number", s_number_text, 3, "999", 0);
    cfg_init_choice(&g_cfg_rider_texture, "Riding Gear", s_default_livery, 1, 0);
    cfg_init_choice(&g_cfg_head_texture, "Helmet", s_default_livery, 1, 0);
    cfg_init_choice(&g_cfg_bike_texture, "Bike Graphics", s_default_livery, 1, 0);
    cfg_init_choice(&g_cfg_wheel_texture, "Wheel Graphics", s_default_livery, 1, 0);
    cfg_reset_bindings();
}

// Takes a snapshot: sliders hand over their value and choices their index, and later changes to a
// setting reach the bike only through another call. The stability percentage is not copied itself.
// It acts through the first twelve fields below, so cfg_derive_stability has to run before this
// for a new percentage to show.
void cfg_bike_setup(BikeSetup *s)
{
    s->leveling = g_cfg_leveling.value;
    s->roll_damping = g_cfg_roll_damping.value;
    s->roll_limit_angle = g_cfg_roll_limit_angle.value;
    s->roll_limit_factor = g_cfg_roll_limit_factor.value;
    s->steering_damping = g_cfg_steering_damping.value;
    s->steering_strength = g_cfg_steering_strength.value;
    s->max_steering_force = g_cfg_max_steering_force.value;
    s->direct_steering = g_cfg_direct_steering.value;
    s->slow_damping_speed = g_cfg_slow_damping_speed.value;
    s->slow_damping_factor = g_cfg_slow_damping_factor.value;
    s->land_damping_falloff = g_cfg_land_damping_falloff.value;
    s->land_damping_factor = g_cfg_land_damping_factor.value;
    s->arcade = g_cfg_arcade.index;
    s->front_brake = g_cfg_front_brake.index;
    s->rear_brake = g_cfg_rear_brake.index;
    s->stop_wheelies = g_cfg_stop_wheelies.index;
    s->auto_shift = g_cfg_auto_shift.index;
    s->auto_dab = g_cfg_auto_dab.index;
    s->auto_clutch_rpms = g_cfg_auto_clutch_rpms.value;
    s->brake_torque = g_cfg_brake_torque.value;
    s->rear_brake_torque = g_cfg_rear_brake_torque.value;
    s->max_dab_speed = g_cfg_max_dab_speed.value;
    s->front_sprocket_adjustment = g_cfg_front_sprocket_adjustment.value;
    s->rear_sprocket_adjustment = g_cfg_rear_sprocket_adjustment.value;
    s->fork_compression_adjustment = g_cfg_fork_compression_adjustment.value;
    s->fork_rebound_adjustment = g_cfg_fork_rebound_adjustment.value;
    s->fork_spring_rate_adjustment = g_cfg_fork_spring_rate_adjustment.value;
    s->fork_preload_adjustment = g_cfg_fork_preload_adjustment.value;
    s->fork_oil_level_adjustment = g_cfg_fork_oil_level_adjustment.value;
    s->shock_compression_adjustment = g_cfg_shock_compression_adjustment.value;
    s->shock_rebound_adjustment = g_cfg_shock_rebound_adjustment.value;
    s->shock_spring_rate_adjustment = g_cfg_shock_spring_rate_adjustment.value;
    s->shock_preload_adjustment = g_cfg_shock_preload_adjustment.value;
    s->rider_yspring = g_cfg_rider_yspring.value;
    s->rider_ydamping = g_cfg_rider_ydamping.value;
    s->rider_zspring = g_cfg_rider_zspring.value;
    s->rider_zdamping = g_cfg_rider_zdamping.value;
    s->rider_mass_distribution = g_cfg_rider_mass_distribution.value;
}

// ---- stability and presets ---------------------------------------------------------------

struct CfgStabilityRow {
    UiSlider *slider;
    // Slider values at 0, 20, 40, 60, 80 and 100 percent stability.
    float points[6];
};

// One curve per derived slider. A row with six equal numbers still matters, because it puts that
// slider back to a fixed value whenever stability is applied. Row order has no effect.
static const CfgStabilityRow s_stability_rows[] = {
    {&g_cfg_leveling, {20, 20, 20, 20, 20, 20}},
    {&g_cfg_roll_damping, {40, 50, 60, 70, 75, 80}},
    {&g_cfg_roll_limit_angle, {90, 45, 45, 40, 35, 35}},
    {&g_cfg_roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&g_cfg_steering_damping, {45, 45, 45, 45, 45, 45}},
    {&g_cfg_steering_strength, {75, 75, 75, 75, 75, 75}},
    {&g_cfg_direct_steering, {1, 1, 1, 1, 1, 0}},
    {&g_cfg_max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&g_cfg_slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&g_cfg_slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&g_cfg_land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&g_cfg_land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
};

// Sets every slider in s_stability_rows by linear interpolation between the two nearest points,
// overwriting values set by hand. At 50 percent x is 2.5, so i is 2 and f is 0.5: roll damping
// becomes 60 + 10 * 0.5 = 65 and the roll limit factor 10 + 22 * 0.5 = 21. Direct steering stays
// at 1 up to 80 percent and falls to 0.5 at 90. Results are not rounded to the slider's step, so
// the roll limit angle can become 42.5.
void cfg_derive_stability(int stability)
{
    // Maps a percentage to 0..5, one unit per 20 percent; anything outside 0..100 is held at the
    // nearer end.
    double x = std::clamp(stability * 5 * 0.01, 0.0, 5.0);
    // The segment stops at 4 because the loop also reads points[i + 1]. At 100 percent x is 5, so
    // i is 4 and f is 1, which gives exactly the last point.
    int i = std::clamp((int)std::floor(x), 0, 4);
    double f = x - i;
    for (const CfgStabilityRow &row : s_stability_rows)
        row.slider->value = row.points[i] + (row.points[i + 1] - row.points[i]) * f;
}

// The ten preset settings per column: Compatibility, High FPS, Normal, High
// Detail.
static const double s_preset_detail[4] = {70, 50, 70, 90};
// Indices into s_texture_dims: 64x64 for the first two presets, 128x128 for Normal and 256x256 for
// High Detail.
static const int s_preset_dim[4] = {1, 1, 2, 3};
static const int s_preset_levels[4] = {9, 7, 9, 10};
// Indices into s_render_methods: the first preset uses Software, the others Hardware/Direct.
static const int s_preset_method[4] = {0, 2, 2, 2};
static const double s_preset_model[4] = {50, 25, 50, 75};
static const int s_preset_shader[4] = {1, 0, 1, 1};
static const int s_preset_flare[4] = {1, 0, 1, 1};
static const int s_preset_model_tex[4] = {9, 7, 9, 10};
static const double s_preset_roost[4] = {1000, 0, 1000, 1000};

// Writes the ten settings of one column, and an unknown preset number changes nothing. A setting
// added here also has to be added to cfg_graphics_preset_matches, or a preset would be reported as
// active while that setting differs.
void cfg_apply_graphics_preset(int preset)
{
    if (preset < 0 || preset > 3)
        return;
    g_cfg_ground_detail.value = s_preset_detail[preset];
    g_cfg_ground_texture_dim.index = s_preset_dim[preset];
    // Mipmaps are on in all four presets, so they have no array of their own.
    g_cfg_ground_mipmaps.index = 1;
    g_cfg_ground_texture_levels.value = s_preset_levels[preset];
    g_cfg_render_texture.index = s_preset_method[preset];
    g_cfg_model_detail.value = s_preset_model[preset];
    g_cfg_use_shader.index = s_preset_shader[preset];
    g_cfg_lens_flare.index = s_preset_flare[preset];
    g_cfg_model_texture_detail.value = s_preset_model_tex[preset];
    g_cfg_roost_density.value = s_preset_roost[preset];
}

// Tells whether the current settings are exactly those of one preset. Comparing doubles with ==
// works because the preset values are whole numbers, stored exactly and assigned without
// arithmetic. The four columns differ from each other, so at most one preset matches. After
// cfg_reset_defaults none does: ground detail 50 occurs only in High FPS, which wants texture
// index 1 where the default is 2.
int cfg_graphics_preset_matches(int preset)
{
    if (preset < 0 || preset > 3)
        return 0;
    return g_cfg_ground_detail.value == s_preset_detail[preset] &&
           g_cfg_ground_texture_dim.index == s_preset_dim[preset] && g_cfg_ground_mipmaps.index == 1 &&
           g_cfg_ground_texture_levels.value == s_preset_levels[preset] &&
           g_cfg_render_texture.index == s_preset_method[preset] &&
           g_cfg_model_detail.value == s_preset_model[preset] && g_cfg_use_shader.index == s_preset_shader[preset] &&
           g_cfg_lens_flare.index == s_preset_flare[preset] &&
           g_cfg_model_texture_detail.value == s_preset_model_tex[preset] &&
           g_cfg_roost_density.value == s_preset_roost[preset];
}

// ---- video modes ---------------------------------------------------------------------------

void cfg_build_video_modes_from(const DisplayMode *modes)
{
    // Static because the global choice keeps raw pointers into these vectors. Each call refills
    // them, so an options or sizes pointer saved from before the call must not be used afterwards.
    static std::vector<std::string> texts;
    static std::vector<const char *> options;
    static std::vector<CfgModeSize> sizes;
    texts.assign({"Default Fullscreen", "Windowed"});
    sizes.assign({{0, 0}, {0, 0}});
    // A missing or empty mode list leaves just the two fixed entries.
    if (modes && modes[0].width) {
        int depth = modes[0].bits;
        // The list ends at an entry whose width, height and bits are all 0. Only modes with the
        // colour depth of the first entry are taken: 640x480 at 32 bits, 800x600 at 16 and 800x600
        // at 32 give one 640x480 and one 800x600, at indices 2 and 3.
        for (const DisplayMode *m = modes; m->width || m->height || m->bits; m++) {
            if (m->bits != depth)
                continue;
            char text[32];
            snprintf(text, sizeof text, "%dx%d", m->width, m->height);
            texts.emplace_back(text);
            sizes.push_back({m->width, m->height});
        }
    }
    // The pointers are collected only once texts is complete. Growing that vector moves its
    // strings, and short strings hold their characters inside the object, so earlier c_str()
    // pointers could dangle.
    options.clear();
    for (const std::string &t : texts)
        options.push_back(t.c_str());
    g_cfg_video_mode.options = options.data();
    g_cfg_video_mode.option_count = (int)options.size();
    g_cfg_video_mode_sizes = sizes.data();
    // The selection is kept by position, not by size, and falls back to the default fullscreen
    // entry when the new list is too short for it.
    if (g_cfg_video_mode.index >= g_cfg_video_mode.option_count)
        g_cfg_video_mode.index = 0;
}

void cfg_build_video_modes()
{
    cfg_build_video_modes_from(win_list_modes());
}

// ---- livery lists ----------------------------------------------------------------------------

static int cfg_ends_with(const char *s, const char *suffix)
{
    // The length test comes first so that s + n - m cannot point before the start of a name
    // shorter than the suffix.
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && strcmp(s + n - m, suffix) == 0;
}

// Takes the address of the pointer to append, not the pointer itself, since the elements of these
// arrays are pointers. Running out of memory ends in the exit call, so callers have no failure to
// handle.
static void cfg_append_or_die(GrowArray *array, const void *element)
{
    if (!array_append(array, element))
        mem_out_of_memory_exit();
}

// Rebuilds a files and names pair from the file list. An entry qualifies when its base name, in
// whatever folder, starts with the prefix and ends in ".png". With prefix "rider_body-", a listed
// "x/rider_body-red.png" gives the path "@x/rider_body-red.png" and the name "red". The arrays are
// created on first use and emptied on later calls, so a choice using the names has to be set again
// afterwards.
void cfg_list_texture_variants(GrowArray *files, GrowArray *names, const char *prefix)
{
    if (!files->items && !array_create(files, (int)sizeof(const char *)))
        mem_out_of_memory_exit();
    if (!names->items && !array_create(names, (int)sizeof(const char *)))
        mem_out_of_memory_exit();
    files->count = 0;
    names->count = 0;
    const char *none = nullptr;
    const char *def = str_pool_intern("default");
    // Both lists get their first entry before the search, so they are never empty and index 0
    // stays valid even when no file matches.
    cfg_append_or_die(files, &none);
    cfg_append_or_die(names, &def);
    const char *const *list = vfs_list_names();
    size_t prefix_len = strlen(prefix);
    for (int i = 0; list && list[i]; i++) {
        const char *name = list[i];
        // Names ending in _norm.png or _spec.png also end in .png, so they need their own tests to
        // keep them from being listed as liveries.
        if (!cfg_ends_with(name, ".png") || cfg_ends_with(name, "_norm.png") || cfg_ends_with(name, "_spec.png"))
            continue;
        const char *slash = strrchr(name, '/');
        const char *base = slash ? slash + 1 : name;
        if (strncmp(base, prefix, prefix_len) != 0)
            continue;
        std::string path = std::string("@") + name;
        // The 4 takes off ".png", whose presence was checked above.
        std::string shown(base + prefix_len, strlen(base + prefix_len) - 4);
        // The lists hold only pointers, while path and shown are destroyed at the end of each
        // pass, so the text has to live in the string pool.
        const char *p = str_pool_intern(path.c_str());
        const char *s = str_pool_intern(shown.c_str());
        cfg_append_or_die(files, &p);
        cfg_append_or_die(names, &s);
    }
}

// Gives the file name prefix of a bike's liveries, worked out on first use and then kept, so the
// returned pointer stays valid across calls. The four mk50 models map to fixed 125 prefixes. Other
// names are cut at the first parenthesis and get a dash: "450nxf(2011)" becomes "450nxf-", so
// models that differ only in the part in parentheses share their liveries.
const char *cfg_bike_texture_prefix(int bike_index)
{
    static std::string prefixes[BIKE_MODEL_COUNT];
    if (bike_index < 0 || bike_index >= BIKE_MODEL_COUNT)
        return "";
    std::string &p = prefixes[bike_index];
    if (p.empty()) {
        const char *name = g_bike_models[bike_index]->name;
        static const char *const mk50[4][2] = {
            {"mk50ta", "ta125-"}, {"mk50ko", "ko125-"}, {"mk50ri", "ri125-"}, {"mk50ve", "ve125-"}};
        for (const auto &m : mk50)
            if (strcmp(name, m[0]) == 0)
                p = m[1];
        if (p.empty()) {
            // Without a parenthesis the whole name is used.
            const char *paren = strchr(name, '(');
            p.assign(name, paren ? (size_t)(paren - name) : strlen(name));
            p += '-';
        }
    }
    return p.c_str();
}

// The choice points straight into the array's storage, so this has to follow each rebuild of the
// list. An index past the end falls back to 0, the "default" entry.
static void cfg_choice_from_list(UiChoice *choice, const GrowArray *names, int index)
{
    choice->options = (const char *const *)names->items;
    choice->option_count = names->count;
    choice->index = index < names->count ? index : 0;
}

// For use after the bike changed: the old index refers to another bike's list, so the selection
// starts again at "default".
void cfg_rebuild_bike_textures()
{
    cfg_list_texture_variants(&g_bike_texture_files, &g_bike_texture_names, cfg_bike_texture_prefix(g_cfg_bike.index));
    cfg_choice_from_list(&g_cfg_bike_texture, &g_bike_texture_names, 0);
}

// Unlike cfg_rebuild_bike_textures, this keeps the current selections where they still fit, so
// indices set beforehand survive. The bike has to be chosen first, because its index decides which
// prefix the bike graphics are searched with.
void cfg_build_texture_lists()
{
    cfg_list_texture_variants(&g_rider_texture_files, &g_rider_texture_names, "rider_body-");
    cfg_choice_from_list(&g_cfg_rider_texture, &g_rider_texture_names, g_cfg_rider_texture.index);
    cfg_list_texture_variants(&g_head_texture_files, &g_head_texture_names, "rider_head-");
    cfg_choice_from_list(&g_cfg_head_texture, &g_head_texture_names, g_cfg_head_texture.index);
    cfg_list_texture_variants(&g_bike_texture_files, &g_bike_texture_names, cfg_bike_texture_prefix(g_cfg_bike.index));
    cfg_choice_from_list(&g_cfg_bike_texture, &g_bike_texture_names, g_cfg_bike_texture.index);
    cfg_list_texture_variants(&g_wheel_texture_files, &g_wheel_texture_names, "wheels-");
    cfg_choice_from_list(&g_cfg_wheel_texture, &g_wheel_texture_names, g_cfg_wheel_texture.index);
}
