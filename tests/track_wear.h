// How much races dig the start of a track: the ground heights over the start
// gates, the start straight and the first corner, sampled before a session
// and compared after each race. Shared by the wear test and the wear tool.
#pragma once

#include "race/lap.h"
#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

// The start area of the loaded track: points every `spacing` ft within
// `band` ft of a start gate or of the path from the gates' middle through
// the first-lap gates, over the path's first `length` ft.
inline std::vector<std::array<float, 2>> track_wear_start_area(float band = 15.0f, float length = 600.0f,
                                                              float spacing = 1.0f)
{
    std::vector<std::array<float, 2>> path, gates;
    float cx = 0, cz = 0;
    for (int i = 0; i < g_start_gate_count; i++) {
        gates.push_back({g_start_gate_pos[i][0], g_start_gate_pos[i][2]});
        cx += gates.back()[0] / (float)g_start_gate_count;
        cz += gates.back()[1] / (float)g_start_gate_count;
    }
    path.push_back({cx, cz});
    float walked = 0;
    for (int j = 0; j < g_first_lap_gate_count + g_lap_gate_count && walked < length; j++) {
        const Checkpoint &c = g_checkpoints[lap_checkpoint_of(j)];
        walked += std::hypot(c.x - path.back()[0], c.z - path.back()[1]);
        path.push_back({c.x, c.z});
    }
    auto near_area = [&](float x, float z) {
        for (const auto &g : gates)
            if (std::hypot(x - g[0], z - g[1]) < band)
                return true;
        for (size_t k = 1; k < path.size(); k++) {
            const float ax = path[k - 1][0], az = path[k - 1][1], dx = path[k][0] - ax, dz = path[k][1] - az;
            const float l2 = dx * dx + dz * dz;
            const float t = l2 > 0 ? std::clamp(((x - ax) * dx + (z - az) * dz) / l2, 0.0f, 1.0f) : 0.0f;
            if (std::hypot(x - (ax + t * dx), z - (az + t * dz)) < band)
                return true;
        }
        return false;
    };
    float x0 = 1e9f, x1 = -1e9f, z0 = 1e9f, z1 = -1e9f;
    for (const auto *list : {&path, &gates})
        for (const auto &p : *list) {
            x0 = std::min(x0, p[0]);
            x1 = std::max(x1, p[0]);
            z0 = std::min(z0, p[1]);
            z1 = std::max(z1, p[1]);
        }
    std::vector<std::array<float, 2>> points;
    for (float x = x0 - band; x <= x1 + band; x += spacing)
        for (float z = z0 - band; z <= z1 + band; z += spacing)
            if (near_area(x, z))
                points.push_back({x, z});
    return points;
}

// The ground heights at `points` (g_terrain).
inline std::vector<float> track_wear_heights(const std::vector<std::array<float, 2>> &points)
{
    std::vector<float> h;
    for (const auto &p : points)
        h.push_back(terrain_height_at(g_terrain, p[0], p[1]));
    return h;
}

// The largest height change (ft) between two samplings of the same points,
// and how many points changed by more than `limit` ft.
inline float track_wear_largest_change(const std::vector<float> &before, const std::vector<float> &after,
                                       float limit = 1.0f, int *over_limit = nullptr)
{
    float worst = 0;
    int over = 0;
    for (size_t k = 0; k < before.size() && k < after.size(); k++) {
        const float d = std::fabs(after[k] - before[k]);
        worst = std::max(worst, d);
        over += d > limit;
    }
    if (over_limit)
        *over_limit = over;
    return worst;
}
