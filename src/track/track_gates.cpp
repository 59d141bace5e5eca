// The "timing_gates" file: starting gates with their gate statues,
// checkpoints, the first-lap and normal-lap lists, and the racing-line
// candidate table sized from the lap lists.
#include "track/track.h"
#include "util/util.h"

#include "files/vfs.h"
#include "platform/log.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Loads and saves the timing data of a track as plain text with named sections. The reader frees
// the previous timing, collects checkpoints and both lap lists in local vectors, repairs lap
// entries that point outside the checkpoints, and fills the globals only once the whole set has
// proved usable. Starting gates are the exception: they go straight into their fixed arrays, and
// each one also adds a statue. The writer turns the same globals back into text, in the section
// order that the reader expects.
Checkpoint *g_checkpoints;
int g_checkpoint_count;
float g_start_gate_pos[TRACK_MAX_START_GATES][3];
float g_start_gate_angle[TRACK_MAX_START_GATES];
int g_start_gate_statue[TRACK_MAX_START_GATES];
int g_start_gate_count;
// Both lap lists share this one allocation, first lap in front: entry i of the normal lap is at
// g_first_lap_gate_count + i.
int *g_lap_gates;
int g_first_lap_gate_count;
int g_lap_gate_count;
int g_first_lap_segment_count;
int g_lap_segment_count;
LineCandidate *g_line_candidates;
int *g_ai_route_ids;
int g_line_candidate_next_id;

static constexpr float INV_TWO_PI_F = 0.15915494f;
static constexpr float TWO_PI_F = 6.2831855f;
static constexpr int TOKEN_BYTES = 81;  // a section header has at most 80 characters

// Brings an angle into the range from -pi to pi by keeping only the fractional part of its turns.
// For 4.0, t is about 1.137, the fraction 0.137 gives 0.858, and subtracting pi leaves -2.283,
// which is 4.0 minus a full turn. floorf rounds down, so large negative angles work the same way.
float track_wrap_angle(float a)
{
    if (a < -kPiF || a > kPiF) {
        float t = (kPiF + a) * INV_TWO_PI_F;
        a = (t - floorf(t)) * TWO_PI_F - kPiF;
    }
    return a;
}

// A successful "%f" is not enough, because the scanf family also accepts "nan" and "inf".
static bool all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The next white-space separated token (at most 80 characters), empty at the end.
static void read_token(VfsFile *f, char token[TOKEN_BYTES])
{
    if (vfs_scanf(f, " %80s", token) != 1)
        token[0] = 0;
}

void track_free_timing()
{
    // Pointers and counts are cleared together, so a second call is harmless and loops over the
    // counts find nothing.
    free(g_checkpoints);
    g_checkpoints = nullptr;
    g_checkpoint_count = 0;
    free(g_lap_gates);
    g_lap_gates = nullptr;
    g_first_lap_gate_count = g_lap_gate_count = 0;
    g_first_lap_segment_count = g_lap_segment_count = 0;
    free(g_line_candidates);
    g_line_candidates = nullptr;
    free(g_ai_route_ids);
    g_ai_route_ids = nullptr;
    g_line_candidate_next_id = 0;
}

// Reads the integers of one lap list; entries past the limit are skipped
// with one warning. `segments` counts the entries below TRACK_NO_SEGMENT.
static void read_lap_list(VfsFile *f, const char *path, const char *section, std::vector<int> *list,
                          int *segments)
{
    int value;
    bool warned = false;
    while (vfs_scanf(f, "%d", &value) == 1) {
        if ((int)list->size() >= TRACK_MAX_LAP_GATES) {
            if (!warned)
                con_printf("Warning: '%.800s': more than %d %s entries, the rest are ignored", path,
                           TRACK_MAX_LAP_GATES, section);
            warned = true;
            continue;
        }
        list->push_back(value);
        // Counted only for entries that were stored, so the total agrees with the list even when
        // it was cut at the limit.
        if (value < TRACK_NO_SEGMENT)
            (*segments)++;
    }
}

// A lap entry made valid for `checkpoints` checkpoints (at least one).
static int clean_lap_entry(int e, int checkpoints)
{
    if (e < 0)
        return 0;
    // The part below TRACK_NO_SEGMENT is the checkpoint index, and the offset is put back after
    // clamping. With 10 checkpoints an index of 12 becomes 9, with or without the offset. An entry
    // never changes sides of TRACK_NO_SEGMENT here, so segment counts taken before the cleaning
    // stay right.
    int index = e % TRACK_NO_SEGMENT;
    if (index > checkpoints - 1)
        index = checkpoints - 1;
    return e >= TRACK_NO_SEGMENT ? index + TRACK_NO_SEGMENT : index;
}

// Returns 1 only when there are checkpoints and both lap lists have a segment. The old timing is
// gone even if the file can't be opened, and starting gates read before a later refusal stay in
// place.
int track_read_timing_gates(const char *path)
{
    track_free_timing();
    VfsFile *f = vfs_open(path, "rb");
    if (!f)
        return 0;
    char token[TOKEN_BYTES];
    read_token(f, token);

    // This section is optional: without it the token already read is tested as the checkpoint
    // header below.
    if (strcmp(token, "startinggate:") == 0) {
        int count = 0;
        bool warned = false;
        float v[4];
        // The loop ends at the first text that is not a gate, normally the next section header,
        // which read_token then picks up.
        while (vfs_scanf(f, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
            if (!all_finite(v, 4)) {
                con_printf("Warning: '%.800s': starting gate with a bad number ignored", path);
                continue;
            }
            if (count >= TRACK_MAX_START_GATES) {
                if (!warned)
                    con_printf("Warning: '%.800s': more than %d starting gates, the rest are ignored",
                               path, TRACK_MAX_START_GATES);
                warned = true;
                continue;
            }
            float a = track_wrap_angle(v[3]);
            g_start_gate_pos[count][0] = v[0];
            g_start_gate_pos[count][1] = v[1];
            g_start_gate_pos[count][2] = v[2];
            g_start_gate_angle[count] = a;
            // The statue stands 3 units behind the gate along its heading: at angle 0 that is z -
            // 3, at a quarter turn x - 3. The gate's second number is passed as the height offset
            // above the ground. The stored index is -1 when the statue could not be added.
            g_start_gate_statue[count] =
                track_add_statue(v[0] - 3.0f * sinf(a), v[1], v[2] - 3.0f * cosf(a), a,
                                 "@startgate.zm", "@startgate.ppm", "@startgate.shp");
            count++;
        }
        g_start_gate_count = count;
        read_token(f, token);
    }

    if (strcmp(token, "checkpoints:") != 0) {
        vfs_close(f);
        return 0;
    }
    std::vector<Checkpoint> checkpoints;
    bool bad_checkpoint = false, warned = false;
    float v[7];
    while (vfs_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                     &v[6]) == 7) {
        if (!all_finite(v, 7)) {
            // Reading goes on after a bad entry, and the refusal comes once the file has been
            // closed.
            bad_checkpoint = true;
            continue;
        }
        if ((int)checkpoints.size() >= TRACK_MAX_CHECKPOINTS) {
            if (!warned)
                con_printf("Warning: '%.800s': more than %d checkpoints, the rest are ignored", path,
                           TRACK_MAX_CHECKPOINTS);
            warned = true;
            continue;
        }
        Checkpoint c;
        c.radius = v[0];
        c.x = v[1];
        c.y = v[2];
        c.z = v[3];
        c.dx = v[4];
        c.dy = v[5];
        c.dz = v[6];
        c.rider_down = 0;
        checkpoints.push_back(c);
    }
    read_token(f, token);

    std::vector<int> first_lap, normal_lap;
    int first_segments = 0, normal_segments = 0;
    // The order is fixed, first lap before normal lap. A missing section leaves its list empty,
    // which refuses the timing below.
    if (strcmp(token, "firstlap:") == 0) {
        read_lap_list(f, path, "first-lap", &first_lap, &first_segments);
        read_token(f, token);
    }
    if (strcmp(token, "normallap:") == 0)
        read_lap_list(f, path, "normal-lap", &normal_lap, &normal_segments);
    vfs_close(f);

    if (bad_checkpoint) {
        // Dropping the entry would renumber every later checkpoint that the
        // lap lists refer to, so the timing is refused as a whole.
        con_printf("Warning: '%.800s': checkpoint with a bad number, the track has no timing", path);
        return 0;
    }
    int n = (int)checkpoints.size();
    // With no checkpoints the cleaned index would be -1, but the next test drops the lists before
    // anything uses them.
    for (int &e : first_lap)
        e = clean_lap_entry(e, n);
    for (int &e : normal_lap)
        e = clean_lap_entry(e, n);
    // This must stay ahead of the allocations: returning here leaves all pointers null and all
    // counts zero.
    if (n < 1 || first_lap.empty() || normal_lap.empty() || first_segments < 1 || normal_segments < 1)
        return 0;

    // The tables have one block per segment of either lap. With 5 first-lap and 4 normal-lap
    // segments there are 9 blocks, each of TRACK_LINE_CANDIDATES candidates and TRACK_AI_MODES
    // route ids.
    int segments = first_segments + normal_segments;
    g_line_candidates = (LineCandidate *)mem_alloc_array_or_die(
        (size_t)segments * TRACK_LINE_CANDIDATES, sizeof(LineCandidate));
    g_ai_route_ids = (int *)mem_alloc_array_or_die((size_t)segments * TRACK_AI_MODES, sizeof(int));
    memset(g_ai_route_ids, 0, (size_t)segments * TRACK_AI_MODES * sizeof(int));
    g_checkpoints = (Checkpoint *)mem_alloc_array_or_die((size_t)n, sizeof(Checkpoint));
    memcpy(g_checkpoints, checkpoints.data(), (size_t)n * sizeof(Checkpoint));
    g_checkpoint_count = n;
    size_t entries = first_lap.size() + normal_lap.size();
    g_lap_gates = (int *)mem_alloc_array_or_die(entries, sizeof(int));
    memcpy(g_lap_gates, first_lap.data(), first_lap.size() * sizeof(int));
    memcpy(g_lap_gates + first_lap.size(), normal_lap.data(), normal_lap.size() * sizeof(int));
    g_first_lap_gate_count = (int)first_lap.size();
    g_lap_gate_count = (int)normal_lap.size();
    g_first_lap_segment_count = first_segments;
    g_lap_segment_count = normal_segments;
    g_line_candidate_next_id = 0;
    for (int i = 0; i < segments * TRACK_LINE_CANDIDATES; i++) {
        LineCandidate &c = g_line_candidates[i];
        c.samples = nullptr;
        c.sample_count = 0;
        c.recorded_time1 = c.recorded_time2 = 1000000;
        c.runs = 0;
        c.best_time1 = c.best_time2 = 1000000;
        c.time_sum1 = c.time_sum2 = 0;
        c.failures = 0;
        c.last_picked = 0;
        c.id = 0;
    }
    if (g_debug_level)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", n,
                   g_first_lap_gate_count, g_lap_gate_count);
    return 1;
}

// "@" + g_track_dir + "/" + name, or an empty text when no track folder is set.
static std::string track_file_name(const char *name)
{
    if (!g_track_dir)
        return std::string();
    return std::string("@") + g_track_dir + "/" + name;
}

// Saves starting gates, checkpoints and lap lists; an empty section is left out together with its
// header. The result is 1 only when the final commit succeeds.
int track_write_timing_gates()
{
    std::string name = track_file_name("timing_gates");
    VfsFile *f = name.empty() ? nullptr : vfs_save_begin(name.c_str());
    if (!f) {
        con_print("Can't open 'timing_gates'\n");
        return 0;
    }
    if (g_start_gate_count > 0) {
        vfs_puts(f, "startinggate:\n");
        for (int i = 0; i < g_start_gate_count; i++) {
            vfs_printf(f, "[%f %f %f]", g_start_gate_pos[i][0], g_start_gate_pos[i][1],
                       g_start_gate_pos[i][2]);
            // This is the wrapped angle, so a gate read with 4.0 is saved as about -2.283.
            vfs_printf(f, " %f\n", g_start_gate_angle[i]);
        }
    }
    if (g_checkpoint_count > 0) {
        vfs_puts(f, "checkpoints:\n");
        for (int i = 0; i < g_checkpoint_count; i++) {
            const Checkpoint &c = g_checkpoints[i];
            vfs_printf(f, "%f ", c.radius);
            vfs_printf(f, "[%f %f %f]", c.x, c.y, c.z);
            vfs_puts(f, " ");
            vfs_printf(f, "[%f %f %f]", c.dx, c.dy, c.dz);
            vfs_puts(f, "\n");
        }
    }
    if (g_first_lap_gate_count > 0) {
        vfs_puts(f, "firstlap:\n");
        for (int i = 0; i < g_first_lap_gate_count; i++)
            vfs_printf(f, "%d ", g_lap_gates[i]);
        vfs_puts(f, "\n");
    }
    if (g_lap_gate_count > 0) {
        vfs_puts(f, "normallap:\n");
        for (int i = 0; i < g_lap_gate_count; i++)
            vfs_printf(f, "%d ", g_lap_gates[g_first_lap_gate_count + i]);
        vfs_puts(f, "\n");
    }
    // The single writes are not checked one by one; the commit decides whether the save counts.
    if (!vfs_save_commit(f)) {
        con_print("Can't write 'timing_gates'\n");
        return 0;
    }
    return 1;
}
