// Engine sound synthesis: scheduling against the play position, the firing
// rate heard in the output, Doppler, and a bike accelerating through its
// gears rendered by the readback driver.
#include "sound/sound.h"

#include "files/vfs.h"
#include "gfx/model.h"
#include "platform/audio.h"
#include "sim/bike_step_fixture.h"
#include "test_support.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The period (in samples) with the strongest normalised autocorrelation in
// min_lag..max_lag, preferring the shortest lag within 10 % of the best so
// that a multiple of the period does not win.
int period_of(const std::vector<float> &x, int min_lag, int max_lag)
{
    const int n = (int)x.size() - max_lag;
    std::vector<double> r(max_lag + 1, 0.0);
    double best = -1;
    for (int lag = min_lag; lag <= max_lag; lag++) {
        double s = 0, e0 = 0, e1 = 0;
        for (int i = 0; i < n; i++) {
            s += x[i] * x[i + lag];
            e0 += x[i] * x[i];
            e1 += x[i + lag] * x[i + lag];
        }
        r[lag] = s / std::sqrt(e0 * e1 + 1e-30);
        best = std::max(best, r[lag]);
    }
    for (int lag = min_lag + 1; lag < max_lag; lag++) {
        if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1])
            return lag;
    }
    return -1;
}

// A voice of the built-in four-stroke block without a platform sound.
EngineVoice *builtin_voice(int slot, bool silent_pipe)
{
    EngineVoice *v = &g_engine_voices[slot];
    sound_setup_engine_voice(v, nullptr, nullptr);
    if (silent_pipe)
        sound_set_pipe_taps(&v->params, 1, 1, 0, 0, 15);
    return v;
}

// `seconds` of the voice's output at a steady rpm and load, -1..1.
std::vector<float> render(EngineVoice *v, float rpm, float load, double seconds)
{
    std::vector<float> out;
    uint8_t block[SOUND_MAX_BLOCK];
    int total = (int)(seconds * SOUND_RATE);
    while ((int)out.size() < total) {
        sound_render_block(v, rpm, load, 441, block);
        for (int i = 0; i < 441; i++)
            out.push_back((block[i] - 127) / 127.0f);
    }
    return out;
}

TEST(SoundSynthTest, SamplesDueFollowThePlayPosition)
{
    struct Case {
        int play, write, due;
    };
    const Case cases[] = {
        {0, 11025, -6615},                // the start: nothing until the lead is reached
        {6615, 11025, 0},
        {1000, 5410, 0},                  // exactly the lead ahead
        {1000, 6000, -590},               // more than the lead ahead
        {1000, 5000, 410},
        {32000, 100, 3542},               // across the ring's end
        {20000, 5410, SOUND_MAX_BLOCK},   // after a long pause: one block
    };
    for (const Case &c : cases)
        EXPECT_EQ(sound_samples_due(c.play, c.write), c.due) << c.play << " " << c.write;
}

TEST(SoundSynthTest, TheOutputRepeatsAtTheFiringRate)
{
    struct Case {
        float rpm;
        float expected_hz;
    };
    // Four-stroke: one firing every two revolutions; below the block's 1000
    // rpm minimum it fires at the minimum.
    const Case cases[] = {{6000, 50}, {9000, 75}, {3000, 25}, {400, 1000 * 0.5f / 60}};
    for (const Case &c : cases) {
        EngineVoice *v = builtin_voice(0, true);
        render(v, c.rpm, 1, 0.5);  // settle from the start's 10 Hz
        std::vector<float> x = render(v, c.rpm, 1, 0.5);
        int lag = period_of(x, SOUND_RATE / 200, SOUND_RATE / 7);
        ASSERT_GT(lag, 0) << c.rpm;
        EXPECT_NEAR(SOUND_RATE / (double)lag, c.expected_hz, c.expected_hz * 0.02) << c.rpm;
        EXPECT_NEAR(v->firing_rate, c.expected_hz, 0.01);
    }
}

TEST(SoundSynthTest, LoadBlendsTheQuietAndTheFullWaveform)
{
    auto peak = [](const std::vector<float> &x) {
        float m = 0;
        for (float s : x)
            m = std::max(m, std::fabs(s));
        return m;
    };
    EngineVoice *v = builtin_voice(1, true);
    render(v, 6000, 0, 0.2);
    float quiet = peak(render(v, 6000, 0, 0.2));
    render(v, 6000, 1, 0.2);
    float full = peak(render(v, 6000, 1, 0.2));
    EXPECT_NEAR(full / quiet, 4.0f, 0.3f);
    // Hostile engine states stay finite and inside the byte range.
    for (float rpm : {NAN, INFINITY, -5000.0f, 1e9f}) {
        std::vector<float> x = render(v, rpm, NAN, 0.05);
        for (float s : x)
            ASSERT_TRUE(std::isfinite(s));
        EXPECT_GE(v->firing_rate, 5.0f);
    }
}

TEST(SoundSynthTest, DopplerRaisesAnApproachingSourceAndLowersAReceding)
{
    const float at[3] = {0, 0, 0}, still[3] = {0, 0, 0};
    const float far[3] = {100, 0, 0};
    const float toward[3] = {-100, 0, 0}, away[3] = {100, 0, 0};
    EXPECT_FLOAT_EQ(sound_doppler_factor(at, toward, at, still), 1.0f);  // at the listener
    float up = sound_doppler_factor(far, toward, at, still);
    float down = sound_doppler_factor(far, away, at, still);
    EXPECT_NEAR(up, 1.0f / (1.0f - 100 / SOUND_SPEED_FT_S), 1e-4);
    EXPECT_NEAR(down, 1.0f / (1.0f + 100 / SOUND_SPEED_FT_S), 1e-4);
    const float supersonic[3] = {-1200, 0, 0};
    EXPECT_FLOAT_EQ(sound_doppler_factor(far, supersonic, at, still), 8.0f);
    const float listener_fleeing[3] = {-1200, 0, 0};
    EXPECT_FLOAT_EQ(sound_doppler_factor(far, still, at, listener_fleeing), 0.125f);
}

class SoundRideTest : public RideTest {};

// A bike accelerating through its gears, mixed by the readback driver at
// the recording rate and written as a WAV file: the pitch heard follows
// the engine's firing rate, climbing in each gear and dropping at a shift.
TEST_F(SoundRideTest, ABikeAcceleratingThroughItsGearsClimbsAndDropsInPitch)
{
    make_flat();
    Bike *b = ride("ve250f(2009)", 2048, 3900);
    bike_set_auto_shift(b, 1);
    run(1);
    bike_set_clutch(b, 1);
    bike_set_throttle(b, 1);

    g_audio_device = audio_open_readback(nullptr, 88320, 690);
    ASSERT_NE(g_audio_device, nullptr);
    EngineVoice *v = &g_engine_voices[5];
    sound_setup_engine_voice(v, b, nullptr);
    ASSERT_NE(v->sound, nullptr);
    sound_set_pipe_taps(&v->params, 1, 1, 0, 0, 15);

    std::vector<float> mono;       // left channel at 44160 Hz
    std::vector<float> rpm_at;     // engine rpm per tick
    std::vector<int> gear_at;
    std::string wav;
    const int ticks = 6 * 128;
    for (int t = 0; t < ticks; t++) {
        if (t % 2 == 0) {
            const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
            // The listener rides along beside the bike.
            g_camera_pos[0] = (float)p[0] + 3;
            g_camera_pos[1] = (float)p[1];
            g_camera_pos[2] = (float)p[2];
            const dReal *vel = dBodyGetLinearVel(bike_get_frame_body(b));
            for (int k = 0; k < 3; k++)
                g_listener_velocity[k] = (float)vel[k];
            sound_synthesize_engine(b, v, 5, 1.0f);
            audio_update(g_audio_device);
        }
        tick();
        rpm_at.push_back(bike_get_engine_rpm(b));
        gear_at.push_back(b->gear);
        const uint8_t *block = audio_render_block(g_audio_device);
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 690; i++) {
            wav.push_back((char)block[2 * i]);
            if (i % 2 == 0)
                mono.push_back((block[2 * i] - 128) / 128.0f);
        }
    }
    sound_free_engine_voice(v);
    audio_close(g_audio_device);
    g_audio_device = nullptr;

    // The recording as an 8-bit mono WAV beside the test's files.
    std::string path = test_temp_root() + "/engine.wav";
    {
        std::ofstream f(path, std::ios::binary);
        auto u32 = [&f](uint32_t x) { for (int i = 0; i < 4; i++) f.put((char)(x >> (8 * i))); };
        auto u16 = [&f](uint16_t x) { f.put((char)x); f.put((char)(x >> 8)); };
        f.write("RIFF", 4); u32(36 + (uint32_t)wav.size()); f.write("WAVEfmt ", 8);
        u32(16); u16(1); u16(1); u32(88320); u32(88320); u16(1); u16(8);
        f.write("data", 4); u32((uint32_t)wav.size()); f.write(wav.data(), wav.size());
    }
    if (getenv("VANTARO_KEEP_WAV"))
        std::filesystem::copy_file(path, getenv("VANTARO_KEEP_WAV"),
                                   std::filesystem::copy_options::overwrite_existing);

    // Pitch in windows of 1/8 s (16 ticks) against the firing rate of the
    // rpm in the window; the sound runs a lead of 0.1 s behind the engine.
    const int rate = 44160, window = rate / 8, lag_ticks = 13;
    int windows = 0, matched = 0;
    std::vector<double> f0;
    for (int w = 2; (w + 1) * window <= (int)mono.size(); w++) {
        std::vector<float> x(mono.begin() + w * window, mono.begin() + (w + 1) * window);
        int lag = period_of(x, rate / 160, rate / 20);
        double heard = lag > 0 ? (double)rate / lag : 0;
        int tick = std::min((int)rpm_at.size() - 1, std::max(0, w * 16 + 8 - lag_ticks));
        double expected = rpm_at[tick] * 0.5 / 60;
        f0.push_back(heard);
        windows++;
        if (std::fabs(heard - expected) < expected * 0.1)
            matched++;
    }
    EXPECT_GE(matched, windows * 8 / 10) << matched << " of " << windows;
    // At every shift the heard pitch drops from one window to a later one.
    int shifts = 0;
    for (size_t t = 1; t < gear_at.size(); t++) {
        if (gear_at[t] == gear_at[t - 1] + 1 && gear_at[t - 1] >= 1) {
            int w = (int)(t + lag_ticks) / 16 - 2;
            if (w - 1 < 0 || w + 2 >= (int)f0.size())
                continue;
            shifts++;
            EXPECT_LT(f0[w + 2], f0[w - 1]) << "shift at tick " << t;
        }
    }
    EXPECT_GE(shifts, 2);
}

}  // namespace
