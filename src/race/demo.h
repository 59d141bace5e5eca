// Demos: recordings of a race as ".ktdemo" files, and their playback with
// skipping and rewinding.
//
// File: a text header, then one frame per race tick.
//   "KT05 R L N S\n"  recorded riders R (0..160), time limit in ticks, laps,
//                     gate-drop tick
//   "<track>\n"       the track folder
//   per rider, in slot order:
//   "<bike>|<rider texture>|<bike texture>|<wheels texture>|<helmet texture>\n"
//   "<number>\n"      (an empty texture field: the model's own)
//   frames: R snapshots per tick, 39 bytes each (version 5); a "KT04" file
//   holds 26-byte snapshots.
// Offline the simulated riders (local human and robots) are recorded each
// tick; online the states the server relayed, 127 ticks late so every
// rider's state has arrived; in time trial the lap just ridden goes to the
// track folder's "lastlap.ktdemo" and the fastest lap kept, "fastlap.ktdemo",
// is played back as a ghost. Playback recreates the riders as bikes that are
// not simulated and poses them from each tick's frame.
//
// The race calls this module directly while g_race_pieces.demos is on.
// Main thread only.
#pragma once

#include <cstdint>

struct RaceRiderLook;
struct VfsFile;

constexpr int DEMO_MAX_RIDERS = 160;
constexpr int DEMO_NUMBER_BYTES = 4;       // number-plate text kept, 3 characters + 0
constexpr int DEMO_LINE_BYTES = 1024;      // longest header or description line + 1
constexpr int DEMO_NAME_MAX = 1024 - 8;    // longest "namedemo" name
constexpr int32_t DEMO_DEFAULT_START_TICK = 1792;  // 14 s, for headers without one
constexpr int32_t DEMO_ONLINE_DELAY = 127;         // ticks online recording lags
extern const char *const DEMO_DEFAULT_FILE;        // "@demos/default.ktdemo"

// One replayed rider's description (pooled texts; NULL: the model's own
// texture or no name).
struct DemoRider {
    const char *bike;
    const char *rider_texture;
    const char *bike_texture;
    const char *wheels_texture;
    const char *helmet_texture;
    char number[DEMO_NUMBER_BYTES];
};

// Recording state (per race).
extern VfsFile *g_demo_record_file;  // NULL when not recording
extern char g_demo_name[DEMO_NAME_MAX + 9];  // pending "namedemo" name, "" none

// Playback state (per race).
extern VfsFile *g_demo_play_file;    // NULL when not playing
extern int32_t g_demo_version;       // 4 or 5
extern int32_t g_demo_rider_count;
extern const char *g_demo_track;     // pooled track folder, NULL none
extern int64_t g_demo_frames_offset; // file position of the first frame
extern DemoRider g_demo_riders[DEMO_MAX_RIDERS];

// A demo named on the command line or in the playback menu for the race
// started next (pooled; NULL: the default names; cleared once that race has
// started), and "--accurate-skip" (per program, for every demo played).
extern const char *g_demo_file_arg;
extern int32_t g_demo_accurate_skip;

// The look of rider `rider` of the demo being played (texts owned by the
// demo, valid until it is closed): 1 filled, 0 (nothing written) for a rider
// the demo does not have.
int demo_rider_look(int rider, RaceRiderLook *out);

// Snapshot bytes per rider per frame: 39 for version 5, 26 for version 4, 0
// for anything else.
int demo_frame_size(int version);

// ---- recording ----------------------------------------------------------------------------

// Opens the recording file ("@demos/default.ktdemo", in time trial the
// track folder's "lastlap.ktdemo") and writes the header for the riders
// recorded now. A file that cannot be opened: no recording, said on the
// console and in the log.
void demo_record_start();

// Closes the recording; a pending "namedemo" name then renames
// "@demos/default.ktdemo" to "@demos/<name>" (never over an existing file;
// a failed rename is reported on the console and in the log) and is
// cleared. Nothing when not recording.
void demo_record_stop();

// This tick's frame (race start and every race tick): offline the
// snapshots of the simulated riders, online demo_record_frame_delayed.
// Flushed. Nothing when not recording.
void demo_record_frame();

// The online frame of tick g_race_tick - 127 from the received-state
// history (nothing before that tick); a remote rider whose newest state is
// 1 s old or more is written with its position and engine fields zero.
void demo_record_frame_delayed();

// The console's "namedemo <name>": names the recording being made. Only a
// plain file name (no folder, no "@", passing the file-name check) is
// taken; ".ktdemo" is appended unless present. Messages: "Not currently
// recording a demo" (none, or time trial), "Name too long", "Demo name
// updated", "Bad demo name". 1 when the name was taken.
int demo_name_command(const char *args);

// ---- playback -----------------------------------------------------------------------------

// Opens and parses a demo (in time trial the track folder's
// "fastlap.ktdemo", else g_demo_file_arg, else "@demos/default.ktdemo"): header,
// track line and rider lines, leaving the file at the first frame, and sets
// g_race_time_limit, g_race_laps and g_race_start_tick from the header.
// Refused (0, nothing open, tables cleared): a missing file, a header with
// fewer than three numbers, a version other than 4 or 5, a rider count
// below 0 or above 160, a line without its line feed or longer than 1023
// characters, a track or texture name failing the file-name check (the
// track must also be a plain folder name; the race start checks that it is
// a discovered track).
int demo_playback_open();

// Why the last demo_playback_open refused its file, in words for the user
// ("the file is empty", "there is no such file", ...); "" after a success.
// The text is static.
const char *demo_playback_problem();

// Closes the demo being played (if any); the rider count becomes 0.
void demo_playback_close();

// Up to `size` bytes of the stream being played into out; bytes read (0
// when nothing is played).
int demo_read(uint8_t *out, int size);

// Skips (seconds > 0) or rewinds a pure playback (a demo playing, nothing
// recorded, every bike replayed). With g_demo_accurate_skip a skip runs
// the race ticks up to the target (roost off meanwhile). Otherwise the file
// is moved to the frame of the target tick T = max(trunc(tick + seconds *
// 128), 2) and the frames of ticks T - 1 and T are applied, so the state
// equals sequential playback at T; a rewind first drops every gate crossing
// after T (and reopens the results). A failed seek changes nothing.
void demo_seek(double seconds);
