// The race start (slot kinds, profiles, grid, restarts, time trial) and the
// pieces of the race tick with rules of their own (start gates, false start).
#include "race_fixture.h"

#include <set>

#include "gfx/tex.h"
#include "race/ai.h"
#include "race/demo.h"
#include "race/lines.h"
#include "race/race_internal.h"
#include "shell/loop.h"
#include "sim/snapshot.h"
#include "track/terrain.h"

namespace {

TEST(RaceProfiles, ModelNameMap)
{
    // Four short names gain the "(2008)" suffix. Any other name tested comes back unchanged, and
    // null gives null.
    EXPECT_STREQ(race_map_model_name("taf250"), "taf250(2008)");
    EXPECT_STREQ(race_map_model_name("ko250f"), "ko250f(2008)");
    EXPECT_STREQ(race_map_model_name("riz250"), "riz250(2008)");
    EXPECT_STREQ(race_map_model_name("ve250f"), "ve250f(2008)");
    EXPECT_STREQ(race_map_model_name("ve250f_se(2006)"), "ve250f_se(2006)");
    EXPECT_STREQ(race_map_model_name("ko125"), "ko125");
    EXPECT_EQ(race_map_model_name(nullptr), nullptr);
}

TEST(RaceProfiles, EveryProfileNamesAModelAndNumbersAreUnique)
{
    // A set drops duplicates, so its size falls below 80 as soon as two profiles share a number.
    std::set<std::string> numbers;
    for (const AutoPilotProfile &p : g_race_profiles) {
        EXPECT_NE(bike_model_find(race_map_model_name(p.bike)), nullptr) << p.bike;
        numbers.insert(p.number);
    }
    EXPECT_EQ(numbers.size(), 80u);
    EXPECT_STREQ(g_race_profiles[39].bike, "ve250f_se(2006)");
    // EXPECT_STREQ takes null pointers: this passes only if the texture is null, not if it is an
    // empty string.
    EXPECT_STREQ(g_race_profiles[27].bike_texture, nullptr);
    EXPECT_STREQ(g_race_profiles[61].wheels_texture, "@wheels-alt2.png");
    EXPECT_STREQ(g_race_profiles[66].bike_texture, "@ko250f-alt2.png");
}

TEST(RaceProfiles, ShuffleNeverLeavesTheLastInPlaceAndIsAPermutation)
{
    int order[RACE_PROFILE_COUNT];
    race_shuffle_profiles(1234, order);
    // Eighty distinct entries out of eighty mean that no profile was lost or doubled by the
    // shuffle.
    std::set<int> seen(order, order + RACE_PROFILE_COUNT);
    EXPECT_EQ(seen.size(), 80u);
    EXPECT_NE(order[79], 79);
    // The same seed must give the same order again, since repeatable races rest on it.
    int again[RACE_PROFILE_COUNT];
    race_shuffle_profiles(1234, again);
    EXPECT_EQ(std::memcmp(order, again, sizeof order), 0);
}

TEST(RaceProfiles, SlotKindTable)
{
    // The identity order makes position and profile row the same number, so the expected picks can
    // be read straight from the profile table.
    int order[RACE_PROFILE_COUNT];
    for (int i = 0; i < RACE_PROFILE_COUNT; i++)
        order[i] = i;
    struct Case {
        const char *name;
        // `used` is how many profiles earlier slots have taken, which is also the cursor into the
        // order.
        int kind, used;
        const char *bike_part;  // the taken profile's bike holds this
        const char *number;     // or has this number (NULL: not checked)
    };
    // In pool order rows 0..19 are 125s, 20..79 250s.
    const Case cases[] = {
        {"kind 2 takes the next profile", 2, 5, "125", "25"},
        {"kind 4 finds a 250 from the end", 4, 0, "250", "99"},
        {"kind 3 finds a 125 further down", 3, 0, "125", "39"},
        {"kind 3 with no 125 left takes the cursor's", 3, 30, "250", "50"},
        {"series rider by number", 1000 + 57, 3, nullptr, "57"},
        {"series rider not in the table: the next one", 1000 + 5, 7, nullptr, nullptr},
        {"more robots than profiles wrap around", 2, 80, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, because the pick rearranges the order it is given.
        int o[RACE_PROFILE_COUNT];
        std::memcpy(o, order, sizeof o);
        const int row = race_pick_profile(c.kind, o, c.used);
        ASSERT_GE(row, 0);
        ASSERT_LT(row, RACE_PROFILE_COUNT);
        // The chosen row must end up at the cursor, so that the next slot, one further on, can't
        // take it again. With 80 used the cursor wraps: 80 % 80 = 0.
        EXPECT_EQ(o[c.used % RACE_PROFILE_COUNT], row);
        if (c.bike_part) {
            EXPECT_NE(std::strstr(g_race_profiles[row].bike, c.bike_part), nullptr);
        }
        // Rows without a number are checked for a valid row at the cursor and nothing more.
        if (c.number) {
            EXPECT_STREQ(g_race_profiles[row].number, c.number);
        }
    }
    // No 125 left behind the cursor: whatever stands at the cursor.
    int o[RACE_PROFILE_COUNT];
    std::memcpy(o, order, sizeof o);
    // With the cursor on the last entry there is nothing further to search, so both a 125 and a
    // series rider fall back to row 79.
    EXPECT_EQ(race_pick_profile(3, o, 79), 79);
    EXPECT_EQ(race_pick_profile(1000 + 20, o, 79), 79);
    // Kinds 0 and 5 name no robot and give -1, not a row.
    EXPECT_EQ(race_pick_profile(0, o, 0), -1);
    EXPECT_EQ(race_pick_profile(5, o, 0), -1);
}

TEST_F(RaceTest, TwoHumansOnlyTheFirstRides)
{
    // Slot 0 is empty, slots 1 and 3 are human, slot 2 is a robot. The second human gets a control
    // kind but no bike.
    ASSERT_NE(start({0, 1, 2, 1}), 0);
    EXPECT_STREQ(g_track_dir, "rabbithill");
    EXPECT_EQ(g_race_bikes[0], nullptr);
    ASSERT_NE(g_race_bikes[1], nullptr);
    EXPECT_EQ(g_race_control[1], RACE_CONTROL_LOCAL);
    ASSERT_NE(g_race_bikes[2], nullptr);
    EXPECT_EQ(g_race_control[2], RACE_CONTROL_AUTO);
    EXPECT_EQ(g_race_bikes[3], nullptr);
    EXPECT_EQ(g_race_control[3], RACE_CONTROL_REMOTE);
    EXPECT_EQ(g_view_slot, 1);
    EXPECT_EQ(g_race_tick, 0);
    // At 128 ticks a second this range is 13 s up to just under 15 s: 13 * 128 = 1664 and 15 * 128
    // - 1 = 1919.
    EXPECT_GE(g_race_start_tick, 1664);
    EXPECT_LE(g_race_start_tick, 1919);
    EXPECT_EQ(g_race_final_lap, 2);
    EXPECT_EQ(g_race_half_lap, 1);
    // Counts the riders that have a bike, slots 1 and 2; the remote slot 3 is left out.
    EXPECT_EQ(g_race_order_count, 2);
    EXPECT_EQ(g_results_final, 0);
}

// Negative lengths become 0 and huge ones the maximum. The half lap is rounded up: 3 laps give 2.
// Under a time limit the final lap can't be known at the start, so both lap marks hold
// RACE_LAP_UNKNOWN although the lap count is still stored.
TEST_F(RaceTest, RaceLengthsPastWhatARaceUsesAreClamped)
{
    struct Case {
        int32_t time_limit, laps;
        int32_t stored_limit, stored_laps, final_lap, half_lap;
    } cases[] = {
        {0, 2147483647, 0, RACE_MAX_LAPS, RACE_MAX_LAPS, RACE_MAX_LAPS / 2},
        {0, -7, 0, 0, 0, 0},
        {2147483647, 3, RACE_MAX_TIME_LIMIT, 3, RACE_LAP_UNKNOWN, RACE_LAP_UNKNOWN},
        {-2147483647 - 1, 3, 0, 3, 3, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.laps);
        ASSERT_NE(start({1, 2}, c.time_limit, c.laps), 0);
        EXPECT_EQ(g_race_time_limit, c.stored_limit);
        EXPECT_EQ(g_race_laps, c.stored_laps);
        EXPECT_EQ(g_race_final_lap, c.final_lap);
        EXPECT_EQ(g_race_half_lap, c.half_lap);
    }
}

TEST_F(RaceTest, NoKindsGivesOneRobotAndTheViewMovesToIt)
{
    // A view slot left over from elsewhere, with no bike in it; the start has to move it to the
    // robot's slot.
    g_view_slot = 42;
    ASSERT_NE(start({}), 0);
    ASSERT_NE(g_race_bikes[0], nullptr);
    EXPECT_EQ(g_race_control[0], RACE_CONTROL_AUTO);
    EXPECT_EQ(g_view_slot, 0);
    for (int i = 1; i < RACE_MAX_SLOTS; i++)
        EXPECT_EQ(g_race_bikes[i], nullptr);
}

TEST_F(RaceTest, RobotsRideTheirProfilesModelsAndLooks)
{
    // 1000 + 61 asks for the profile numbered 61, whatever the shuffle did; kinds 3 and 4 ask for
    // a 125 and a 250.
    ASSERT_NE(start({1000 + 61, 3, 4}), 0);
    EXPECT_STREQ(bike_get_number_text(g_race_bikes[0]), "61");
    // The bike carries the mapped model name, not the short one of the profile.
    EXPECT_STREQ(bike_get_model_name(g_race_bikes[0]), "taf250(2008)");
    EXPECT_NE(std::strstr(bike_get_model_name(g_race_bikes[1]), "125"), nullptr);
    EXPECT_NE(std::strstr(bike_get_model_name(g_race_bikes[2]), "250"), nullptr);
    // Row 41 (number 61) wears the second riding gear and the first helmet.
    EXPECT_STREQ(bike_get_body_texture_name(g_race_bikes[0]), "@rider_body-alt2.png");
    EXPECT_STREQ(bike_get_helmet_texture_name(g_race_bikes[0]), "@rider_head-alt1.png");
}

TEST_F(RaceTest, GridRowsAndTheLineWithoutGates)
{
    ASSERT_GE(g_start_gate_count, 0);
    int32_t kinds[RACE_MAX_SLOTS] = {};
    // This first start loads the track, which is what makes the gate count below usable.
    ASSERT_NE(start({}), 0);
    const int gates = g_start_gate_count;
    ASSERT_GT(gates, 1);
    // One robot more than there are gates, so slot `gates` is the first of the second row, right
    // behind slot 0.
    for (int i = 0; i <= gates; i++)
        kinds[i] = RACE_KIND_ROBOT_250;
    ASSERT_NE(race_start(kinds, 0, 0, 0, 1, 0), 0);
    float x, z, a, x1, z1, a1;
    race_grid_pose(0, &x, &z, &a);
    EXPECT_FLOAT_EQ(a, g_start_gate_angle[0]);
    // The pose lies 0.625 ft from the gate along the gate's angle, with sine for x and cosine for
    // z.
    EXPECT_NEAR(x, g_start_gate_pos[0][0] + std::sin(a) * 0.625f, 1e-4);
    EXPECT_NEAR(z, g_start_gate_pos[0][2] + std::cos(a) * 0.625f, 1e-4);
    race_grid_pose(gates, &x1, &z1, &a1);
    EXPECT_NEAR(std::hypot(x1 - x, z1 - z), 10.0f, 1e-4);
    // The second row really stands 10 ft behind the first (same model).
    float p0[3], p1[3];
    // Reads the bodies themselves, since a correct grid pose alone doesn't prove that the bikes
    // were put there.
    frame_position(g_race_bikes[0], p0);
    frame_position(g_race_bikes[gates], p1);
    EXPECT_NEAR(std::hypot(p1[0] - p0[0], p1[2] - p0[2]), 10.0f, 0.01f);
    // Every bike stands clear of the ground.
    for (int i = 0; i <= gates; i++)
        EXPECT_EQ(collide_bike_ground(g_race_bikes[i]), 0) << i;
    // Clears out contact joints the ground tests may have left, so that they can't act on a later
    // physics step.
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);

    // The gate count is set to 0 just for the one call and put back before the checks, as the
    // loaded track still has its gates.
    const int saved = g_start_gate_count;
    g_start_gate_count = 0;
    const float half = g_terrain->world_size / 2;
    race_grid_pose(3, &x, &z, &a);
    g_start_gate_count = saved;
    EXPECT_FLOAT_EQ(x, half + 15);
    EXPECT_FLOAT_EQ(z, half);
    EXPECT_FLOAT_EQ(a, 0);
}

TEST_F(RaceTest, RestartOnTheSameTrackDoesNotReloadIt)
{
    // With learning on, the restart keeps the lines of the race that ends
    // (written once) and the next race reads them back.
    g_race_pieces.auto_pilot = 1;
    g_opt_learn = 1;
    const std::string lines_file = home_ + "/Vantaro/rabbithill/" + lines_file_name(0);
    ASSERT_NE(start({2}), 0);
    EXPECT_TRUE(test_read_file(lines_file).empty());
    // A hand-made line of three samples, 5 ft apart, takes the place of a learned one. The sample
    // count is what the test looks for after the restart.
    LineCandidate *learned = lines_segment(0);
    ASSERT_NE(learned, nullptr);
    lines_empty_candidate(learned);
    // The memory is handed over to the candidate; the test doesn't free it.
    learned->samples = (LineSample *)malloc(3 * sizeof(LineSample));
    for (int i = 0; i < 3; i++)
        learned->samples[i] = {5.0f * (float)i, 1.5f, 0.0f, 20.0f, 0.0f};
    learned->sample_count = 3;
    learned->recorded_time1 = 500;
    learned->recorded_time2 = 1000;
    // Takes the next id from the shared counter, so it can't equal one handed out before.
    learned->id = ++g_line_candidate_next_id;
    // The three values to compare after the restart: a reload would raise the texture generation,
    // as the last part of the test shows.
    const int generation = g_texture_generation;
    const Terrain *terrain = g_terrain;
    const float *heights = g_terrain->heights;
    ASSERT_NE(start({2}), 0);
    EXPECT_EQ(g_texture_generation, generation);
    EXPECT_EQ(g_terrain->heights, heights);
    EXPECT_EQ(g_terrain, terrain);
    // The restart must have written the file, which was still empty or absent after the first
    // start.
    EXPECT_EQ(test_read_file(lines_file).substr(0, 5), "ct03 ");
    ASSERT_NE(lines_segment(0), nullptr);
    // Three samples again means the line survived the trip from memory to file and back.
    EXPECT_EQ(lines_segment(0)[0].sample_count, 3);
    // Learning goes off first, because SetUp does not reset this option for later tests.
    g_opt_learn = 0;
    // The pending flag forces a reload even on the same track; the start carries it out once and
    // clears the flag.
    g_track_reload_pending = 1;
    ASSERT_NE(start({2}), 0);
    EXPECT_EQ(g_texture_generation, generation + 1);
    EXPECT_EQ(g_track_reload_pending, 0);
}

TEST_F(RaceTest, DemoTrackOutsideTheTrackListIsRefused)
{
    g_race_pieces.demos = 1;
    const std::string demo = home_ + "/Vantaro/demos/default.ktdemo";
    struct Row {
        const char *dir;
        bool raced;  // 0: no race at all
    };
    // A path is refused by the demo itself, so the race runs on the chosen
    // track without it; a plain name that is no installed track stops the
    // race.
    const Row rows[] = {{"../rabbithill", true}, {"/tmp/x", true}, {"nowhere", false}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.dir);
        // Only the track name differs between the rows, so it alone decides the outcome.
        ASSERT_TRUE(test_write_file(demo, std::string("KT05 0 0 1 1792\n") + r.dir + "\n"));
        int32_t kinds[RACE_MAX_SLOTS] = {};
        // The second argument asks for demo playback. The result is turned into a bool because
        // race_start returns a number.
        EXPECT_EQ(race_start(kinds, 1, 0, 0, 1, 0) != 0, r.raced);
        if (r.raced) {
            EXPECT_STREQ(g_track_dir, "rabbithill");
            // A null play file shows that the race went ahead without the demo.
            EXPECT_EQ(g_demo_play_file, nullptr);
        }
    }
    // The counter-check: the same header with an installed track does play, so the refusals above
    // came from the name and not from a malformed file.
    ASSERT_TRUE(test_write_file(demo, "KT05 0 0 1 1792\nrabbithill\n"));
    int32_t kinds[RACE_MAX_SLOTS] = {};
    EXPECT_NE(race_start(kinds, 1, 0, 0, 1, 0), 0);
    EXPECT_STREQ(g_track_dir, "rabbithill");
    EXPECT_NE(g_demo_play_file, nullptr);
}

TEST_F(RaceTest, RobotsTakeTheirProfilesPersonalityOrTesterInPractice)
{
    g_race_pieces.auto_pilot = 1;
    // Gives the index of a personality in the table, or -1 if the name is not there.
    auto personality = [](const char *name) {
        for (int i = 0; i < AI_PERSONALITIES; i++)
            if (std::strcmp(g_ai_personalities[i].name, name) == 0)
                return i;
        return -1;
    };
    for (int practice : {0, 1}) {
        SCOPED_TRACE(practice);
        g_opt_practice = practice;
        ASSERT_NE(start({2, 2, 2}), 0);
        for (int slot = 0; slot < 3; slot++) {
            const Bike *b = g_race_bikes[slot];
            ASSERT_NE(b, nullptr);
            // In practice every robot is expected to be the tester. Otherwise the bike's number
            // leads back to its profile, which works because numbers are unique.
            const char *wanted = "tester";
            if (!practice)
                for (const AutoPilotProfile &p : g_race_profiles)
                    if (std::strcmp(p.number, bike_get_number_text(b)) == 0)
                        wanted = p.personality;
            EXPECT_EQ(b->personality, personality(wanted)) << slot;
        }
    }
    // SetUp leaves this option alone, so it has to be put back here.
    g_opt_practice = 0;
}

TEST_F(RaceTest, TimeTrialStartsAtTheGateTwoBeforeTheLapLine)
{
    // A null list of kinds is allowed here: the special lap count selects the time trial, which
    // places the player in slot 0.
    ASSERT_NE(race_start(nullptr, 0, 0, 0, RACE_TIME_TRIAL_LAPS, 0), 0);
    EXPECT_EQ(g_time_trial, 1);
    EXPECT_EQ(g_race_tick, RACE_TIME_TRIAL_TICK);
    Bike *b = g_race_bikes[0];
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(g_race_control[0], RACE_CONTROL_LOCAL);
    // Progress counts gates from the start of the race, so it must be turned into a checkpoint
    // index before the table is read.
    const int n = g_first_lap_gate_count - 2;
    EXPECT_EQ(lap_get_progress(b), n);
    const Checkpoint &c = g_checkpoints[lap_checkpoint_of(n)];
    float p[3];
    frame_position(b, p);
    // Distance on the ground plane; height is ignored.
    EXPECT_LT(std::hypot(p[0] - c.x, p[2] - c.z), 5.0f);
    // Facing along the gate's direction.
    dVector3 forward;
    // The bike's forward direction is its local -z axis.
    dBodyVectorToWorld(bike_get_frame_body(b), 0, 0, -1, forward);
    // The dot product of two unit directions is the cosine of the angle between them; above 0.99
    // means within about 8 degrees.
    EXPECT_GT(forward[0] * c.dx + forward[2] * c.dz, 0.99);
    for (int i = 1; i < RACE_MAX_SLOTS; i++)
        EXPECT_EQ(g_race_bikes[i], nullptr);
}

TEST_F(RaceTest, StartGateTiltTable)
{
    ASSERT_NE(start({2}), 0);
    ASSERT_GT(g_start_gate_count, 1);
    auto *gate0 = (Statue *)array_get(&g_statues, g_start_gate_statue[0]);
    auto *gate1 = (Statue *)array_get(&g_statues, g_start_gate_statue[1]);
    ASSERT_NE(gate0, nullptr);
    ASSERT_NE(gate1, nullptr);
    // A fixed drop tick replaces the random one, so that the table can use plain tick numbers.
    g_race_start_tick = 1700;
    struct Row {
        int32_t tick;
        bool touch1;
        float gate0, gate1;
    };
    // A gate goes from 1 (up) to 0 (down) in 16 ticks: 8 / 128 = 0.0625 per tick.
    const float step = 8.0f / 128;
    // The rows build on each other, as the drop values carry over. Gate 1 misses one step at tick
    // 1702 and stays one step behind: 0.875 against 0.8125 at 1703.
    const Row rows[] = {
        {1699, false, 1, 1},                     // before the drop nothing moves
        {1700, false, 1, 1},                     // the drop tick itself
        {1701, false, 1 - step, 1 - step},       // falling: 0.125 s to the ground
        {1702, true, 1 - 2 * step, 1 - step},    // touched this tick: held
        {1703, false, 1 - 3 * step, 1 - 2 * step},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.tick);
        g_race_tick = r.tick;
        // A contact counts as a touch only if it bears the current tick; -1 stands for no touch.
        gate1->last_contact_tick = r.touch1 ? r.tick : -1;
        gate0->last_contact_tick = -1;
        race_start_gates_step();
        EXPECT_FLOAT_EQ(g_start_gate_drop[0], r.gate0);
        EXPECT_FLOAT_EQ(g_start_gate_drop[1], r.gate1);
    }
    // Gate 0 still has 13 steps to go and gate 1 has 14, so both are down by tick 1717. The
    // further ticks check that the value stops at 0.
    for (int32_t t = 1704; t < 1730; t++) {
        g_race_tick = t;
        race_start_gates_step();
    }
    EXPECT_EQ(g_start_gate_drop[0], 0.0f);
    // Down: the statue stands as its ground basis gives it.
    float basis[9];
    terrain_object_basis(basis, gate0->x, gate0->z, gate0->angle);
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(gate0->rotation[k], basis[k], 1e-6) << k;
    // A gate held up long after the drop falls once it is let go.
    g_start_gate_drop[1] = 0.5f;
    // A full minute after the drop, long past the normal fall.
    g_race_tick = 1700 + 60 * 128;
    gate1->last_contact_tick = g_race_tick;
    race_start_gates_step();
    EXPECT_EQ(g_start_gate_drop[1], 0.5f);
    // The contact is now one tick old and no longer holds the gate, which falls by a single step
    // to 0.4375.
    g_race_tick++;
    race_start_gates_step();
    EXPECT_FLOAT_EQ(g_start_gate_drop[1], 0.5f - step);
}

TEST_F(RaceTest, FalseStartTable)
{
    ASSERT_NE(start({1}), 0);
    Bike *b = g_race_bikes[0];
    g_race_start_tick = 1700;
    float home[3];
    // The start position, from which the distances in the table are measured.
    frame_position(b, home);
    struct Row {
        const char *name;
        int32_t tick;
        float moved;  // ft along x from the start position
        int32_t countdown;
    };
    // The drop is 700 ticks away at tick 1000, and 15 s are 1920 ticks, so the hold lasts 2620
    // ticks. Exactly 3 ft already counts as a false start.
    const Row rows[] = {
        {"2.9 ft before the drop is allowed", 1000, 2.9f, 0},
        {"3 ft before the drop: held until 15 s after it", 1000, 3.0f, 1920 + 700},
        {"after the drop nothing is tested", 1701, 30.0f, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        g_false_start_countdown = 0;
        g_race_tick = r.tick;
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        // bike_translate moves by an offset, so the present x is taken off to land at home + moved
        // whatever the row before did.
        bike_translate(b, home[0] + r.moved - (float)p[0], 0, 0);
        race_false_start_step(b);
        EXPECT_EQ(g_false_start_countdown, r.countdown);
    }
    // While held: brakes on, throttle, clutch and backing up off.
    g_false_start_countdown = 5;
    // Sets throttle and clutch on purpose, so that the zeros below prove the hold overrides the
    // rider's input.
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
    race_false_start_step(b);
    // Each step of the hold uses up one tick of the countdown.
    EXPECT_EQ(g_false_start_countdown, 4);
    EXPECT_EQ(bike_get_throttle(b), 0.0f);
    EXPECT_EQ(b->front_brake, 1.0f);
    EXPECT_EQ(b->rear_brake, 1.0f);
    EXPECT_EQ(bike_get_clutch(b), 0.0f);
    EXPECT_EQ(b->dab, 1.0f);
    // Offline the race tick never holds anyone.
    g_false_start_countdown = 0;
    // Before the drop and far beyond 3 ft, this would be a false start online; SetUp left
    // g_race_online null, so the tick must not test it.
    g_race_tick = 1000;
    bike_translate(b, 20, 0, 0);
    race_tick();
    EXPECT_EQ(g_false_start_countdown, 0);
}

TEST_F(RaceTest, DemoRiderWithoutBikeKeepsItsFrames)
{
    g_race_pieces.demos = 1;
    ASSERT_NE(start({}), 0);
    // One tick of three replayed riders, each at its own place; the second
    // got no bike.
    const float places[3][2] = {{100, 100}, {200, 100}, {300, 100}};
    // The file is built as header, one entry per rider, then one snapshot per rider in the same
    // order.
    std::string file = "KT05 3 0 1 1792\nrabbithill\n";
    for (int i = 0; i < 3; i++)
        file += "ko125||||\n" + std::to_string(i + 1) + "\n";
    float framed[3][3];  // where each frame puts the bike's frame
    // A single bike serves as the model for all three snapshots: it is placed, measured and
    // encoded once per rider.
    Bike *model = bike_create("ko125", 7, "7", nullptr, nullptr, nullptr, nullptr);
    for (int i = 0; i < 3; i++) {
        race_place_bike(model, places[i][0], places[i][1], 0);
        frame_position(model, framed[i]);
        uint8_t snap[SNAPSHOT_BYTES];
        ASSERT_TRUE(snapshot_encode(model, snap));
        // Appended with an explicit size, because a snapshot is binary and may contain zero bytes.
        file.append((const char *)snap, sizeof snap);
    }
    bike_free(model);
    ASSERT_TRUE(test_write_file(home_ + "/Vantaro/demos/default.ktdemo", file));
    // Opening playback also reads past the header and rider entries, leaving the stream at the
    // first snapshot.
    ASSERT_EQ(demo_playback_open(), 1);

    Bike *first = bike_create("ko125", 5, "1", nullptr, nullptr, nullptr, nullptr);
    Bike *third = bike_create("ko125", 6, "3", nullptr, nullptr, nullptr, nullptr);
    g_race_bikes[5] = first;
    g_race_bikes[6] = third;
    g_race_control[5] = g_race_control[6] = RACE_CONTROL_REMOTE;
    g_race_demo_riders = 3;
    g_race_demo_slot[0] = 5;
    // No slot for the second rider. Its frame must still be read and thrown away, or the third
    // bike would take it and land near x = 200 instead of 300.
    g_race_demo_slot[1] = -1;
    g_race_demo_slot[2] = 6;
    race_read_demo_frame();
    float p[3];
    frame_position(first, p);
    // The places are 100 ft apart, so a tolerance of 0.1 ft can't confuse one frame with another.
    EXPECT_NEAR(p[0], framed[0][0], 0.1f);
    EXPECT_NEAR(p[2], framed[0][2], 0.1f);
    frame_position(third, p);
    EXPECT_NEAR(p[0], framed[2][0], 0.1f);
    EXPECT_NEAR(p[2], framed[2][2], 0.1f);
    // The whole tick was read, the second rider's frame too.
    uint8_t rest[1];
    // Zero bytes left shows that exactly three frames were used up.
    EXPECT_EQ(demo_read(rest, 1), 0);
    g_race_demo_riders = 0;
}

}  // namespace

namespace {

// The player of a time trial moved onto the lap line, front wheel just past
// it, and one race tick run.
void cross_lap_line(Bike *b)
{
    // Gates count from 0, so the last one of the first lap, the lap line, is the count minus 1.
    const Checkpoint &c = g_checkpoints[lap_checkpoint_of(g_first_lap_gate_count - 1)];
    const dReal *w = dBodyGetPosition(b->bodies[BIKE_BODY_FRONT_WHEEL]);
    // Puts the front wheel one gate direction vector beyond the line. Height stays unchanged, and
    // the rest of the bike moves along.
    bike_translate(b, c.x + c.dx - (float)w[0], 0, c.z + c.dz - (float)w[2]);
    race_tick();
}

TEST_F(RaceTest, TimeTrialLapKeepsTheLapToBeat)
{
    ASSERT_NE(race_start(nullptr, 0, 0, 0, RACE_TIME_TRIAL_LAPS, 0), 0);
    Bike *b = g_race_bikes[0];
    const std::string dir = home_ + "/Vantaro/rabbithill/";
    // Plain filler stands for the recording of the lap just ridden; the test compares bytes and
    // never plays it.
    ASSERT_TRUE(test_write_file(dir + "lastlap.ktdemo", std::string(3000, 'x')));
    // No lap to beat yet: the lap just ridden becomes it.
    cross_lap_line(b);
    // The trial starts two short of this count, and the single tick brings the progress up to it.
    EXPECT_EQ(lap_get_progress(b), g_first_lap_gate_count);
    EXPECT_EQ(test_read_file(dir + "fastlap.ktdemo"), std::string(3000, 'x'));
    EXPECT_EQ(g_tt_last_lap, 0);  // its gates were not all timed
    // A lap of unknown time never replaces it.
    ASSERT_TRUE(test_write_file(dir + "lastlap.ktdemo", "newer"));
    // Steps back to just before the line, so that the next crossing finishes a lap again.
    lap_set_progress(b, g_first_lap_gate_count - 1);
    cross_lap_line(b);
    // The old content must remain; "newer" here would mean that the untimed lap had replaced it.
    EXPECT_EQ(test_read_file(dir + "fastlap.ktdemo"), std::string(3000, 'x'));
}

}  // namespace

namespace {

TEST_F(RaceTest, MoreRobotsThanProfilesAllRide)
{
    // 100 robots share 80 profiles, so slots 80 to 99 go through the order a second time.
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int i = 0; i < 100; i++)
        kinds[i] = RACE_KIND_ROBOT;
    ASSERT_NE(race_start(kinds, 0, 0, 0, 1, 0), 0);
    for (int i = 0; i < 100; i++) {
        ASSERT_NE(g_race_bikes[i], nullptr) << i;
        EXPECT_EQ(g_race_control[i], RACE_CONTROL_AUTO);
    }
    // Slot 80 rides the profile slot 0 took.
    EXPECT_STREQ(bike_get_number_text(g_race_bikes[80]), bike_get_number_text(g_race_bikes[0]));
    EXPECT_EQ(g_race_order_count, 100);
}

// The state of every bike after a start and `ticks` ticks of fixed inputs.
std::vector<double> race_state(int ticks)
{
    g_race_tick = 4321;  // the previous race's tick seeds the shuffle
    int32_t kinds[RACE_MAX_SLOTS] = {RACE_KIND_HUMAN, RACE_KIND_ROBOT, RACE_KIND_ROBOT_125,
                                     RACE_KIND_ROBOT_250};
    EXPECT_NE(race_start(kinds, 0, 0, 0, 2, 0), 0);
    // Brings the drop forward to tick 64, so that most of the run is spent riding and not waiting
    // behind the gates.
    g_race_start_tick = 64;
    for (int t = 0; t < ticks; t++) {
        for (int s = 0; s < 4; s++) {
            Bike *b = g_race_bikes[s];
            bike_set_clutch(b, 1);
            bike_set_throttle(b, t > 64 ? 0.8f : 0.0f);
            // The slot number shifts the phase, so each bike steers differently, yet the same way
            // in every run.
            bike_set_steer(b, (float)std::sin(t * 0.01 + s) * 0.3f);
        }
        race_tick();
    }
    std::vector<double> state;
    for (int s = 0; s < 4; s++)
        for (int k = 0; k < BIKE_BODY_COUNT; k++) {
            // Six numbers per body, position and velocity, so a difference in motion shows even
            // where the places still agree.
            const dReal *p = dBodyGetPosition(g_race_bikes[s]->bodies[k]);
            const dReal *v = dBodyGetLinearVel(g_race_bikes[s]->bodies[k]);
            state.insert(state.end(), {p[0], p[1], p[2], v[0], v[1], v[2]});
        }
    state.push_back(g_race_start_tick);
    state.push_back(g_race_tick);
    return state;
}

TEST_F(RaceTest, SameStartAndInputsGiveTheSameRace)
{
    // The second run starts on what the first left behind, so state that survives a restart and
    // affects the race shows up as a difference.
    const std::vector<double> first = race_state(900);
    const std::vector<double> second = race_state(900);
    ASSERT_EQ(first.size(), second.size());
    // Compares the bytes with no tolerance: a difference in the last bit of one value fails the
    // test.
    EXPECT_EQ(std::memcmp(first.data(), second.data(), first.size() * sizeof(double)), 0);
}

}  // namespace
