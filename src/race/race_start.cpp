// The race start: the previous race closed, the track loaded when it
// changed, the slot kinds turned into riders on the starting grid, and every
// race global set back to the start; the time-trial reset.
#include "race/race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gfx/model.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/lap.h"
#include "race/lines.h"
#include "race/race_internal.h"
#include "race/series.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"
#include "util/util.h"

// Turns a table of slot kinds into a running race, in an order that matters. race_start first
// settles the old race (series result, learned lines, demos, bikes) while its track is still
// loaded, then picks and loads the next track, and after that fills the slots through
// create_rider. A Creation record passes from slot to slot and holds the shuffled order of this
// profile table and how many profiles and replayed riders are taken. The results are the race
// globals, above all g_race_bikes and g_race_control, which agree for every slot: without a bike
// the control is remote. race_time_trial_reset reuses the same placing code for another attempt
// without a new race_start.
const AutoPilotProfile g_race_profiles[RACE_PROFILE_COUNT] = {
    {"20", "orlund", "ko125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"21", "orlund", "ko125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"22", "orlund", "ko125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"23", "orlund", "ko125", "@rider_body-alt1.png", nullptr, "@ko125-alt1.png", "@wheels-alt1.png"},
    {"24", "orlund", "ko125", "@rider_body-alt1.png", nullptr, nullptr, nullptr},
    {"25", "orlund", "ve125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"26", "orlund", "ve125", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"27", "orlund", "ve125", "@rider_body-alt1.png", "@rider_head-alt2.png", "@ve125-alt1.png", "@wheels-alt1.png"},
    {"28", "orlund", "ve125", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"29", "orlund", "ve125", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"30", "orlund", "ta125", "@rider_body-alt3.png", nullptr, nullptr, nullptr},
    {"31", "orlund", "ta125", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ta125-alt1.png", "@wheels-alt1.png"},
    {"32", "orlund", "ta125", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"33", "orlund", "ta125", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"34", "orlund", "ta125", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"35", "orlund", "ri125", "@rider_body-alt1.png", nullptr, "@ri125-alt1.png", "@wheels-alt1.png"},
    {"36", "orlund", "ri125", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"37", "orlund", "ri125", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"38", "orlund", "ri125", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"39", "orlund", "ri125", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"40", "pell", "taf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"41", "pell", "taf250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"42", "pell", "taf250", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"43", "pell", "taf250", nullptr, nullptr, nullptr, nullptr},
    {"44", "pell", "taf250", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"45", "pell", "ko250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"46", "pell", "ko250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"47", "pell", "ko250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"48", "pell", "ko250f", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"49", "pell", "ko250f", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"50", "pell", "riz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"51", "pell", "riz250", nullptr, nullptr, nullptr, nullptr},
    {"52", "pell", "riz250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"53", "pell", "riz250", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"54", "pell", "ve250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"55", "pell", "ve250f", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"56", "pell", "ve250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"57", "pell", "ve250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"58", "pell", "ve250f", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"59", "pell", "ve250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"60", "orlund", "taf250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"61", "orlund", "taf250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"62", "orlund", "taf250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"63", "orlund", "taf250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"64", "orlund", "taf250", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"65", "orlund", "ko250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"66", "orlund", "ko250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"67", "orlund", "ko250f", nullptr, nullptr, nullptr, nullptr},
    {"68", "orlund", "ko250f", "@rider_body-alt1.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"69", "orlund", "ko250f", "@rider_body-alt2.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"70", "orlund", "riz250", "@rider_body-alt3.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"71", "orlund", "riz250", nullptr, "@rider_head-alt1.png", nullptr, nullptr},
    {"72", "orlund", "riz250", "@rider_body-alt1.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"73", "orlund", "riz250", "@rider_body-alt2.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"74", "orlund", "riz250", "@rider_body-alt3.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"75", "orlund", "ve250f", nullptr, nullptr, nullptr, nullptr},
    {"76", "orlund", "ve250f", "@rider_body-alt1.png", "@rider_head-alt1.png", nullptr, nullptr},
    {"77", "orlund", "ve250f", "@rider_body-alt2.png", "@rider_head-alt2.png", nullptr, nullptr},
    {"78", "orlund", "ve250f", "@rider_body-alt3.png", "@rider_head-alt3.png", nullptr, nullptr},
    {"79", "orlund", "ve250f_se(2006)", nullptr, nullptr, nullptr, nullptr},
    {"80", "demsy", "taf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@taf250-alt1.png", "@wheels-alt1.png"},
    {"81", "demsy", "taf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@taf250-alt2.png", "@wheels-alt2.png"},
    {"82", "demsy", "taf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@taf250-alt1.png", "@wheels-alt1.png"},
    {"83", "demsy", "taf250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@taf250-alt2.png", "@wheels-alt2.png"},
    {"84", "demsy", "taf250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@taf250-alt1.png", "@wheels-alt1.png"},
    {"85", "demsy", "ko250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ko250f-alt1.png", "@wheels-alt1.png"},
    {"86", "demsy", "ko250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@ko250f-alt2.png", "@wheels-alt2.png"},
    {"87", "demsy", "ko250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ko250f-alt1.png", "@wheels-alt1.png"},
    {"88", "demsy", "ko250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@ko250f-alt2.png", "@wheels-alt2.png"},
    {"89", "demsy", "ko250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ko250f-alt1.png", "@wheels-alt1.png"},
    {"90", "demsy", "ve250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ve250f-alt1.png", "@wheels-alt1.png"},
    {"91", "demsy", "ve250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@ve250f-alt2.png", "@wheels-alt2.png"},
    {"92", "demsy", "ve250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ve250f-alt1.png", "@wheels-alt1.png"},
    {"93", "demsy", "ve250f", "@rider_body-alt2.png", "@rider_head-alt2.png", "@ve250f-alt2.png", "@wheels-alt2.png"},
    {"94", "demsy", "ve250f", "@rider_body-alt1.png", "@rider_head-alt1.png", "@ve250f-alt1.png", "@wheels-alt1.png"},
    {"95", "demsy", "riz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@riz250-alt1.png", "@wheels-alt1.png"},
    {"96", "demsy", "riz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@riz250-alt2.png", "@wheels-alt2.png"},
    {"97", "demsy", "riz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@riz250-alt1.png", "@wheels-alt1.png"},
    {"98", "demsy", "riz250", "@rider_body-alt2.png", "@rider_head-alt2.png", "@riz250-alt2.png", "@wheels-alt2.png"},
    {"99", "demsy", "riz250", "@rider_body-alt1.png", "@rider_head-alt1.png", "@riz250-alt1.png", "@wheels-alt1.png"},
};

RacePieces g_race_pieces;
RaceHooks g_race_hooks;
const RaceOnline *g_race_online;

Bike *g_race_bikes[RACE_MAX_SLOTS];
int32_t g_race_control[RACE_MAX_SLOTS];
int32_t g_race_tick;
int32_t g_race_settle_tick = RACE_SETTLE_TICKS;
int32_t g_race_start_tick;
int32_t g_race_time_limit;
int32_t g_race_laps;
int32_t g_race_half_lap;
int32_t g_race_final_lap;
int32_t g_time_trial;
int32_t g_view_slot;
int32_t g_false_start_countdown;
float g_start_position[3];
float g_start_gate_drop[RACE_MAX_SLOTS];
// Stays -1 until the first race_start gets as far as its lines, so closing a race that never had
// any writes no file.
int32_t g_lines_file_index = -1;
float g_free_camera_pos[3];
int32_t g_tt_last_lap;
int32_t g_tt_best_lap;
int32_t g_race_demo_slot[RACE_MAX_SLOTS];
uint8_t g_race_out_of_contention[RACE_MAX_SLOTS];
int32_t g_race_demo_riders;

int32_t g_track_reload_pending;
float g_off_course_bias = 10.0f;
float g_off_course_scale = 1.5f;

namespace {

constexpr int32_t kEmptyTime = 1000000;
// Lower than the ticks a race counts, which start at 0 or 38400, so it cannot be mistaken for a
// real pick.
constexpr int32_t kNeverPicked = -1000000;
constexpr float kRowSpacing = 10.0f;         // ft between grid rows
// 1/16 of a 10 ft row, so row 0 stands 0.625 ft behind its gate and row 1 stands 10.625 ft behind
// it.
constexpr float kFirstRow = 1.0f / 16;       // rows from the gate of row 0
constexpr float kNoGateSpacing = 5.0f;       // ft between riders without gates
// Slot 0 is parked at x = 25 and slot 159 at x = 4000, so no two parked riders share a spot.
constexpr float kParkSpacing = 25.0f;        // online riders not on the grid
constexpr float kCameraLift = 5.0f;

// The folder of the loaded track; g_track_dir points here.
std::string s_track_dir;

void screen(const char *text)
{
    if (g_race_hooks.loading_screen)
        g_race_hooks.loading_screen(text);
}

// The learned lines into lines file `file_index` of the loaded track (-1:
// no lines were loaded, nothing to keep).
void write_lines(int file_index)
{
    if (!g_race_pieces.auto_pilot || file_index == -1)
        return;
    // A NULL name means there is no file for this index, and the learned lines are then dropped
    // without a message.
    if (const char *name = lines_file_name(file_index))
        lines_write_file(name);
}

// The lines of `skill` (a missing or mismatching file leaves the
// candidates empty).
void read_lines(int skill)
{
    if (!g_race_pieces.auto_pilot)
        return;
    lines_empty_all();
    if (const char *name = lines_file_name(skill))
        lines_read_file(name);
}

// The overfull segments pruned and the robots' routes planned.
void plan_routes()
{
    if (!g_race_pieces.auto_pilot)
        return;
    // Planning comes last, so that it works on the pruned candidates and with the previous race's
    // picks and choices forgotten.
    lines_prune();
    lines_reset_last_picked();
    ai_forget_line_choices();
    ai_plan_routes();
}

// Compares the pointer and not the contents: while connected, a race started from another kinds
// table still counts as offline, and so does a time trial, whose kinds are NULL. Callers must
// therefore pass g_race_online->slot_kinds itself, not a copy. A true result also guarantees that
// g_race_online is not NULL, which the code behind each online flag relies on.
bool online_race(const int32_t *kinds)
{
    return g_race_online && kinds && kinds == g_race_online->slot_kinds;
}

bool contains(const char *text, const char *part) { return text && std::strstr(text, part); }

// The terrain height at the sample under (x, z), indices clamped.
float grid_height(float x, float z)
{
    const Terrain *t = g_terrain;
    if (!t || !t->heights || t->samples <= 0 || t->spacing <= 0)
        return 0;
    // With 129 samples 2 ft apart, 5.9 gives index 2, -3 is raised to 0 and 400 is cut to 128, so
    // a rider parked or placed beyond the terrain still reads a sample inside the table.
    auto index = [t](float c) {
        int i = (int)(c / t->spacing);
        return i < 0 ? 0 : (i > t->samples - 1 ? t->samples - 1 : i);
    };
    // Samples lie in rows along x, one row per z step. The product is taken in size_t so that a
    // large terrain does not overflow int.
    return t->heights[(size_t)index(z) * (size_t)t->samples + (size_t)index(x)];
}

float half_world() { return g_terrain && g_terrain->heights ? g_terrain->world_size / 2 : 0; }

void place(Bike *bike, float x, float z, float angle) { race_place_bike(bike, x, z, angle); }

void look_of_profile(int row, RaceRiderLook *look)
{
    const AutoPilotProfile &p = g_race_profiles[row];
    *look = {p.number, p.bike, p.rider_texture, p.helmet_texture, p.bike_texture, p.wheels_texture};
}

// Creates the bike of slot x into g_race_bikes; NULL leaves it empty.
Bike *create_bike(int slot, const RaceRiderLook &look)
{
    // The slot must be empty on entry: the old pointer is overwritten, not freed. race_start frees
    // every slot before it gets here.
    Bike *bike = bike_create(race_map_model_name(look.bike), slot, look.number, look.rider_texture,
                             look.helmet_texture, look.bike_texture, look.wheels_texture);
    g_race_bikes[slot] = bike;
    if (bike && g_race_hooks.bike_created)
        g_race_hooks.bike_created(slot, bike, look.bike_texture);
    return bike;
}

// The start pose of slot x of kind `kind`.
void start_pose(int x, int kind, bool online, float *px, float *pz, float *angle)
{
    // Offline the slot number is the grid index. Online the own rider's place comes from the
    // server's race_slot instead, since its slot in the table says nothing about the gate it was
    // given.
    int i = x;
    if (online) {
        // Remote riders get a parking place in a line at z = 25, for example slot 4 at x = 125,
        // because their poses come from received states and not from this grid.
        if (kind != RACE_KIND_HUMAN) {
            *px = kParkSpacing * (float)(x + 1);
            *pz = kParkSpacing;
            *angle = 0;
            return;
        }
        const int race_slot = g_race_online->race_slot;
        // In warm-up there is no starting position, and the value 160 must not reach
        // race_grid_pose as if it were one. The rider takes gate 0, or the middle of the terrain
        // when the track has no gates.
        if (race_slot == RACE_NO_SLOT) {
            if (g_start_gate_count > 0) {
                race_grid_pose(0, px, pz, angle);
            } else {
                *px = *pz = half_world();
                *angle = 0;
            }
            return;
        }
        i = race_slot;
    }
    race_grid_pose(i, px, pz, angle);
}

// The running state of one grid being filled. It lives on race_start's stack and is handed to
// create_rider slot by slot, so the order of the slots decides who gets which profile and which
// replayed rider.
struct Creation {
    int order[RACE_PROFILE_COUNT];
    // Goes up after a robot's bike was made. When the creation fails the entry order[used] stays
    // open, and the next robot may take the same profile.
    int used = 0;          // profiles taken
    int demo_cursor = 0;   // replayed riders taken
};

// Fills slot x in two stages: the kind decides the look and the later control, then the pose is
// found, the bike made and put there. Each early return leaves the slot with remote control and no
// bike, a state the rest of the race treats as empty.
void create_rider(int x, int kind, bool online, Creation *c)
{
    // Zeroed, so a hook that is missing or fills nothing leaves NULL names, which stand for the
    // empty number and the model's own textures.
    RaceRiderLook look = {};
    int control = RACE_CONTROL_REMOTE;
    int profile = -1;
    int demo_rider = -1;
    bool wanted = true;
    if (kind == RACE_KIND_HUMAN) {
        control = RACE_CONTROL_LOCAL;
        if (online) {
            if (g_race_online->rider_look)
                g_race_online->rider_look(x, &look);
        } else if (g_race_hooks.local_rider_look) {
            g_race_hooks.local_rider_look(&look);
        }
    } else if (kind == RACE_KIND_ROBOT || kind == RACE_KIND_ROBOT_125 ||
               kind == RACE_KIND_ROBOT_250 || kind >= RACE_KIND_SERIES) {
        control = RACE_CONTROL_AUTO;
        // Cannot be -1 here, because the kinds tested above are the very ones race_pick_profile
        // accepts; the row can index the table unchecked.
        profile = race_pick_profile(kind, c->order, c->used);
        look_of_profile(profile, &look);
    } else if (kind == RACE_KIND_REMOTE) {
        if (g_race_online && g_race_online->rider_look)
            g_race_online->rider_look(x, &look);
        c->demo_cursor++;
    } else if (kind == RACE_KIND_NONE && c->demo_cursor < g_race_demo_riders) {
        // The index is used up even when the bike cannot be made. Its g_race_demo_slot entry then
        // stays -1, and the riders after it keep their own places in each demo frame.
        demo_rider = c->demo_cursor++;
        demo_rider_look(demo_rider, &look);
    } else {
        // Reached by empty slots once the replayed riders are seated, and by kinds that mean
        // nothing, such as 6 to 999.
        wanted = false;
    }
    // Set before the bike is attempted; the wanted control replaces it once the bike exists.
    g_race_control[x] = RACE_CONTROL_REMOTE;
    if (!wanted)
        return;

    float px, pz, angle;
    start_pose(x, kind, online, &px, &pz, &angle);
    Bike *bike = create_bike(x, look);
    if (!bike)
        return;
    g_race_control[x] = control;
    if (demo_rider >= 0)
        g_race_demo_slot[demo_rider] = x;
    place(bike, px, pz, angle);
    if (control == RACE_CONTROL_LOCAL) {
        g_false_start_countdown = 0;
        // Read back from the frame body after placing, because the placing may have raised the
        // bike. The false-start rule measures its 3 ft from this point, so the pose that was asked
        // for would not do.
        const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
        for (int k = 0; k < 3; k++)
            g_start_position[k] = (float)p[k];
    }
    // The physics world skips disabled bodies, so a remote or replayed bike stays where its states
    // put it and does not fall between them.
    if (control == RACE_CONTROL_REMOTE)
        bike_disable_bodies(bike);
    else
        bike_enable_bodies(bike);
    if (control == RACE_CONTROL_AUTO) {
        // In practice mode every robot rides with the one personality "tester", while its number,
        // bike and livery still come from the profile.
        if (g_race_pieces.auto_pilot)
            ai_set_personality(bike, g_opt_practice ? "tester" : g_race_profiles[profile].personality);
        c->used++;
    }
}

// Also forgets the seating: no replayed riders, and -1 for each of them. It has to run before
// track_to_use, which opens the next demo and sets the rider count again.
void close_demos()
{
    demo_playback_close();
    demo_record_stop();
    g_race_demo_riders = 0;
    for (int32_t &s : g_race_demo_slot)
        s = -1;
}

void free_slot(int slot)
{
    // Called before the bike is freed, so that a listener can let go of it while it still exists;
    // empty slots are reported too.
    if (g_race_hooks.bike_freeing)
        g_race_hooks.bike_freeing(slot);
    g_race_bikes[slot] = bike_free(g_race_bikes[slot]);
    g_race_control[slot] = RACE_CONTROL_REMOTE;
}

// The folder of the next race; NULL when the demo names one that is not a
// discovered track.
const char *track_to_use(bool play_demo, bool online, bool *refused)
{
    *refused = false;
    // A demo decides the track before anything else. If it cannot be opened the race goes on
    // without it, with the online track or the chosen one.
    if (play_demo && g_race_pieces.demos) {
        if (demo_playback_open()) {
            const char *dir = g_demo_track;
            g_race_demo_riders = g_demo_rider_count;
            // g_race_demo_slot has 160 entries, so a larger count from the demo file must not get
            // through.
            if (g_race_demo_riders > RACE_MAX_SLOTS)
                g_race_demo_riders = RACE_MAX_SLOTS;
            // The folder is read and written (lines, time-trial demos), so it
            // must be one of ours.
            if (!dir || !track_is_discovered(dir)) {
                con_printf("Demo track is not an installed track\n");
                *refused = true;
                return nullptr;
            }
            return dir;
        }
    }
    if (online)
        return g_race_online->track_dir;
    // The last choices are the menu's track and then the first discovered one. NULL with `refused`
    // still 0 means there is no track at all, which is left to the track load to report.
    if (g_race_hooks.chosen_track)
        if (const char *dir = g_race_hooks.chosen_track())
            return dir;
    return g_track_count > 0 ? g_track_dirs[0] : nullptr;
}

// Skips the load when the folder is unchanged, which makes a restart on the same track quick. Two
// things force a reload anyway: the pending flag, and online a terrain whose heights were
// modified, since every rider must race on the same ground.
bool load_track_if_needed(const char *folder, bool online)
{
    const bool same = g_track_dir && folder && std::strcmp(g_track_dir, folder) == 0;
    const bool modified = online && g_terrain && g_terrain->heights_modified;
    if (same && !modified && !g_track_reload_pending)
        return true;
    g_track_reload_pending = 0;
    if (g_track_dir) {
        if (g_race_hooks.track_unloading)
            g_race_hooks.track_unloading();
        track_unload();
    }
    // The counters move on before anything of the new track is loaded. The purges at the end of
    // race_start come after both track and bikes, when everything the new race needs has been
    // asked for.
    g_texture_generation++;
    g_model_generation++;
    g_texture_memory = 0;
    const std::string copy = folder ? folder : "";
    // g_track_dir must stay valid for the whole race, so it points to this own copy and not to a
    // text that belongs to the demo, the menus or the client. It is set before track_load, which
    // takes no folder argument.
    s_track_dir = copy;
    g_track_dir = folder ? s_track_dir.c_str() : nullptr;
    if (!track_load())
        return false;
    if (g_race_hooks.track_loaded)
        g_race_hooks.track_loaded();
    return true;
}

}  // namespace

void race_place_bike(Bike *bike, float x, float z, float angle)
{
    bike_place_clear_of_ground(bike, x, grid_height(x, z), z, angle, collide_bike_ground);
}

const char *race_map_model_name(const char *name)
{
    static const char *const kMap[][2] = {
        {"taf250", "taf250(2008)"},
        {"ko250f", "ko250f(2008)"},
        {"riz250", "riz250(2008)"},
        {"ve250f", "ve250f(2008)"},
    };
    if (!name)
        return name;
    // Whole names are compared: "ve250f" is mapped, while "ve250f_se(2006)" already names its
    // model and passes through.
    for (const auto &m : kMap)
        if (std::strcmp(name, m[0]) == 0)
            return m[1];
    return name;
}

void race_shuffle_profiles(uint32_t seed, int order[RACE_PROFILE_COUNT])
{
    for (int i = 0; i < RACE_PROFILE_COUNT; i++)
        order[i] = i;
    rng_seed(seed);
    // k is drawn below j, never equal to it, so each entry is swapped with an earlier one. The
    // result is one single cycle through the 80 rows, and no profile ends at its own index.
    for (int j = RACE_PROFILE_COUNT - 1; j >= 1; j--) {
        const int k = (int)((rng_next() >> 16) % (uint32_t)j);
        const int t = order[j];
        order[j] = order[k];
        order[k] = t;
    }
}

int race_pick_profile(int kind, int order[RACE_PROFILE_COUNT], int used)
{
    if (kind != RACE_KIND_ROBOT && kind != RACE_KIND_ROBOT_125 && kind != RACE_KIND_ROBOT_250 &&
        kind < RACE_KIND_SERIES)
        return -1;
    // More robots than profiles ride the profiles again.
    const int at = used % RACE_PROFILE_COUNT;
    char number[16];
    // Kind 1042 gives "42", the text that is looked for among the number plates. The buffer is
    // filled and read for series kinds alone.
    if (kind >= RACE_KIND_SERIES)
        std::snprintf(number, sizeof number, "%d", kind - RACE_KIND_SERIES);
    if (kind != RACE_KIND_ROBOT) {
        // Stops above `at`, so profiles already taken in this round are not moved. With used = 2
        // it looks at entries 79 down to 3; a match is swapped into entry 2, and whatever stood
        // there goes back to the free ones.
        for (int j = RACE_PROFILE_COUNT - 1; j > at; j--) {
            const AutoPilotProfile &p = g_race_profiles[order[j]];
            const bool match = kind == RACE_KIND_ROBOT_125   ? contains(p.bike, "125")
                               : kind == RACE_KIND_ROBOT_250 ? contains(p.bike, "250")
                                                             : std::strcmp(p.number, number) == 0;
            if (match) {
                const int t = order[j];
                order[j] = order[at];
                order[at] = t;
                break;
            }
        }
    }
    // Without a match this is simply the next shuffled profile, so asking for a "125" when none is
    // left still gives a robot.
    return order[at];
}

void race_grid_pose(int i, float *x, float *z, float *angle)
{
    if (g_start_gate_count > 0) {
        // With 40 gates, grid index 45 gets gate 5 in row 1.
        const int g = i % g_start_gate_count, row = i / g_start_gate_count;
        const float a = g_start_gate_angle[g];
        // A bike turned by angle a faces (-sin a, -cos a), so adding (sin a, cos a) times d moves
        // it straight back from the gate.
        const float d = ((float)row + kFirstRow) * kRowSpacing;
        *x = g_start_gate_pos[g][0] + std::sin(a) * d;
        *z = g_start_gate_pos[g][2] + std::cos(a) * d;
        *angle = a;
        return;
    }
    *x = half_world() + kNoGateSpacing * (float)i;
    *z = half_world();
    *angle = 0;
}

void race_free_bikes()
{
    // Emptied before the first bike goes, so that nothing called during the freeing finds an order
    // entry whose bike is already gone.
    g_race_order_count = 0;
    log_printf("Deallocating bikes\n");
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        free_slot(slot);
    g_race_order_count = 0;
    log_printf("Finished deallocating bikes\n");
}

void race_shutdown()
{
    // The series result comes first, while the race order is still filled; race_free_bikes empties
    // it. In the same way the lines are written before their samples are freed.
    series_record_event_result();
    write_lines(g_lines_file_index);
    race_forget_lines();
    race_free_bikes();
    close_demos();
}

void race_forget_lines()
{
    if (!g_line_candidates)
        return;
    // The size of the table follows from the segment counts of the loaded track, so this must run
    // before another track replaces them.
    const int n = (g_first_lap_segment_count + g_lap_segment_count) * TRACK_LINE_CANDIDATES;
    for (int i = 0; i < n; i++) {
        LineCandidate &c = g_line_candidates[i];
        std::free(c.samples);
        c.samples = nullptr;
        c.sample_count = 0;
        c.recorded_time1 = c.recorded_time2 = kEmptyTime;
        c.best_time1 = c.best_time2 = kEmptyTime;
        c.runs = 0;
        c.time_sum1 = c.time_sum2 = 0;
        c.failures = 0;
        c.id = 0;
    }
}

// Everything up to the track choice ends the old race, so a return of 0 for a refused demo or a
// failed load leaves no bikes and an empty race order. A caller cannot fall back to the race it
// had before.
int race_start(const int32_t *kinds, int play_demo, int record, int32_t time_limit, int32_t laps,
               int skill)
{
    // Every reader refuses longer races; this keeps the lap arithmetic of
    // the race inside int whatever a caller passes.
    laps = std::clamp(laps, (int32_t)0, RACE_MAX_LAPS);
    time_limit = std::clamp(time_limit, (int32_t)0, RACE_MAX_TIME_LIMIT);
    const bool online = online_race(kinds);
    series_record_event_result();
    screen("Resetting...");
    Creation creation;
    // The seed is the last tick of the old race, so the shuffle has to come before g_race_tick is
    // set to 0.
    race_shuffle_profiles((uint32_t)g_race_tick, creation.order);

    screen("Remembering lines...");
    // g_track_dir and g_lines_file_index still describe the old race here, so the learned lines go
    // to the file they were loaded for.
    if (g_track_dir) {
        write_lines(g_lines_file_index);
        race_forget_lines();
    }
    close_demos();

    screen("Cleaning up...");
    race_free_bikes();

    g_race_tick = 0;
    g_race_time_limit = time_limit;
    g_race_laps = laps;
    g_race_settle_tick = RACE_SETTLE_TICKS;
    const double u = (double)(rng_next() & 0x7fffffffu) * (1.0 / 2147483648.0);
    // u is at least 0 and below 1, so the gate drops between 13 and 15 s after the start: tick
    // 1664 for u = 0, 1792 for 0.5, and 1919 at most. Online the server's delay replaces it,
    // because all riders need the same drop.
    g_race_start_tick = (int32_t)((13 + 2 * u) * 128);
    if (online)
        g_race_start_tick = g_race_online->race_delay;
    g_time_trial = kinds ? 0 : 1;

    bool refused = false;
    const char *folder = track_to_use(play_demo != 0, online, &refused);
    if (refused)
        return 0;
    if (!load_track_if_needed(folder, online))
        return 0;
    if (online && g_terrain)
        g_terrain->edit_lock = 1;

    // A copy, because the kinds are changed below and the caller's table may be the client's live
    // one.
    int32_t k[RACE_MAX_SLOTS];
    if (g_time_trial) {
        g_tt_last_lap = g_tt_best_lap = 0;
        std::memset(k, 0, sizeof k);
        k[0] = RACE_KIND_HUMAN;
        // Far past the latest offline gate drop, 1919, so a time trial begins with the gates
        // counted as dropped.
        g_race_tick = RACE_TIME_TRIAL_TICK;
    } else {
        std::memcpy(k, kinds, sizeof k);
    }

    int first = RACE_NO_SLOT;
    for (int i = 0; i < RACE_MAX_SLOTS && first == RACE_NO_SLOT; i++)
        if (k[i] != 0)
            first = i;
    // In playback an empty table is normal, since the replayed riders take the empty slots.
    // Otherwise a race without riders gets one robot in slot 0; g_view_slot then keeps its old
    // value until the check after race_update_results.
    if (g_race_demo_riders > 0) {
        g_view_slot = first == RACE_NO_SLOT ? 0 : first;
    } else if (first == RACE_NO_SLOT) {
        k[0] = RACE_KIND_ROBOT;
    } else {
        g_view_slot = first;
    }
    bool human = false;
    for (int i = 0; i < RACE_MAX_SLOTS; i++) {
        if (k[i] != RACE_KIND_HUMAN)
            continue;
        // One local human at most: a second one becomes an empty slot, which in playback can seat
        // a replayed rider. The human who stays takes the view from the first occupied slot.
        if (human) {
            k[i] = RACE_KIND_NONE;
        } else {
            human = true;
            g_view_slot = i;
        }
    }

    // Set even when the file does not exist, so that the lines learned in this race are written to
    // it at the end.
    g_lines_file_index = skill;
    read_lines(skill);
    screen("Analyzing lines...");
    plan_routes();

    screen("Loading bikes...");
    for (int x = 0; x < RACE_MAX_SLOTS; x++)
        create_rider(x, k[x], online, &creation);

    // Recording begins once the bikes exist, and before demo_record_frame below stores the
    // starting grid as its first frame.
    if (record && g_race_pieces.demos)
        demo_record_start();
    if (g_race_pieces.roost)
        roost_reset();
    // Needed besides plan_routes, which returns early without the auto pilot and would leave the
    // ticks of an older race in place.
    if (g_line_candidates) {
        const int n = (g_first_lap_segment_count + g_lap_segment_count) * TRACK_LINE_CANDIDATES;
        for (int i = 0; i < n; i++)
            g_line_candidates[i].last_picked = kNeverPicked;
    }
    // The console line is logged too.
    con_printf("%d MB texture memory used\n", (int)(g_texture_memory >> 20));
    tex_purge_unused();
    model_purge_unused();

    // From the race's own length: a played demo's header replaced the
    // caller's, and its riders finish where they finished when it was raced.
    if (g_race_time_limit > 0) {
        g_race_half_lap = g_race_final_lap = RACE_LAP_UNKNOWN;
    } else {
        // Half distance is rounded up: 5 laps give 3, 4 give 2, 1 gives 1. With 0 laps both values
        // are 0.
        g_race_half_lap = (g_race_laps + 1) / 2;
        g_race_final_lap = g_race_laps;
    }
    for (int g = 0; g < g_start_gate_count && g < RACE_MAX_SLOTS; g++)
        g_start_gate_drop[g] = 1.0f;
    std::fill(std::begin(g_race_out_of_contention), std::end(g_race_out_of_contention), 0);
    if (g_time_trial)
        race_time_trial_reset();
    demo_record_frame();
    // Puts the replayed riders into their recorded poses before the first tick, in place of the
    // grid poses they were created with.
    race_read_demo_frame();

    g_results_final = 0;
    race_update_results();
    const bool view_ok = g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS;
    // The viewed slot may have lost its bike or may never have had one. The leader of the fresh
    // order takes over, which is why race_update_results has to run first.
    if ((!view_ok || !g_race_bikes[g_view_slot]) && g_race_order_count > 0)
        g_view_slot = g_race_order[0].slot;
    // Removes contact joints made before the bikes reached their final poses, so the first world
    // step does not act on them.
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
    Bike *viewed =
        g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS ? g_race_bikes[g_view_slot] : nullptr;
    if (!viewed)
        return 0;
    // The player's setup goes on a bike the local human rides, not on a robot or a replayed rider
    // that happens to be in view.
    if (g_race_control[g_view_slot] == RACE_CONTROL_LOCAL && g_race_hooks.apply_local_setup)
        g_race_hooks.apply_local_setup(viewed);
    const dReal *p = dBodyGetPosition(bike_get_frame_body(viewed));
    g_free_camera_pos[0] = (float)p[0];
    g_free_camera_pos[1] = (float)p[1] + kCameraLift;
    g_free_camera_pos[2] = (float)p[2];
    return 1;
}

void race_time_trial_reset()
{
    close_demos();
    for (int slot = 1; slot < RACE_MAX_SLOTS; slot++)
        free_slot(slot);
    Bike *bike = g_race_bikes[0];
    // On a track without timing the player stays on the grid pose, but the other riders and the
    // demos are already gone.
    if (!bike || !lap_track_has_timing())
        return;
    // Two gates before the lap line give a short run-up: with 12 gates in the first lap the
    // attempt starts at gate 10. Tracks with fewer than 2 such gates start at gate 0.
    int n = g_first_lap_gate_count - 2;
    if (n < 0)
        n = 0;
    const int cp = lap_checkpoint_of(n);
    if (cp < 0 || cp >= g_checkpoint_count)
        return;
    const Checkpoint &c = g_checkpoints[cp];
    // The inverse of the heading (-sin a, -cos a), so the bike faces along (dx, dz) of the
    // checkpoint.
    place(bike, c.x, c.z, std::atan2(-c.dx, -c.dz));
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
    // Progress must match the new place, or the gates between the old progress and this one would
    // still be expected.
    lap_set_progress(bike, n);
    // The best lap is kept so that attempts can be compared; race_start clears both.
    g_tt_last_lap = 0;
    race_update_results();
}
