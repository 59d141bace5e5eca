// Two game clients race each other on the generated full track through the
// test server on 127.0.0.1, each in its own process and paced by the wall
// clock; each must see the other's bike where the other says it rode.
#include "mp_client_fixture.h"
#include "gate_steering.h"

#include "platform/time.h"
#include "track/track.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Sample {
    int32_t tick;
    float pos[3];
};

constexpr double kRaceSeconds = 14.0;

int g_still, g_backing;

// Steers towards a point past the next gate once the gate dropped; a rider
// stuck for two seconds backs up for two seconds.
void drive(Bike *b)
{
    if (g_race_tick < g_race_start_tick) {
        bike_set_throttle(b, 0);
        bike_set_front_brake(b, 1);
        bike_set_rear_brake(b, 1);
        bike_set_dab(b, 1);
        return;
    }
    const double err = gate_steering_error(b);
    const double steer = std::max(-1.0, std::min(1.0, err * 2.0));
    bike_set_steer(b, (float)steer);
    const float mph = bike_get_speed_mph(b);
    g_still = std::fabs(mph) < 1 ? g_still + 1 : 0;
    if (g_still > 256 && g_backing == 0)
        g_backing = 256;
    if (g_backing > 0) {
        g_backing--;
        g_still = 0;
        bike_set_throttle(b, 0);
        bike_set_back_up(b, 1);
        bike_set_steer(b, err > 0 ? -1.0f : 1.0f);
        return;
    }
    const float ramp = std::min(1.0f, (float)(g_race_tick - g_race_start_tick) / 256.0f);
    bike_set_back_up(b, 0);
    bike_set_throttle(b, (std::fabs(err) > 0.5 && mph > 15 ? 0.2f : 0.5f) * ramp);
    bike_set_auto_shift(b, 1);
    bike_set_front_brake(b, 0);
    bike_set_rear_brake(b, 0);
    bike_set_clutch(b, 1);
    bike_set_dab(b, 0);
    bike_set_arcade(b, 1);
}

void position(const Bike *b, float out[3])
{
    const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
    for (int k = 0; k < 3; k++)
        out[k] = (float)p[k];
}

void write_samples(FILE *f, const std::vector<Sample> &v)
{
    const int32_t n = (int32_t)v.size();
    fwrite(&n, sizeof n, 1, f);
    fwrite(v.data(), sizeof(Sample), v.size(), f);
}

bool read_samples(FILE *f, std::vector<Sample> *v)
{
    int32_t n = 0;
    if (fread(&n, sizeof n, 1, f) != 1 || n < 0 || n > 1000000)
        return false;
    v->resize((size_t)n);
    return fread(v->data(), sizeof(Sample), (size_t)n, f) == (size_t)n;
}

}  // namespace

class MpTwoClientsTest : public MpClientTest {
protected:
    // One game client: connects, races, writes its slot, its own path and
    // what it saw of the other rider. Runs in a child process; the exit
    // status says how far it came.
    int run_client(const std::string &out_path, int port, double start)
    {
        char name[64];
        snprintf(name, sizeof name, "127.0.0.1:%d", port);
        mp_connect(name);
        std::vector<Sample> own, seen;
        int other = -1;
        int32_t seen_update = -1;
        long steps = 0;
        for (;;) {
            const double wall = time_now_seconds() - start;
            if (wall > kRaceSeconds)
                break;
            if ((double)steps / 128 > wall) {
                time_sleep_for(0, 1000);
                continue;
            }
            steps++;
            g_game_clock += g_tick_seconds;
            mp_client_tick();
            Bike *me = own_bike();
            if (g_mp_state != MP_STATE_RUNNING || !me)
                continue;
            if (other < 0)
                for (int s = 0; s < RACE_MAX_SLOTS; s++)
                    if (s != g_mp_own_slot && g_race_bikes[s])
                        other = s;
            Sample own_sample = {g_race_tick, {}};
            position(me, own_sample.pos);
            own.push_back(own_sample);
            if (other >= 0 && g_mp_last_update[other] != seen_update) {
                seen_update = g_mp_last_update[other];
                Sample s = {seen_update, {}};
                position(g_race_bikes[other], s.pos);
                seen.push_back(s);
            }
            drive(me);
            if (g_mp_target_tick >= 1)
                race_tick();
        }
        if (other < 0)
            return 2;
        mp_disconnect_now();
        FILE *f = fopen(out_path.c_str(), "wb");
        if (!f)
            return 3;
        int32_t own_slot = -1;
        for (int s = 0; s < RACE_MAX_SLOTS; s++)
            if (g_race_bikes[s] && g_race_control[s] == RACE_CONTROL_LOCAL)
                own_slot = s;
        fwrite(&own_slot, sizeof own_slot, 1, f);
        write_samples(f, own);
        write_samples(f, seen);
        fclose(f);
        return 0;
    }
};

TEST_F(MpTwoClientsTest, EachSeesTheOtherFollowItsPath)
{
    options_.start_delay = 256;
    server_ = mp_server_open(options_);
    ASSERT_NE(server_, nullptr);
    const std::string dir = test_make_dir("race");
    const std::string paths[2] = {dir + "/a.bin", dir + "/b.bin"};
    const int port = mp_server_port(server_);
    const double start = time_now_seconds();
    pid_t pids[2];
    for (int i = 0; i < 2; i++) {
        pids[i] = fork();
        ASSERT_GE(pids[i], 0);
        if (pids[i] == 0) {
            // The child owns a copy of the server's socket: close it so that
            // only the parent serves.
            mp_server_close(server_);
            server_ = nullptr;
            _exit(run_client(paths[i], port, start));
        }
    }
    int done = 0, status[2] = {-1, -1};
    while (done < 2 && time_now_seconds() - start < kRaceSeconds + 30) {
        mp_server_step(server_, time_now_seconds() - start);
        for (int i = 0; i < 2; i++) {
            int st = 0;
            if (status[i] == -1 && waitpid(pids[i], &st, WNOHANG) == pids[i]) {
                status[i] = WIFEXITED(st) ? WEXITSTATUS(st) : 100;
                done++;
            }
        }
        time_sleep_for(0, 500);
    }
    for (int i = 0; i < 2; i++) {
        if (status[i] == -1) {
            kill(pids[i], SIGKILL);
            waitpid(pids[i], nullptr, 0);
        }
        ASSERT_EQ(status[i], 0) << "client " << i;
    }

    int32_t slot[2];
    std::vector<Sample> own[2], seen[2];
    for (int i = 0; i < 2; i++) {
        FILE *f = fopen(paths[i].c_str(), "rb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fread(&slot[i], sizeof slot[i], 1, f), 1u);
        ASSERT_TRUE(read_samples(f, &own[i]));
        ASSERT_TRUE(read_samples(f, &seen[i]));
        fclose(f);
    }
    EXPECT_NE(slot[0], slot[1]);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const int o = 1 - i;
        std::map<int32_t, Sample> path;
        for (const Sample &s : own[o])
            path[s.tick] = s;
        // The other rode somewhere: a path of more than 10 ft (the clients
        // keep to the wall clock, so a loaded machine gives them fewer ticks).
        ASSERT_FALSE(own[o].empty());
        float travelled = 0;
        for (size_t k = 1; k < own[o].size(); k++)
            travelled += std::hypot(own[o][k].pos[0] - own[o][k - 1].pos[0],
                                    own[o][k].pos[2] - own[o][k - 1].pos[2]);
        EXPECT_GT(travelled, 10.0f);
        int matched = 0;
        float worst = 0;
        for (const Sample &s : seen[i]) {
            auto it = path.find(s.tick);
            if (it == path.end())
                continue;
            matched++;
            const float d = std::sqrt(std::pow(s.pos[0] - it->second.pos[0], 2.0f) +
                                      std::pow(s.pos[1] - it->second.pos[1], 2.0f) +
                                      std::pow(s.pos[2] - it->second.pos[2], 2.0f));
            worst = std::max(worst, d);
        }
        EXPECT_GT(matched, 100);
        EXPECT_LT(worst, 0.5f);
    }
}
