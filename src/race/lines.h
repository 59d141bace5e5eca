// Racing lines: the candidate lines of every track segment that the auto
// pilot drives along, how they are learned from human and replayed riders,
// how auto-pilot runs grade them, and the lines files "lines_novice",
// "lines_amateur" and "lines_expert" of a track folder ("ct03" text format).
//
// The candidate table g_line_candidates (track/track.h) holds
// TRACK_LINE_CANDIDATES slots per segment, first-lap segments first; segment
// numbers counted over the whole race wrap into it with lines_wrap_segment.
// Times are ticks (1/128 s); 1000000 means none.
// Main thread only.
#pragma once

#include <cstdint>

#include "track/track.h"

struct Bike;
struct VfsFile;

// One sampled point of a racing line, 20 bytes in memory.
struct LineSample {
    float x, y, z;  // frame body position, ft
    float speed;    // ft/s; negative (sign bit set) while neither wheel touches
    float lean;     // rad, positive leaning left
};
static_assert(sizeof(LineSample) == 20, "line samples are 20 bytes");

constexpr int LINES_NONE = 1000000;             // empty time
constexpr int LINES_SAMPLE_TICKS = 32;          // sampling interval
// Samples of one candidate, in a file and in a learning buffer: more than
// 17 minutes of one segment. The race-start crossing test costs the product
// of two candidates' sample counts at worst.
constexpr int LINES_MAX_SAMPLES = 4096;
constexpr int LINES_PRUNE_LIMIT = 43;           // used slots a first-lap segment keeps
constexpr int LINES_STAT_CAP = 65535;           // runs and failures as read
constexpr int LINES_SUM_CAP = 100000000;        // time sums as read
constexpr int LINES_SKILLS = 3;

// Per program: "--learn" sets it; lines are written only while it is 1.
extern int g_opt_learn;

// The file name of robot skill 0..2 ("lines_novice", "lines_amateur",
// "lines_expert"); NULL outside that range.
const char *lines_file_name(int skill);

// Segment n (as counted by lap_segment_index) as a table index: n below the
// first-lap count stays, later ones share the normal-lap segments. -1 when
// the table has no such segment (no table, n < 0).
int lines_wrap_segment(int n);

// The TRACK_LINE_CANDIDATES candidates of segment n (wrapped), or NULL.
LineCandidate *lines_segment(int n);

// Number of segments in the table (first-lap plus normal-lap), 0 without one.
int lines_segment_count();

// Frees a candidate's samples and puts it back to the empty state; its
// last-picked tick is kept.
void lines_empty_candidate(LineCandidate *c);

// Empties every candidate of the table (race start, before reading).
void lines_empty_all();

// Sets every candidate's last-picked tick to -1000000 (race start).
void lines_reset_last_picked();

// Expected time over two segments (ticks) of a candidate: the mean of its
// graded runs plus 640 per failure share, or 5/4 of its recorded time (+640
// once it failed) while untested.
int ai_candidate_expected_ticks(const LineCandidate *c);

// The slot (0..44) of a segment's candidates to replace: the highest
// expected time, a line with a start point of its own weighted by 3/4,
// proven lines (failures < runs) kept while fewer than 23 are proven. -1 when
// no slot is used.
int ai_choose_candidate_to_evict(const LineCandidate *candidates);

// 1 when c and d (x and z used) lie on different sides of the line through
// a and b.
int lines_segments_cross(const LineSample &a, const LineSample &b, const LineSample &c,
                         const LineSample &d);

// Reads one candidate (" %d" x 9 counters, then its samples) from an open
// lines file into `target`, or reads past it when `target` is NULL. A sample
// count outside 1..LINES_MAX_SAMPLES, fewer than nine counters or a sample
// that fails to read (or is not finite) leaves `target` empty; the sample
// records of refused counters are read past. Oversized
// statistics are scaled down to keep their means. 1 when a candidate was
// stored (or skipped cleanly), 0 otherwise.
int lines_read_candidate(VfsFile *file, LineCandidate *target);

// Reads the lines file `name` of the loaded track ("@" + g_track_dir + "/" +
// name) into the emptied table: a missing file, a header other than "ct03 N"
// with N the table's segment count leaves every candidate empty. Lines past
// the 45th of a segment are read past and dropped; the first candidate that
// fails to read ends its segment (the next segment's count is read from
// there). 1 when the header matched, 0 otherwise.
int lines_read_file(const char *name);

// Writes the table to "@" + g_track_dir + "/" + name through a temporary
// file and a replacing rename, only when g_opt_learn is set and a track
// with a table is loaded. A failure is logged and leaves the old file. 1
// written, 0 not.
int lines_write_file(const char *name);

// Writes the whole table in the lines file format to an open file (the
// caller closes or commits it).
void lines_write_table(VfsFile *f);

// Race start pruning: every first-lap segment with more than 43 used slots
// loses, per pass, its most crossed line (when any path crosses another)
// and the line chosen for eviction, until at most 43 are counted. Only
// sample pairs whose boxes come near each other are tested for crossing, at
// most LINES_CROSS_BUDGET pairs per call; past that (only lines made to
// defeat the boxes reach it) paths count as not crossing, logged once.
void lines_prune();
constexpr long long LINES_CROSS_BUDGET = 1LL << 26;

// ---- learning and grading (called by the gate progress of every bike) ----

// Empties both line buffers of a bike and clears their invalid flags.
void lines_clear_buffers(Bike *bike);

// Every 32nd tick while the bike has not finished: a learned rider
// (personality 0) appends its frame position, speed (negative when neither
// wheel is on the ground) and lean to the buffer of the segment in progress.
// A buffer holding LINES_MAX_SAMPLES is marked invalid instead (the segment
// is not learned).
// `replayed` marks a rider that is not collided here (a replayed demo rider):
// its ground contact is tested against the terrain instead.
void lines_sample(Bike *bike, int replayed);

// Start of the gate test of a tick: an incident (rider_down 1) becomes 2,
// and an auto-pilot rider counts a failure for the line of the segment in
// progress (and of the one before when the last gate is less than 1 s old).
void lines_note_incident(Bike *bike);

// An accepted gate at sequence position g whose entry ends a segment, taken
// at window offset `offset`: learning for humans, grading for auto pilots.
void lines_gate_reached(Bike *bike, int g, int offset);

// Segment in progress after `gates` gates: the number of sequence positions
// below it whose lap entry ends a segment. 0 without lap lists.
int lines_segment_index(int gates);
