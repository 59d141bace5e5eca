// Sound output: one of three drivers behind one table of sixteen operations.
//
//  - DirectSound: not present on this platform; its open fails (logged) and
//    audio_open falls through to waveOut.
//  - waveOut: an SDL audio device fed by our own mixing thread, which renders
//    the software mixer (platform/mixer.h) one fragment of 1/64 s at a time
//    and keeps at most the mix-ahead count of fragments queued.
//  - readback: the same mixer rendering into memory on request (audio
//    recording), on the main thread.
//
// Callers use the audio_* front ends, which forward to the driver chosen when
// the device was opened. With no open driver every front end does nothing and
// returns 0 (NULL). Sounds are 8-bit unsigned mono samples (128 = silence);
// volume 0..0x7FFF, pan -0x8000 left .. 0x7FFF right. The front ends are for
// the main thread.
//
// Options ("TOVA_OPTIONS"): "dsnd" and "waveout" (yes) choose the drivers
// tried; "sound-channels" (16) caps the audible channel nodes; "sound-rate"
// (22050 Hz) and "sound-mixahead" (125 ms) shape the waveOut output.
#pragma once

#include <cstdint>

struct TovaWindow;   // the game window; SDL audio needs nothing of it
struct AudioDevice;  // opaque: the open driver's device record
struct AudioSound;   // opaque: a driver's sound handle

// One driver: the sixteen operations in their fixed order.
struct AudioDriver {
    AudioDevice *(*open)(TovaWindow *window);
    AudioDevice *(*open_readback)(TovaWindow *window, int rate, int samples);
    void (*close)(AudioDevice *device);
    int (*update)(AudioDevice *device);
    const uint8_t *(*render_block)(AudioDevice *device);
    AudioSound *(*sound_create)(AudioDevice *device, int length, const uint8_t *samples, int rate);
    AudioSound *(*sound_duplicate)(AudioSound *sound);
    void (*sound_free)(AudioSound *sound);
    int (*sound_play)(AudioSound *sound);
    int (*sound_stop)(AudioSound *sound);
    int (*sound_set_rate)(AudioSound *sound, int rate);
    int (*sound_set_volume)(AudioSound *sound, int volume);
    int (*sound_set_pan)(AudioSound *sound, int pan);
    int (*sound_set_loop)(AudioSound *sound, int flag);
    int (*sound_position)(AudioSound *sound);
    int (*sound_write)(AudioSound *sound, int length, const uint8_t *data, int offset);
};

// Per program: the open driver's table, NULL when none is open.
extern const AudioDriver *g_audio_driver;
// Per program: the device main opened (NULL: running silent). Set by main;
// audio_close clears it when it closes that device, and the out-of-memory
// exit closes it when set.
extern AudioDevice *g_audio_device;

// Opens the sound output: DirectSound when the option "dsnd" is on, else (or
// when it fails) waveOut when "waveout" is on. NULL when a driver is already
// open, both are off or both fail (the game then runs silent).
AudioDevice *audio_open(TovaWindow *window);

// Opens the readback driver: the mixer renders blocks of `samples` 8-bit
// stereo frames at `rate` Hz on request. NULL when a driver is already open,
// the format is not positive, or memory runs out.
AudioDevice *audio_open_readback(TovaWindow *window, int rate, int samples);

// Closes the open device (joining the waveOut mixing thread); afterwards no
// driver is open. Free the sounds first. A device that is not the open one
// is refused with a log line. Returns 0.
int audio_close(AudioDevice *device);

// Once per frame. 1 with an open driver.
int audio_update(AudioDevice *device);

// Readback only: mixes one block and returns its samples × 2 bytes (left then
// right per frame, unsigned 8-bit), valid until the next call or the close.
// NULL for other drivers.
const uint8_t *audio_render_block(AudioDevice *device);

// A new stopped sound with a copy of `length` samples recorded at `rate` Hz
// (0: the output rate), on the open device; volume 0x7FFF, centre pan, not
// looping. NULL on failure or when `device` is not the open device.
AudioSound *audio_sound_create(AudioDevice *device, int length, const uint8_t *samples, int rate);
// A stopped copy sharing the samples; NULL on failure.
AudioSound *audio_sound_duplicate(AudioSound *sound);
// Frees the sound (and the samples with their last user).
void audio_sound_free(AudioSound *sound);
// Plays from the beginning (looping when the loop flag is set). 1/0.
int audio_sound_play(AudioSound *sound);
// Stops at the waveform's next midpoint crossing. 1/0.
int audio_sound_stop(AudioSound *sound);
// Playback rate in Hz (negative: held still). 1/0.
int audio_sound_set_rate(AudioSound *sound, int rate);
// Volume 0..0x7FFF (clamped). 1/0.
int audio_sound_set_volume(AudioSound *sound, int volume);
// Pan -0x8000 left .. 0x7FFF right (clamped). 1/0.
int audio_sound_set_pan(AudioSound *sound, int pan);
// Loop flag. 1.
int audio_sound_set_loop(AudioSound *sound, int flag);
// Byte offset of the play position (0 when stopped or not started yet).
int audio_sound_position(AudioSound *sound);
// Ring write of `length` bytes at `offset` modulo the sound's length (see
// mixer_voice_write). 1/0.
int audio_sound_write(AudioSound *sound, int length, const uint8_t *data, int offset);

// Mix-ahead in fragments of 1/64 s for "sound-mixahead" milliseconds:
// ms × 64 / 1000 clamped to 1..32 (125 ms gives 8).
int audio_mixahead_fragments(int milliseconds);

// Hundredths of a decibel for a DirectSound-style level 0..0x7FFF (0x7FFF
// gives 0, 0x4000 gives -602); above 0x7FFF 0, negative -10000. Keeps the
// volume scale of the DirectSound driver, which does not open here.
int ds_volume_to_db(int level);

// Test hook: pauses (1) or resumes (0) the open waveOut device, so that its
// queue stops draining. Never called by the game.
void audio_pause_device_for_test(int paused);
