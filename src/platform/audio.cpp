/*
 * Keeps at most one audio device open and sends sound calls through the function table of the
 * driver that opened it. audio_open tries the DirectSound table, which yields no device here, and
 * then the SDL one; the memory-rendering driver is reached only through audio_open_readback. The
 * SDL driver runs a thread that mixes a fragment, queues it and waits for room, while sound
 * operations take the same mutex as the mixing. The readback driver has no thread and mixes when a
 * block is asked for. A device must be open before sounds can be made, and closing it clears the
 * driver, after which the sound calls do nothing.
 */
#include "platform/audio.h"

#include "platform/log.h"
#include "platform/mixer.h"
#include "platform/time.h"

#include <SDL.h>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Null while nothing is open. audio_adopt sets it and audio_close clears it, and the front ends
// test it before any call through the table.
const AudioDriver *g_audio_driver;
AudioDevice *g_audio_device;

// The device the open driver returned; front ends accept only this one.
static AudioDevice *s_open_device;

constexpr int k_default_channels = 16;
constexpr int k_default_rate = 22050;
constexpr int k_default_mixahead_ms = 125;
constexpr int k_fragments_per_second = 64;

// Only a negative setting falls back to the default; 0 is passed on as given.
static int option_sound_channels()
{
    int channels = option_int("sound-channels", k_default_channels);
    return channels < 0 ? k_default_channels : channels;
}

// Turns a delay into a count of 1/64 second fragments, held to 1..32. The default 125 ms gives 125
// * 64 / 1000 = 8, 10 ms rounds down to 0 and becomes 1, and 1000 ms is cut from 64 to 32.
int audio_mixahead_fragments(int milliseconds)
{
    int64_t fragments = (int64_t)milliseconds * k_fragments_per_second / 1000;
    return fragments < 1 ? 1 : fragments > 32 ? 32 : (int)fragments;
}

// ---- DirectSound ---------------------------------------------------------------
// Not present on this platform: the open fails as on a machine without it, so
// audio_open falls through to waveOut. No DirectSound sound can exist, so the
// sound slots only report failure.

static AudioDevice *ds_open(TovaWindow *)
{
    log_printf("DirectSound is not available on this system\n");
    return nullptr;
}

static AudioDevice *ds_open_readback(TovaWindow *, int, int) { return nullptr; }
static void ds_close(AudioDevice *) {}
static int ds_update(AudioDevice *) { return 1; }
static const uint8_t *ds_render_block(AudioDevice *) { return nullptr; }
static AudioSound *ds_sound_create(AudioDevice *, int, const uint8_t *, int) { return nullptr; }
static AudioSound *ds_sound_duplicate(AudioSound *) { return nullptr; }
static void ds_sound_free(AudioSound *) {}
static int ds_sound_fail(AudioSound *) { return 0; }
static int ds_sound_fail_int(AudioSound *, int) { return 0; }
static int ds_sound_write(AudioSound *, int, const uint8_t *, int) { return 0; }

// The entries are matched to the slots of AudioDriver by position, so a change of order there must
// be repeated in all three tables of this file.
static const AudioDriver k_driver_dsound = {
    ds_open, ds_open_readback, ds_close, ds_update, ds_render_block,
    ds_sound_create, ds_sound_duplicate, ds_sound_free, ds_sound_fail, ds_sound_fail,
    ds_sound_fail_int, ds_sound_fail_int, ds_sound_fail_int, ds_sound_fail_int,
    ds_sound_fail, ds_sound_write,
};

// Maps a linear level to hundredths of a decibel by interpolating in a table that is built on the
// first call. The upper bits pick the entry and the low five bits the place between two entries.
// Level 16400 lies halfway between entries 512 (-602) and 513 (-600) and gives -601.
int ds_volume_to_db(int level)
{
    // T[i] = 2000 × log10(i / 1024) hundredths of a decibel, T[0] = -10000.
    static const std::array<int16_t, 1025> table = [] {
        std::array<int16_t, 1025> t{};
        t[0] = -10000;
        for (int i = 1; i < 1024; i++)
            t[i] = (int16_t)(2000.0 * log10(i / 1024.0));
        // The extra last entry lets levels 32736 to 32767, which use entry 1023, read i + 1 within
        // the table.
        t[1024] = 0;
        return t;
    }();
    if (level > 0x7FFF)
        return 0;
    if (level < 0)
        return -10000;
    int i = level >> 5;
    return table[i] + (((table[i + 1] - table[i]) * (level & 31)) >> 5);
}

// ---- waveOut: SDL audio device fed by our mixing thread ---------------------------

enum : int {
    // Set by the mixing thread when a fragment cannot be queued; the thread carries on regardless.
    WO_ERROR_SEEN = 1,
    // Set by wo_close and polled by the mixing thread, which clears it on its way out.
    WO_STOP_REQUESTED = 2,
};

// The state of the single SDL device. Its address is what wo_open returns as the AudioDevice, so
// it must never be freed.
struct WaveOutDevice {
    bool open;
    SDL_AudioDeviceID handle;
    int fragments_written;   // the mixing thread's alone once it runs
    int mixahead;            // fragments, 1..32
    int fragment_bytes;
    // One buffer is enough for all fragments, because SDL_QueueAudio copies the data before it
    // returns.
    uint8_t *fragment;
    MixTarget target;
    SDL_Thread *thread;
    std::atomic<int> thread_flags;
};

// Per program: the one waveOut device, and the audio mutex that keeps the
// mixer's voice lists still while the thread renders. Recursive, so a sound
// operation may be called by code that already holds it.
static WaveOutDevice s_wo;
static std::recursive_mutex s_audio_mutex;

// Waits until at most mix-ahead - 1 fragments are still queued, i.e. until
// the fragment written mix-ahead places before the next one has played. A
// device that stops draining is reset after 985 ms.
static void wo_wait_for_fragment()
{
    // At the defaults in stereo, a mix-ahead of 8 and fragments of 688 bytes allow 7 * 688 = 4816
    // bytes to remain queued.
    const Uint32 room = (Uint32)(s_wo.mixahead - 1) * (Uint32)s_wo.fragment_bytes;
    double limit = 0.985;
    double start = time_now_seconds();
    while (SDL_GetQueuedAudioSize(s_wo.handle) > room) {
        // Checked on every round so that closing does not have to sit out the timeout of a stalled
        // device.
        if (s_wo.thread_flags.load() & WO_STOP_REQUESTED)
            return;
        if (time_now_seconds() - start >= limit) {
            // Emptying the queue brings its size down to what the loop condition accepts, so
            // mixing can resume instead of hanging on a stalled device.
            SDL_ClearQueuedAudio(s_wo.handle);
            log_printf("Audio thread: Timeout on fragment %d\n", s_wo.fragments_written);
            start = time_now_seconds();
            limit = 1.0;
            continue;
        }
        time_sleep_for(0, 15000);
    }
}

// Each round mixes one fragment, queues it and then waits for room. The stop flag is looked at
// between rounds and inside the wait, so wo_close gets its answer soon after asking.
static int SDLCALL wo_thread_main(void *)
{
    log_printf("Audio thread begin\n");
    while (!(s_wo.thread_flags.load() & WO_STOP_REQUESTED)) {
        s_wo.fragments_written++;
        {
            // Held for the mixing alone. Queueing and waiting happen outside it, so sound
            // operations on other threads are not blocked while the thread sleeps.
            std::lock_guard<std::recursive_mutex> lock(s_audio_mutex);
            s_wo.target.output = s_wo.fragment;
            mixer_render(&s_wo.target);
        }
        if (SDL_QueueAudio(s_wo.handle, s_wo.fragment, (Uint32)s_wo.fragment_bytes) != 0) {
            log_printf("Audio thread: Write error\n");
            s_wo.thread_flags.fetch_or(WO_ERROR_SEEN);
        }
        // The first mixahead - 1 fragments are queued without waiting, which fills the buffer
        // quickly at the start.
        if (s_wo.fragments_written >= s_wo.mixahead)
            wo_wait_for_fragment();
    }
    log_printf("Audio thread end\n");
    s_wo.thread_flags.fetch_and(~WO_STOP_REQUESTED);
    return 0;
}

// Forgets everything without releasing it, so it belongs before an open or after wo_close has
// freed the resources.
static void wo_clear()
{
    s_wo.open = false;
    s_wo.handle = 0;
    s_wo.fragments_written = 0;
    s_wo.mixahead = 0;
    s_wo.fragment_bytes = 0;
    s_wo.fragment = nullptr;
    s_wo.target = MixTarget{};
    s_wo.thread = nullptr;
    s_wo.thread_flags.store(0);
}

// Also tidies up a half-finished open, since the thread, the handle and the buffers may each still
// be empty. It must not be called while holding s_audio_mutex: the mixing thread may need that
// mutex to finish, and the join below would wait forever.
static void wo_close(AudioDevice *)
{
    if (!s_wo.open) {
        log_printf("Can't close audio, not open\n");
        return;
    }
    log_printf("Closing audio\n");
    if (s_wo.thread) {
        s_wo.thread_flags.fetch_or(WO_STOP_REQUESTED);
        // The thread uses the handle, the fragment and the accumulators, so it has to be gone
        // before any of them is released.
        SDL_WaitThread(s_wo.thread, nullptr);
        s_wo.thread = nullptr;
    }
    if (s_wo.handle) {
        SDL_PauseAudioDevice(s_wo.handle, 1);
        SDL_ClearQueuedAudio(s_wo.handle);
        SDL_CloseAudioDevice(s_wo.handle);
    }
    free(s_wo.fragment);
    free(s_wo.target.left);
    free(s_wo.target.right);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    wo_clear();
}

// For failures after s_wo.open has been set, because wo_close refuses to do anything before that.
// The null result lets wo_open return it directly.
static AudioDevice *wo_fail(const char *message)
{
    log_printf("%s", message);
    wo_close(nullptr);
    return nullptr;
}

// Settles the format, opens the SDL device, allocates the buffers and starts the mixing thread
// last. Every failure leaves s_wo cleared and the SDL audio subsystem released, so a later open
// can try again.
static AudioDevice *wo_open(TovaWindow *)
{
    log_printf("Opening waveOut audio...\n");
    if (s_wo.open) {
        log_printf("Audio already open\n");
        return nullptr;
    }
    wo_clear();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        log_printf("No audio device\n");
        return nullptr;
    }

    // Stereo is assumed unless SDL reports a default device with exactly one channel.
    int stereo = 1;
    char *name = nullptr;
    SDL_AudioSpec info;
    if (SDL_GetDefaultAudioInfo(&name, &info, 0) == 0) {
        stereo = info.channels != 1;
        log_printf("Found a %s\n", name ? name : "sound device");
        SDL_free(name);
    } else {
        const char *driver = SDL_GetCurrentAudioDriver();
        log_printf("Found a %s\n", driver ? driver : "sound device");
    }

    int channels = option_sound_channels();
    int rate = option_int("sound-rate", k_default_rate);
    // A lower rate would make a fragment of zero samples.
    if (rate < k_fragments_per_second)
        rate = k_default_rate;
    // Whole samples only: 22050 / 64 gives 344.
    int fragment_samples = rate / k_fragments_per_second;
    int mixahead = audio_mixahead_fragments(option_int("sound-mixahead", k_default_mixahead_ms));
    // Samples are 8 bits wide, so a fragment has one byte per sample and channel.
    int fragment_bytes = fragment_samples * (stereo ? 2 : 1);

    log_printf("Waveout rate: %d\n", rate);
    log_printf("Waveout channels: %d\n", channels);
    log_printf("Waveout mixahead: %d\n", mixahead * 1000 / k_fragments_per_second);

    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_U8;
    want.channels = (Uint8)(stereo ? 2 : 1);
    // Doubles to the first power of two that holds a fragment, at most 8192; 344 samples lead to
    // 512.
    want.samples = 64;
    while (want.samples < fragment_samples && want.samples < 8192)
        want.samples = (Uint16)(want.samples * 2);
    SDL_AudioSpec got;
    // No changes allowed: SDL converts our 8-bit fragments to whatever the
    // hardware takes.
    SDL_AudioDeviceID handle = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (!handle) {
        log_printf("Can't open waveOut\n");
        log_printf("SDL: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    // Marked open before the allocations, so that wo_fail can have wo_close undo whatever has been
    // done by then.
    s_wo.open = true;
    s_wo.handle = handle;
    s_wo.mixahead = mixahead;
    s_wo.fragment_bytes = fragment_bytes;

    s_wo.fragment = (uint8_t *)calloc((size_t)fragment_bytes, 1);
    if (!s_wo.fragment)
        return wo_fail("GlobalAlloc() failed\n");
    s_wo.target.left = (int *)calloc((size_t)fragment_samples, sizeof(int));
    // Mono leaves the right accumulator null, and freeing it later is then harmless.
    if (stereo)
        s_wo.target.right = (int *)calloc((size_t)fragment_samples, sizeof(int));
    if (!s_wo.target.left || (stereo && !s_wo.target.right))
        return wo_fail("malloc() failed\n");
    s_wo.target.output = s_wo.fragment;
    // The target has to be complete before the thread starts, as the thread hands it to the mixer
    // at once.
    s_wo.target.channels = channels;
    s_wo.target.stereo = stereo;
    s_wo.target.rate = rate;
    s_wo.target.samples = fragment_samples;
    s_wo.target.bits16 = 0;

    // SDL opens devices paused, so without this the queue would never drain.
    SDL_PauseAudioDevice(handle, 0);
    s_wo.thread = SDL_CreateThread(wo_thread_main, "audio", nullptr);
    if (!s_wo.thread)
        return wo_fail("Can't create thread\n");
    log_printf("Audio opened!\n");
    return (AudioDevice *)&s_wo;
}

static AudioDevice *wo_open_readback(TovaWindow *, int, int) { return nullptr; }
// Nothing to do here, because the mixing thread keeps the device fed by itself.
static int wo_update(AudioDevice *) { return 1; }
static const uint8_t *wo_render_block(AudioDevice *) { return nullptr; }

// For this driver and the readback one, an AudioSound is simply a MixVoice under another name, so
// the casts lose nothing. No object of type AudioSound is ever created.
static MixVoice *voice_of(AudioSound *sound)
{
    return reinterpret_cast<MixVoice *>(sound);
}

static AudioSound *sound_of(MixVoice *voice)
{
    return reinterpret_cast<AudioSound *>(voice);
}

// The new sound is tied to the SDL device's mix target. The mutex keeps the mixing thread from
// walking the voice lists while they change.
static AudioSound *wo_sound_create(AudioDevice *, int length, const uint8_t *samples, int rate)
{
    std::lock_guard<std::recursive_mutex> lock(s_audio_mutex);
    return sound_of(mixer_sound_create(&s_wo.target, length, samples, rate));
}

static AudioSound *wo_sound_duplicate(AudioSound *sound)
{
    std::lock_guard<std::recursive_mutex> lock(s_audio_mutex);
    return sound_of(mixer_voice_duplicate(voice_of(sound)));
}

static void wo_sound_free(AudioSound *sound)
{
    std::lock_guard<std::recursive_mutex> lock(s_audio_mutex);
    mixer_voice_free(voice_of(sound));
}

// The remaining waveOut slots: the mixer operation under the audio mutex.
template <auto Op, typename... Args>
static int wo_locked(AudioSound *sound, Args... args)
{
    // Taken before the operation and held until its result is ready, so the mixing thread sees a
    // voice either before or after the change.
    std::lock_guard<std::recursive_mutex> lock(s_audio_mutex);
    return Op(voice_of(sound), args...);
}

static const AudioDriver k_driver_waveout = {
    wo_open,
    wo_open_readback,
    wo_close,
    wo_update,
    wo_render_block,
    wo_sound_create,
    wo_sound_duplicate,
    wo_sound_free,
    wo_locked<mixer_voice_play>,
    wo_locked<mixer_voice_stop>,
    wo_locked<mixer_set_rate, int>,
    wo_locked<mixer_set_volume, int>,
    wo_locked<mixer_set_pan, int>,
    wo_locked<mixer_set_loop, int>,
    wo_locked<mixer_voice_position>,
    wo_locked<mixer_voice_write, int, const uint8_t *, int>,
};

// While paused, SDL takes nothing from the queue but the mixing thread goes on, so a long pause
// makes wo_wait_for_fragment run into its timeout. Does nothing unless the SDL device is open.
void audio_pause_device_for_test(int paused)
{
    if (s_wo.open && s_wo.handle)
        SDL_PauseAudioDevice(s_wo.handle, paused);
}

// ---- readback: the mixer rendering into memory ---------------------------------------

// The target and one block of samples × 10 bytes: the left accumulator, the
// right accumulator, then the 8-bit stereo output.
struct ReadbackDevice {
    MixTarget target;
    uint8_t *block;
};

// This driver needs a rate and a block size, so the plain open always declines.
static AudioDevice *rb_open(TovaWindow *) { return nullptr; }

// Rate and block size come from the caller, not from the options; only the channel count is read
// from them. Output is always 8-bit stereo.
static AudioDevice *rb_open_readback(TovaWindow *, int rate, int samples)
{
    log_printf("Opening readback audio...\n");
    if (rate <= 0 || samples <= 0) {
        log_printf("Readback format not supported\n");
        return nullptr;
    }
    ReadbackDevice *rb = (ReadbackDevice *)calloc(1, sizeof(ReadbackDevice));
    // Ten bytes per sample: 4 for each accumulator and 2 for the output. With 100 samples the
    // right accumulator starts at byte 400 and the output at 800. The ints come first, so they are
    // aligned like the block itself.
    uint8_t *block = (uint8_t *)calloc((size_t)samples, 10);
    if (!rb || !block) {
        // Either allocation may have succeeded, and free accepts the null one.
        log_printf("Malloc failed\n");
        free(rb);
        free(block);
        return nullptr;
    }
    rb->block = block;
    rb->target.left = (int *)block;
    rb->target.right = rb->target.left + samples;
    rb->target.output = rb->target.right + samples;
    rb->target.channels = option_sound_channels();
    rb->target.stereo = 1;
    rb->target.rate = rate;
    rb->target.samples = samples;
    rb->target.bits16 = 0;
    log_printf("Audio opened!\n");
    return (AudioDevice *)rb;
}

// The target's three buffers all lie inside `block`, so they must not be freed one by one.
static void rb_close(AudioDevice *device)
{
    ReadbackDevice *rb = (ReadbackDevice *)device;
    free(rb->block);
    free(rb);
}

static int rb_update(AudioDevice *) { return 1; }

// Each call mixes the next block over the previous one. The caller must use or copy the result
// before calling again or closing the device.
static const uint8_t *rb_render_block(AudioDevice *device)
{
    ReadbackDevice *rb = (ReadbackDevice *)device;
    mixer_render(&rb->target);
    return (const uint8_t *)rb->target.output;
}

// No lock is taken, because this driver has no thread of its own; calls on its sounds and its
// rendering must not overlap.
static AudioSound *rb_sound_create(AudioDevice *device, int length, const uint8_t *samples, int rate)
{
    return sound_of(mixer_sound_create(&((ReadbackDevice *)device)->target, length, samples, rate));
}

static AudioSound *rb_sound_duplicate(AudioSound *sound)
{
    return sound_of(mixer_voice_duplicate(voice_of(sound)));
}

static void rb_sound_free(AudioSound *sound)
{
    mixer_voice_free(voice_of(sound));
}

template <auto Op, typename... Args>
static int rb_direct(AudioSound *sound, Args... args)
{
    return Op(voice_of(sound), args...);
}

static const AudioDriver k_driver_readback = {
    rb_open,
    rb_open_readback,
    rb_close,
    rb_update,
    rb_render_block,
    rb_sound_create,
    rb_sound_duplicate,
    rb_sound_free,
    rb_direct<mixer_voice_play>,
    rb_direct<mixer_voice_stop>,
    rb_direct<mixer_set_rate, int>,
    rb_direct<mixer_set_volume, int>,
    rb_direct<mixer_set_pan, int>,
    rb_direct<mixer_set_loop, int>,
    rb_direct<mixer_voice_position>,
    rb_direct<mixer_voice_write, int, const uint8_t *, int>,
};

// ---- front ends ---------------------------------------------------------------------

static AudioDevice *audio_adopt(const AudioDriver *driver, AudioDevice *device)
{
    // A null device changes nothing, which is what lets audio_open go on to the next driver.
    if (device) {
        g_audio_driver = driver;
        s_open_device = device;
    }
    return device;
}

// Returns null when a device of any driver is already open, so the old one has to be closed first.
// Each driver can be turned off by its option and both are on by default; null also means that
// neither could open.
AudioDevice *audio_open(TovaWindow *window)
{
    if (g_audio_driver)
        return nullptr;
    AudioDevice *device = nullptr;
    if (option_bool("dsnd", 1))
        device = audio_adopt(&k_driver_dsound, k_driver_dsound.open(window));
    if (!device && option_bool("waveout", 1))
        device = audio_adopt(&k_driver_waveout, k_driver_waveout.open(window));
    return device;
}

AudioDevice *audio_open_readback(TovaWindow *window, int rate, int samples)
{
    if (g_audio_driver)
        return nullptr;
    return audio_adopt(&k_driver_readback, k_driver_readback.open_readback(window, rate, samples));
}

// Accepts only the device that is open now, so a null or outdated pointer is logged and ignored.
// The result is 0 in every case and says nothing about success.
int audio_close(AudioDevice *device)
{
    if (!g_audio_driver)
        return 0;
    if (!device || device != s_open_device) {
        log_printf("Can't close audio, not open\n");
        return 0;
    }
    // The driver must still be set for this call; the pointers are cleared right after it, which
    // makes the next open possible.
    g_audio_driver->close(device);
    g_audio_driver = nullptr;
    s_open_device = nullptr;
    // Keeps the program-wide pointer from outliving the device it names.
    if (g_audio_device == device)
        g_audio_device = nullptr;
    return 0;
}

int audio_update(AudioDevice *device)
{
    return g_audio_driver ? g_audio_driver->update(device) : 0;
}

// Gives data only for the readback device; the SDL driver answers null because its thread does the
// mixing.
const uint8_t *audio_render_block(AudioDevice *device)
{
    if (!g_audio_driver || device != s_open_device)
        return nullptr;
    return g_audio_driver->render_block(device);
}

// The device check guards against making a sound on a device that has since been closed or was
// never this one.
AudioSound *audio_sound_create(AudioDevice *device, int length, const uint8_t *samples, int rate)
{
    if (!g_audio_driver || !device || device != s_open_device)
        return nullptr;
    return g_audio_driver->sound_create(device, length, samples, rate);
}

// A sound is checked for null only, here and in the calls below, so it must belong to the driver
// that is open now.
AudioSound *audio_sound_duplicate(AudioSound *sound)
{
    return g_audio_driver && sound ? g_audio_driver->sound_duplicate(sound) : nullptr;
}

// Does nothing once the device is closed, as no driver is left to hand the sound to.
void audio_sound_free(AudioSound *sound)
{
    if (g_audio_driver && sound)
        g_audio_driver->sound_free(sound);
}

// Gives the driver's own result, or 0 without a driver or sound. The calls below follow the same
// pattern.
int audio_sound_play(AudioSound *sound)
{
    return g_audio_driver && sound ? g_audio_driver->sound_play(sound) : 0;
}

int audio_sound_stop(AudioSound *sound)
{
    return g_audio_driver && sound ? g_audio_driver->sound_stop(sound) : 0;
}

int audio_sound_set_rate(AudioSound *sound, int rate)
{
    return g_audio_driver && sound ? g_audio_driver->sound_set_rate(sound, rate) : 0;
}

int audio_sound_set_volume(AudioSound *sound, int volume)
{
    return g_audio_driver && sound ? g_audio_driver->sound_set_volume(sound, volume) : 0;
}

int audio_sound_set_pan(AudioSound *sound, int pan)
{
    return g_audio_driver && sound ? g_audio_driver->sound_set_pan(sound, pan) : 0;
}

int audio_sound_set_loop(AudioSound *sound, int flag)
{
    return g_audio_driver && sound ? g_audio_driver->sound_set_loop(sound, flag) : 0;
}

int audio_sound_position(AudioSound *sound)
{
    return g_audio_driver && sound ? g_audio_driver->sound_position(sound) : 0;
}

int audio_sound_write(AudioSound *sound, int length, const uint8_t *data, int offset)
{
    return g_audio_driver && sound ? g_audio_driver->sound_write(sound, length, data, offset) : 0;
}
