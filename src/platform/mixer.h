// The software mixer behind the waveOut and readback audio drivers.
//
// Sounds are 8-bit unsigned mono samples (128 = silence), resampled by nearest
// sample to the output rate when created. Each voice has a left and a right
// channel node; a node is mixed at one of 32 loudness levels (0 = silent)
// through a precomputed table and summed into integer accumulators, which are
// clipped to 8-bit unsigned or 16-bit signed output. Only the loudest
// `channels` nodes of a block are heard; the others keep their place in time
// silently. Level changes, stops and restarts of a sounding node wait for the
// waveform's next crossing of the midpoint so that they do not click.
//
// The mixer is one global instance (the loudness lists live for the run) and
// takes no lock: the waveOut driver calls every function under its audio
// mutex, the readback driver calls them on the main thread.
#pragma once

#include <cstdint>

// Shared sample data of a voice and its duplicates; freed with its last user.
struct SoundData {
    int reference_count;
    int length;        // samples, at the output rate of the voice's target
    uint8_t *samples;  // length bytes plus 3 spare bytes of silence, same block
};

// What one driver mixes into. The caller owns every buffer.
struct MixTarget {
    void *output;   // samples × (stereo ? 2 : 1) bytes, or twice that for 16-bit
    int *left;      // accumulator of `samples` ints
    int *right;     // accumulator of `samples` ints; stereo only
    int channels;   // audible channel nodes per block ("sound-channels")
    int stereo;     // 0 mono, 1 interleaved left/right
    int rate;       // output rate in Hz, > 0
    int samples;    // output samples per block, > 0
    int bits16;     // 0: unsigned 8-bit output; 1: signed 16-bit, native order
};

struct MixVoice;

// One channel of a voice, linked into the loudness list of its level while
// the voice plays. The left node's position drives both channels.
struct MixNode {
    MixVoice *voice;
    MixNode *next;
    MixNode *prev;          // NULL at the list head
    uint32_t position;      // read position, index into the samples
    uint32_t fraction;      // 32-bit fraction of a sample
    uint8_t level;          // 0..31 from volume and pan
    uint8_t level_in_use;   // level the node is sounding at, 0 = silent
};

enum : uint8_t {
    MIX_LOOP = 1,
    MIX_PLAYING = 2,   // linked into the loudness lists
    MIX_STEREO = 4,
    MIX_RESTART = 8,   // start again from the beginning at the next render
    MIX_ENDED = 16,    // taken out at the end of the next render
};

// The sound handle of the mixer drivers.
struct MixVoice {
    MixNode nodes[2];   // left, right
    int output_rate;    // the target's rate, Hz
    int rate;           // playback rate, Hz
    int volume;         // 0..0x7FFF
    int pan;            // -0x8000 left .. 0x7FFF right
    uint8_t flags;      // MIX_*
    SoundData *data;
};

constexpr int MIX_LEVELS = 32;

// A new stopped voice with a copy of `length` samples recorded at `rate` Hz
// (0: already at the target's rate), resampled to the target's rate; volume
// 0x7FFF, centre pan, not looping. NULL samples give silence. NULL when the
// length or rate is not positive, the resampled length is 0 or too large, or
// memory runs out (nothing is left allocated). Free with mixer_voice_free.
MixVoice *mixer_sound_create(const MixTarget *target, int length, const uint8_t *samples, int rate);

// A stopped copy of the voice sharing its samples; NULL when memory runs out.
MixVoice *mixer_voice_duplicate(MixVoice *voice);

// Unlinks the voice, drops its share of the samples and frees it. NULL: nothing.
void mixer_voice_free(MixVoice *voice);

// Starts the voice from the beginning at the next render (a sounding voice
// first finishes to the midpoint crossing). 1; 0 for NULL.
int mixer_voice_play(MixVoice *voice);

// Stops the voice at its next midpoint crossing during the next render, which
// also unlinks it. 1; 0 for NULL.
int mixer_voice_stop(MixVoice *voice);

// Playback rate in Hz; negative rates count as 0 (the voice holds still). 1.
int mixer_set_rate(MixVoice *voice, int rate);

// Volume clamped to 0..0x7FFF; the voice moves to the lists of its new
// levels, heard from the next midpoint crossing on. 1.
int mixer_set_volume(MixVoice *voice, int volume);

// Pan clamped to -0x8000..0x7FFF; a voice on a mono target is always fully
// left. 1.
int mixer_set_pan(MixVoice *voice, int pan);

// Sets or clears looping. 1.
int mixer_set_loop(MixVoice *voice, int flag);

// Byte offset of the play position: the left node's position while playing
// and not waiting for a restart, else 0.
int mixer_voice_position(const MixVoice *voice);

// Writes `length` bytes into the samples seen as a ring of the sound's length,
// from `offset` modulo that length (negative offsets count back from the end),
// continuing at the ring's start when the end is passed. Data longer than the
// ring keeps only its last ring-length bytes, each at the position it would
// have had. Duplicates see the write. 1; 0 for NULL.
int mixer_voice_write(MixVoice *voice, int length, const uint8_t *data, int offset);

// Mixes one block of every playing voice into the target's output: the
// loudest nodes first up to the audible channel count, the rest advance
// silently; ended voices are unlinked afterwards.
void mixer_render(const MixTarget *target);

// The loudness table of level 1..31, indexed by the unsigned sample; NULL for
// level 0 and out-of-range levels. Built on the first sound creation.
const int8_t *mixer_level_table(int level);

// Left and right level (0..31) of volume 0..0x7FFF and pan -0x8000..0x7FFF.
void mixer_levels(int volume, int pan, int *left, int *right);
