// The editor's tests: a terrain in memory (heights, shading, shadows, a tile
// map and a two-type tile table) set up as the editor's track, with the
// globals the tools touch restored afterwards.
#pragma once

#include "editor/editor.h"
#include "editor/editor_internal.h"
#include "gfx/ground.h"
#include "track/terrain.h"
#include "track/terrain_fixture.h"
#include "track/track.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

class EditorTest : public testing::Test {
protected:
    void SetUp() override
    {
        saved_terrain_ = g_terrain;
        saved_settings_ = g_editor_settings;
        saved_light_ = g_terrain_light;
        g_terrain_light = {{0.3f, 0.9f, 0.3f}, {1, 1, 1}, {0.2f, 0.2f, 0.2f}};
        g_editor_settings.window_height = 768;
        g_editor_settings.window_width = 1024;
    }
    void TearDown() override
    {
        editor_free();
        g_terrain = saved_terrain_;
        g_editor_settings = saved_settings_;
        g_terrain_light = saved_light_;
    }

    // An n-level field with heights fn(x, z), shading and shadows, tiles all
    // 0, the two-type table of two_type_tiles, set up in the editor.
    void make(int levels, float spacing, const std::function<float(int, int)> &fn)
    {
        t_ = new_terrain();
        Terrain *t = t_.get();
        make_field(t, levels, spacing, fn);
        const size_t u = (size_t)t->samples;
        t->shading = (uint8_t *)malloc(u * u * 3);
        std::memset(t->shading, 128, u * u * 3);
        t->shadows = (uint8_t *)calloc(u * u, 1);
        const size_t tiles = (size_t)1 << (2 * levels);
        t->tile_map = (uint8_t *)calloc(tiles, 1);
        two_type_tiles(t);
        t->min_height = t->max_height = t->heights[0];
        for (size_t i = 0; i < u * u; i++) {
            t->min_height = std::fmin(t->min_height, t->heights[i]);
            t->max_height = std::fmax(t->max_height, t->heights[i]);
        }
        g_terrain = t;
        editor_init(nullptr, t);
    }

    // Tile 0 plain type 0, tile 1 plain type 1, tiles 2..15 the transitions
    // 0-1 with masks 1..14 (the mask names the corners of type 1).
    static void two_type_tiles(Terrain *t)
    {
        t->tile_count = 16;
        t->tile_transitions[0] = 0;
        t->tile_transitions[1] = (1 << 16) | (1 << 8);
        for (int m = 1; m <= 14; m++)
            t->tile_transitions[m + 1] = (0 << 16) | (1 << 8) | m;
    }

    // The mouse on world (x, z).
    static void mouse(float x, float z)
    {
        g_editor.mouse_x = x;
        g_editor.mouse_z = z;
    }

    // One stroke as the input does it: snapshot on press (height brushes),
    // `steps` simulation steps, snapshot on release.
    static void stroke(float x, float z, int steps)
    {
        mouse(x, z);
        editor_set_status("OK");
        if (g_editor.mode <= EDITOR_SNAP)
            editor_snapshot();
        editor_stroke_begin();
        for (int i = 0; i < steps; i++)
            editor_stroke_step();
        if (g_editor.mode <= EDITOR_SNAP)
            editor_snapshot();
    }

    Terrain *t() { return t_.get(); }
    float h(int i, int j) { return t_->heights[(size_t)j * t_->samples + i]; }

    TerrainPtr t_;
    Terrain *saved_terrain_ = nullptr;
    EditorSettings saved_settings_;
    TerrainLight saved_light_;
};

// A smooth, irregular test surface.
inline float bumpy(int x, int z)
{
    return (float)(std::sin(x * 0.37) * 3.0 + std::cos(z * 0.23) * 2.0 + ((x * 7 + z * 13) % 11) * 0.1);
}
