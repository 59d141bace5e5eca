// Hand-worked golden values of the software mixer.
#include "platform/mixer.h"

#include <climits>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A target with its own buffers; every voice made through it is freed at the
// end of the test so that the global loudness lists start empty each time.
class MixerTest : public testing::Test {
protected:
    MixTarget target{};
    std::vector<int> left, right;
    std::vector<uint8_t> out8;
    std::vector<int16_t> out16;
    std::vector<MixVoice *> voices;

    void make_target(int stereo, int samples, int channels = 16, int rate = 22050, int bits16 = 0)
    {
        left.assign(samples, 0);
        right.assign(samples, 0);
        out8.assign((size_t)samples * 2, 0);
        out16.assign((size_t)samples * 2, 0);
        target.left = left.data();
        target.right = stereo ? right.data() : nullptr;
        target.output = bits16 ? (void *)out16.data() : (void *)out8.data();
        target.channels = channels;
        target.stereo = stereo;
        target.rate = rate;
        target.samples = samples;
        target.bits16 = bits16;
    }

    MixVoice *voice(const std::vector<uint8_t> &samples, int loop = 1, int volume = 0x7FFF, int rate = 0)
    {
        MixVoice *v = mixer_sound_create(&target, (int)samples.size(), samples.data(), rate);
        EXPECT_NE(v, nullptr);
        if (!v)
            return nullptr;
        voices.push_back(v);
        mixer_set_loop(v, loop);
        mixer_set_volume(v, volume);
        return v;
    }

    void drop(MixVoice *v)
    {
        for (auto &p : voices)
            if (p == v)
                p = nullptr;
        mixer_voice_free(v);
    }

    std::vector<uint8_t> render()
    {
        mixer_render(&target);
        return std::vector<uint8_t>(out8.begin(), out8.begin() + target.samples * (target.stereo ? 2 : 1));
    }

    void TearDown() override
    {
        for (MixVoice *v : voices)
            mixer_voice_free(v);
        voices.clear();
        // With every voice gone the lists must be empty: a render is silent.
        make_target(0, 4);
        for (uint8_t b : render())
            ASSERT_EQ(b, 128);
    }
};

using Bytes = std::vector<uint8_t>;

TEST(MixerTables, LevelsAndTables)
{
    struct { int volume, pan, left, right; } cases[] = {
        {0x7FFF, 0, 15, 15},           // centre: half each side
        {0x7FFF, -0x8000, 31, 0},      // fully left
        {0x7FFF, 0x7FFF, 0, 31},       // fully right
        {0x4000, 0, 7, 8},
        {0, 0, 0, 0},
    };
    for (auto &c : cases) {
        int l, r;
        mixer_levels(c.volume, c.pan, &l, &r);
        EXPECT_EQ(l, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(r, c.right) << c.volume << " " << c.pan;
    }
    EXPECT_EQ(mixer_level_table(0), nullptr);
    EXPECT_EQ(mixer_level_table(32), nullptr);
    const int8_t *t15 = mixer_level_table(15), *t31 = mixer_level_table(31), *t1 = mixer_level_table(1);
    EXPECT_EQ(t15[255], 59);    // floor(126 * 15 / 32)
    EXPECT_EQ(t15[1], -59);
    EXPECT_EQ(t15[0], -59);     // floor(127 * 15 / 32)
    EXPECT_EQ(t15[128], 0);
    EXPECT_EQ(t15[129], 0);
    EXPECT_EQ(t31[0], -123);
    EXPECT_EQ(t31[255], 122);
    EXPECT_EQ(t1[160], 0);      // j = 32: floor(31 / 32)
    EXPECT_EQ(t1[161], 1);
    EXPECT_EQ(t1[95], -1);
}

TEST_F(MixerTest, CentrePeakOnStereoAndFullLeftOnMono)
{
    make_target(1, 4);
    MixVoice *v = voice(Bytes(8, 255));
    EXPECT_EQ(v->nodes[0].level, 15);
    EXPECT_EQ(v->nodes[1].level, 15);
    mixer_voice_play(v);
    EXPECT_EQ(render(), Bytes(8, 128 + 59));
    mixer_voice_write(v, 8, Bytes(8, 0).data(), 0);
    EXPECT_EQ(render(), Bytes(8, 128 - 59));
    drop(v);

    // A voice on a mono target sits fully left at full level.
    make_target(0, 4);
    MixVoice *m = voice(Bytes(8, 255));
    mixer_set_pan(m, 0x4000);
    EXPECT_EQ(m->pan, -0x8000);
    EXPECT_EQ(m->nodes[0].level, 31);
    mixer_voice_play(m);
    EXPECT_EQ(render(), Bytes(4, 128 + 122));
}

TEST_F(MixerTest, VolumeDropWaitsForTheMidpointCrossing)
{
    make_target(0, 4);
    MixVoice *v = voice({200, 200, 200, 200, 200, 60, 60, 60});
    mixer_voice_play(v);
    EXPECT_EQ(render(), Bytes(4, 128 + 68));  // level 31: floor(71 * 31 / 32)
    mixer_set_volume(v, 0x4000);              // level 15
    EXPECT_EQ(v->nodes[0].level, 15);
    // Sample 4 is still above the midpoint and keeps level 31; from the
    // crossing on the new level: -floor(67 * 15 / 32).
    EXPECT_EQ(render(), (Bytes{128 + 68, 128 - 31, 128 - 31, 128 - 31}));
    EXPECT_EQ(render(), Bytes(4, 128 + 33));  // wrapped: floor(71 * 15 / 32)
}

TEST_F(MixerTest, RestartAndStopFinishTheHalfWaveFirst)
{
    const Bytes wave = {200, 200, 200, 60, 60, 200, 200, 200};
    make_target(0, 4);
    MixVoice *v = voice(wave);
    mixer_voice_play(v);
    EXPECT_EQ(render(), (Bytes{196, 196, 196, 64}));
    EXPECT_EQ(mixer_voice_position(v), 4);
    mixer_voice_play(v);
    EXPECT_EQ(mixer_voice_position(v), 0);  // restart pending
    EXPECT_EQ(render(), (Bytes{64, 196, 196, 196}));
    EXPECT_EQ(mixer_voice_position(v), 3);

    mixer_voice_stop(v);
    EXPECT_EQ(render(), (Bytes{64, 64, 128, 128}));
    EXPECT_FALSE(v->flags & MIX_PLAYING);
    EXPECT_EQ(mixer_voice_position(v), 0);
    EXPECT_EQ(render(), Bytes(4, 128));

    // Played again after the stop it starts cleanly from the beginning.
    mixer_voice_play(v);
    EXPECT_EQ(render(), (Bytes{196, 196, 196, 64}));
}

TEST_F(MixerTest, SeventeenMonoVoicesOnSixteenChannels)
{
    make_target(0, 8);
    Bytes first(16, 255);
    std::fill(first.begin(), first.begin() + 8, 128);  // silent half first
    std::vector<MixVoice *> vs;
    for (int i = 0; i < 17; i++) {
        vs.push_back(voice(i == 0 ? first : Bytes(16, 255), 1, 0x600));
        mixer_voice_play(vs.back());
    }
    ASSERT_EQ(vs[0]->nodes[0].level, 1);
    // New nodes go in front, so the first voice is last in its list: silent.
    EXPECT_EQ(render(), Bytes(8, 128 + 16 * 3));
    EXPECT_EQ(vs[0]->nodes[0].level_in_use, 0);
    EXPECT_EQ(vs[1]->nodes[0].level_in_use, 1);
    for (MixVoice *v : vs)
        EXPECT_EQ(mixer_voice_position(v), 8);
    // With one voice gone the first is heard from where it would have been:
    // its loud second half, not its silent first half.
    drop(vs[16]);
    EXPECT_EQ(render(), Bytes(8, 128 + 16 * 3));
    EXPECT_EQ(vs[0]->nodes[0].level_in_use, 1);
}

TEST_F(MixerTest, NineStereoVoicesLeaveTheLastSilentOnBothSides)
{
    make_target(1, 4);
    std::vector<MixVoice *> vs;
    for (int i = 0; i < 9; i++) {
        vs.push_back(voice(Bytes(8, 255), 1, 0xC00));
        mixer_voice_play(vs.back());
    }
    ASSERT_EQ(vs[0]->nodes[0].level, 1);
    ASSERT_EQ(vs[0]->nodes[1].level, 1);
    EXPECT_EQ(render(), Bytes(8, 128 + 8 * 3));
    EXPECT_EQ(vs[0]->nodes[0].level_in_use, 0);
    EXPECT_EQ(vs[0]->nodes[1].level_in_use, 0);
    EXPECT_EQ(vs[8]->nodes[1].level_in_use, 1);
}

TEST_F(MixerTest, LoudestVoicesAreHeardFirst)
{
    make_target(0, 4, 1);
    MixVoice *loud = voice({255, 255, 255, 255, 127, 128, 128, 128});
    MixVoice *quiet = voice(Bytes(8, 0), 1, 0x600);
    mixer_voice_play(loud);
    mixer_voice_play(quiet);
    EXPECT_EQ(render(), Bytes(4, 128 + 122));
    // Level 0 frees the channel once the loud voice crosses the midpoint,
    // after one sample (table value 0) here.
    mixer_set_volume(loud, 0x400);
    EXPECT_EQ(render(), Bytes(4, 128 - 3));
    EXPECT_EQ(mixer_voice_position(loud), 0);  // 8 samples wrapped
}

TEST_F(MixerTest, ShortVoiceEndsInsideTheBlock)
{
    make_target(0, 8);
    MixVoice *v = voice(Bytes(5, 255), 0);
    mixer_voice_play(v);
    EXPECT_EQ(render(), (Bytes{250, 250, 250, 250, 250, 128, 128, 128}));
    EXPECT_EQ(mixer_voice_position(v), 0);
    EXPECT_FALSE(v->flags & MIX_PLAYING);
    EXPECT_EQ(render(), Bytes(8, 128));
    // A looping copy keeps going across the end.
    MixVoice *d = mixer_voice_duplicate(v);
    voices.push_back(d);
    mixer_set_loop(d, 1);
    mixer_voice_play(d);
    EXPECT_EQ(render(), Bytes(8, 250));
    EXPECT_EQ(mixer_voice_position(d), 3);
}

TEST_F(MixerTest, RatesMoveThePositionAndNeverOutOfTheSound)
{
    struct { int rate, volume, position; } cases[] = {
        {44100, 0x7FFF, 16},    // two samples per output sample, sounding
        {44100, 0, 16},         // the same, silent
        {11025, 0, 4},          // half speed, silent: 8 × 11025 / 22050
        {-22050, 0x7FFF, 0},    // negative rates hold still
        {0, 0x7FFF, 0},
        {INT_MAX, 0x7FFF, 0},   // wraps inside a looping sound
    };
    make_target(0, 8);
    for (auto &c : cases) {
        Bytes ramp(100);
        for (int i = 0; i < 100; i++)
            ramp[i] = (uint8_t)(128 + i);
        MixVoice *v = voice(ramp, 1, c.volume);
        mixer_set_rate(v, c.rate);
        mixer_voice_play(v);
        render();
        int pos = mixer_voice_position(v);
        if (c.rate == INT_MAX)
            EXPECT_LT(pos, 100);
        else
            EXPECT_EQ(pos, c.position) << c.rate;
        drop(v);
    }
}

TEST_F(MixerTest, TheLeftNodeDrivesBothPositions)
{
    make_target(1, 8);
    MixVoice *v = voice(Bytes(100, 255));
    mixer_set_pan(v, -0x8000);  // right level 0: advanced without mixing
    mixer_set_rate(v, 33075);   // 1.5 samples per output sample
    mixer_voice_play(v);
    render();
    // Left: one sample plus a fraction of (11025 × floor(2^31 / 22050) × 2)
    // / 2^32 per output sample, which carries three times in eight samples;
    // the silent right would have moved 8 × 1.5 = 12 on its own.
    EXPECT_EQ(v->nodes[0].position, 11u);
    EXPECT_EQ(v->nodes[0].fraction, 4294870512u);
    EXPECT_EQ(v->nodes[1].position, 11u);
    EXPECT_EQ(v->nodes[1].fraction, 4294870512u);
}

TEST_F(MixerTest, CreationResamplesByNearestSample)
{
    struct { int n, rate, out_rate, length; } cases[] = {
        {1000, 11025, 22050, 2000},
        {1000, 44100, 22050, 500},
        {3, 3, 7, 7},
        {10, 0, 22050, 10},
        {32768, 22050, 88320, 131250},  // 32768 × 88320 overflows 32 bits
    };
    for (auto &c : cases) {
        make_target(1, 4, 16, c.out_rate);
        Bytes in(c.n);
        for (int i = 0; i < c.n; i++)
            in[i] = (uint8_t)(i * 7);
        MixVoice *v = voice(in, 1, 0x7FFF, c.rate);
        ASSERT_EQ(v->data->length, c.length);
        EXPECT_EQ(v->rate, c.out_rate);
        bool same = true;
        for (int k = 0; k < c.length; k++)
            same &= v->data->samples[k] == in[(int64_t)k * c.n / c.length];
        EXPECT_TRUE(same) << c.n << " at " << c.rate;
        drop(v);
    }
    make_target(0, 4);
    MixVoice *d = voice(Bytes{10, 11, 12}, 1, 0x7FFF, 11025);
    EXPECT_EQ(Bytes(d->data->samples, d->data->samples + 6), (Bytes{10, 10, 11, 11, 12, 12}));
    uint8_t one = 1;
    EXPECT_EQ(mixer_sound_create(&target, 1, &one, 44100), nullptr);  // length 0
    EXPECT_EQ(mixer_sound_create(&target, 0, &one, 0), nullptr);
    EXPECT_EQ(mixer_sound_create(&target, 1, &one, -5), nullptr);
}

TEST_F(MixerTest, RingWritesWrapAndDuplicatesShareThem)
{
    make_target(0, 4);
    MixVoice *v = voice(Bytes(100, 128));
    MixVoice *copy = mixer_voice_duplicate(v);
    voices.push_back(copy);
    EXPECT_EQ(v->data->reference_count, 2);
    auto sample = [&](int i) { return copy->data->samples[i]; };

    Bytes ten(10);
    for (int i = 0; i < 10; i++)
        ten[i] = (uint8_t)i;
    EXPECT_EQ(mixer_voice_write(v, 10, ten.data(), 95), 1);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(sample(95 + i), i);
        EXPECT_EQ(sample(i), 5 + i);
    }

    Bytes long_data(150);
    for (int i = 0; i < 150; i++)
        long_data[i] = (uint8_t)(200 + i);
    mixer_voice_write(v, 150, long_data.data(), 0);
    for (int k = 50; k < 150; k++)
        ASSERT_EQ(sample(k % 100), (uint8_t)(200 + k)) << k;

    struct { int offset, start; } offsets[] = {{-5, 95}, {-205, 95}, {INT_MAX, 47}, {INT_MIN, 52}};
    for (auto &o : offsets) {
        mixer_voice_write(v, 10, ten.data(), o.offset);
        for (int i = 0; i < 10; i++)
            ASSERT_EQ(sample((o.start + i) % 100), i) << o.offset;
    }
    // Freeing the original leaves the copy's samples alive.
    drop(v);
    EXPECT_EQ(copy->data->reference_count, 1);
    EXPECT_EQ(sample(95), 0);
}

TEST_F(MixerTest, OutputClipsToEightAndSixteenBits)
{
    for (int bits16 = 0; bits16 < 2; bits16++) {
        make_target(1, 2, 16, 22050, bits16);
        MixVoice *high[3], *low;
        for (auto &h : high) {
            h = voice(Bytes(4, 255));
            mixer_voice_play(h);
        }
        low = voice(Bytes(4, 0), 1, 0x7FFF);
        mixer_set_pan(low, 0x7FFF);  // right only: -123
        mixer_voice_play(low);
        mixer_render(&target);
        // Left 3 × 59 = 177, right 177 - 123 = 54.
        if (bits16) {
            EXPECT_EQ(out16[0], 0x7F00);
            EXPECT_EQ(out16[1], 54 * 256);
        } else {
            EXPECT_EQ(out8[0], 255);
            EXPECT_EQ(out8[1], 128 + 54);
        }
        for (auto &p : voices)
            mixer_voice_free(p);
        voices.clear();
        for (int i = 0; i < 3; i++)
            mixer_voice_play(voice(Bytes(4, 0)));
        mixer_render(&target);  // 3 × -59 = -177 on both sides
        if (bits16) {
            EXPECT_EQ(out16[0], (int16_t)0x8100);
            EXPECT_EQ(out16[3], (int16_t)0x8100);
        } else {
            EXPECT_EQ(out8[0], 0);
            EXPECT_EQ(out8[3], 0);
        }
        for (auto &p : voices)
            mixer_voice_free(p);
        voices.clear();
    }
}

}  // namespace
