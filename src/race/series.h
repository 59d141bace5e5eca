// Points series: championships of events against a fixed field of robot
// riders, read from ".series" files at start-up. Each event awards moto
// points by finishing position; an event whose round-points table starts
// with a value other than 0 closes a round, ranking the riders by the moto
// points summed over the round. The finishing positions of the completed
// events persist in the series' "_standings" file in the home folder.
//
// ".series" text, whitespace-separated: title (quoted or one word); rider
// count N and skill word ("Novice", "Amateur", "Expert"; anything else is
// expert); N rider numbers; event count E; per event its title and track
// folder (each quoted or one word), minutes and laps, 40 moto points and 40
// round points. "_standings": one line per completed event, the finishing
// position + 1 of each of the N + 1 riders (series riders, then the player).
//
// Main thread only.
#pragma once

#include <string>
#include <vector>

struct VfsFile;

constexpr int SERIES_MAX_SLOTS = 160;
constexpr int SERIES_TABLE_READ = 40;    // points values read per table
constexpr int SERIES_MAX_EVENTS = 1000;  // larger event counts are refused
// Points values beyond +-1000000 are refused: a total over every event
// stays inside an int.
constexpr int SERIES_MAX_POINTS = 1000000;
constexpr int SERIES_MAX_MINUTES = 2184;  // the longest time limit a race takes

struct SeriesEvent {
    const char *title;  // pooled
    int track;          // index into g_track_dirs
    int minutes;        // 0 = laps only
    int laps;
    int moto_points[SERIES_MAX_SLOTS];   // by finishing position 0, 1, ...
    int round_points[SERIES_MAX_SLOTS];  // by round rank; [0] != 0 closes a round
    // 0-based finishing position of series rider i, index N the player;
    // always within 0..N.
    int position[SERIES_MAX_SLOTS];
    // Round rank, same indexing; filled for round-closing events.
    int round_rank[SERIES_MAX_SLOTS];
};

struct SeriesRecord {
    const char *title;          // pooled
    std::string standings_name; // "@" + file name + "_standings"
    int event_count;
    std::vector<SeriesEvent> events;
    int completed;              // events with a result, 0..event_count
    int skill;                  // 0 novice, 1 amateur, 2 expert
    int rider_count;            // N, 0..159
    int rider_numbers[SERIES_MAX_SLOTS];
};

// Per program: the series found at start-up, in file-list order.
extern std::vector<SeriesRecord> g_series;
// Per program: the series shown on the series event page (0 after loading).
extern int g_series_selected;
// Per program: the series whose event is being raced for the standings and
// that event's index; -1 when none. Set by the series menu at a start.
extern int g_series_running;
extern int g_series_running_event;

// Reads one ".series" file from an open file; `file_name` is its name in the
// file list (for the standings name). 1 and *out filled; 0 when any part is
// missing or malformed, N < 0, N + 1 > 160, E outside 0..1000, minutes
// outside 0..SERIES_MAX_MINUTES, laps outside 0..RACE_MAX_LAPS, a points
// value outside +-SERIES_MAX_POINTS, or a track is not one of g_track_dirs.
// The standings are not read here.
int series_parse(VfsFile *f, const char *file_name, SeriesRecord *out);

// Reads the standings file of `series`: per event, N + 1 positions (each
// minus 1, clamped to 0..N) while whole lines are read; sets the completed
// count and the round ranks. A missing file leaves nothing completed.
void series_read_standings(SeriesRecord *series);

// Writes the completed events to the standings file through a temporary file
// and a rename: 1; 0 with "Can't write standings" (console and log) when it
// cannot be written (the records in memory keep the results).
int series_write_standings(const SeriesRecord *series);

// Round ranks over the completed events: moto points summed per rider, and at
// each round-closing event every rider ranked by its sum (ties: the better
// finish in that event, then the lower index), the sums starting again.
void series_compute_round_ranks(SeriesRecord *series);

// Start-up: every ".series" name of the file list is read with its
// standings; malformed series are dropped (named in the debug log). Selected
// series 0, nothing running. Returns 1.
int series_load_all();

// One finisher of an event, in race order, as the result recorder sees it.
struct SeriesFinisher {
    int local_human;    // the rider at this machine
    int human_counts;   // the results are final, or it finished without penalty
    int robot;          // an auto-pilot rider: only these match series numbers
    const char *number; // number-plate text, may be NULL
};

// Stores the result of event `event` from the finishers in race order: every
// position starts at N (behind everyone); the player and each robot whose
// plate equals a series rider's number take the next position. Then the
// completed count grows by one and the round ranks are recomputed. Nothing
// when `event` is not the next uncompleted event.
void series_store_result(SeriesRecord *series, int event, const SeriesFinisher *order, int count);

// After an event of the running series was raced (race end, a restart, the
// program's shutdown): records it from the race order (final when the
// results stand, else live) and writes the standings, then clears the
// running series. Nothing while none runs or when its event was recorded.
void series_record_event_result();

// Frees every series.
void series_free_all();
