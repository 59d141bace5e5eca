// Every body's state in a crowded robot race, hashed tick by tick: the
// contacts between bikes, with the ground and with the statues all feed into
// it, so any change to what the race tick computes (the order of contact
// joints included) changes the hash. The values are those of a tick known to be
// right; a faster tick must give them bit for bit.
#include "ai_race_fixture.h"

#include <cstdint>

namespace {

// The sanitizer build compiles the simulation differently, so its races
// take another course (which still repeats exactly): its own value.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint64_t kFortyRobotsHash = 0x09d3e4becc12e983ull;
#else
constexpr uint64_t kFortyRobotsHash = 0xdeffd4aefcaab155ull;
#endif

uint64_t fnv(uint64_t h, const void *data, size_t size)
{
    const auto *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; i++)
        h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

// Position, rotation quaternion and both velocities of every body of every
// bike, slot order, bit for bit; plus the lap progress and bump timer.
uint64_t hash_bikes(uint64_t h)
{
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        const Bike *b = g_race_bikes[slot];
        if (!b)
            continue;
        for (dBodyID body : b->bodies) {
            if (!body)
                continue;
            h = fnv(h, dBodyGetPosition(body), 3 * sizeof(dReal));
            h = fnv(h, dBodyGetQuaternion(body), 4 * sizeof(dReal));
            h = fnv(h, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            h = fnv(h, dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
        h = fnv(h, &b->gates_passed, sizeof b->gates_passed);
        h = fnv(h, &b->bump_timer, sizeof b->bump_timer);
    }
    return h;
}

}  // namespace

class RaceStateHash : public RobotRace {
protected:
    // Starts `robots` robots on rabbithill and hashes the state after every
    // one of `ticks` ticks.
    uint64_t run(int robots, int ticks)
    {
        s_track = "rabbithill";
        int32_t kinds[RACE_MAX_SLOTS] = {};
        for (int i = 0; i < robots; i++)
            kinds[i] = RACE_KIND_ROBOT;
        g_race_tick = 0;
        EXPECT_NE(race_start(kinds, 0, 0, 0, 3, 2), 0);
        uint64_t h = 1469598103934665603ull;
        for (int t = 0; t < ticks; t++) {
            race_tick();
            h = hash_bikes(h);
        }
        return h;
    }
};

// The start: the bikes leave the gates side by side and bump into each other.
TEST_F(RaceStateHash, FortyRobotsFromTheGates)
{
    const uint64_t h = run(40, 1024);
    printf("state hash %016llx\n", (unsigned long long)h);
    EXPECT_EQ(h, kFortyRobotsHash);
}

// A full grid spread over the start straight and the first turns: most
// pairs are far apart, many are close. Too slow for every run of the suite;
// run it with --gtest_also_run_disabled_tests after changing the tick
// (the value is the normal build's).
TEST_F(RaceStateHash, DISABLED_FullGridFirstSeconds)
{
    const uint64_t h = run(160, 768);
    printf("state hash %016llx\n", (unsigned long long)h);
    EXPECT_EQ(h, 0x6fcc73fb198eb4b7ull);
}
