// A headless robot race, wired as the running game wires it (auto pilot,
// racing lines, roost digging the ground, demo hooks), run to its results
// or a simulated-time limit, with what shows whether the race worked:
//
//   race_robots [--track rabbithill] [--robots 40] [--laps 3] [--seed 1]
//               [--skill 2] [--max-time 900] [--verbose] [--trace SLOT|all]
//               [--no-dig] [--profiles 20,40,...]
//
// --no-dig leaves the ground alone under the roost, as the headless tests
// run; the game itself lets roost dig.
//
// --profiles rides the robot profiles of those numbers in slots 0.. (the
// rest random). The seed is the race tick race_start shuffles the robot profiles with
// (and so every later random choice). Several seeds run in parallel as
// separate processes, e.g. `for s in 1 2 3; do race_robots --seed $s & done`;
// each process takes a home folder of its own.
//
// Per race it prints the finishers and their times, lap times (best,
// median, worst), crashes before the flag and how many came within 0.5 s of a contact with
// another bike (and, apart, crashes on the ride-on after the flag), recoveries, the longest time any rider made no forward
// progress (its distance to the next gate did not shrink by 5 ft, no gate
// passed), the places riders gained in the live order after their first
// lap (passing), the worst tick in wall milliseconds (tick 0 on its own), and
// whether "@results.txt" was written; then one "summary" line.
#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "files/home.h"
#include "files/vfs.h"
#include "gfx/ground.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/lap.h"
#include "race/lines.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sim/roost.h"
#include "track/discover.h"
#include "track/track.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
    const char *track = "rabbithill";
    int robots = 40;
    int laps = 3;
    int seed = 1;
    int skill = 2;
    double max_time = 900;  // simulated s after the start of the race
    bool verbose = false;
    bool dig = true;  // roost digs the ground, as in the game
    const char *profiles = nullptr;  // robot profile numbers, comma separated
    int trace = -1;  // slot printed every half second; RACE_MAX_SLOTS: all every 2 s
};

// Per rider: crashes, recoveries and the progress watch.
struct Watch {
    int crashes = 0, contact_crashes = 0, recoveries = 0;
    int flag_crashes = 0;  // after the rider finished, on its ride-on (not in crashes)
    bool crashed = false, recovering = false;
    int gates = -1;
    float best_distance = 0;      // x-z ft to the next gate, least so far
    int32_t progress_tick = 0;    // last tick of forward progress
    int32_t longest_stall = 0;    // ticks
    float stall_x = 0, stall_z = 0;  // where the longest stall ended (or lasts)
    int32_t stall_end = 0;
};

constexpr int32_t kContactWindow = 64;  // 0.5 s
constexpr float kProgressStep = 5.0f;   // ft nearer the next gate

bool parse(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        const char *v = i + 1 < argc ? argv[i + 1] : nullptr;
        auto take = [&](const char *name) {
            if (std::strcmp(a, name) != 0 || !v)
                return false;
            i++;
            return true;
        };
        if (std::strcmp(a, "--verbose") == 0)
            o->verbose = true;
        else if (std::strcmp(a, "--no-dig") == 0)
            o->dig = false;
        else if (take("--track"))
            o->track = v;
        else if (take("--robots"))
            o->robots = std::atoi(v);
        else if (take("--laps"))
            o->laps = std::atoi(v);
        else if (take("--seed"))
            o->seed = std::atoi(v);
        else if (take("--skill"))
            o->skill = std::atoi(v);
        else if (take("--profiles"))
            o->profiles = v;
        else if (take("--trace"))
            o->trace = std::strcmp(v, "all") == 0 ? RACE_MAX_SLOTS : std::atoi(v);
        else if (take("--max-time"))
            o->max_time = std::atof(v);
        else
            return false;
    }
    return o->robots >= 1 && o->robots <= RACE_MAX_SLOTS && o->laps >= 1 && o->skill >= 0 &&
           o->skill <= 2 && o->max_time > 0;
}

const char *s_track = "rabbithill";
double s_drive_ms = 0;  // of the tick under way

// The auto pilot with its wall time counted per tick.
void timed_drive(Bike *bike)
{
    const auto t0 = Clock::now();
    ai_drive(bike);
    s_drive_ms += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

bool setup(const Options &o)
{
    const fs::path home = fs::temp_directory_path() / ("vantaro-race-robots-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::create_directories(home, ec);
    setenv("KT_HOME", bench_game_dir().c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    vfs_reset_for_test();
    if (discover_tracks(0) < 1 || !track_is_discovered(o.track))
        return false;
    s_track = o.track;
    physics_world_create();
    collide_objects_create();
    if (o.dig)
        roost_set_deform_hook(ground_deform_brush);
    g_race_pieces.demos = g_race_pieces.roost = 1;
    ai_install_race_hooks();
    g_race_hooks.chosen_track = [] { return s_track; };
    g_race_hooks.ai_drive = timed_drive;
    return true;
}

void remove_home()
{
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path() / ("vantaro-race-robots-" + std::to_string(::getpid())), ec);
}

float distance_to_next_gate(const Bike *b)
{
    const int cp = lap_checkpoint_of(b->gates_passed);
    if (cp < 0 || cp >= g_checkpoint_count)
        return 0;
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    const float dx = g_checkpoints[cp].x - (float)p[0], dz = g_checkpoints[cp].z - (float)p[2];
    return std::sqrt(dx * dx + dz * dz);
}

void watch_tick(Watch &w, const Bike *b)
{
    const bool crashed = b->crash_timer > 0;
    if (crashed && !w.crashed) {
        if (b->finished) {
            w.flag_crashes++;
        } else {
            w.crashes++;
            if (b->last_contact_tick >= 0 && g_race_tick - b->last_contact_tick <= kContactWindow)
                w.contact_crashes++;
        }
    }
    w.crashed = crashed;
    const bool recovering = b->recovery > 0;
    w.recoveries += recovering && !w.recovering;
    w.recovering = recovering;
    if (g_race_tick <= g_race_start_tick || b->finished)
        return;
    const float d = distance_to_next_gate(b);
    if (b->gates_passed != w.gates || d < w.best_distance - kProgressStep) {
        w.gates = b->gates_passed;
        w.best_distance = d;
        w.progress_tick = g_race_tick;
        return;
    }
    const int32_t stall = g_race_tick - w.progress_tick;
    if (stall > w.longest_stall) {
        w.longest_stall = stall;
        const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        w.stall_x = (float)p[0];
        w.stall_z = (float)p[2];
        w.stall_end = g_race_tick;
    }
}

double seconds(int32_t ticks) { return ticks / 128.0; }

// The bike nearest to a crashed one: who hit whom (ahead is along the
// crashed bike's motion), and in what state.
void print_nearest(const Bike *b)
{
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]), *v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
    const Bike *near = nullptr;
    double best = 1e30;
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        const Bike *o = g_race_bikes[s];
        if (!o || o == b || !o->bodies[BIKE_BODY_FRAME])
            continue;
        const dReal *q = dBodyGetPosition(o->bodies[BIKE_BODY_FRAME]);
        const double d = (q[0] - p[0]) * (q[0] - p[0]) + (q[2] - p[2]) * (q[2] - p[2]);
        if (d < best) {
            best = d;
            near = o;
        }
    }
    if (!near) {
        std::printf("\n");
        return;
    }
    const dReal *q = dBodyGetPosition(near->bodies[BIKE_BODY_FRAME]), *w = dBodyGetLinearVel(near->bodies[BIKE_BODY_FRAME]);
    const double sv = std::sqrt(v[0] * v[0] + v[2] * v[2]), sw = std::sqrt(w[0] * w[0] + w[2] * w[2]);
    const double ahead = sv > 0.1 ? ((q[0] - p[0]) * v[0] + (q[2] - p[2]) * v[2]) / sv : 0;
    std::printf(" | v %.1f; nearest slot %d %.1f ft (%.1f ahead) v %.1f%s%s\n", sv, near->slot, std::sqrt(best), ahead,
                sw, near->crash_timer > 0 ? " crashed" : "", near->recovery > 0 ? " recovering" : "");
}

void trace_rider(const Bike *b)
{
    const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]), *v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
    float tx = 0, tz = 0;
    const float *cv = b->rear_wheel.contact_velocity;
    if (b->route_target >= 0 && b->route_target < b->route.count) {
        const LineSample *t = (const LineSample *)b->route.items + b->route_target;
        tx = t->x;
        tz = t->z;
    }
    std::printf("gate %.2f t=%6.1f pos %7.1f %6.1f %7.1f v %5.1f gates %3d rec %d crash %3d target %d/%d at %7.1f %7.1f "
                "advanced %.1f s ago contact %.1f s ago thr %.2f steer %.2f clutch %.2f gear %d rear slip %.1f depth %.2f/%.2f\n",
                g_start_gate_drop[b->slot], seconds(g_race_tick), p[0], p[1], p[2], std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]),
                b->gates_passed, b->recovery, b->crash_timer, b->route_target, b->route.count, tx, tz,
                seconds(g_race_tick - b->route_advance_tick),
                b->last_contact_tick < 0 ? -1.0 : seconds(g_race_tick - b->last_contact_tick), b->throttle, b->steer,
                b->clutch, b->gear, std::sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]), b->front_wheel.depth,
                b->rear_wheel.depth);
}

}  // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: race_robots [--track NAME] [--robots 1..160] [--laps N] [--seed N] "
                     "[--skill 0..2] [--max-time S] [--verbose] [--trace SLOT|all] [--no-dig] [--profiles N,N,...]\n");
        return 2;
    }
    std::atexit(remove_home);
    if (!setup(o)) {
        std::fprintf(stderr, "race_robots: no generated track '%s'\n", o.track);
        return 1;
    }
    const std::string results = std::string(home_folder()) + "results.txt";
    std::error_code ec;
    fs::remove(results, ec);

    int32_t kinds[RACE_MAX_SLOTS] = {};
    const char *numbers = o.profiles;
    for (int i = 0; i < o.robots; i++) {
        kinds[i] = RACE_KIND_ROBOT;
        if (numbers && *numbers) {
            kinds[i] = RACE_KIND_SERIES + std::atoi(numbers);
            numbers = std::strchr(numbers, ',');
            numbers = numbers ? numbers + 1 : nullptr;
        }
    }
    g_race_tick = o.seed;
    if (!race_start(kinds, 0, 0, 0, o.laps, o.skill)) {
        std::fprintf(stderr, "race_robots: the race did not start\n");
        return 1;
    }
    std::vector<Watch> watch((size_t)o.robots);
    const int32_t budget = (int32_t)(o.max_time * 128);
    double worst_ms = 0, worst_drive_ms = 0, first_ms = 0, first_drive_ms = 0, wall = 0;
    int32_t worst_at = 0;
    bool all_done = false;
    // Places gained in the live order by riders past their first lap: the
    // passing the field does once the start has sorted it.
    std::vector<int> rank((size_t)RACE_MAX_SLOTS, -1), last_rank((size_t)RACE_MAX_SLOTS, -1);
    long places_gained = 0;
    while (g_race_tick < budget) {
        const int32_t tick = g_race_tick;
        s_drive_ms = 0;
        const auto t0 = Clock::now();
        race_tick();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        wall += ms;
        if (tick == 0) {
            first_ms = ms;
            first_drive_ms = s_drive_ms;
        }
        if (ms > worst_ms) {
            worst_ms = ms;
            worst_drive_ms = s_drive_ms;
            worst_at = tick;
        }
        all_done = true;
        for (int i = 0; i < o.robots; i++) {
            const Bike *b = g_race_bikes[i];
            if (!b)
                continue;
            Watch &w = watch[(size_t)i];
            const int before = w.crashes + w.flag_crashes;
            watch_tick(w, b);
            if (o.verbose && w.crashes + w.flag_crashes > before) {
                const dReal *p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
                std::printf("crash t=%6.1f slot %3d at %7.1f %7.1f gates %3d%s%s", seconds(g_race_tick), i, p[0],
                            p[2], b->gates_passed,
                            b->last_contact_tick >= 0 && g_race_tick - b->last_contact_tick <= kContactWindow
                                ? " after contact"
                                : "",
                            b->finished ? " after the flag" : "");
                print_nearest(b);
            }
            all_done = all_done && b->finished;
        }
        std::fill(rank.begin(), rank.end(), -1);
        for (int k = 0; k < g_race_order_count; k++)
            if (g_race_order[k].slot >= 0 && g_race_order[k].slot < RACE_MAX_SLOTS)
                rank[(size_t)g_race_order[k].slot] = k;
        for (int i = 0; i < o.robots; i++) {
            const Bike *b = g_race_bikes[i];
            const int now = rank[(size_t)i], before = last_rank[(size_t)i];
            if (b && !b->finished && now >= 0 && before > now && lap_completed_laps(b) >= 1)
                places_gained += before - now;
        }
        last_rank.swap(rank);
        if (o.trace >= 0 && o.trace < o.robots && g_race_bikes[o.trace] && g_race_tick % 64 == 0)
            trace_rider(g_race_bikes[o.trace]);
        if (o.trace == RACE_MAX_SLOTS && g_race_tick % 256 == 0)
            for (int i = 0; i < o.robots; i++)
                if (g_race_bikes[i]) {
                    std::printf("%3d ", i);
                    trace_rider(g_race_bikes[i]);
                }
        if (all_done && g_results_final)
            break;
    }

    const int32_t start = g_race_start_tick;
    std::vector<double> finish, laps;
    int crashes = 0, contact = 0, recoveries = 0, rider_laps = 0, full = 0, flag_crashes = 0;
    int32_t stall = 0;
    int stall_slot = -1;
    std::printf("race track=%s robots=%d laps=%d skill=%d seed=%d%s\n", o.track, o.robots, o.laps, o.skill, o.seed,
                o.dig ? "" : " no-dig");
    for (int i = 0; i < o.robots; i++) {
        const Bike *b = g_race_bikes[i];
        if (!b)
            continue;
        const Watch &w = watch[(size_t)i];
        crashes += w.crashes;
        flag_crashes += w.flag_crashes;
        contact += w.contact_crashes;
        recoveries += w.recoveries;
        if (w.longest_stall > stall) {
            stall = w.longest_stall;
            stall_slot = i;
        }
        const int done = lap_completed_laps(b);
        rider_laps += done < o.laps ? done : o.laps;
        for (int n = 1; n <= done && n <= o.laps; n++)
            if (const int32_t t = lap_lap_ticks(b, n))
                laps.push_back(seconds(t));
        // A lapped rider finishes at the line after the winner, a lap short.
        const int32_t end = b->finished ? lap_gate_tick(b, b->gates_passed - 1) : -1;
        if (end > 0)
            finish.push_back(seconds(end - start));
        full += b->finished && done >= o.laps;
        if (o.verbose)
            std::printf("  slot %3d %-8s %s laps %d crashes %d (%d after contact) recoveries %d stall %.1f s "
                        "(until %.1f at %.0f %.0f)%s\n",
                        i, g_ai_personalities[b->personality].name, b->model.name, done, w.crashes,
                        w.contact_crashes, w.recoveries, seconds(w.longest_stall), seconds(w.stall_end), w.stall_x,
                        w.stall_z, b->finished ? "" : " NOT FINISHED");
    }
    std::sort(finish.begin(), finish.end());
    std::sort(laps.begin(), laps.end());
    const double winner = finish.empty() ? 0 : finish.front(), last = finish.empty() ? 0 : finish.back();
    std::printf("finished %zu/%d (%d of them all %d laps)  winner %.1f s  last %.1f s (%.2f x winner)\n",
                finish.size(), o.robots, full, o.laps, winner, last, winner > 0 ? last / winner : 0.0);
    std::printf("finish times:");
    for (double t : finish)
        std::printf(" %.1f", t);
    std::printf("\n");
    const double best = laps.empty() ? 0 : laps.front(), worst = laps.empty() ? 0 : laps.back();
    const double median = laps.empty() ? 0 : laps[laps.size() / 2];
    std::printf("laps %zu: best %.1f s  median %.1f s  worst %.1f s\n", laps.size(), best, median, worst);
    const double per5 = rider_laps > 0 ? 5.0 * crashes / rider_laps : 0;
    std::printf("crashes %d (%d after a bike contact), %.2f per 5 rider-laps; recoveries %d; "
                "%d more crashes of finished riders on their ride-on\n",
                crashes, contact, per5, recoveries, flag_crashes);
    std::printf("longest without forward progress %.1f s (slot %d)\n", seconds(stall), stall_slot);
    std::printf("places gained after the first lap %ld, %.2f per rider-lap\n", places_gained,
                rider_laps > o.robots ? (double)places_gained / (rider_laps - o.robots) : 0.0);
    std::printf("worst tick %.2f ms at tick %d, auto pilot %.2f ms of it (tick 0: %.2f ms, auto pilot %.2f ms); "
                "%.1f s simulated in %.1f s wall\n",
                worst_ms, worst_at, worst_drive_ms, first_ms, first_drive_ms, seconds(g_race_tick), wall / 1000);
    const bool written = g_results_final && fs::exists(results, ec);
    std::printf("results written: %s\n", written ? "yes" : "no");
    std::printf("summary track=%s%s robots=%d seed=%d skill=%d finished=%zu/%d full=%d winner=%.1f last=%.1f ratio=%.2f "
                "lap_best=%.1f lap_median=%.1f lap_worst=%.1f crashes=%d contact=%d per5laps=%.2f "
                "recoveries=%d flag_crashes=%d stall=%.1f passes=%ld worst_ms=%.2f tick0_ms=%.2f results=%s\n",
                o.track, o.dig ? "" : "(no-dig)", o.robots, o.seed, o.skill, finish.size(), o.robots, full, winner, last,
                winner > 0 ? last / winner : 0.0, best, median, worst, crashes, contact, per5, recoveries,
                flag_crashes, seconds(stall), places_gained, worst_ms, first_ms, written ? "yes" : "no");
    race_shutdown();
    track_unload();
    physics_world_destroy();
    return 0;
}
