// Engine sound set-up: ".braap" lines, the block by engine class, the file
// name chain of a livery, and SOUNDTABLE files with their sample files.
#include "sound/sound.h"

#include "files/vfs.h"
#include "sim/bike_fixture.h"
#include "test_support.h"
#include "util/util.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

// A fresh install folder holding only what a test writes.
class SoundDefsTest : public BikeTest {
protected:
    // Loaded tables are kept by name, so a table left from an earlier test could answer for a new
    // file called "@s/t1"; freeing them first rules that out. KT_HOME has to be set by the time it
    // is read, as a null pointer cannot be assigned to the string.
    void SetUp() override
    {
        BikeTest::SetUp();
        install_ = getenv("KT_HOME");
        sound_free_tables();
        con_clear();
    }
    void TearDown() override
    {
        sound_free_tables();
        BikeTest::TearDown();
    }

    // A failed write ends only this helper, because ASSERT_TRUE returns from the function it
    // stands in; the test itself runs on. The vfs is reset after each write, since tests add files
    // between two lookups.
    void put(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(test_write_file(install_ + "/" + name, bytes));
        vfs_reset_for_test();
    }

    // Reads `text` as a ".braap" file into a copy of `start`.
    EngineParams read(const std::string &text, const EngineParams &start)
    {
        // Keys missing from `text` keep their values from `start`. The pipe is the exception: the
        // reader silences it first, whatever `start` held.
        put("t.braap", text);
        EngineParams p = start;
        VfsFile *f = vfs_open("@t.braap", "rb");
        EXPECT_NE(f, nullptr);
        if (f) {
            sound_read_braap(&p, f);
            vfs_close(f);
        }
        return p;
    }

    // The first call gives taps 0 to 15 the delay of a plain pipe and no gain, the same state the
    // reader starts from. The second overwrites first..last, so taps outside that range still
    // compare equal.
    static EngineParams pipe(float length, float spread, float gain, int first, int last)
    {
        EngineParams p{};
        sound_set_pipe_taps(&p, 1, 1, 0, 0, 15);
        sound_set_pipe_taps(&p, length, spread, gain, first, last);
        return p;
    }

    // Low byte first, as sample files store it: 16384 (0x4000) becomes 00 40 and -32768 becomes 00
    // 80.
    static std::string raw16(std::initializer_list<int> samples)
    {
        std::string s;
        for (int v : samples) {
            s.push_back((char)(v & 0xff));
            s.push_back((char)((v >> 8) & 0xff));
        }
        return s;
    }

    // Lines are searched one at a time, so a message split over two console lines would not be
    // found.
    static bool console_has(const char *text)
    {
        for (int i = 0; i < CON_LINES; i++)
            if (strstr(g_console_lines[i], text))
                return true;
        return false;
    }

    std::string install_;
};

// Taps without gain are compared too, so a wrong delay behind a silent tap still fails.
void expect_same_pipe(const EngineParams &a, const EngineParams &b)
{
    for (int k = 0; k < SOUND_TAPS; k++) {
        EXPECT_EQ(a.pipe_delay[k], b.pipe_delay[k]) << "tap " << k;
        EXPECT_FLOAT_EQ(a.pipe_gain[k], b.pipe_gain[k]) << "tap " << k;
    }
}

// A delay is kept as an offset forward in the ring: going SOUND_RING - 386 ahead lands 386 samples
// back. For 5 ft the sound travels 10 ft, and 10 * 44100 / 386 puts its speed near 1142 ft/s.
TEST_F(SoundDefsTest, PipeLinesFillTheMissingValuesAndClampTheTaps)
{
    EngineParams start{};
    // A bare number keeps the other defaults; a last tap below the first
    // gives the one first tap with the full gain.
    expect_same_pipe(read("pipe 4\n", start), pipe(4, 0.918f, -0.85f, 0, 15));
    EngineParams one = read("pipe 5 1 -1 3 2\n", start);
    expect_same_pipe(one, pipe(5, 1, -1, 3, 3));
    EXPECT_FLOAT_EQ(one.pipe_gain[3], -1.0f);
    EXPECT_FLOAT_EQ(one.pipe_gain[2], 0.0f);
    // Without a pipe line the file's pipe stays silent.
    EngineParams none = read("minrpm 1500\n", start);
    for (int k = 0; k < SOUND_TAPS; k++)
        EXPECT_EQ(none.pipe_gain[k], 0.0f);
    // Delays stay inside the ring however long or odd the pipe.
    for (float length : {0.0f, -3.0f, 1e9f, NAN}) {
        EngineParams p = pipe(length, 0.5f, -0.5f, 0, 15);
        for (int k = 0; k < SOUND_TAPS; k++) {
            // Offsets 0 and SOUND_RING both land on the current place in the ring, so neither is
            // allowed. NAN is tried because it compares false with everything and can slip through
            // a plain range check.
            EXPECT_GE(p.pipe_delay[k], 1);
            EXPECT_LE(p.pipe_delay[k], SOUND_RING - 1);
        }
    }
    // The round trip of sound along 5 ft at 44100 Hz: 386 samples back.
    EXPECT_EQ(pipe(5, 0.918f, -0.85f, 0, 0).pipe_delay[0], SOUND_RING - 386);
}

// Blanks before the keyword and a tab after it are accepted, and '#' ends the line, so 40 is not a
// fourth bias value. "biasx" must not be taken for "bias", or its two numbers would replace the
// three.
TEST_F(SoundDefsTest, KeywordsCountOnlyAsTheFirstWordAndListsKeepAHundred)
{
    EngineParams start{};
    start.min_rpm = 1000;
    start.low_torque = -2.5f;
    start.high_torque = 2.5f;
    std::string many = "bias";
    for (int i = 0; i < 150; i++)
        many += " " + std::to_string(i);
    EngineParams p = read("  bias 10 20 30 # comment 40\n"
                          "scale\t2 0.5\n"
                          "biasx 1 2\n"
                          "minrpm nan\n"
                          "lowtorque -4\n"
                          "hightorque 9 # more\n"
                          "# minrpm 3000\n",
                          start);
    EXPECT_EQ(p.bias_count, 3);
    EXPECT_FLOAT_EQ(p.bias[2], 30);
    EXPECT_EQ(p.scale_count, 2);
    EXPECT_FLOAT_EQ(p.scale[1], 0.5f);
    // Still the value from `start`: "nan" is refused, and the 3000 stands behind a '#'.
    EXPECT_FLOAT_EQ(p.min_rpm, 1000);
    EXPECT_FLOAT_EQ(p.low_torque, -4);
    EXPECT_FLOAT_EQ(p.high_torque, 9);
    EngineParams q = read(many + "\n", start);
    // Of the values 0 to 149 the first hundred stay and the rest are dropped, so the last index,
    // 99, holds 99.
    EXPECT_EQ(q.bias_count, 100);
    EXPECT_FLOAT_EQ(q.bias[99], 99);
}

TEST_F(SoundDefsTest, TheClassChoosesTheBlockAndTheClassDefaultFile)
{
    struct Case {
        const char *model;
        float firings, low, high;
        const char *table;
    };
    const Case cases[] = {
        {"taf450(2011)", 0.5f, -2.5f, 2.5f, "default_four_stroke"},
        {"taf250(2009)", 0.5f, -2.5f, 2.5f, "default_four_stroke"},
        {"ta250(2007)", 1.0f, -3.5f, 3.5f, "default_two_stroke"},
    };
    for (const Case &c : cases) {
        Bike *b = make(c.model);
        ASSERT_NE(b, nullptr) << c.model;
        EngineVoice *v = &g_engine_voices[0];
        // No definition file exists yet, so these values come from the block alone: half a firing
        // per revolution for a four-stroke, one for a two-stroke.
        sound_setup_engine_voice(v, b, nullptr);
        EXPECT_EQ(v->sound, nullptr);  // no audio device, still set up
        EXPECT_FLOAT_EQ(v->params.firings_per_rev, c.firings) << c.model;
        EXPECT_FLOAT_EQ(v->params.low_torque, c.low) << c.model;
        EXPECT_FLOAT_EQ(v->params.high_torque, c.high) << c.model;
        EXPECT_STREQ(v->params.table->name, c.table) << c.model;
        // A quarter of a second at 44100 Hz. From play position 0, sound_samples_due then gives
        // -6615, so nothing is due until playback has moved that far.
        EXPECT_EQ(v->write_pos, 11025);
        // The player points at the cell's own samples, not at a copy.
        EXPECT_EQ(v->players[0].samples, v->params.table->cells[0].samples);
    }
    // The class default file is read when no livery file exists.
    put("default450f.braap", "minrpm 1750\n");
    Bike *b = make("taf450(2011)");
    sound_setup_engine_voice(&g_engine_voices[1], b, "@taf450-blue.png");
    EXPECT_FLOAT_EQ(g_engine_voices[1].params.min_rpm, 1750);
    // A file opened starts with a silent pipe.
    EXPECT_EQ(g_engine_voices[1].params.pipe_gain[0], 0.0f);
    EXPECT_EQ(sound_open_default_braap(nullptr), nullptr);
}

// Files are added from the shortest name to the longest, so each set-up must stop at the newest
// one: ve250f-red-2, then ve250f-red, then ve250f. Adding the longest first would hide the shorter
// steps.
TEST_F(SoundDefsTest, ALiveryNameFallsBackPartByPart)
{
    Bike *b = make("taf450(2011)");
    EngineVoice *v = &g_engine_voices[2];
    put("ve250f.braap", "minrpm 1100\n");
    sound_setup_engine_voice(v, b, "@ve250f-red-2.png");
    EXPECT_FLOAT_EQ(v->params.min_rpm, 1100);
    put("ve250f-red.braap", "minrpm 1200\n");
    sound_setup_engine_voice(v, b, "!@ve250f-red-2.png");
    EXPECT_FLOAT_EQ(v->params.min_rpm, 1200);
    put("ve250f-red-2.braap", "minrpm 1300\n");
    sound_setup_engine_voice(v, b, "@ve250f-red-2.png");
    EXPECT_FLOAT_EQ(v->params.min_rpm, 1300);
    // A '-' in a folder name is not a livery part.
    put("a-b/x.braap", "minrpm 1400\n");
    sound_setup_engine_voice(v, b, "@a-b/x-y.png");
    EXPECT_FLOAT_EQ(v->params.min_rpm, 1400);
    // Neither a livery file nor a class default matches here. Getting 1000 back also shows that
    // each set-up starts from the block, not from the 1400 of the call before.
    sound_setup_engine_voice(v, b, "@a-b/zz.png");
    EXPECT_FLOAT_EQ(v->params.min_rpm, 1000);  // the block's own
}

TEST_F(SoundDefsTest, ATableIsReadOnceAndItsSamplesScaled)
{
    put("s/a.raw", raw16({16384, -32768, 0, 1}));
    put("s/b.raw", raw16({-16384}) + "x");  // an odd last byte is dropped
    // The header gives rows and columns, then come the row keys, the column keys and one entry per
    // cell: start offsets ended by -1, a cycle length and a sample file. Here the rows are 1000
    // and 8000, the column is 0.5, and the first cell has offsets 0, 1 and 5 with cycle length 2.
    put("s/t1", "SOUNDTABLE 2 1\n1000 8000\n0.5\n"
                "0 1 5 -1 2 @s/a.raw\n"
                "-1 1.9 @s/b.raw\n");
    const SoundTable *t = sound_load_table("@s/t1");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(sound_load_table("@s/t1"), t);
    ASSERT_EQ(t->rows, 2);
    const SoundTableCell &c0 = t->cells[0], &c1 = t->cells[1];
    EXPECT_EQ(c0.sample_count, 4);
    // Samples are divided by 32768, so 16384 gives 0.5 and -32768 exactly -1.
    EXPECT_FLOAT_EQ(c0.samples[0], 0.5f);
    EXPECT_FLOAT_EQ(c0.samples[1], -1.0f);
    EXPECT_EQ(c0.cycle_length, 2);
    ASSERT_EQ(c0.start_count, 3);
    EXPECT_EQ(c0.start_offsets[2], 1u);  // 5 mod 2
    EXPECT_FLOAT_EQ(c1.row_key, 8000);
    EXPECT_FLOAT_EQ(c1.column_key, 0.5f);
    // The 1.9 in the file gives 1, not 2.
    EXPECT_EQ(c1.cycle_length, 1);
    EXPECT_EQ(c1.sample_count, 1);
    // An empty offset list leaves a null pointer, so start_count has to be checked before reading
    // it.
    EXPECT_EQ(c1.start_offsets, nullptr);
    // A second table naming the same file shares its samples.
    put("s/t2", "SOUNDTABLE 1 1 0 0 -1 1 @s/a.raw\n");
    const SoundTable *t2 = sound_load_table("@s/t2");
    ASSERT_NE(t2, nullptr);
    // Samples belong to the file rather than to one table, so neither table may free them alone.
    EXPECT_EQ(t2->cells[0].samples, c0.samples);
}

TEST_F(SoundDefsTest, ABrokenTableIsRefusedWholeAndTheVoiceKeepsItsOwn)
{
    put("s/ok.raw", raw16({1000, 2000}));
    put("s/empty.raw", "");
    struct Case {
        const char *text;
        const char *message;
    };
    // Entries with a null message fail in the header or the keys, before any cell has a position
    // to report. In the fifth, cell (0, 0) is complete and "x" stands where the numbers of cell
    // (0, 1) should begin. The last promises two rows but brings one cell, so (1, 0) is missing.
    const Case cases[] = {
        {"SOUNDTABLE 0 1\n", nullptr},
        {"SOUNDTABLE 65 1\n", nullptr},
        {"SOUNDTABLE 1 -2\n", nullptr},
        {"SOUNDTABLE 1 1 nan 0 -1 1 @s/ok.raw\n", nullptr},
        {"SOUNDTABLE 1 2 0 0 1 -1 1 @s/ok.raw x -1 1 @s/ok.raw\n", "(0, 1) Bad remap entry"},
        {"SOUNDTABLE 1 1 0 0 -1 0 @s/ok.raw\n", "(0, 0) Error reading '@s/ok.raw'"},
        {"SOUNDTABLE 1 1 0 0 -1 1 @s/missing.raw\n", "(0, 0) Error reading '@s/missing.raw'"},
        {"SOUNDTABLE 1 1 0 0 -1 1 @s/empty.raw\n", "(0, 0) Error reading '@s/empty.raw'"},
        {"SOUNDTABLE 1 1 0 0 -1 1 @../x.raw\n", "(0, 0) Error reading '@../x.raw'"},
        {"SOUNDTABLE 2 1 0 1 0 -1 1 @s/ok.raw\n", "(1, 0) Bad remap entry"},
    };
    int n = 0;
    for (const Case &c : cases) {
        con_clear();
        // A new name per case keeps tables stored by name out of the result. The order of the
        // cases matters: s/bad6, used again below, is the one naming the missing sample file.
        std::string name = "s/bad" + std::to_string(n++);
        put(name, c.text);
        std::string at = "@" + name;
        EXPECT_EQ(sound_load_table(at.c_str()), nullptr) << c.text;
        if (c.message) {
            EXPECT_TRUE(console_has(c.message)) << c.text;
        }
        EXPECT_TRUE(console_has(("Error reading '" + at + "'").c_str())) << c.text;
    }
    // Through a definition: the voice keeps the built-in waveform.
    put("default450f.braap", "soundtable   @s/bad6  \n");
    Bike *b = make("taf450(2011)");
    // With no livery name the class default file is used. Its table fails to load, and the voice
    // must keep a usable waveform rather than end up with none.
    sound_setup_engine_voice(&g_engine_voices[3], b, nullptr);
    EXPECT_STREQ(g_engine_voices[3].params.table->name, "default_four_stroke");
}

TEST(SoundDataTest, EveryClassDefaultOfTheGameDataLoadsItsTable)
{
    // The value is copied because setenv may invalidate the pointer getenv returned.
    std::string old = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    vfs_reset_for_test();
    for (const char *cls : {"50", "125", "250", "250f", "450f"}) {
        std::string name = std::string("@default") + cls + ".braap";
        VfsFile *f = vfs_open(name.c_str(), "rb");
        ASSERT_NE(f, nullptr) << name;
        // The table starts null, so a table found after reading can only have come from the file.
        EngineParams p{};
        p.bias_count = p.scale_count = 1;
        sound_read_braap(&p, f);
        vfs_close(f);
        ASSERT_NE(p.table, nullptr) << name;
        EXPECT_GE(p.table->rows, 2) << name;
        float gain = 0;
        for (int k = 0; k < SOUND_TAPS; k++)
            gain += p.pipe_gain[k];
        // Reading starts with every gain at 0, so a sum below zero needs a pipe line with a
        // negative gain.
        EXPECT_LT(gain, 0.0f) << name << ": the pipe line gives a resonance";
    }
    // Tables go before KT_HOME changes back, as their "@" names would otherwise stand for files of
    // the other folder.
    sound_free_tables();
    setenv("KT_HOME", old.c_str(), 1);
    vfs_reset_for_test();
}

}  // namespace
