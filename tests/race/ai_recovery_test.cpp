// A stuck robot gets going again: two robots tangled together and a robot
// pushed against a banner, its line on the far side, each ride on along
// their lines (normal driving again) within a bound, in a real race on the
// default track.
#include "ai_race_fixture.h"

#include <cstring>

#include "race/race_internal.h"

namespace {

constexpr int kBoundTicks = 128 * 20;  // 20 s

enum class Stuck { Tangle, Banner };

struct RecoveryCase {
    const char *name;
    Stuck kind;
};

class Recovery : public RobotRace {
protected:
    // Puts `bike` at (x, z) facing (fx, fz), keeping its route, line and
    // progress (placing resets them), and starts its recovery there.
    static void put(Bike *bike, float x, float z, float fx, float fz, int target)
    {
        std::vector<LineSample> route((const LineSample *)bike->route.items,
                                      (const LineSample *)bike->route.items + bike->route.count);
        const int segment = bike->route_segment, personality = bike->personality, gates = bike->gates_passed;
        race_place_bike(bike, x, z, std::atan2(-fx, -fz));
        for (const LineSample &s : route)
            array_append(&bike->route, &s);
        bike->route_segment = segment;
        bike->personality = personality;
        lap_set_progress(bike, gates);
        bike->route_target = target;
        bike->route_advance_tick = g_race_tick;
        bike->recovery = 3;
    }

    static const LineSample *point(const Bike *b, int i) { return (const LineSample *)b->route.items + i; }

    // A target two seconds of line past route point i: out of reach of the
    // target advance, as when a rider has run off its line.
    static int far_target(const Bike *b, int i) { return i + 8 < b->route.count ? i + 8 : b->route.count - 1; }

    // Index of the route point of `b` nearest to (x, z) in x-z.
    static int nearest(const Bike *b, float x, float z, float *d2_out)
    {
        int best = 0;
        float d2 = 1e30f;
        for (int i = 0; i < b->route.count; i++) {
            const float dx = point(b, i)->x - x, dz = point(b, i)->z - z;
            if (dx * dx + dz * dz < d2) {
                d2 = dx * dx + dz * dz;
                best = i;
            }
        }
        *d2_out = d2;
        return best;
    }

    // Two robots on their lines 8 s after the drop.
    void start_two()
    {
        s_track = "rabbithill";
        int32_t kinds[RACE_MAX_SLOTS] = {};
        kinds[0] = RACE_KIND_SERIES + kMixedRobots[0];
        kinds[1] = RACE_KIND_SERIES + kMixedRobots[1];
        g_race_tick = 0;
        ASSERT_NE(race_start(kinds, 0, 0, 0, 3, 2), 0);
        while (g_race_tick < g_race_start_tick + 128 * 8)
            race_tick();
        ASSERT_GT(g_race_bikes[0]->route.count, 20);
        ASSERT_GT(g_race_bikes[1]->route.count, 20);
    }

    // The first banner within 80 ft of the route of `b`, with the route
    // point nearest to it.
    static const Statue *banner_near(const Bike *b, int *at)
    {
        for (int i = 0; i < g_statues.count; i++) {
            const auto *s = (const Statue *)array_get(&g_statues, i);
            if (!s->model_name || !std::strstr(s->model_name, "banner"))
                continue;
            float d2;
            *at = nearest(b, s->x, s->z, &d2);
            if (d2 < 80.0f * 80.0f)
                return s;
        }
        return nullptr;
    }

    // Ticks until both slots drive normally again (recovery 0 after three
    // target advances), at most the bound; the ticks taken.
    static int ticks_to_recover(std::initializer_list<int> slots)
    {
        const int from = g_race_tick;
        while (g_race_tick - from < kBoundTicks) {
            race_tick();
            bool all = true;
            for (int s : slots)
                all = all && g_race_bikes[s]->recovery == 0;
            if (all)
                break;
        }
        return g_race_tick - from;
    }
};

}  // namespace

TEST_F(Recovery, StuckRobotsGetGoingAgainWithinTheBound)
{
    const RecoveryCase cases[] = {{"two robots tangled", Stuck::Tangle}, {"a robot against a banner", Stuck::Banner}};
    for (const RecoveryCase &c : cases) {
        SCOPED_TRACE(c.name);
        start_two();
        Bike *a = g_race_bikes[0], *b = g_race_bikes[1];
        if (c.kind == Stuck::Tangle) {
            // Side by side 2 ft apart, the second turned in across the
            // first one's front wheel, both aiming down the first one's line.
            const dReal *p = dBodyGetPosition(a->bodies[BIKE_BODY_FRAME]);
            const int t = a->route_target < a->route.count ? a->route_target : a->route.count - 1;
            float fx = point(a, t)->x - (float)p[0], fz = point(a, t)->z - (float)p[2];
            const float l = std::sqrt(fx * fx + fz * fz);
            ASSERT_GT(l, 1.0f);
            fx /= l, fz /= l;
            const float x = (float)p[0], z = (float)p[2];
            float d2;
            put(a, x, z, fx, fz, far_target(a, t));
            const float c30 = 0.70710678f, s30 = 0.70710678f;
            const float bx = x - fz * 1.8f, bz = z + fx * 1.8f;
            put(b, bx, bz, fx * c30 + fz * s30, fz * c30 - fx * s30,
                far_target(b, nearest(b, x + fx * 30, z + fz * 30, &d2)));
            const int took = ticks_to_recover({0, 1});
            EXPECT_LT(took, kBoundTicks);
            const dReal *pa = dBodyGetPosition(a->bodies[BIKE_BODY_FRAME]);
            const dReal *pb = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
            const float dx = (float)(pa[0] - pb[0]), dz = (float)(pa[2] - pb[2]);
            EXPECT_GT(dx * dx + dz * dz, 4.0f * 4.0f) << "still together";
        } else {
            int at = 0;
            const Statue *banner = banner_near(a, &at);
            ASSERT_NE(banner, nullptr);
            // Just outside the banner, facing it, the line beyond it.
            float ux = banner->x - point(a, at)->x, uz = banner->z - point(a, at)->z;
            const float l = std::sqrt(ux * ux + uz * uz);
            ASSERT_GT(l, 1.0f);
            ux /= l, uz /= l;
            put(a, banner->x + ux * 3.5f, banner->z + uz * 3.5f, -ux, -uz, far_target(a, at));
            const int took = ticks_to_recover({0});
            EXPECT_LT(took, kBoundTicks);
        }
    }
}
