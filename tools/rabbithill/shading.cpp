// The folder's terrain shading, lit by the game's own relighting from the
// light of the folder's lighting file, so that the editor, which relights
// what it edits, changes only the samples an edit touched.
#include "rabbithill/circuit.h"

#include "gfx/ground.h"
#include "lib/picture.h"

#include <cmath>
#include <memory>

Picture lit_shading(const Field &field)
{
    // The heights as the game reads them back from "terrain.hf", no shadows.
    const size_t n = (size_t)SAMPLES * SAMPLES;
    std::vector<float> heights(n);
    std::vector<uint8_t> shadows(n, 0);
    const float low = (float)MIN_HEIGHT, scale = ((float)MAX_HEIGHT - low) * TERRAIN_HEIGHT_QUANTUM;
    for (size_t i = 0; i < n; i++)
        heights[i] = low + (float)quantise(field.heights[i]) * scale;
    auto terrain = std::make_unique<Terrain>();
    terrain->heights = heights.data();
    terrain->shadows = shadows.data();
    terrain->samples = SAMPLES;
    terrain->spacing = (float)SPACING;

    // The light the lighting reader hands the relighting: the sun a unit vector.
    TerrainLight light{};
    const float *v = SUN_VECTOR;
    const float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int k = 0; k < 3; k++) {
        light.sun[k] = v[k] / length;
        light.sun_colour[k] = SUN_COLOUR[k];
        light.ambient[k] = AMBIENT[k];
    }
    const TerrainLight saved = g_terrain_light;
    g_terrain_light = light;
    Picture pic(SAMPLES, SAMPLES, 3);
    for (int z = 0; z < SAMPLES; z++)
        for (int x = 0; x < SAMPLES; x++)
            ground_light_sample(terrain.get(), x, z, pic.at(x, z));
    g_terrain_light = saved;
    return pic;
}
