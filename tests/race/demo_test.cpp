// Demos: a headless race recorded and played back, file seeks against
// sequential playback, accurate skips, rewinds, the header rules, the
// "namedemo" rename, and positions past 2 GiB.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "gfx/ground.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race_fixture.h"
#include "sim/roost.h"
#include "sim/snapshot.h"
#include "sound/sound.h"
#include "track/terrain.h"

namespace {

// Robots that ride without an auto pilot: throttle and a slow weave, each
// its own by slot.
void test_drive(Bike *b)
{
    // Slots 0 to 3 get throttles 0.45, 0.50, 0.55 and 0.45. The inputs depend on the slot and the
    // race tick alone, with no random part.
    bike_set_throttle(b, 0.45f + 0.05f * (float)(b->slot % 3));
    bike_set_steer(b, 0.25f * std::sin((float)g_race_tick * 0.01f + (float)b->slot));
    bike_set_clutch(b, 1);
}

// Packs the raw position, rotation and velocities of each body into one string, so that comparing
// two strings asks for bit-equal physics and not just close values. The counts of 3 leave out the
// unused fourth element of ODE's vectors.
std::string body_state(const Bike *b)
{
    std::string s;
    for (dBodyID body : b->bodies) {
        s.append((const char *)dBodyGetPosition(body), 3 * sizeof(dReal));
        s.append((const char *)dBodyGetQuaternion(body), 4 * sizeof(dReal));
        s.append((const char *)dBodyGetLinearVel(body), 3 * sizeof(dReal));
        s.append((const char *)dBodyGetAngularVel(body), 3 * sizeof(dReal));
    }
    return s;
}

// Reads n bytes at offset as a little-endian number, n being at most 4. The bytes 10 27 00 (hex)
// give 0x2710, which is 10000.
uint32_t field(const uint8_t *s, int offset, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; i++)
        v |= (uint32_t)s[offset + i] << (8 * i);
    return v;
}

class DemoTest : public RaceTest {
protected:
    static constexpr int kRiders = 4;
    static constexpr int kTicks = 900;

    void SetUp() override
    {
        RaceTest::SetUp();
        g_race_hooks.chosen_track = [] { return (const char *)"testtrack"; };
        g_race_pieces.demos = g_race_pieces.roost = 1;
        g_race_hooks.ai_drive = test_drive;
        saved_frequency_ = g_roost_frequency;
        saved_erode_ = g_erode;
        g_roost_frequency = 250;
        g_erode = 0;
        g_demo_file_arg = nullptr;
        g_demo_accurate_skip = 0;
        g_demo_name[0] = 0;
    }

    void TearDown() override
    {
        race_shutdown();
        g_roost_frequency = saved_frequency_;
        g_erode = saved_erode_;
        g_demo_file_arg = nullptr;
        g_demo_accurate_skip = 0;
        roost_set_deform_hook(nullptr);
        RaceTest::TearDown();
    }

    // Races kRiders robots for kTicks ticks with recording on; keeps each
    // tick's snapshots and the final order.
    void record_race()
    {
        int32_t kinds[RACE_MAX_SLOTS] = {};
        for (int i = 0; i < kRiders; i++)
            kinds[i] = RACE_KIND_ROBOT;
        ASSERT_NE(race_start(kinds, 0, 1, 0, 2, 0), 0);
        ASSERT_NE(g_demo_record_file, nullptr);
        // Drop the gates at once so the riders get going within the test,
        // and record from the start again with that header.
        g_race_start_tick = 0;
        demo_record_start();
        // The start state is written by hand, and each race_tick() then adds a frame, so the file
        // holds kTicks + 1 = 901 frames per rider.
        demo_record_frame();
        recorded_.assign((size_t)(kTicks + 1) * kRiders, {});
        capture(0);
        for (int t = 1; t <= kTicks; t++) {
            race_tick();
            capture(t);
        }
        order_.clear();
        // Packs slot and gate count into one number: slot 2 with 7 gates gives 2007. Playback is
        // compared against this list.
        for (int i = 0; i < g_race_order_count; i++)
            order_.push_back(g_race_order[i].slot * 1000 + g_race_order[i].gates);
        // Ends the recording before any test opens the file. The race itself goes on, so its bikes
        // can still be read.
        demo_record_stop();
    }

    void capture(int t)
    {
        // Snapshots lie tick by tick and by slot within a tick, so rider i at tick t is at t *
        // kRiders + i.
        for (int i = 0; i < kRiders; i++)
            snapshot_encode(g_race_bikes[i], recorded_[(size_t)t * kRiders + i].data());
    }

    // Starts playback of the default demo (every slot kind 0).
    void start_playback()
    {
        // Kinds of 0 leave the slots to the demo's riders, who must then appear in slots 0 to
        // kRiders - 1 under remote control.
        int32_t kinds[RACE_MAX_SLOTS] = {};
        ASSERT_NE(race_start(kinds, 1, 0, 0, 2, 0), 0);
        ASSERT_NE(g_demo_play_file, nullptr);
        ASSERT_EQ(g_demo_rider_count, kRiders);
        for (int i = 0; i < kRiders; i++) {
            ASSERT_NE(g_race_bikes[i], nullptr);
            ASSERT_EQ(g_race_control[i], RACE_CONTROL_REMOTE);
        }
    }

    std::vector<std::string> states() const
    {
        std::vector<std::string> s;
        for (int i = 0; i < kRiders; i++)
            s.push_back(body_state(g_race_bikes[i]));
        return s;
    }

    std::string home_file(const std::string &rel) const { return home_ + "/Vantaro/" + rel; }

    bool put_demo(const std::string &name, const std::string &bytes)
    {
        return test_write_file(home_file("demos/" + name), bytes);
    }

    std::vector<std::array<uint8_t, SNAPSHOT_BYTES>> recorded_;
    std::vector<int> order_;
    int saved_frequency_ = 0;
    float saved_erode_ = 0;
};

TEST_F(DemoTest, PlaybackFollowsTheRecordedRace)
{
    record_race();
    // The riders moved, so the comparison below means something.
    float moved = 0;
    for (int i = 0; i < kRiders; i++) {
        const uint8_t *a = recorded_[(size_t)i].data();
        const uint8_t *b = recorded_[(size_t)kTicks * kRiders + i].data();
        // The fields are unsigned, so they are widened to signed 64 bits before subtracting;
        // otherwise a rider moving towards lower coordinates would wrap to a huge distance.
        moved = std::max(moved, (float)std::abs((int64_t)field(a, 0, 3) - (int64_t)field(b, 0, 3)) +
                                    (float)std::abs((int64_t)field(a, 6, 3) - (int64_t)field(b, 6, 3)));
    }
    // A position field has 24 bits, so its top value 16777215 stands for the full world size. The
    // factor turns steps into world units.
    EXPECT_GT(moved * g_terrain->world_size / 16777215.0f, 8.0f);

    start_playback();
    EXPECT_STREQ(g_demo_track, "testtrack");
    for (int t = 0; t <= kTicks; t++) {
        // Tick 0 is compared before any race_tick(), because starting playback already puts the
        // riders at the first frame.
        if (t > 0)
            race_tick();
        ASSERT_EQ(g_race_tick, t);
        for (int i = 0; i < kRiders; i++) {
            uint8_t now[SNAPSHOT_BYTES];
            snapshot_encode(g_race_bikes[i], now);
            const uint8_t *want = recorded_[(size_t)t * kRiders + i].data();
            // Decoding a position and encoding it again may round to the neighbouring step, hence
            // a tolerance of 1.
            for (int off : {0, 3, 6})
                ASSERT_LE(std::abs((int64_t)field(now, off, 3) - (int64_t)field(want, off, 3)), 1)
                    << "tick " << t << " rider " << i;
            // The remainder makes these bytes wrap: 0 and 254 differ by 254, and 254 % 254 = 0, so
            // they count as equal.
            for (int off : {17, 18, 34, 35})
                ASSERT_LE(std::abs((int)now[off] - (int)want[off]) % 254, 1) << "tick " << t;
            // Gear and throttle come back as they were (foot-down is a
            // blend); a crash timer's nibble within one step.
            ASSERT_EQ(now[36] & 7, want[36] & 7) << "tick " << t;
            // The low three bits hold the gear, and 7 there means that the high nibble carries the
            // crash timer instead of the throttle. A byte 0x31 is gear 1 with nibble 3.
            if ((want[36] & 7) == 7)
                ASSERT_LE(std::abs((now[36] >> 4) - (want[36] >> 4)), 1) << "tick " << t;
            else
                ASSERT_EQ(now[36] >> 4, want[36] >> 4) << "tick " << t;
        }
    }
    std::vector<int> order;
    for (int i = 0; i < g_race_order_count; i++)
        order.push_back(g_race_order[i].slot * 1000 + g_race_order[i].gates);
    EXPECT_EQ(order, order_);
}

// The engine sound follows the played riders: each replayed bike gets its
// slot's voice set up, heard while its frames come whole and silent once the
// demo has run out.
TEST_F(DemoTest, PlayedRidersHaveEngineVoicesHeardUntilTheDemoEnds)
{
    record_race();
    for (int i = 0; i < kRiders; i++) {
        g_engine_voices[i].params = EngineParams{};
        g_engine_voices[i].level = -1;
    }
    start_playback();
    for (int i = 0; i < kRiders; i++) {
        const EngineVoice &v = g_engine_voices[i];
        EXPECT_NE(v.params.table, nullptr) << "rider " << i;
        EXPECT_GT(v.params.firings_per_rev, 0) << "rider " << i;
        EXPECT_GE(v.params.bias_count, 1) << "rider " << i;
        EXPECT_EQ(v.level, 1.0f) << "rider " << i;
    }
    while (g_race_tick < kTicks)
        race_tick();
    for (int i = 0; i < kRiders; i++)
        EXPECT_EQ(g_engine_voices[i].level, 1.0f) << "rider " << i;
    for (int t = 0; t < 3; t++)
        race_tick();
    for (int i = 0; i < kRiders; i++)
        EXPECT_EQ(g_engine_voices[i].level, 0.0f) << "rider " << i;
}

// Forty robots race on the test track with the ground dug by their roost
// (full erosion, the densest roost the presets give) until the ground has
// gone below the track's lowest height, and a little longer; the demo is then
// played on the track loaded afresh, as another run of the game would. Every
// replayed frame sits where its rider was live, within the position quantum;
// a rider below the lowest height of the track file is at that height, the
// bottom of the stored range.
TEST_F(DemoTest, ReplayedRaceKeepsEveryRiderWhereItWasLive)
{
    constexpr int kField = 40;
    constexpr int kBudgetTicks = 40 * 128;
    constexpr int kAfterDigTicks = 128;
    ai_install_race_hooks();
    g_race_pieces.demos = g_race_pieces.roost = 1;
    roost_set_deform_hook(ground_deform_brush);
    g_erode = 1.0f;
    g_roost_frequency = 1000;
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int i = 0; i < kField; i++)
        kinds[i] = RACE_KIND_ROBOT;
    ASSERT_NE(race_start(kinds, 0, 1, 0, 3, 0), 0);
    g_race_start_tick = 0;
    demo_record_start();
    demo_record_frame();
    const float floor = g_terrain->min_height;
    std::vector<std::array<double, 3>> live;
    auto keep = [&] {
        for (int i = 0; i < kField; i++) {
            const dReal *p = dBodyGetPosition(g_race_bikes[i]->bodies[BIKE_BODY_FRAME]);
            live.push_back({p[0], p[1], p[2]});
        }
    };
    keep();
    int dug_tick = -1;
    while (g_race_tick < kBudgetTicks && (dug_tick < 0 || g_race_tick < dug_tick + kAfterDigTicks)) {
        race_tick();
        keep();
        if (dug_tick < 0 && g_terrain->min_height < floor - 0.5f)
            dug_tick = g_race_tick;
    }
    const int race_ticks = g_race_tick;
    // The ground went below the track's lowest height, which is what
    // showed the fault.
    ASSERT_GE(dug_tick, 0);
    demo_record_stop();
    race_shutdown();
    track_unload();
    g_track_dir = nullptr;

    // Where a replayed rider is does not depend on the roost, which would
    // only cost time here.
    g_roost_frequency = 0;
    int32_t none[RACE_MAX_SLOTS] = {};
    ASSERT_NE(race_start(none, 1, 0, 0, 10, 0), 0);
    ASSERT_EQ(g_demo_rider_count, kField);
    const double quantum = g_terrain->world_size / 16777215.0 + 1e-9;
    for (int t = 0; t <= race_ticks; t++) {
        if (t > 0)
            race_tick();
        for (int i = 0; i < kField; i++) {
            const dReal *p = dBodyGetPosition(g_race_bikes[i]->bodies[BIKE_BODY_FRAME]);
            const std::array<double, 3> &want = live[(size_t)t * kField + i];
            const double y = want[1] < floor ? floor : want[1];
            ASSERT_NEAR(p[0], want[0], quantum) << "tick " << t << " rider " << i;
            ASSERT_NEAR(p[1], y, quantum) << "tick " << t << " rider " << i;
            ASSERT_NEAR(p[2], want[2], quantum) << "tick " << t << " rider " << i;
        }
    }
}

TEST_F(DemoTest, FileSeekAndAccurateSkipEqualSequentialPlayback)
{
    record_race();
    const int target = 600;
    start_playback();
    for (int t = 1; t <= target; t++)
        race_tick();
    const std::vector<std::string> sequential = states();
    // One more tick is kept as well: equal states at the target could still hide something not
    // restored, which would show once the race moves on.
    race_tick();
    const std::vector<std::string> after = states();

    // A file seek from the start to the same tick.
    start_playback();
    // Seeks are relative and in seconds. 600 / 128 = 4.6875 is exact in binary, so no rounding can
    // move the target by a tick.
    demo_seek(target / 128.0);
    EXPECT_EQ(g_race_tick, target);
    EXPECT_EQ(states(), sequential);
    race_tick();
    EXPECT_EQ(states(), after);

    // Back to 200 and forward again by a seek.
    demo_seek(-(target + 1 - 200) / 128.0);
    EXPECT_EQ(g_race_tick, 200);
    demo_seek((target - 200) / 128.0);
    EXPECT_EQ(states(), sequential);

    // Re-simulating to the target gives the same.
    g_demo_accurate_skip = 1;
    start_playback();
    demo_seek(target / 128.0);
    EXPECT_EQ(g_race_tick, target);
    EXPECT_EQ(states(), sequential);
    // The skip must leave the roost setting as it found it.
    EXPECT_EQ(g_roost_frequency, 250);
}

TEST_F(DemoTest, SeekOnlyInPurePlayback)
{
    record_race();
    // A race with a robot and the demo riders: not a pure playback.
    int32_t kinds[RACE_MAX_SLOTS] = {};
    // Slots 0 to 3 stay with the demo and the robot takes slot 4. A robot's state isn't in the
    // file, so the seek must do nothing and leave tick 1.
    kinds[kRiders] = RACE_KIND_ROBOT;
    ASSERT_NE(race_start(kinds, 1, 0, 0, 2, 0), 0);
    race_tick();
    demo_seek(2.0);
    EXPECT_EQ(g_race_tick, 1);
}

TEST_F(DemoTest, RewindDropsLaterGatesAndReopensResults)
{
    record_race();
    start_playback();
    for (int t = 1; t <= 400; t++)
        race_tick();
    Bike *b = g_race_bikes[1];
    // Crossings at 100 and 380 and a missed gate after them.
    lap_set_progress(b, 0);
    lap_set_gate_tick(b, 0, 100);
    lap_set_gate_tick(b, 1, 380);
    lap_set_gate_tick(b, 2, -1);
    // Progress is set to 3 after the gate ticks, so that all three entries count as passed before
    // the rewind.
    lap_set_progress(b, 3);
    g_results_final = 1;
    demo_seek(-2.0);  // to tick 400 - 256 = 144
    EXPECT_EQ(g_race_tick, 144);
    // The crossing at 380 lies after tick 144 and goes, and the missed gate behind it goes too,
    // which leaves the one at 100.
    EXPECT_EQ(lap_get_progress(b), 1);
    EXPECT_EQ(lap_gate_tick(b, 0), 100);
    EXPECT_EQ(g_results_final, 0);
    // A rewind to before the first crossing empties it.
    demo_seek(-10.0);
    // 1280 ticks back from 144 would be far before the start; the rewind stops at tick 2 instead
    // of going negative.
    EXPECT_EQ(g_race_tick, 2);
    EXPECT_EQ(lap_get_progress(b), 0);
}

TEST_F(DemoTest, RecordedFileLayout)
{
    record_race();
    const std::string bytes = test_read_file(home_file("demos/default.ktdemo"));
    ASSERT_FALSE(bytes.empty());
    size_t pos = 0;
    std::vector<std::string> lines;
    // Two header lines and two lines per rider make 10 text lines for four riders; the binary
    // frames begin right after the last newline.
    for (int i = 0; i < 2 + 2 * kRiders; i++) {
        const size_t nl = bytes.find('\n', pos);
        ASSERT_NE(nl, std::string::npos);
        lines.push_back(bytes.substr(pos, nl - pos));
        pos = nl + 1;
    }
    // The fields after the version are riders, time limit and laps. The start tick that follows
    // isn't compared here.
    EXPECT_EQ(lines[0].rfind("KT05 4 0 2 ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "testtrack");
    for (int i = 0; i < kRiders; i++) {
        const Bike *b = g_race_bikes[i];
        (void)b;
        // Each rider's first line has five fields, the bike and four textures, and so four
        // separators even when textures are empty.
        EXPECT_EQ(std::count(lines[2 + 2 * i].begin(), lines[2 + 2 * i].end(), '|'), 4);
    }
    EXPECT_EQ(bytes.size() - pos, (size_t)(kTicks + 1) * kRiders * SNAPSHOT_BYTES);
    // The first frame is the recorded start.
    EXPECT_EQ(memcmp(bytes.data() + pos, recorded_[0].data(), SNAPSHOT_BYTES), 0);
}

// One header and what opening it should give. When ok is 0 the numbers aren't looked at. A missing
// lap count reads as 0 and a missing start tick as 1792, which is 14 s at 128 ticks per second.
struct HeaderCase {
    const char *text;
    int ok;
    int version, riders, time_limit, laps, start_tick;
};

TEST_F(DemoTest, HeaderTable)
{
    const char *rider = "ko125|@rider_body-alt1.png|||\n20\n";
    const HeaderCase cases[] = {
        {"KT05 1 500 3 1700\ntesttrack\n", 1, 5, 1, 500, 3, 1700},
        {"KT05 0 100\ntesttrack\n", 1, 5, 0, 100, 0, 1792},        // three fields
        {"KT04 1 0 2 1800\ntesttrack\n", 1, 4, 1, 0, 2, 1800},
        {"KT05 0\ntesttrack\n", 0, 0, 0, 0, 0, 0},                 // two fields
        {"KT06 0 0 0 0\ntesttrack\n", 0, 0, 0, 0, 0, 0},           // version 6
        {"KT05 161 0 0 0\ntesttrack\n", 0, 0, 0, 0, 0, 0},         // too many riders
        {"KT05 -1 0 0 0\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"XX05 0 0 0 0\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 0 0 0\ntesttrack", 0, 0, 0, 0, 0, 0},            // unterminated track
        {"KT05 0 0 0 0", 0, 0, 0, 0, 0, 0},                       // unterminated header
        {"KT05 0 0 0 0\n../testtrack\n", 0, 0, 0, 0, 0, 0},       // not a plain folder
        {"KT05 0 0 0 0\n/etc\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 0 0 99999999999\ntesttrack\n", 1, 5, 0, 0, 0, 1792},  // out of range: missing
        // Races no race can use are not played.
        {"KT05 0 16777216 1000 1792\ntesttrack\n", 1, 5, 0, 16777216, 1000, 1792},
        {"KT05 0 16777217 0 1792\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 2147483647 0 1792\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 -1 3 1792\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 0 1001 1792\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 0 2147483647 1792\ntesttrack\n", 0, 0, 0, 0, 0, 0},
        {"KT05 0 0 -1 1792\ntesttrack\n", 0, 0, 0, 0, 0, 0},
    };
    for (const HeaderCase &c : cases) {
        SCOPED_TRACE(c.text);
        std::string file = c.text;
        const bool with_rider = c.riders == 1;
        if (with_rider)
            file += rider;
        ASSERT_TRUE(put_demo("h.ktdemo", file));
        g_demo_file_arg = "@demos/h.ktdemo";
        g_race_laps = g_race_time_limit = g_race_start_tick = -5;
        EXPECT_EQ(demo_playback_open(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(g_demo_play_file, nullptr);
            EXPECT_EQ(g_demo_track, nullptr);
            EXPECT_EQ(g_demo_rider_count, 0);
            continue;
        }
        EXPECT_EQ(g_demo_version, c.version);
        EXPECT_EQ(g_demo_rider_count, c.riders);
        EXPECT_EQ(g_race_time_limit, c.time_limit);
        EXPECT_EQ(g_race_laps, c.laps);
        EXPECT_EQ(g_race_start_tick, c.start_tick);
        EXPECT_EQ(g_demo_frames_offset, (int64_t)file.size());
        demo_playback_close();
    }
    // A line past 1023 characters is refused.
    ASSERT_TRUE(put_demo("h.ktdemo", "KT05 0 0 0 0\n" + std::string(1100, 'a') + "\n"));
    EXPECT_EQ(demo_playback_open(), 0);
}

// A played demo is as long as the race it recorded, whatever length the
// caller asked for (the playback page asks for 10 laps).
TEST_F(DemoTest, PlayedDemoKeepsTheLengthItWasRacedOver)
{
    struct Case {
        const char *header;  // nullptr: no demo played
        int32_t time_limit, laps;
        int32_t want_half, want_final, want_limit;
    };
    const Case cases[] = {
        {"KT05 0 0 2 1700", 0, 10, 1, 2, 0},
        {"KT05 0 0 3 1700", 0, 10, 2, 3, 0},
        {"KT05 0 0 1 1700", 7680, 4, 1, 1, 0},
        {"KT05 0 7680 2 1700", 0, 10, RACE_LAP_UNKNOWN, RACE_LAP_UNKNOWN, 7680},
        {"KT05 0 0", 0, 10, 0, 0, 0},  // no laps in the header: none
        {nullptr, 0, 10, 5, 10, 0},
        {nullptr, 7680, 3, RACE_LAP_UNKNOWN, RACE_LAP_UNKNOWN, 7680},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.header ? c.header : "no demo");
        if (c.header) {
            ASSERT_TRUE(put_demo("len.ktdemo", std::string(c.header) + "\ntesttrack\n"));
            g_demo_file_arg = "@demos/len.ktdemo";
        }
        int32_t kinds[RACE_MAX_SLOTS] = {};
        ASSERT_NE(race_start(kinds, c.header ? 1 : 0, 0, c.time_limit, c.laps, 0), 0);
        EXPECT_EQ(g_race_half_lap, c.want_half);
        EXPECT_EQ(g_race_final_lap, c.want_final);
        EXPECT_EQ(g_race_time_limit, c.want_limit);
        g_demo_file_arg = nullptr;
    }
}

TEST_F(DemoTest, RiderLines)
{
    // The two lines of a rider and the fields they should give. An empty texture field gives a
    // null pointer, fields after the fifth are ignored, and a number keeps its first three
    // characters, so 12345 becomes 123. A path that leaves the folder or is absolute refuses the
    // whole demo.
    struct Case {
        const char *lines;
        int ok;
        const char *bike, *rider, *bike_tex, *wheels, *helmet, *number;
    };
    const Case cases[] = {
        {"ko125|a.png|b.png|c.png|d.png\n12345\n", 1, "ko125", "a.png", "b.png", "c.png", "d.png",
         "123"},
        {"ko125|a.png|b.png|c.png|d.png|junk|more\n7\n", 1, "ko125", "a.png", "b.png", "c.png",
         "d.png", "7"},
        {"ve250f||@x.png\n\n", 1, "ve250f", nullptr, "@x.png", nullptr, nullptr, ""},
        {"ko125|../../etc/passwd|||\n1\n", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"ko125|a.png|||/abs.png\n1\n", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"ko125|a.png|||\n1", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},   // unterminated number
        {"ko125|a.png|||", 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},      // unterminated description
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_TRUE(put_demo("r.ktdemo", std::string("KT05 1 0 0 0\ntesttrack\n") + c.lines));
        g_demo_file_arg = "@demos/r.ktdemo";
        ASSERT_EQ(demo_playback_open(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(g_demo_riders[0].bike, nullptr);
            continue;
        }
        const DemoRider &r = g_demo_riders[0];
        // Null matches only null, so an empty string in place of a missing texture fails.
        auto eq = [](const char *a, const char *b) {
            return (a == nullptr && b == nullptr) || (a && b && strcmp(a, b) == 0);
        };
        EXPECT_TRUE(eq(r.bike, c.bike));
        EXPECT_TRUE(eq(r.rider_texture, c.rider));
        EXPECT_TRUE(eq(r.bike_texture, c.bike_tex));
        EXPECT_TRUE(eq(r.wheels_texture, c.wheels));
        EXPECT_TRUE(eq(r.helmet_texture, c.helmet));
        EXPECT_STREQ(r.number, c.number);
        demo_playback_close();
    }
}

TEST_F(DemoTest, VersionFourDemoPlaysAndSeeksWithItsFrameSize)
{
    // Two riders standing at different places; frame t moves rider 0 by t
    // position steps along x.
    ASSERT_NE(start({RACE_KIND_ROBOT}), 0);  // loads the track for the encoder
    uint8_t base[SNAPSHOT_BYTES];
    snapshot_encode(g_race_bikes[0], base);
    race_shutdown();
    std::string file = "KT04 2 0 1 1700\ntesttrack\nko125||||\n1\nko125||||\n2\n";
    const int frames = 400;
    for (int t = 0; t < frames; t++)
        for (int r = 0; r < 2; r++) {
            uint8_t v4[SNAPSHOT_V4_BYTES];
            // The first 20 bytes of a version 4 frame are taken over from a current snapshot; the
            // rest is filled in by hand below.
            memcpy(v4, base, 20);
            // Rider 1 starts 40000 steps from rider 0, and both move 100 steps per frame. At frame
            // 50 rider 0 is 5000 steps along.
            const uint32_t x = field(base, 0, 3) + (uint32_t)(r * 40000 + t * 100);
            for (int i = 0; i < 3; i++)
                v4[i] = (uint8_t)(x >> (8 * i));
            v4[20] = 128;
            v4[21] = v4[22] = 128;
            // The low three bits of 0x31 are 1, the gear checked after 50 ticks.
            v4[23] = 0x31;
            v4[24] = 0;
            v4[25] = 0x10;
            file.append((const char *)v4, sizeof v4);
        }
    ASSERT_TRUE(put_demo("v4.ktdemo", file));
    g_demo_file_arg = str_pool_intern("@demos/v4.ktdemo");
    int32_t kinds[RACE_MAX_SLOTS] = {};
    ASSERT_NE(race_start(kinds, 1, 0, 0, 1, 0), 0);
    ASSERT_EQ(g_demo_version, 4);
    ASSERT_NE(g_race_bikes[1], nullptr);
    const float step = g_terrain->world_size / 16777215.0f;
    auto x_of = [](int slot) { return (float)dBodyGetPosition(g_race_bikes[slot]->bodies[0])[0]; };
    const float x0 = x_of(0);
    EXPECT_NEAR(x_of(1) - x0, 40000 * step, 0.01f);
    for (int t = 1; t <= 50; t++)
        race_tick();
    EXPECT_NEAR(x_of(0) - x0, 50 * 100 * step, 0.01f);
    EXPECT_EQ(g_race_bikes[0]->gear, 1);
    demo_seek(2.0);  // tick 306
    // 50 + 2 * 128 = 306. Seeking with the current frame size in place of SNAPSHOT_V4_BYTES would
    // read from the wrong offset and miss the positions below.
    EXPECT_EQ(g_race_tick, 306);
    EXPECT_NEAR(x_of(0) - x0, 306 * 100 * step, 0.01f);
    EXPECT_NEAR(x_of(1) - x0, (40000 + 306 * 100) * step, 0.01f);
    // Past the end the riders stay where they were.
    demo_seek(10.0);
    // The seek aims at tick 306 + 1280 = 1586, well past the last frame, 399. A further tick must
    // not move the rider.
    const float stuck = x_of(0);
    race_tick();
    EXPECT_EQ(x_of(0), stuck);
}

TEST_F(DemoTest, NamedemoRenamesTheRecording)
{
    EXPECT_EQ(demo_name_command("mine"), 0);  // not recording
    int32_t kinds[RACE_MAX_SLOTS] = {RACE_KIND_ROBOT};
    ASSERT_NE(race_start(kinds, 0, 1, 0, 1, 0), 0);
    for (const char *bad : {"../up", "sub/dir", "@demos/x", "", "!x"})
        EXPECT_EQ(demo_name_command(bad), 0) << bad;
    // Too long a name is refused: 1020 letters and the 7 characters of ".ktdemo" make 1027.
    EXPECT_EQ(demo_name_command(std::string(1020, 'a').c_str()), 0);
    // Leading blanks are skipped and the name ends at the next blank, so "more" is dropped.
    EXPECT_EQ(demo_name_command("  mine  more"), 1);
    EXPECT_STREQ(g_demo_name, "mine.ktdemo");
    race_tick();
    demo_record_stop();
    EXPECT_FALSE(std::filesystem::exists(home_file("demos/default.ktdemo")));
    EXPECT_TRUE(std::filesystem::exists(home_file("demos/mine.ktdemo")));
    // The name is used up by the stop; otherwise the next recording would be renamed too.
    EXPECT_EQ(g_demo_name[0], 0);

    // Onto an existing name: reported, nothing replaced.
    ASSERT_NE(race_start(kinds, 0, 1, 0, 1, 0), 0);
    // The command still succeeds, since the clash with the existing file only matters when the
    // recording stops. An extension already typed isn't added twice.
    EXPECT_EQ(demo_name_command("mine.ktdemo"), 1);
    const std::string before = test_read_file(home_file("demos/mine.ktdemo"));
    // Two ticks against one in the first recording give files of different length, so a replaced
    // file couldn't pass as the old one.
    race_tick();
    race_tick();
    demo_record_stop();
    EXPECT_TRUE(std::filesystem::exists(home_file("demos/default.ktdemo")));
    EXPECT_EQ(test_read_file(home_file("demos/mine.ktdemo")), before);
}

TEST_F(DemoTest, OnlineRecordingLagsAndBlanksStaleRiders)
{
    int32_t kinds[RACE_MAX_SLOTS] = {RACE_KIND_ROBOT, RACE_KIND_ROBOT};
    ASSERT_NE(race_start(kinds, 0, 1, 0, 1, 0), 0);
    static int32_t last_update[RACE_MAX_SLOTS];
    static RaceOnline online;
    online = RaceOnline();
    online.race_slot = 0;
    online.own_slot = 0;
    online.last_update = last_update;
    g_race_online = &online;
    snapshot_history_clear();
    uint8_t s[SNAPSHOT_BYTES];
    // A non-zero fill makes every blanked byte stand out from the copied ones.
    memset(s, 0x55, sizeof s);
    for (int t = 0; t < SNAPSHOT_HISTORY; t++) {
        snapshot_history_push(0, s, t);
        snapshot_history_push(1, s, t);
    }
    const std::string path = home_file("demos/default.ktdemo");
    // The file is read while still being recorded, so the test relies on each write having reached
    // it. The size so far is all header.
    const size_t header = test_read_file(path).size();
    g_race_tick = 126;
    demo_record_frame();
    // At tick 126 the delayed frame would lie before the start of the race, so nothing is written.
    EXPECT_EQ(test_read_file(path).size(), header);
    g_race_tick = 200;
    last_update[0] = 0;    // the own rider is never blanked
    // 200 - 72 = 128 ticks, and an age of exactly one second already counts as stale. Slot 0 is
    // 200 ticks old and is still kept, being the own rider.
    last_update[1] = 72;   // exactly 1 s old
    demo_record_frame();
    const std::string bytes = test_read_file(path);
    // Cleared before the assertions, because a failing ASSERT leaves the function at once and
    // later tests would then run as if online.
    g_race_online = nullptr;
    ASSERT_EQ(bytes.size(), header + 2 * SNAPSHOT_BYTES);
    const uint8_t *own = (const uint8_t *)bytes.data() + header;
    const uint8_t *other = own + SNAPSHOT_BYTES;
    EXPECT_EQ(own[0], 0x55);
    EXPECT_EQ(own[37], 0x55);
    // The nine bytes of the position are zeroed for the stale rider, along with bytes 37 and 38,
    // while byte 9 keeps its value.
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(other[i], 0);
    EXPECT_EQ(other[9], 0x55);
    EXPECT_EQ(other[37], 0);
    EXPECT_EQ(other[38], 0);
    snapshot_history_clear();
}

TEST_F(DemoTest, TimeTrialUsesTheTrackFolderLaps)
{
    ASSERT_NE(start({RACE_KIND_ROBOT}), 0);
    g_time_trial = 1;
    demo_record_start();
    ASSERT_NE(g_demo_record_file, nullptr);
    demo_record_frame();
    demo_record_stop();
    const std::string last = home_file("testtrack/lastlap.ktdemo");
    ASSERT_TRUE(std::filesystem::exists(last));
    EXPECT_FALSE(std::filesystem::exists(home_file("demos/default.ktdemo")));
    // The ghost is the track folder's fastest lap, also when a demo was
    // named for another race.
    ASSERT_TRUE(put_demo("named.ktdemo", "KT05 0 0 1 1700\ntesttrack\n"));
    for (const char *named : {(const char *)nullptr, "@demos/named.ktdemo"}) {
        SCOPED_TRACE(named ? named : "none named");
        g_demo_file_arg = named;
        EXPECT_EQ(demo_playback_open(), 0);
        ASSERT_TRUE(test_write_file(home_file("testtrack/fastlap.ktdemo"), test_read_file(last)));
        EXPECT_EQ(demo_playback_open(), 1);
        EXPECT_EQ(g_demo_rider_count, 1);
        demo_playback_close();
        std::filesystem::remove(home_file("testtrack/fastlap.ktdemo"));
    }
    g_time_trial = 0;
}

TEST_F(DemoTest, DemoOfAnUnknownTrackIsRefused)
{
    // The header is well formed and the name is a plain folder name, so what stops the race is
    // that no such track exists.
    ASSERT_TRUE(put_demo("default.ktdemo", "KT05 0 0 1 1700\nnosuchtrack\n"));
    int32_t kinds[RACE_MAX_SLOTS] = {};
    EXPECT_EQ(race_start(kinds, 1, 0, 0, 1, 0), 0);
}

TEST(DemoLargeFile, SeeksAndReadsPastTwoGigabytes)
{
    const std::string path = test_make_dir("large") + "/big.ktdemo";
    // 2684354560 is above 2147483647, the largest signed 32-bit value, so an offset cut to 32 bits
    // anywhere on the way fails.
    const uint64_t far = (5ull << 30) / 2;  // 2.5 GiB
    {
        std::ofstream out(path, std::ios::binary);
        out << "KT05";
    }
    std::error_code ec;
    // Growing the file this way leaves a hole that takes up no space on file systems with sparse
    // files; where it fails, the test is skipped.
    std::filesystem::resize_file(path, far + 16, ec);
    if (ec)
        GTEST_SKIP() << "no room for a sparse file";
    {
        // Opening for both reading and writing keeps the contents; writing alone would truncate
        // the file and lose the KT05 at its start.
        std::fstream io(path, std::ios::binary | std::ios::in | std::ios::out);
        io.seekp((std::streamoff)far);
        io.write("MARK", 4);
    }
    VfsFile *f = vfs_open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(vfs_seek(f, (int64_t)far), 1);
    char mark[4];
    ASSERT_EQ(vfs_read(f, mark, 4), 4u);
    EXPECT_EQ(memcmp(mark, "MARK", 4), 0);
    // The position after the read must also be reported in full, 4 bytes past the mark.
    EXPECT_EQ(vfs_tell(f), far + 4);
    ASSERT_EQ(vfs_seek(f, 0), 1);
    ASSERT_EQ(vfs_read(f, mark, 4), 4u);
    EXPECT_EQ(memcmp(mark, "KT05", 4), 0);
    vfs_close(f);
    std::filesystem::remove(path);
}

}  // namespace
