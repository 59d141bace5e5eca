// The timing gates: the start gates across the start straight, a checkpoint
// about every 150 ft of the lap with the finish line among them, and the two
// lap lists.
#include "rabbithill/circuit.h"

#include "datagen.h"

namespace {

// The lap's checkpoints: every 150 ft or so from the join, the finish line
// among them. Returns the index of the finish checkpoint.
int place_checkpoints(const Path &lap, const Field &field, std::vector<Checkpoint> *out)
{
    double finish_s = lap_s_near(lap, 350, 248);
    int count = (int)(lap.length / 150.0);
    int finish = -1;
    for (int i = 0; i < count; i++) {
        double s = 40.0 + lap.length * i / count;
        // The finish line replaces the checkpoint nearest to it.
        double next = 40.0 + lap.length * (i + 1) / count;
        if (finish < 0 && finish_s >= s - 75.0 && finish_s < next - 75.0) {
            s = finish_s;
            finish = i;
        }
        double x, z, dx, dz;
        lap_at(lap, s, &x, &z, &dx, &dz);
        Checkpoint c;
        c.x = (float)x;
        c.y = (float)field_height(field, x, z);
        c.z = (float)z;
        c.dx = (float)dx;
        c.dy = 0.0f;
        c.dz = (float)dz;
        // The first one takes the field as it funnels off the start
        // straight, spread wider than the lap's dirt: a rider pushed wide
        // there had to go back against the whole field for it.
        c.radius = (float)(i == 0 ? START_HALF_WIDTH : HALF_WIDTH + 7.0);
        c.rider_down = 0;
        out->push_back(c);
    }
    return finish;
}

}  // namespace

bool write_timing(const Path &lap, const Field &field, std::vector<Checkpoint> *lap_checkpoints)
{
    std::vector<Checkpoint> &laps = *lap_checkpoints;
    int finish = place_checkpoints(lap, field, &laps);
    if (finish < 0)
        return false;
    // The start straight's own checkpoint ends no line segment: the first
    // segment runs from the gates to the lap's first checkpoint.
    Checkpoint sc;
    sc.x = (float)(START_X1 - 120.0);
    sc.z = (float)START_Z;
    sc.y = (float)field_height(field, sc.x, sc.z);
    sc.dx = 1.0f, sc.dy = 0.0f, sc.dz = 0.0f;
    sc.radius = (float)(START_HALF_WIDTH + 6.0);
    sc.rider_down = 0;

    std::vector<Checkpoint> all = laps;
    all.push_back(sc);
    int start_cp = (int)all.size() - 1;
    std::vector<int> first, normal;
    first.push_back(start_cp + TRACK_NO_SEGMENT);
    for (int i = 0; i <= finish; i++)
        first.push_back(i);
    for (int i = finish + 1; i < (int)laps.size(); i++)
        normal.push_back(i);
    for (int i = 0; i <= finish; i++)
        normal.push_back(i);

    // Gates across the start straight, riders facing +x (angle -pi/2).
    float gate_pos[GATE_COUNT][3], gate_angle[GATE_COUNT];
    for (int i = 0; i < GATE_COUNT; i++) {
        gate_pos[i][0] = (float)GATE_X;
        gate_pos[i][1] = 0.0f;
        gate_pos[i][2] = (float)(START_Z + (i - (GATE_COUNT - 1) * 0.5) * GATE_SPACING);
        gate_angle[i] = (float)(-PI / 2.0);
    }
    const TrackTiming timing{gate_pos,     gate_angle,        GATE_COUNT,    all.data(),       (int)all.size(),
                             first.data(), (int)first.size(), normal.data(), (int)normal.size()};
    return datagen_write_game_file(folder_file("timing_gates").c_str(),
                                   [&](VfsFile *f) { return track_write_timing_to(f, timing) == 1; });
}
