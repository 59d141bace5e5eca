// The race: the 160 rider slots and the race state, the race start with its
// grid and robot profiles, the time-trial reset, and the race tick that
// advances everything by one step of 1/128 s.
//
// Main thread only. The race counts ticks, never wall time, and runs with no
// window and no audio: tests and benchmarks call race_start and race_tick
// back to back. Gates, laps, order and results are in race/lap.h.
#pragma once

#include <cstdint>

struct Bike;

// ---- sizes and codes ------------------------------------------------------------------

constexpr int RACE_MAX_SLOTS = 160;
constexpr int RACE_NO_SLOT = 160;                // "no slot" in slot fields
constexpr int RACE_PROFILE_COUNT = 80;           // robot profile rows
constexpr int32_t RACE_TIME_TRIAL_TICK = 38400;  // 300 s: the clock of a time trial
constexpr int32_t RACE_SETTLE_TICKS = 640;       // 5 s after the start
constexpr int32_t RACE_LAP_UNKNOWN = 1000000;    // half / final lap of a timed race not yet known
constexpr int32_t RACE_TIME_TRIAL_LAPS = 1000;   // what callers pass as laps for a time trial
// What a race can use; laps and time limits from files and peers outside
// these are refused where they are read.
constexpr int32_t RACE_MAX_LAPS = 1000;
constexpr int32_t RACE_MAX_TIME_LIMIT = 1 << 24;  // ticks, about 36 hours

// g_race_control values.
constexpr int RACE_CONTROL_LOCAL = 0;   // the human at this machine
constexpr int RACE_CONTROL_REMOTE = 1;  // not simulated here: remote, replayed or empty
constexpr int RACE_CONTROL_AUTO = 2;    // auto pilot

// Slot kinds passed to race_start, one per slot.
constexpr int RACE_KIND_NONE = 0;       // empty; in playback the next replayed rider
constexpr int RACE_KIND_HUMAN = 1;      // the local human (first such slot only)
constexpr int RACE_KIND_ROBOT = 2;      // auto pilot, next shuffled profile
constexpr int RACE_KIND_ROBOT_125 = 3;  // auto pilot on a "125" bike when one is left
constexpr int RACE_KIND_ROBOT_250 = 4;  // auto pilot on a "250" bike when one is left
constexpr int RACE_KIND_REMOTE = 5;     // remote rider of an online race
constexpr int RACE_KIND_SERIES = 1000;  // 1000 + n: the profile whose number text is n

// {slot, gates passed, tick of the last gate}: one entry of the live and the
// final race order.
struct RaceOrderEntry {
    int32_t slot;
    int32_t gates;
    int32_t tick;
};

// One robot: number-plate text, personality name, bike model name and the
// four livery textures (NULL: the model's own). Constant strings.
struct AutoPilotProfile {
    const char *number;
    const char *personality;
    const char *bike;
    const char *rider_texture;
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheels_texture;
};

// What a rider looks like: number-plate text, bike model name and the four
// texture names (each may be NULL: empty number, the model's own texture).
// The texts belong to whoever filled the record and must outlive the call.
struct RaceRiderLook {
    const char *number;
    const char *bike;
    const char *rider_texture;
    const char *helmet_texture;
    const char *bike_texture;
    const char *wheels_texture;
};

// ---- per program ------------------------------------------------------------------------

// The 80 robot profiles.
extern const AutoPilotProfile g_race_profiles[RACE_PROFILE_COUNT];

// The model name a bike of `name` is created with: the four 250 four-strokes
// map to their 2008 models ("taf250" -> "taf250(2008)", "ko250f",
// "riz250", "ve250f" likewise); every other name (and NULL) passes unchanged.
const char *race_map_model_name(const char *name);

// The race's own pieces that can be left out (per program). Start-up turns
// each on; left 0, the race goes on without it, which tests and tools that
// race without that piece rely on.
struct RacePieces {
    // Racing lines read at the start, learned while riding and written at
    // the end; robot personalities and the finishing slow-down.
    int32_t auto_pilot;
    // Demo recording and playback, the time-trial laps and ghost included.
    int32_t demos;
    // Dirt thrown by the wheels (it draws from the game's one generator).
    int32_t roost;
};
extern RacePieces g_race_pieces;

// What the race asks of the modules above it (the loading screen, the
// menus, the shell, the editor), which it cannot include, plus the one place
// where tests and benchmarks put their own robot driver. Every entry may be
// NULL: the race then goes on without it. Set once at start-up by the
// owners of those pieces.
struct RaceHooks {
    // Loading screen with `text` (the caller handles a minimised window).
    void (*loading_screen)(const char *text);

    // One tick of a robot's driving (sets the bike's controls): ai_drive,
    // set with the auto pilot at start-up; benchmarks time it and tests
    // drive robots their own way here. NULL: robots coast.
    void (*ai_drive)(Bike *bike);

    // The player's settings: the local rider's look (1 filled) and the
    // player's bike setup applied to a bike.
    int (*local_rider_look)(RaceRiderLook *out);
    void (*apply_local_setup)(Bike *bike);
    // The folder of the track chosen in the menus; NULL: the first
    // discovered track.
    const char *(*chosen_track)();
    // The track load: the loaded track is about to be unloaded; a new one
    // has just been loaded into g_terrain (the editor follows both).
    void (*track_unloading)();
    void (*track_loaded)();
    // The engine sound follows the bikes of the slots: a bike was made for
    // `slot` with the look's bike texture name; the bike of `slot` (none
    // too) is about to be freed; a played-back demo rider's engine is heard
    // this frame (level 1) or silent (0, its frame was cut short). NULL: the
    // race makes no sound.
    void (*bike_created)(int slot, const Bike *bike, const char *bike_texture);
    void (*bike_freeing)(int slot);
    void (*engine_level)(int slot, float level);
};
extern RaceHooks g_race_hooks;

// What an online race needs from the multiplayer client, filled and pointed
// to by the client while connected (g_race_online NULL: offline).
struct RaceOnline {
    const int32_t *slot_kinds;  // the server's slot kinds (race_start compares the pointer)
    int32_t race_delay;         // ticks from the start to the gate drop
    const char *track_dir;      // the server's track folder (checked by the client)
    int32_t race_slot;          // own slot in the running race, RACE_NO_SLOT in warm-up
    int32_t own_slot;           // slot of the own rider
    const int32_t *last_update; // 160 ticks: newest state of each remote rider
    // A remote slot's look from its rider description (1 filled).
    int (*rider_look)(int slot, RaceRiderLook *out);
    // The state of a remote slot at `tick` from the received history (1 found).
    int (*state_at_tick)(int slot, int32_t tick, uint8_t out[39]);
};
extern const RaceOnline *g_race_online;

// ---- per race (race_start to the next race_start) ----------------------------------

extern Bike *g_race_bikes[RACE_MAX_SLOTS];    // NULL = empty slot
extern int32_t g_race_control[RACE_MAX_SLOTS];  // RACE_CONTROL_*
extern int32_t g_race_tick;         // ticks since the start; 38400 at a time-trial start
extern int32_t g_race_settle_tick;  // 640
extern int32_t g_race_start_tick;   // tick of the gate drop
extern int32_t g_race_time_limit;   // ticks, 0 = a race of laps only
extern int32_t g_race_laps;
extern int32_t g_race_half_lap;     // RACE_LAP_UNKNOWN until known
extern int32_t g_race_final_lap;    // 0: the first gate ends the race
extern int32_t g_time_trial;        // 0/1
extern int32_t g_view_slot;         // the slot the camera and the HUD follow
extern int32_t g_false_start_countdown;  // ticks the own online rider is still held
extern float g_start_position[3];        // the local rider's frame at the start
extern float g_start_gate_drop[RACE_MAX_SLOTS];  // tilt of each start gate, 1 raised
extern int32_t g_lines_file_index;  // lines file of the loaded lines, -1 none
extern float g_free_camera_pos[3];
extern int32_t g_tt_last_lap;       // ticks of the last time-trial lap, 0 none
extern int32_t g_tt_best_lap;       // ticks of the best, 0 none
// Demo rider i of the playback rides in slot g_race_demo_slot[i]; -1 when its
// bike could not be created (its frames are still read and dropped).
extern int32_t g_race_demo_slot[RACE_MAX_SLOTS];
extern int32_t g_race_demo_riders;  // demo riders of the playback, 0 none
// Offline, 1 for a slot whose rider was out of contention (finished, or
// dropped far behind) when this tick's contacts were made: such a rider
// passes through every other bike, as an online rider out of contention
// does for the own rider, so a finished field riding on or a heap of
// stragglers never holds up the race. A rider back in contention keeps its
// 1 while another bike's frame is within 10 ft of its own.
extern uint8_t g_race_out_of_contention[RACE_MAX_SLOTS];

// Per program.
extern int32_t g_track_reload_pending;  // 1: the next race_start reads the track again
extern float g_off_course_bias;         // s, 10.0
extern float g_off_course_scale;        // 1.5

// ---- start and reset --------------------------------------------------------------------

// A fresh race. kinds: 160 slot kinds (RACE_KIND_*), NULL for a time
// trial; play_demo / record: open a demo for playback / record one;
// time_limit: ticks, 0 for laps only; laps: laps (extra laps after the time
// in a timed race, RACE_TIME_TRIAL_LAPS in time trial); both are clamped to
// 0..RACE_MAX_TIME_LIMIT and 0..RACE_MAX_LAPS; skill 0..2: the
// lines file. Closes the previous race (series result, lines, bikes, demo
// streams), loads the track when it changed (or g_track_reload_pending),
// builds the grid and sets every race global back to the start. Returns 0
// when the track fails to load (no bikes then), when a demo names a track
// folder that is not a discovered track (console line), or when the viewed
// slot ends without a bike; nonzero otherwise. Needs g_physics_world and
// g_contact_group.
int race_start(const int32_t *kinds, int play_demo, int record, int32_t time_limit, int32_t laps,
               int skill);

// One time-trial attempt: every rider but slot 0 removed, the player put at
// the gate two before the lap line with its progress there.
void race_time_trial_reset();

// Frees every bike and engine voice of slots 0..159 (controls become
// remote), empties the race order. Shutdown and race_start.
void race_free_bikes();

// The end of the program's last race: the series result, the learned lines
// written and forgotten, every bike freed, the demo streams closed. The
// track and the physics world stay for their owners to free.
void race_shutdown();

// Empties every racing-line candidate of the loaded track: samples freed
// (with free: the racing lines allocate them with malloc or mem_alloc_or_die),
// counts and times back to empty (last-picked ticks kept). Shutdown and
// race_start, after the lines were written.
void race_forget_lines();

// The start-gate grid pose of grid index i (gate i mod G, row i div G), or
// the line along x from the terrain centre when the track has no start
// gates. x, z in feet, angle in radians about y.
void race_grid_pose(int i, float *x, float *z, float *angle);

// The robot profile row a robot slot of `kind` (2, 3, 4 or 1000 + n) takes
// when `used` profiles are taken already: kinds 3, 4 and 1000 + n first look
// from order[79] down to order[used + 1] for a bike name holding "125", one
// holding "250", or the number text n, and swap the match into order[used].
// Past 80 robots the profiles are reused (used taken modulo 80). -1 for
// other kinds.
int race_pick_profile(int kind, int order[RACE_PROFILE_COUNT], int used);

// The shuffled profile order for `seed` (race_start seeds it with the tick
// of the race being left). Seeds the program's one random generator.
void race_shuffle_profiles(uint32_t seed, int order[RACE_PROFILE_COUNT]);

// ---- the tick -----------------------------------------------------------------------------

// One step of 1/128 s: contacts, world step, robots, bike steps, gate tests,
// start gates, the tick count, demo frames, time-trial laps.
void race_tick();

// Sort callback on two Bike* (passed as Bike **): -1 when a's frame moves
// faster, 1 when b's does, 0 when equal. Ascending puts the fastest first.
int race_compare_speed(const void *a, const void *b);

// 1 when the bike has fallen so far behind the riders ahead of it (or has
// finished: the finish test may set its finished flag) that an online race
// stops colliding with it; 0 in contention.
int race_out_of_contention(Bike *bike);
// 1 when the two bikes touch each other in this tick's contacts (offline,
// a rider out of contention touches none: g_race_out_of_contention); 0
// otherwise.
int race_bikes_touch(const Bike *a, const Bike *b);
// 1 when the bike touches no other bike in this tick's contacts
// (g_race_out_of_contention); 0 otherwise or for a bike without a slot.
int race_bike_apart(const Bike *bike);

// The false-start rule of the own online rider for one tick (before its
// bike step): holds it with brakes while the countdown runs, starts the
// countdown when it left its start position by 3 ft before the drop.
void race_false_start_step(Bike *bike);

// One tick of the start-gate tilt: each raised gate falls in 0.125 s after
// the drop, pausing in every tick a rider touches it (also long after the
// drop); the statues of raised gates are posed.
void race_start_gates_step();
