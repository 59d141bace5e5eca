// The audio drivers and their front ends: driver order and options, the
// waveOut mixing thread on SDL's dummy and disk devices, and the readback
// driver.
#include "platform/audio.h"

#include "platform/log.h"
#include "platform/window.h"
#include "platform/time.h"
#include "test_support.h"
#include "util/util.h"

#include <climits>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each search starts one character after the last hit, so overlapping matches are counted as well.
int count_of(const std::string &text, const std::string &what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// Square wave of `length` samples, the first half at `high`, the rest at `low`.
Bytes square(int length, uint8_t high = 200, uint8_t low = 56)
{
    Bytes b(length);
    // The halves split by integer division, so an odd length gets the shorter part high: 5 samples
    // give 2 high and 3 low.
    for (int i = 0; i < length; i++)
        b[i] = i < length / 2 ? high : low;
    return b;
}

// Each test logs to its own file and chooses its options and SDL driver.
class AudioTest : public testing::Test {
protected:
    std::string dir, log_path;
    // The device under test. TearDown closes it if a driver is still open, which covers a test
    // that stops early at a failed ASSERT.
    AudioDevice *device = nullptr;

    void SetUp() override
    {
        dir = test_make_dir("audio");
        log_path = dir + "/log.txt";
        // The environment belongs to the whole process, so each test overwrites what an earlier
        // one left. The variables are in place before the log is reset, the same order options()
        // keeps.
        setenv("TOVA_LOGFILE", log_path.c_str(), 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        unsetenv("TOVA_OPTIONS");
        log_reset_for_test();
    }

    void TearDown() override
    {
        // The open driver decides here, not the pointer: a test that already closed its device
        // leaves no driver, and nothing is closed twice.
        if (g_audio_driver)
            audio_close(device);
        // A driver left open would make the next test's audio_open return null, because only one
        // can be open at a time.
        EXPECT_EQ(g_audio_driver, nullptr);
        log_reset_for_test();
        unsetenv("TOVA_LOGFILE");
        unsetenv("TOVA_OPTIONS");
        unsetenv("SDL_DISKAUDIOFILE");
        // The disk test switches SDL to another driver, so the dummy one is put back.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    // Replaces the whole option string instead of adding to it. Call it before audio_open. Tests
    // that count log lines per case rely on the log starting afresh here.
    void options(const char *text)
    {
        setenv("TOVA_OPTIONS", text, 1);
        log_reset_for_test();
    }

    std::string log_text() { return test_read_file(log_path); }

    void close_device()
    {
        audio_close(device);
        device = nullptr;
    }
};

// The expected values fit milliseconds divided by 16, rounded up and held between 1 and 32: 125 /
// 16 is 7.8 and gives 8, 500 / 16 is 31.25 and gives 32, and 1000 would give 63 but stops at 32.
// INT_MAX and INT_MIN catch arithmetic that overflows before the limits apply.
TEST(AudioTables, MixaheadFragments)
{
    struct { int ms, fragments; } cases[] = {
        {0, 1}, {15, 1}, {16, 1}, {32, 2}, {125, 8}, {500, 32}, {1000, 32},
        {-5, 1}, {INT_MAX, 32}, {INT_MIN, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(audio_mixahead_fragments(c.ms), c.fragments) << c.ms;
}

// The results are hundredths of a decibel: half of full scale is 20 × log10(0.5) = -6.02 dB, so
// -602, and 32 of 32768 is -60.2 dB. Level 16 lies halfway between 0 and 32 and gets the midpoint
// of -10000 and -6020, which is -8010, where the logarithm would give about -6622. Levels outside
// the range take the value of the nearer end.
TEST(AudioTables, DirectSoundVolumeScale)
{
    struct { int level, db; } cases[] = {
        {0x7FFF, 0}, {0x4000, -602}, {16, -8010}, {32, -6020}, {0, -10000},
        {0x8000, 0}, {-1, -10000},
    };
    for (auto &c : cases)
        EXPECT_EQ(ds_volume_to_db(c.level), c.db) << c.level;
}

TEST_F(AudioTest, FrontEndsWithoutADriverDoNothing)
{
    int dummy = 0;
    // The handles point at a plain int and not at real objects, so the front ends have to return
    // before using them. A write to the first bytes would show in the final check on dummy.
    AudioSound *sound = reinterpret_cast<AudioSound *>(&dummy);
    AudioDevice *dev = reinterpret_cast<AudioDevice *>(&dummy);
    ASSERT_EQ(g_audio_driver, nullptr);
    uint8_t byte = 128;
    EXPECT_EQ(audio_close(dev), 0);
    EXPECT_EQ(audio_update(dev), 0);
    EXPECT_EQ(audio_render_block(dev), nullptr);
    EXPECT_EQ(audio_sound_create(dev, 1, &byte, 0), nullptr);
    EXPECT_EQ(audio_sound_duplicate(sound), nullptr);
    audio_sound_free(sound);
    EXPECT_EQ(audio_sound_play(sound), 0);
    EXPECT_EQ(audio_sound_stop(sound), 0);
    EXPECT_EQ(audio_sound_set_rate(sound, 1), 0);
    EXPECT_EQ(audio_sound_set_volume(sound, 1), 0);
    EXPECT_EQ(audio_sound_set_pan(sound, 1), 0);
    EXPECT_EQ(audio_sound_set_loop(sound, 1), 0);
    EXPECT_EQ(audio_sound_position(sound), 0);
    EXPECT_EQ(audio_sound_write(sound, 1, &byte, 0), 0);
    EXPECT_EQ(dummy, 0);
}

TEST_F(AudioTest, OpenTriesDirectSoundThenWaveOut)
{
    // The three flags say whether a device opens and which drivers leave their line in the log.
    // DirectSound fails here whenever it is tried, so with waveOut switched off nothing opens.
    struct { const char *options; bool opens, tried_ds, tried_wo; } cases[] = {
        {"[dsnd:off] [waveout:off]", false, false, false},
        {"[waveout:off]", false, true, false},
        {"", true, true, true},
        {"[dsnd:off]", true, false, true},
    };
    for (auto &c : cases) {
        options(c.options);
        device = audio_open(nullptr);
        EXPECT_EQ(device != nullptr, c.opens) << c.options;
        std::string log = log_text();
        EXPECT_EQ(count_of(log, "DirectSound is not available"), c.tried_ds ? 1 : 0) << c.options;
        EXPECT_EQ(count_of(log, "Opening waveOut audio...\n"), c.tried_wo ? 1 : 0) << c.options;
        if (device) {
            EXPECT_NE(log.find("Audio opened!\n"), std::string::npos);
            // One driver at a time.
            EXPECT_EQ(audio_open(nullptr), nullptr);
            EXPECT_EQ(audio_open_readback(nullptr, 88320, 690), nullptr);
            EXPECT_EQ(audio_update(device), 1);
            // A waveOut device is mixed by its own thread, so asking it for a block gives null.
            // Blocks on request come from the readback driver.
            EXPECT_EQ(audio_render_block(device), nullptr);
            close_device();
        }
        // Holds after a failed open as well as after a close, so the next case starts without a
        // driver.
        EXPECT_EQ(g_audio_driver, nullptr);
    }
}

TEST_F(AudioTest, OptionsShapeTheWaveOutDevice)
{
    // Mixahead is held to 15 to 500 ms, so 0 becomes 15 and 1000 becomes 500. The rates 63 and
    // -8000 fall back to 22050, and a negative channel count falls back to 16.
    struct { const char *options, *line; } cases[] = {
        {"", "Waveout mixahead: 125\n"},
        {"[sound-mixahead:0]", "Waveout mixahead: 15\n"},
        {"[sound-mixahead:1000]", "Waveout mixahead: 500\n"},
        {"[sound-rate:44100]", "Waveout rate: 44100\n"},
        {"[sound-rate:63]", "Waveout rate: 22050\n"},
        {"[sound-rate:-8000]", "Waveout rate: 22050\n"},
        {"[sound-channels:4]", "Waveout channels: 4\n"},
        {"[sound-channels:-3]", "Waveout channels: 16\n"},
    };
    for (auto &c : cases) {
        options(c.options);
        device = audio_open(nullptr);
        ASSERT_NE(device, nullptr) << c.options;
        EXPECT_NE(log_text().find(c.line), std::string::npos) << c.options;
        close_device();
    }
}

TEST_F(AudioTest, OpenCloseLoopsWithSoundsInFlight)
{
    // By the mixahead table above, 16 ms is a single fragment.
    options("[dsnd:off] [sound-mixahead:16]");
    Bytes wave = square(100);
    const int rounds = 12;
    for (int round = 0; round < rounds; round++) {
        device = audio_open(nullptr);
        ASSERT_NE(device, nullptr);
        // The test stores the device in the global itself, so that the check after audio_close can
        // show that closing clears it.
        g_audio_device = device;
        AudioSound *a = audio_sound_create(device, 100, wave.data(), 11025);
        AudioSound *b = audio_sound_duplicate(a);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(audio_sound_set_loop(a, 1), 1);
        EXPECT_EQ(audio_sound_play(a), 1);
        EXPECT_EQ(audio_sound_play(b), 1);
        // The main thread changes the voices while the mixing thread renders.
        for (int i = 0; i < 20; i++) {
            audio_sound_set_volume(a, i * 1000);
            // Pan goes from -32768 up to 24232, across the centre. The last argument of the write
            // below goes up to 133, beyond the sound's 100 samples.
            audio_sound_set_pan(a, i * 3000 - 0x8000);
            audio_sound_set_rate(b, 22050 + i * 500);
            audio_sound_write(a, 10, wave.data(), i * 7);
            EXPECT_LT(audio_sound_position(a), 200);
        }
        // Only the first round gives the mixing thread 60 ms to make progress. The other eleven go
        // straight on to freeing and closing, so the thread may have hardly started by then.
        if (round == 0) {
            time_sleep_for(0, 60000);
            EXPECT_GT(audio_sound_position(a), 0);  // the thread is mixing
        }
        audio_sound_stop(b);
        audio_sound_free(b);
        // This sound is freed while its loop is still playing, and after the duplicate made from
        // it.
        audio_sound_free(a);
        audio_close(device);
        EXPECT_EQ(g_audio_device, nullptr);
        device = nullptr;
    }
    std::string log = log_text();
    // The log is read right after the last close, so equal counts need audio_close to return only
    // once the thread has written its end line.
    EXPECT_EQ(count_of(log, "Audio thread begin\n"), rounds);
    EXPECT_EQ(count_of(log, "Audio thread end\n"), rounds);
    EXPECT_EQ(count_of(log, "Closing audio\n"), rounds);
    EXPECT_EQ(count_of(log, "Audio thread: Write error"), 0);
}

TEST_F(AudioTest, StalledDeviceIsResetAfterTheTimeout)
{
    options("[dsnd:off] [sound-mixahead:16]");
    device = audio_open(nullptr);
    ASSERT_NE(device, nullptr);
    // A paused device stops consuming fragments, which is what the mixing thread has to notice.
    audio_pause_device_for_test(1);
    double start = time_now_seconds();
    bool seen = false;
    // Looks at the log every 50 ms and gives up after 5 seconds, so a missing timeout fails the
    // test instead of hanging it.
    while (!seen && time_now_seconds() - start < 5.0) {
        time_sleep_for(0, 50000);
        seen = log_text().find("Audio thread: Timeout on fragment ") != std::string::npos;
    }
    EXPECT_TRUE(seen);
    // The lower bound catches a timeout that fires on an ordinary short delay.
    EXPECT_GE(time_now_seconds() - start, 0.9);
    // Playback resumes before the close, and the end line then shows that the thread still leaves
    // its loop after a reset.
    audio_pause_device_for_test(0);
    close_device();
    EXPECT_NE(log_text().find("Audio thread end\n"), std::string::npos);
}

TEST_F(AudioTest, DiskDeviceRecordsALoopingSquareWave)
{
    std::string raw = dir + "/out.raw";
    // Both variables must be set before audio_open, because SDL reads them when it opens the audio
    // device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    options("[dsnd:off]");
    device = audio_open(nullptr);
    ASSERT_NE(device, nullptr);
    Bytes wave = square(100);
    // Rate 0 plays at the device's own rate here: the 50-sample halves of the wave come out as
    // runs of exactly 50.
    AudioSound *s = audio_sound_create(device, 100, wave.data(), 0);
    audio_sound_set_loop(s, 1);
    audio_sound_set_pan(s, -0x8000);  // fully left: level 31 on stereo and mono alike
    audio_sound_play(s);
    time_sleep_for(0, 350000);
    audio_sound_free(s);
    // The device is closed before the file is read, so that the recording is complete.
    close_device();

    std::string bytes = test_read_file(raw);
    ASSERT_GT(bytes.size(), 4000u);
    // A stereo device gets the wave on the left only.
    bool stereo = true;
    // In 8-bit stereo the odd bytes are the right channel, silent at 128. A mono recording has
    // wave samples there, and a single one is enough to rule stereo out.
    for (size_t i = 1; i < bytes.size(); i += 2)
        stereo &= (uint8_t)bytes[i] == 128;
    // 200 → 128 + floor(71 × 31 / 32) = 196; 56 → 128 - 68 = 60.
    int high = 0, low = 0, other = 0, longest = 0, run = 0;
    int last = -1;
    for (size_t i = 0; i < bytes.size(); i++) {
        int b = (uint8_t)bytes[i];
        if (stereo && (i & 1)) {
            other += b != 128;  // nothing on the right
            continue;
        }
        high += b == 196;
        low += b == 60;
        other += b != 196 && b != 60 && b != 128;
        // Length of the current run of equal samples. The starting value -1 matches no byte, so
        // the first sample begins a run of 1.
        run = b == last ? run + 1 : 1;
        // Silence is left out, since the quiet stretches around the sound can be of any length.
        if (b != 128 && run > longest)
            longest = run;
        last = b;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(high, 1000);
    EXPECT_GT(low, 1000);
    // The recording can stop in the middle of a period, which leaves at most one half of 50
    // samples without its partner.
    EXPECT_LE(abs(high - low), 50);
    EXPECT_EQ(longest, 50);  // half periods of the wave
}

// Opens the readback driver, plays two sounds and returns the first blocks.
Bytes readback_run(int blocks)
{
    AudioDevice *dev = audio_open_readback(nullptr, 88320, 690);
    EXPECT_NE(dev, nullptr);
    // An ASSERT can't be used in a function that returns a value, so a failed open is reported
    // above and the run returns empty.
    if (!dev)
        return {};
    Bytes wave = square(100), result;
    AudioSound *a = audio_sound_create(dev, 100, wave.data(), 0);
    AudioSound *b = audio_sound_create(dev, 100, wave.data(), 22050);
    audio_sound_set_loop(a, 1);
    // One sound goes fully left and the other fully right, so each output channel carries a single
    // sound.
    audio_sound_set_pan(a, -0x8000);
    audio_sound_set_loop(b, 1);
    audio_sound_set_pan(b, 0x7FFF);
    // The new rate comes before the first block, so resampling is part of what the two runs
    // compare.
    audio_sound_set_rate(b, 30000);
    audio_sound_play(a);
    audio_sound_play(b);
    for (int i = 0; i < blocks; i++) {
        const uint8_t *block = audio_render_block(dev);
        EXPECT_NE(block, nullptr);
        // A block holds 690 pairs of left and right bytes, 1380 in total.
        if (block)
            result.insert(result.end(), block, block + 2 * 690);
        // The volume drops after the second block, at the same point in each run. The byte
        // comparison depends on such changes being tied to block numbers and not to time.
        if (i == 1)
            audio_sound_set_volume(a, 0x2000);
    }
    audio_sound_free(a);
    audio_sound_free(b);
    audio_close(dev);
    return result;
}

TEST_F(AudioTest, ReadbackGivesTheSameBytesTwice)
{
    Bytes first = readback_run(6), second = readback_run(6);
    ASSERT_EQ(first.size(), 6u * 1380);
    EXPECT_EQ(first, second);
    // Left: sound a at level 31 (0 right); right: sound b at level 31.
    EXPECT_EQ(first[0], 196);
    EXPECT_EQ(first[1], 196);
    // With two bytes per pair, index 100 is left sample 50, the first low one of the wave.
    EXPECT_EQ(first[2 * 50], 60);  // sound a's second half
    EXPECT_NE(log_text().find("Opening readback audio...\n"), std::string::npos);

    // With no channels the driver still opens and delivers blocks, but they hold only silence.
    options("[sound-channels:0]");
    for (uint8_t b : readback_run(2))
        ASSERT_EQ(b, 128);
    // Neither a zero nor a negative size may open a driver, and the refusals leave none behind.
    EXPECT_EQ(audio_open_readback(nullptr, 0, 690), nullptr);
    EXPECT_EQ(audio_open_readback(nullptr, 88320, -1), nullptr);
    EXPECT_EQ(g_audio_driver, nullptr);
}

TEST_F(AudioTest, OutOfMemoryExitClosesTheDevice)
{
    options("[dsnd:off]");
    // The statement runs in a child process, so its hook and global device never reach this one,
    // while the log file on disk does. The text is matched against the child's error output. Exit
    // code 2 means that no device opened or that the exit function returned.
    EXPECT_EXIT(
        {
            // The steps main registers for the out-of-memory exit.
            g_mem_exit_hook = [] {
                if (g_audio_device)
                    audio_close(g_audio_device);
                win_message_box("Error", "Out of virtual memory");
            };
            g_audio_device = audio_open(nullptr);
            if (g_audio_device)
                mem_out_of_memory_exit();
            exit(2);
        },
        testing::ExitedWithCode(1), "Out of virtual memory");
    std::string log = log_text();
    EXPECT_NE(log.find("Closing audio\n"), std::string::npos);
    // The thread has to be finished before the message appears. A missing end line gives npos, the
    // largest value, and fails the comparison too.
    EXPECT_LT(log.find("Audio thread end\n"), log.find("Out of virtual memory"));
}

}  // namespace
