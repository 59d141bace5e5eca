// Engine sound synthesis: firings by rpm through the four table players and
// the pipe's comb filter into the voice's ring, 8-bit output into the looping
// platform sound, and the listener's Doppler, distance and pan.
#include "sound/sound.h"

#include "gfx/model.h"
#include "platform/audio.h"
#include "sim/bike.h"

#include <algorithm>
#include <cmath>

static constexpr uint32_t kFiring = 1u << 24;  // one firing in firing-phase units
static constexpr float kMaxRpm = 32768.0f;

static uint32_t firing_step(float rate)
{
    return std::max<uint32_t>(1, (uint32_t)std::lround((double)rate / SOUND_RATE * (double)kFiring));
}

// The bracket of `key` in ascending keys k(0..count-1): the first index whose
// key exceeds it, less one, and that index, both clamped to the table.
template <typename KeyOf>
static void bracket(float key, int count, KeyOf key_of, int *lo, int *hi)
{
    int j = 0;
    while (j < count && !(key_of(j) > key))
        j++;
    *lo = std::clamp(j - 1, 0, count - 1);
    *hi = std::clamp(j, 0, count - 1);
}

static void start_player(SoundPlayer *p, const SoundTableCell *cell, float weight, uint32_t count,
                         float rate)
{
    uint32_t s = count;
    if (cell->start_offsets && cell->start_count > 0)
        s = cell->start_offsets[count % (uint32_t)cell->start_count];
    double q = (double)cell->sample_count / cell->cycle_length;
    p->samples = cell->samples;
    p->sample_count = cell->sample_count;
    p->weight = weight;
    p->phase = (uint32_t)(int64_t)((double)(s % (uint32_t)cell->cycle_length) * q) * 1024u;
    p->increment = (int32_t)((double)rate / SOUND_RATE * q * 1024.0);
}

// One firing at sample `i` of an `n`-sample block: the rpm of the firing, the
// table cells around it and the players started on them.
static void fire(EngineVoice *voice, float rpm, float load, int i, int n)
{
    EngineParams &p = voice->params;
    const SoundTable *t = p.table;
    uint32_t count = voice->firing_count;
    float r = (voice->last_rpm + (rpm - voice->last_rpm) * (float)i / (float)n +
               p.bias[count % (uint32_t)p.bias_count]) *
              p.scale[count % (uint32_t)p.scale_count];
    r = std::max(r, p.min_rpm);
    if (!std::isfinite(r))
        r = p.min_rpm;
    r = std::clamp(r, 0.0f, kMaxRpm);
    int r0, r1, c0, c1;
    bracket(r, t->rows, [t](int j) { return t->cells[j * t->columns].row_key; }, &r0, &r1);
    bracket(load, t->columns, [t](int j) { return t->cells[j].column_key; }, &c0, &c1);
    voice->firing_phase -= kFiring;
    voice->firing_count = count + 1;
    voice->firing_rate = std::max(r * p.firings_per_rev / 60.0f, 5.0f);

    const SoundTableCell *cell00 = &t->cells[r0 * t->columns + c0];
    const SoundTableCell *cell10 = &t->cells[r1 * t->columns + c0];
    const SoundTableCell *cell01 = &t->cells[r0 * t->columns + c1];
    const SoundTableCell *cell11 = &t->cells[r1 * t->columns + c1];
    float a = 1.0f, b = 1.0f;
    if (r0 != r1)
        a = std::clamp((r - cell00->row_key) / (cell10->row_key - cell00->row_key), 0.0f, 1.0f);
    if (c0 != c1)
        b = std::clamp((load - cell00->column_key) / (cell01->column_key - cell00->column_key),
                       0.0f, 1.0f);
    if (!std::isfinite(a))
        a = 1.0f;
    if (!std::isfinite(b))
        b = 1.0f;
    uint32_t s = voice->firing_count;
    float rate = voice->firing_rate;
    start_player(&voice->players[0], cell00, (1 - a) * (1 - b), s, rate);
    start_player(&voice->players[1], cell10, a * (1 - b), s, rate);
    start_player(&voice->players[2], cell01, (1 - a) * b, s, rate);
    start_player(&voice->players[3], cell11, a * b, s, rate);
}

// acc[i] += g * src[i] for i < n, four at a time so that the compiler's
// cheap vectoriser takes it.
static void add_scaled(float *__restrict acc, const float *__restrict src, float g, int n)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        float a0 = acc[i] + g * src[i];
        float a1 = acc[i + 1] + g * src[i + 1];
        float a2 = acc[i + 2] + g * src[i + 2];
        float a3 = acc[i + 3] + g * src[i + 3];
        acc[i] = a0;
        acc[i + 1] = a1;
        acc[i + 2] = a2;
        acc[i + 3] = a3;
    }
    for (; i < n; i++)
        acc[i] += g * src[i];
}

// Adds `run` samples of the player into acc. A player without weight is
// restarted before it is heard, so it is skipped whole.
static void play(SoundPlayer *pl, float *acc, int run)
{
    if (pl->weight == 0.0f)
        return;
    const float weight = pl->weight;
    const float *samples = pl->samples;
    const uint32_t last = (uint32_t)(pl->sample_count - 1);
    uint32_t phase = pl->phase;
    const uint32_t inc = (uint32_t)pl->increment;
    for (int t = 0; t < run; t++) {
        // A phase may run one increment past the slice it plays.
        acc[t] += weight * samples[std::min(phase >> 10, last)];
        phase += inc;
    }
    pl->phase = phase;
}

// The pipe's feedback for the next `c` samples from w on, into acc: every tap
// reads at least `c` samples back, so only samples written before w.
static void pipe_feedback(const EngineVoice *voice, int w, int c, float *acc)
{
    const EngineParams &p = voice->params;
    const float *ring = voice->ring;
    for (int i = 0; i < c; i++)
        acc[i] = 0.0f;
    for (int k = 0; k < SOUND_TAPS; k++) {
        const float g = p.pipe_gain[k];
        int from = (w + p.pipe_delay[k]) & (SOUND_RING - 1);
        int first = std::min(c, SOUND_RING - from);
        add_scaled(acc, ring + from, g, first);
        add_scaled(acc + first, ring, g, c - first);
    }
}

void sound_render_block(EngineVoice *voice, float rpm, float load, int n, uint8_t *out)
{
    if (!std::isfinite(rpm))
        rpm = 0.0f;
    rpm = std::clamp(rpm, 0.0f, kMaxRpm);
    if (!std::isfinite(load))
        load = 0.0f;
    n = std::clamp(n, 0, SOUND_MAX_BLOCK);
    int shortest = SOUND_RING;
    for (int k = 0; k < SOUND_TAPS; k++)
        shortest = std::min(shortest, SOUND_RING - voice->params.pipe_delay[k]);
    const int chunk_max = std::clamp(shortest, 1, 512);
    float acc[512];
    uint32_t step = firing_step(voice->firing_rate);
    int w = voice->write_pos & (SOUND_RING - 1);
    for (int i0 = 0; i0 < n; i0 += chunk_max) {
        const int c = std::min(chunk_max, n - i0);
        pipe_feedback(voice, w, c, acc);
        // Runs of samples up to and including the next firing, which
        // restarts the players.
        for (int j = 0; j < c;) {
            const uint32_t until = (kFiring - voice->firing_phase + step - 1) / step;
            const int run = (int)std::min<uint32_t>(until, (uint32_t)(c - j));
            for (SoundPlayer &pl : voice->players)
                play(&pl, acc + j, run);
            for (int t = 0; t < run; t++)
                voice->ring[(w + t) & (SOUND_RING - 1)] = std::clamp(acc[j + t], -16.0f, 16.0f);
            voice->firing_phase += step * (uint32_t)run;
            w = (w + run) & (SOUND_RING - 1);
            j += run;
            if ((uint32_t)run == until) {
                fire(voice, rpm, load, i0 + j - 1, n);
                step = firing_step(voice->firing_rate);
            }
        }
    }
    voice->write_pos = w;
    voice->last_rpm = rpm;
    int from = (w - n) & (SOUND_RING - 1);
    for (int i = 0; i < n; i++) {
        float x = voice->ring[(from + i) & (SOUND_RING - 1)];
        // Rounded to nearest; the ring is clamped to +-16, so this stays small.
        float v = std::clamp(x * 127.0f + 127.0f, 0.0f, 255.0f);
        out[i] = (uint8_t)(int)(v + 0.5f);
    }
}

float sound_doppler_factor(const float p[3], const float v[3], const float l[3], const float vl[3])
{
    float d[3] = {l[0] - p[0], l[1] - p[1], l[2] - p[2]};
    float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (!(d2 >= 1.0f / 1024.0f) || !std::isfinite(d2))
        return 1.0f;
    float len = std::sqrt(d2);
    float u[3] = {d[0] / len, d[1] / len, d[2] / len};
    float num = 1.0f - (vl[0] * u[0] + vl[1] * u[1] + vl[2] * u[2]) / SOUND_SPEED_FT_S;
    float den = 1.0f - (v[0] * u[0] + v[1] * u[1] + v[2] * u[2]) / SOUND_SPEED_FT_S;
    // A source closing at the speed of sound or faster is heard at the
    // highest pitch, a listener outrunning the sound at the lowest.
    if (!(den > 1e-6f))
        return num > 0.0f ? 8.0f : 0.125f;
    float f = num / den;
    if (!std::isfinite(f))
        return 1.0f;
    return std::clamp(f, 0.125f, 8.0f);
}

int sound_samples_due(int play_pos, int write_pos)
{
    // The ring cannot tell a write position ahead of the play position from
    // one far behind it, so the remainder is signed at the largest lead a
    // voice ever has (the start's): less than that ahead gives n <= 0, any
    // other position a deficit, such as a play position that ran on during
    // a pause, cut to one block.
    int n = (play_pos + SOUND_RING + SOUND_LEAD - write_pos) & (SOUND_RING - 1);
    if (n >= SOUND_RING - (SOUND_START_WRITE - SOUND_LEAD))
        n -= SOUND_RING;
    return std::min(n, SOUND_MAX_BLOCK);
}

int sound_synthesize_engine(const Bike *bike, EngineVoice *voice, int slot, float volume)
{
    (void)slot;
    if (!bike || !voice)
        return 0;
    float rpm = bike_get_engine_rpm(bike);
    const EngineParams &p = voice->params;
    float span = p.high_torque - p.low_torque;
    float load = span != 0.0f ? (bike_engine_torque(bike) - p.low_torque) / span : 0.0f;
    load = std::isfinite(load) ? std::clamp(load, 0.0f, 1.0f) : 0.0f;

    int position = voice->sound ? audio_sound_position(voice->sound) : 0;
    int n = sound_samples_due(position, voice->write_pos);
    uint8_t scratch[SOUND_MAX_BLOCK];
    if (n > 0) {
        sound_render_block(voice, rpm, load, n, scratch);
        if (voice->sound)
            audio_sound_write(voice->sound, n, scratch, (voice->write_pos - n) & (SOUND_RING - 1));
    }

    if (voice->sound) {
        const dReal *pos = dBodyGetPosition(bike_get_frame_body(bike));
        const dReal *vel = dBodyGetLinearVel(bike_get_frame_body(bike));
        float ps[3] = {(float)pos[0], (float)pos[1], (float)pos[2]};
        float vs[3] = {(float)vel[0], (float)vel[1], (float)vel[2]};
        float d[3] = {g_camera_pos[0] - ps[0], g_camera_pos[1] - ps[1], g_camera_pos[2] - ps[2]};
        float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        float factor = sound_doppler_factor(ps, vs, g_camera_pos, g_listener_velocity);
        int rate = (int)std::clamp(factor * (float)SOUND_RATE, 100.0f, 1000000.0f);
        audio_sound_set_rate(voice->sound, rate);
        float dist = std::isfinite(d2) ? std::sqrt(d2) : 1e30f;
        float att = std::max(1.0f, 1.0f + (dist - 1.0f) / 48.0f);
        float vol = std::clamp(volume * voice->level * 32767.0f / att, 0.0f, 32767.0f);
        audio_sound_set_volume(voice->sound, std::isfinite(vol) ? (int)vol : 0);
        int pan = 0;
        if (d2 >= 1.0f / 1024.0f && std::isfinite(d2)) {
            float c = (d[0] * g_camera_basis[0] + d[1] * g_camera_basis[3] + d[2] * g_camera_basis[6]) / dist;
            pan = (int)std::clamp(-c * 32767.0f, -32768.0f, 32767.0f);
        }
        audio_sound_set_pan(voice->sound, pan);
    }
    return std::max(n, 0);
}
