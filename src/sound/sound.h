// Engine sound: one looping 8-bit sound per rider slot, kept about 0.1 s
// ahead of its play position by a synthesiser that plays one slice of a
// recorded (or built-in) waveform per engine firing, blends the four table
// cells around the engine's rpm and load, feeds the result through an
// exhaust-pipe comb filter, and sets the sound's rate (Doppler), volume
// (distance) and pan (direction) from the listener.
//
// Set-up reads the bike's ".braap" definition and the "SOUNDTABLE" it names;
// tables and their raw 16-bit sample files are cached for the whole run.
// Everything here runs on the main thread; the written bytes reach the audio
// thread through the platform sound, whose own lock covers them.
#pragma once

#include <cstdint>

struct AudioSound;
struct Bike;
struct VfsFile;

constexpr int SOUND_RATE = 44100;           // synthesis rate, Hz
constexpr int SOUND_RING = 32768;           // ring and platform sound length, samples
constexpr int SOUND_LEAD = 4410;            // how far ahead of the play position to stay
constexpr int SOUND_MAX_BLOCK = 2 * SOUND_LEAD;  // samples made in one call at most
constexpr int SOUND_START_WRITE = 11025;    // a new voice's write position (play starts at 0)
constexpr int SOUND_TAPS = 16;
constexpr int SOUND_MAX_BIAS = 100;         // bias and scale list lengths
constexpr int SOUND_TABLE_MAX_SIZE = 64;    // rows and columns of a SOUNDTABLE
constexpr int SOUND_MAX_FILE_SAMPLES = 4 * 1024 * 1024;  // per sample file
constexpr float SOUND_SPEED_FT_S = 1140.63f;

struct SoundTableCell {
    const float *samples;      // -1..1; owned by the sample cache
    int sample_count;          // >= 1
    int cycle_length;          // P >= 1: the recording holds P firings
    uint32_t *start_offsets;   // each < P, or NULL; owned by the table
    int start_count;
    float row_key;             // rpm
    float column_key;          // load 0..1
};

struct SoundTable {
    SoundTable *next;          // link of g_sound_tables
    const char *name;          // the table's file name (pooled)
    SoundTableCell *cells;     // rows x columns, row-major
    int rows;
    int columns;
};

struct EngineParams {
    const SoundTable *table;
    float firings_per_rev;     // 0.5 four-stroke, 1.0 two-stroke
    float low_torque;          // ft*lbf giving load 0
    float high_torque;         // ft*lbf giving load 1
    float min_rpm;
    int pipe_delay[SOUND_TAPS];   // 32768 - delay in samples: an offset into the ring
    float pipe_gain[SOUND_TAPS];
    float bias[SOUND_MAX_BIAS];   // rpm offsets, applied firing by firing in turn
    float scale[SOUND_MAX_BIAS];  // rpm factors, likewise
    int bias_count;               // >= 1
    int scale_count;              // >= 1
};

struct SoundPlayer {
    const float *samples;
    int sample_count;
    float weight;
    uint32_t phase;            // samples x 1024
    int32_t increment;         // samples x 1024 per output sample
};

struct EngineVoice {
    AudioSound *sound;         // platform sound; NULL without audio
    EngineParams params;
    float ring[SOUND_RING];
    float firing_rate;         // Hz
    float level;               // 1 audible, 0 silent (set by the race)
    float last_rpm;
    int write_pos;             // next ring sample to write
    uint32_t firing_phase;     // 24-bit fraction of a firing
    uint32_t firing_count;
    SoundPlayer players[4];
};

// Per program: one voice per rider slot.
extern EngineVoice g_engine_voices[160];
// Per program: tables read from files, by name; freed at shutdown.
extern SoundTable *g_sound_tables;

// Sets `voice` up for `bike` (may be NULL: the four-stroke block): creates its
// looping sound on g_audio_device (none without a device; the voice is still
// complete), resets its state, takes the default block of the engine class,
// and reads the ".braap" file named after `texture_name` (NULL: the bike's
// texture name), falling back along its '-' parts to the class default.
// A voice's earlier sound must have been freed (sound_free_engine_voice).
void sound_setup_engine_voice(EngineVoice *voice, const Bike *bike, const char *texture_name);

// Frees the voice's platform sound and clears the handle. Safe on a voice
// without one.
void sound_free_engine_voice(EngineVoice *voice);

// Registers the engine voices with the race (g_race_hooks): each bike the
// race makes sets up its slot's voice, each slot the race frees frees its
// voice's sound, and demo playback sets the voices' levels. Start-up, before
// the first race.
void sound_install_race_hooks();

// Opens "@default<class>.braap" for the classes "50", "125", "250f", "250"
// and "450f" (exact match); NULL for any other class or no bike. Close with
// vfs_close.
VfsFile *sound_open_default_braap(const Bike *bike);

// Sets taps first..last (clamped to 0..15, last >= first) of an exhaust pipe
// of `length` feet with the given spread and total feedback gain; taps
// outside keep their values. Delays are kept inside the ring (1..32767
// samples), whatever the length.
void sound_set_pipe_taps(EngineParams *params, float length, float spread, float gain,
                         int first, int last);

// Reads a ".braap" definition from `f` into `params` (starting with a silent
// pipe; see the file format in the data notes). Table lines load through the
// table cache; a broken table leaves the previous one.
void sound_read_braap(EngineParams *params, VfsFile *f);

// The cached table `name`, loading it on first use; NULL (with console lines)
// when it cannot be read.
const SoundTable *sound_load_table(const char *name);

// Frees every cached table and sample buffer (shutdown).
void sound_free_tables();

// The samples due for a voice whose sound plays at `play_pos` and whose ring
// is written up to `write_pos`: how far the write position trails the play
// position plus SOUND_LEAD, at most SOUND_MAX_BLOCK; 0 or less when it is
// up to SOUND_START_WRITE samples ahead of the play position.
int sound_samples_due(int play_pos, int write_pos);

// Tops the voice's sound up to SOUND_LEAD samples ahead of its play position
// (at most SOUND_MAX_BLOCK per call) from the bike's rpm, throttle and torque,
// then sets its rate, volume (master `volume` 0..1 x level, by distance) and
// pan from the listener (g_camera_pos, g_camera_basis, g_listener_velocity).
// `slot` is not used. Returns the number of samples made.
int sound_synthesize_engine(const Bike *bike, EngineVoice *voice, int slot, float volume);

// The synthesis of sound_synthesize_engine without a platform sound: makes
// `n` (<= SOUND_MAX_BLOCK) samples into the ring at the write position for
// the given engine state and converts them to 8-bit `out`. For tests and the
// benchmark as well.
void sound_render_block(EngineVoice *voice, float rpm, float load, int n, uint8_t *out);

// The Doppler factor for a source at `p` moving at `v` heard at `l` moving at
// `vl`: clamp(num / den, 0.125, 8); 1 within 1/32 ft.
float sound_doppler_factor(const float p[3], const float v[3], const float l[3], const float vl[3]);
