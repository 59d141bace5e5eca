// A stuck robot gets going again: two robots tangled together and a robot
// pushed against a banner, its line on the far side, each ride on along
// their lines (normal driving again) within a bound, and a robot that ran
// past the gate it needs, wide of it, goes back through that gate within
// the bound, in a real race on the default track.
#include "ai_race_fixture.h"

#include <cstring>

#include "race/race_internal.h"

namespace {

constexpr int kBoundTicks = 128 * 20;  // 20 s

enum class Stuck { Tangle, Banner, MissedGate };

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

    // Counts the gates on the route of `b` before route point i as taken,
    // as they would have been on the way there: a robot put beyond a gate it
    // still needs heads back to it.
    static void take_gates_before(Bike *b, int i)
    {
        for (;;) {
            const int cp = lap_checkpoint_of(b->gates_passed);
            if (cp < 0 || cp >= g_checkpoint_count)
                return;
            float d2;
            const int at = nearest(b, g_checkpoints[cp].x, g_checkpoints[cp].z, &d2);
            if (!(d2 < g_checkpoints[cp].radius * g_checkpoints[cp].radius) || at >= i)
                return;
            lap_set_gate_tick(b, b->gates_passed, g_race_tick);
            lap_set_progress(b, b->gates_passed + 1);
        }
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
    const RecoveryCase cases[] = {{"two robots tangled", Stuck::Tangle},
                                  {"a robot against a banner", Stuck::Banner},
                                  {"a robot past a gate it missed", Stuck::MissedGate}};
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
        } else if (c.kind == Stuck::MissedGate) {
            const int needed = a->gates_passed;
            const int cp = lap_checkpoint_of(needed);
            ASSERT_GE(cp, 0);
            ASSERT_LT(cp, g_checkpoint_count);
            const Checkpoint &gate = g_checkpoints[cp];
            float d2;
            nearest(a, gate.x, gate.z, &d2);
            ASSERT_LT(d2, gate.radius * gate.radius) << "the line runs through the gate";
            // Beyond the gate, outside the disc that counts, riding on.
            const float l = std::sqrt(gate.dx * gate.dx + gate.dz * gate.dz);
            const float ux = gate.dx / l, uz = gate.dz / l;
            const float x = gate.x + ux * (gate.radius + 10), z = gate.z + uz * (gate.radius + 10);
            put(a, x, z, ux, uz, far_target(a, nearest(a, x, z, &d2)));
            a->recovery = 0;
            ASSERT_EQ(lap_gate_tick(a, needed), -1);
            const int from = g_race_tick;
            while (g_race_tick - from < kBoundTicks && a->gates_passed <= needed)
                race_tick();
            EXPECT_NE(lap_gate_tick(a, needed), -1) << "the gate it needed was skipped, not taken";
            EXPECT_LT(g_race_tick - from, kBoundTicks);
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
            take_gates_before(a, at);
            const int took = ticks_to_recover({0});
            EXPECT_LT(took, kBoundTicks);
        }
    }
}
