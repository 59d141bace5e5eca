// The race tick: contacts, roost, the world step, robots, bike steps, gate
// tests, the start gates, the tick count, demo frames and time-trial laps.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "files/vfs.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/lap.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "sim/snapshot.h"
#include "track/terrain.h"
#include "track/track.h"
#include "util/util.h"

namespace {

// Advances the race by one tick: race_tick runs the steps in a fixed order, first contacts, then
// roost, the physics step, the bikes and the start gates. The tick count goes up only after those,
// and results, demo frames and time-trial laps follow it. The steps share the g_race_* arrays
// indexed by slot, where a null bike marks an empty slot and the control value says who moves the
// bike. Offline all non-remote bikes collide with the track and are paired; online only the own
// bike does, against remote bikes placed from network state.
constexpr float kDt = (float)g_tick_seconds;
constexpr int kRemoteHistoryTicks = 127;   // warm-up riders are shown this far back
constexpr int kMaxExtrapolation = 64;      // ticks a remote rider is moved ahead
constexpr int kResultsMergeTicks = 512;    // online: server gate reports merged
constexpr float kGateFallRate = 8.0f;      // tilt per second: down in 0.125 s
// A full drop value of 1 tilts the gate by 33.75 degrees.
constexpr float kGateMaxTilt = kPiF * 3 / 16;
// Squared feet, compared with a squared distance so that no root is needed.
constexpr float kFalseStartDistance2 = 9.0f;  // 3 ft
constexpr int32_t kFalseStartTicks = 1920;    // 15 s
constexpr int kCopyBlock = 1024;
constexpr int kMaxDemoFrame = 1024;         // bytes of one rider's snapshot, any version

bool online() { return g_race_online != nullptr; }

// An empty slot and a slot number outside the table both give null, so callers need one test.
Bike *bike_of(int slot)
{
    return slot >= 0 && slot < RACE_MAX_SLOTS ? g_race_bikes[slot] : nullptr;
}

bool state_is_stale(int slot)
{
    // Without an update table the current tick stands in, the age is 0 and no rider counts as
    // stale.
    const int32_t last = g_race_online->last_update ? g_race_online->last_update[slot] : g_race_tick;
    return (g_race_tick - last) * g_tick_seconds >= 1.0;
}

void place_remote_riders()
{
    const RaceOnline *o = g_race_online;
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        Bike *b = g_race_bikes[slot];
        if (!b || g_race_control[slot] != RACE_CONTROL_REMOTE)
            continue;
        // With no race slot of our own, remote riders are shown from a stored state in the past;
        // otherwise they are carried forward from their last update.
        if (o->race_slot == RACE_NO_SLOT) {
            uint8_t state[SNAPSHOT_BYTES];
            // The buffer is filled only when the call succeeds; on failure the bike keeps the pose
            // it had.
            if (o->state_at_tick && o->state_at_tick(slot, g_race_tick - kRemoteHistoryTicks, state))
                snapshot_decode(b, state, SNAPSHOT_BYTES, 5, 1);
        } else if (o->last_update) {
            // An update 10 ticks old moves the bike 10 ticks ahead, one 200 ticks old only 64. A
            // bike updated this tick is left as it is.
            const int32_t k = g_race_tick - o->last_update[slot];
            if (k > 0)
                bike_replace_on_ground(b, k < kMaxExtrapolation ? k : kMaxExtrapolation);
        }
    }
}

std::vector<Bike *> &pairing_list()
{
    // Reserved once for a full grid, so filling it never allocates during a tick. Both collision
    // paths use this one list and must clear it first.
    static std::vector<Bike *> list = [] {
        std::vector<Bike *> v;
        v.reserve(RACE_MAX_SLOTS);
        return v;
    }();
    return list;
}

float frame_speed(const Bike *bike)
{
    const dReal *v = dBodyGetLinearVel(bike_get_frame_body(bike));
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// A bike with its speed worked out once, for the sort of the pair list.
struct Ranked {
    float speed;
    Bike *bike;
};

// race_compare_speed on the stored speeds: the same answers, so the same
// heap sort leaves the bikes in the same order.
int compare_ranked(const void *a, const void *b)
{
    const float x = static_cast<const Ranked *>(a)->speed, y = static_cast<const Ranked *>(b)->speed;
    if (x > y)
        return -1;
    if (y > x)
        return 1;
    return 0;
}

// True while another bike's frame is within kApartClear ft of this one's.
constexpr float kApartClear = 10.0f;
bool bike_among_others(const Bike *bike)
{
    // The bike asked about must have a frame body; other bikes without one are skipped. Distances
    // are compared squared, so exactly 10 ft already counts as clear.
    const dReal *p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        const Bike *o = g_race_bikes[slot];
        if (!o || o == bike || !o->bodies[BIKE_BODY_FRAME])
            continue;
        const dReal *q = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        const dReal dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
        if (dx * dx + dy * dy + dz * dz < kApartClear * kApartClear)
            return true;
    }
    return false;
}

void collide_offline()
{
    static std::vector<Ranked> ranked = [] {
        std::vector<Ranked> v;
        v.reserve(RACE_MAX_SLOTS);
        return v;
    }();
    ranked.clear();
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        Bike *b = g_race_bikes[slot];
        if (!b || g_race_control[slot] == RACE_CONTROL_REMOTE)
            continue;
        collide_bike_track(b);
        ranked.push_back({0.0f, b});
    }
    // The speeds after every ground contact is made, as the comparisons
    // would read them.
    for (Ranked &r : ranked)
        r.speed = frame_speed(r.bike);
    const int n = (int)ranked.size();
    util_heap_sort(ranked.data(), n, (int)sizeof(Ranked), compare_ranked);
    std::vector<Bike *> &list = pairing_list();
    list.clear();
    static std::vector<uint8_t> alone;
    alone.clear();
    uint8_t was[RACE_MAX_SLOTS];
    // The last tick's flags are kept aside because the loop below rewrites them and still needs
    // the old value for each rider. Clearing them all first leaves no flag behind on a slot that
    // has emptied.
    std::copy(std::begin(g_race_out_of_contention), std::end(g_race_out_of_contention), was);
    for (uint8_t &o : g_race_out_of_contention)
        o = 0;
    for (const Ranked &r : ranked) {
        list.push_back(r.bike);
        const int slot = r.bike->slot;
        const bool known = slot >= 0 && slot < RACE_MAX_SLOTS;
        uint8_t out = race_out_of_contention(r.bike) ? 1 : 0;
        // A rider back in contention stays apart while it is among other
        // bikes: made solid inside a heap it passed through, its contacts
        // threw it and its neighbours about.
        if (!out && known && was[slot] && bike_among_others(r.bike))
            out = 1;
        // Pushed in step with the pair list, so entry i of both belongs to the same bike.
        alone.push_back(out);
        if (known)
            g_race_out_of_contention[slot] = out;
    }
    collide_bike_pairs(list.data(), n, alone.data());
}

void collide_online()
{
    const RaceOnline *o = g_race_online;
    Bike *own = bike_of(o->own_slot);
    const bool own_in_contention = own && !race_out_of_contention(own);
    std::vector<Bike *> &list = pairing_list();
    list.clear();
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        Bike *b = g_race_bikes[slot];
        if (!b || g_race_control[slot] != RACE_CONTROL_REMOTE || state_is_stale(slot))
            continue;
        // While our own rider is in contention, riders out of it are passed through. Once our own
        // rider is out, this test drops nobody.
        if (own_in_contention && race_out_of_contention(b))
            continue;
        list.push_back(b);
    }
    if (!own)
        return;
    collide_bike_track(own);
    // Without a race slot the own bike still touches the ground but no other bikes.
    if (o->race_slot == RACE_NO_SLOT)
        return;
    // The elements are Bike pointers, so the comparison receives pointers to pointers; faster
    // bikes compare as first.
    util_heap_sort(list.data(), (int)list.size(), (int)sizeof(Bike *), race_compare_speed);
    for (Bike *b : list)
        collide_bike_pair(own, b, 1);
}

void emit_roost()
{
    if (!g_race_pieces.roost)
        return;
    int slots[RACE_MAX_SLOTS];
    int n = 0;
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        if (g_race_bikes[slot])
            slots[n++] = slot;
    for (int i = 0; i < n; i++) {
        // The starting bike moves on by one each tick, so no slot is always served first: with 3
        // bikes at tick 7 the order is entries 1, 2, 0. The sum is 64-bit so that it can't
        // overflow, and with no bikes the loop never reaches the division.
        const int slot = slots[(int)(((int64_t)g_race_tick + i) % n)];
        roost_emit_bike(g_race_bikes[slot], g_race_control[slot] != RACE_CONTROL_REMOTE);
    }
}

void world_step()
{
    const bool net = online();
    // Online, remote velocities are saved before the physics step and put back after it, so the
    // step can't change them. Offline playback bikes are also marked remote but don't get this.
    if (net)
        for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
            if (g_race_bikes[slot] && g_race_control[slot] == RACE_CONTROL_REMOTE)
                bike_save_velocities(g_race_bikes[slot]);
    physics_world_step();
    if (net)
        for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
            if (g_race_bikes[slot] && g_race_control[slot] == RACE_CONTROL_REMOTE)
                bike_restore_velocities(g_race_bikes[slot]);
}

void step_riders()
{
    const bool net = online();
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        Bike *b = g_race_bikes[slot];
        if (!b)
            continue;
        const int control = g_race_control[slot];
        if (control == RACE_CONTROL_AUTO && g_race_hooks.ai_drive)
            g_race_hooks.ai_drive(b);
        if (net && control == RACE_CONTROL_REMOTE)
            bike_disable_bodies(b);
        // Runs before bike_step so that the brakes and throttle it forces are set before the bike
        // moves this tick.
        if (net && control == RACE_CONTROL_LOCAL)
            race_false_start_step(b);
        bike_step(b, control != RACE_CONTROL_REMOTE);
        // Offline the gate tests run for all bikes, playback ones included; online only for the
        // local rider.
        if (!net || control == RACE_CONTROL_LOCAL)
            lap_step_progress(b);
    }
}

// Ticks of the lap from the lap line of the first lap to the next one, 0
// when a crossing of it is missing.
int32_t time_trial_lap(const Bike *b)
{
    const int f = g_first_lap_gate_count, p = g_lap_gate_count;
    // One missing gate anywhere in the lap voids it, not just a missing lap line. With 5 gates in
    // the first lap and 8 in each later one, gates 4 to 12 must all have a tick and the result is
    // tick 12 less tick 4.
    for (int n = f - 1; n <= f + p - 1; n++)
        if (lap_gate_tick(b, n) == -1)
            return 0;
    return lap_gate_tick(b, f + p - 1) - lap_gate_tick(b, f - 1);
}

std::string track_file(const char *name)
{
    return std::string("@") + (g_track_dir ? g_track_dir : "") + "/" + name;
}

bool file_exists(const std::string &name)
{
    VfsFile *f = vfs_open(name.c_str(), "rb");
    if (!f)
        return false;
    vfs_close(f);
    return true;
}

// The lap just ridden becomes the lap to beat: a replacing save, so a failed
// copy keeps the old best lap.
void copy_last_lap_to_fastest()
{
    const std::string from = track_file("lastlap.ktdemo"), to = track_file("fastlap.ktdemo");
    VfsFile *in = vfs_open(from.c_str(), "rb");
    if (!in)
        return;
    VfsFile *out = vfs_save_begin(to.c_str());
    if (!out) {
        vfs_close(in);
        log_printf("Can't replace %s\n", to.c_str());
        return;
    }
    uint8_t block[kCopyBlock];
    bool ok = true;
    for (size_t n; (n = vfs_read(in, block, sizeof block)) > 0;)
        if (vfs_write(out, block, n) != n) {
            ok = false;
            break;
        }
    vfs_close(in);
    if (!ok) {
        vfs_save_abort(out);
        log_printf("Can't replace %s\n", to.c_str());
        return;
    }
    if (!vfs_save_commit(out))
        log_printf("Can't replace %s\n", to.c_str());
}

void free_slot(int slot)
{
    // The hook runs while the bike still exists. Time-trial resets call this for empty slots too.
    if (g_race_hooks.bike_freeing)
        g_race_hooks.bike_freeing(slot);
    g_race_bikes[slot] = bike_free(g_race_bikes[slot]);
    // Demo frames are applied only to slots marked remote, so a playback bike created here later
    // depends on this value.
    g_race_control[slot] = RACE_CONTROL_REMOTE;
}

void time_trial_laps(int laps0, int laps1)
{
    const int f = g_first_lap_gate_count;
    Bike *ghost = g_race_bikes[1];
    // The counts passed in were taken before the bikes moved, so a difference means a lap ended in
    // this tick. The ghost is timed first because its bike is freed below.
    if (ghost && lap_completed_laps(ghost) != laps1) {
        const int32_t t = lap_track_has_timing() ? time_trial_lap(ghost) : 0;
        if (t > 0 && (g_tt_best_lap == 0 || g_tt_best_lap > t))
            g_tt_best_lap = t;
    }
    Bike *player = g_race_bikes[0];
    if (!player || lap_completed_laps(player) == laps0)
        return;
    // Read now, as the ghost is gone after the loop below. Without a ghost, -1 lets any timed lap
    // win.
    const int p0 = player->gates_passed, p1 = ghost ? ghost->gates_passed : -1;
    // Both demos must be closed before the last lap is copied and before playback and recording
    // are opened again.
    demo_playback_close();
    demo_record_stop();
    for (int slot = 1; slot < RACE_MAX_SLOTS; slot++)
        free_slot(slot);
    g_race_demo_riders = 0;
    for (int32_t &s : g_race_demo_slot)
        s = -1;
    if (!lap_track_has_timing())
        return;
    const bool had_fastest = file_exists(track_file("fastlap.ktdemo"));
    const int32_t lap = time_trial_lap(player);
    g_tt_last_lap = lap;
    if (lap > 0 && (g_tt_best_lap == 0 || g_tt_best_lap > lap))
        g_tt_best_lap = lap;
    // With no fastest lap on file the last one is taken whatever its time. Otherwise the player
    // must have a valid lap and be ahead in gates: 13 against 12 replaces the file, 13 against 13
    // doesn't.
    if (!had_fastest || (p0 > p1 && lap > 0))
        copy_last_lap_to_fastest();

    if (g_race_pieces.demos) {
        if (demo_playback_open())
            g_race_demo_riders = g_demo_rider_count;
        demo_record_start();
    }
    // Slot 0 is the player's, so demo rider i goes into slot i + 1 and the count stops one short
    // of the table.
    const int riders = g_race_demo_riders < RACE_MAX_SLOTS - 1 ? g_race_demo_riders : RACE_MAX_SLOTS - 1;
    for (int i = 0; i < riders; i++) {
        RaceRiderLook look = {};
        demo_rider_look(i, &look);
        Bike *b = bike_create(race_map_model_name(look.bike), i + 1, look.number, look.rider_texture,
                              look.helmet_texture, look.bike_texture, look.wheels_texture);
        // The rider's slot entry stays -1, so its frames are read and dropped.
        if (!b)
            continue;
        g_race_bikes[i + 1] = b;
        g_race_demo_slot[i] = i + 1;
        if (g_race_hooks.bike_created)
            g_race_hooks.bike_created(i + 1, b, look.bike_texture);
        bike_disable_bodies(b);
        lap_set_progress(b, f - 1);
    }
    // Progress goes back to the first lap line, the gate time_trial_lap measures from. Stepping it
    // at once lets the crossing that ended this lap also start the next.
    lap_set_progress(player, f - 1);
    lap_step_progress(player);
    race_update_results();
}

}  // namespace

void race_read_demo_frame()
{
    if (g_race_demo_riders <= 0)
        return;
    const int size = demo_frame_size(g_demo_version);
    const int version = g_demo_version;
    if (size <= 0 || size > kMaxDemoFrame)
        return;
    uint8_t frame[kMaxDemoFrame];
    for (int i = 0; i < g_race_demo_riders; i++) {
        // Read before the slot is checked: frames are stored one per rider in turn, and skipping a
        // read would give the next rider the wrong frame.
        const bool whole = demo_read(frame, size) == size;
        const int slot = g_race_demo_slot[i];
        Bike *b = bike_of(slot);
        if (!b || g_race_control[slot] != RACE_CONTROL_REMOTE)
            continue;
        // After a short read the bike keeps its last pose and its engine level goes to 0.
        if (whole)
            snapshot_decode(b, frame, (size_t)size, version, 1);
        if (g_race_hooks.engine_level)
            g_race_hooks.engine_level(slot, whole ? 1.0f : 0.0f);
    }
}

int race_compare_speed(const void *a, const void *b)
{
    const float x = frame_speed(*static_cast<Bike *const *>(a)),
                y = frame_speed(*static_cast<Bike *const *>(b));
    if (x > y)
        return -1;
    if (y > x)
        return 1;
    return 0;
}

static bool has_slot(const Bike *bike) { return bike && bike->slot >= 0 && bike->slot < RACE_MAX_SLOTS; }

int race_bikes_touch(const Bike *a, const Bike *b)
{
    // A bike without a valid slot touches nothing here, although race_bike_apart reports it as not
    // apart.
    return has_slot(a) && has_slot(b) && !race_bike_apart(a) && !race_bike_apart(b);
}

int race_bike_apart(const Bike *bike)
{
    return has_slot(bike) ? g_race_out_of_contention[bike->slot] : 0;
}

int race_out_of_contention(Bike *bike)
{
    const int p = lap_get_progress(bike);
    // Time counts from the last gate passed, or from the race start before the first gate. Until
    // the bias has run out the rider is in contention whatever else holds.
    const double last = (p > 0 ? lap_gate_tick(bike, p - 1) : g_race_start_tick) * g_tick_seconds;
    const double now = g_race_tick * g_tick_seconds;
    if (last + g_off_course_bias > now)
        return 0;
    const Bike *leader = g_race_order_count > 0 ? bike_of(g_race_order[0].slot) : nullptr;
    if (bike_check_finished(bike, leader, g_race_final_lap, g_first_lap_gate_count,
                            g_lap_gate_count))
        return 1;
    if (g_race_order_count < 2)
        return 0;
    for (int i = 0; i < g_race_order_count; i++) {
        const Bike *other = bike_of(g_race_order[i].slot);
        if (!other)
            continue;
        // The order is searched for a rider who has gone further. Meeting one who hasn't, the
        // rider itself included, ends the search with the rider still in contention.
        if (other->gates_passed <= p)
            return 0;
        const int32_t t0 = lap_gate_tick(other, p - 1), t1 = lap_gate_tick(other, p);
        if (t0 == -1 || t1 == -1)
            continue;
        // The time allowed is the other rider's time over the same stretch, scaled, plus the bias.
        // With scale 2 and bias 5, a rider last timed at 100 s on a stretch the other took 4 s for
        // is out from 113 s.
        return now >= last + g_off_course_scale * ((t1 - t0) * g_tick_seconds) + g_off_course_bias
                   ? 1
                   : 0;
    }
    return 0;
}

void race_false_start_step(Bike *bike)
{
    if (g_false_start_countdown > 0) {
        g_false_start_countdown--;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike_set_back_up(bike, 0);
        bike_set_clutch(bike, 0);
        bike_set_throttle(bike, 0);
        bike_set_dab(bike, 1);
        return;
    }
    if (g_race_tick > g_race_start_tick)
        return;
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    const float d[3] = {(float)p[0] - g_start_position[0], (float)p[1] - g_start_position[1],
                        (float)p[2] - g_start_position[2]};
    if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] >= kFalseStartDistance2) {
        // The ticks left before the start are added, so the penalty ends 15 s after the start
        // however early the rider moved: 256 ticks early gives 2176. By then the start has passed
        // and the distance test can't trigger again.
        g_false_start_countdown = kFalseStartTicks + (g_race_start_tick - g_race_tick);
        con_print("15 second false start penalty");
    }
}

void race_start_gates_step()
{
    // A gate a rider still leans on stays up, however long; it falls as soon
    // as it is let go, or that rider could never leave the grid.
    for (int g = 0; g < g_start_gate_count && g < RACE_MAX_SLOTS; g++) {
        const int index = g_start_gate_statue[g];
        float v = g_start_gate_drop[g];
        // A gate already down is skipped. The tick that brings the value to 0 still gets past
        // here, so the final lowered rotation is written.
        if (index < 0 || !(v > 0))
            continue;
        auto *statue = static_cast<Statue *>(array_get(&g_statues, index));
        if (!statue)
            continue;
        // Contact is compared with the current tick, so this step has to run before race_tick
        // raises the count. At 128 ticks a second the value drops by 0.0625 a tick, 16 ticks from
        // 1 to 0.
        if (g_race_tick > g_race_start_tick && statue->last_contact_tick != g_race_tick) {
            v = std::fmax(v - kGateFallRate * kDt, 0.0f);
            g_start_gate_drop[g] = v;
        }
        const float theta = v * kGateMaxTilt, c = std::cos(theta), s = std::sin(theta);
        const float m[9] = {1, 0, 0, 0, c, s, 0, -s, c};
        float basis[9];
        terrain_object_basis(basis, statue->x, statue->z, statue->angle);
        // The tilt about the gate's own x axis is combined with the basis from the terrain and the
        // gate's angle, rebuilt each time so that no error builds up.
        for (int r = 0; r < 3; r++)
            for (int k = 0; k < 3; k++)
                statue->rotation[r * 3 + k] = basis[r * 3 + 0] * m[0 * 3 + k] +
                                              basis[r * 3 + 1] * m[1 * 3 + k] +
                                              basis[r * 3 + 2] * m[2 * 3 + k];
    }
}

// A rider that stops once the leader is through the last gate is finished
// by the bike's own check, not at a gate, and no gate event follows when it
// is the last one: the results wait for this.
static bool every_bike_finished()
{
    bool any = false;
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        const Bike *b = g_race_bikes[s];
        if (!b)
            continue;
        if (!b->finished)
            return false;
        any = true;
    }
    // False with no bikes at all, so an empty grid doesn't count as finished.
    return any;
}

void race_tick()
{
    const bool net = online();
    if (net)
        place_remote_riders();
    // Taken before step_riders, whose gate tests can complete a lap; time_trial_laps compares
    // against them at the end of the tick.
    int laps0 = 0, laps1 = 0;
    if (g_time_trial) {
        if (g_race_bikes[0])
            laps0 = lap_completed_laps(g_race_bikes[0]);
        if (g_race_bikes[1])
            laps1 = lap_completed_laps(g_race_bikes[1]);
    }
    if (net)
        collide_online();
    else
        collide_offline();
    emit_roost();
    world_step();
    step_riders();
    if (g_race_pieces.roost)
        roost_step();
    race_start_gates_step();
    g_race_tick++;
    // True at ticks 511, 1023 and so on, once every 512 ticks.
    if (net && g_race_tick % kResultsMergeTicks == kResultsMergeTicks - 1)
        race_update_results();
    else if (!net && !g_results_final && every_bike_finished())
        race_update_results();
    demo_record_frame();
    race_read_demo_frame();
    // Last, because it may free bikes and reopen the demos that the two calls above use. A new
    // ghost gets its first frame in the next tick.
    if (g_time_trial)
        time_trial_laps(laps0, laps1);
}
