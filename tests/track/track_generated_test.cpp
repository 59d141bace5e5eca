// The tracks and scenery models the data generator writes into the game folder.
#include "track/track.h"

#include "game_folder_fixture.h"

#include "files/home.h"
#include "files/vfs.h"
#include "gfx/ground.h"
#include "track/discover.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "util/ripemd160.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

class GeneratedTracks : public GameFolderTest {};

// A file that cannot be opened gives "", the same as an empty one; dirt_tiles relies on this to
// choose its source.
std::string read_all(const std::string &name)
{
    VfsFile *f = vfs_open(name.c_str(), "rb");
    if (!f)
        return "";
    std::string bytes;
    char block[4096];
    size_t n;
    while ((n = vfs_read(f, block, sizeof block)) > 0)
        bytes.append(block, n);
    vfs_close(f);
    return bytes;
}

// Tile indices whose texture names a riding surface (dirt, packed dirt).
std::set<int> dirt_tiles(const std::string &dir)
{
    // The position in this list is the tile index, so names must be added in file order and
    // without removing duplicates.
    std::vector<std::string> names;
    std::string tileinfo = read_all("@" + dir + "/tileinfo");
    // A non-empty tileinfo wins, and texturelist is read only without one. The two are parsed
    // differently: tileinfo names a texture in the second word of its "texture" lines, while
    // texturelist has the name as the last word of each line that isn't blank.
    std::istringstream in(tileinfo.empty() ? read_all("@" + dir + "/texturelist") : tileinfo);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word)
            w.push_back(word);
        if (w.empty())
            continue;
        if (!tileinfo.empty()) {
            if (w[0] == "texture" && w.size() > 1)
                names.push_back(w[1]);
        } else {
            names.push_back(w.back());
        }
    }
    std::set<int> dirt;
    for (size_t i = 0; i < names.size(); i++) {
        // For a name without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole
        // name is kept. "a/dirt1.png" becomes "dirt1.png".
        std::string base = names[i].substr(names[i].rfind('/') + 1);
        if (base.compare(0, 4, "dirt") == 0 || base.compare(0, 6, "packed") == 0)
            dirt.insert((int)i);
    }
    return dirt;
}

// Gives -1 off the map, which is not in any set from dirt_tiles, so such a point fails the dirt
// checks instead of reading outside the array.
int tile_at(float x, float z)
{
    const Terrain *t = g_terrain;
    int tiles = 1 << t->levels;
    // floorf matters just below zero: a plain cast would turn -0.5 into tile 0, while floorf gives
    // -1 and the range test rejects it.
    int tx = (int)floorf(x / t->tile_size), tz = (int)floorf(z / t->tile_size);
    if (tx < 0 || tz < 0 || tx >= tiles || tz >= tiles)
        return -1;
    return t->tile_map[tz * tiles + tx];
}

TEST_F(GeneratedTracks, BothTracksLoadWithTimingOnTheDirt)
{
    for (const char *dir : {"rabbithill", "testtrack"}) {
        SCOPED_TRACE(dir);
        ASSERT_EQ(track_is_discovered(dir), 1);
        std::set<int> dirt = dirt_tiles(dir);
        ASSERT_FALSE(dirt.empty());
        g_track_dir = dir;
        ASSERT_EQ(track_load(), 1);
        ASSERT_GT(g_start_gate_count, 0);
        ASSERT_GT(g_checkpoint_count, 2);
        ASSERT_GT(g_first_lap_segment_count, 0);
        ASSERT_GT(g_lap_segment_count, 0);

        for (int i = 0; i < g_checkpoint_count; i++) {
            SCOPED_TRACE(i);
            const Checkpoint &c = g_checkpoints[i];
            EXPECT_EQ(dirt.count(tile_at(c.x, c.z)), 1u);
            EXPECT_NEAR(c.y, terrain_height_at(g_terrain, c.x, c.z), 1.0f);
            // Only x and z enter the length, so the direction must be of unit length in the ground
            // plane.
            EXPECT_NEAR(c.dx * c.dx + c.dz * c.dz, 1.0f, 1e-4f);
        }
        // Each gate, its statue and the first three rows of riders behind it.
        for (int g = 0; g < g_start_gate_count; g++) {
            SCOPED_TRACE(g);
            float x = g_start_gate_pos[g][0], z = g_start_gate_pos[g][2], a = g_start_gate_angle[g];
            EXPECT_EQ(dirt.count(tile_at(x, z)), 1u);
            for (int row = 0; row < 3; row++) {
                // The rows lie 0.625, 10.625 and 20.625 from the gate, measured along its angle.
                float d = (row + 1.0f / 16.0f) * 10.0f;
                EXPECT_EQ(dirt.count(tile_at(x + sinf(a) * d, z + cosf(a) * d)), 1u) << row;
            }
            const Statue *s = (const Statue *)array_get(&g_statues, g_start_gate_statue[g]);
            ASSERT_NE(s, nullptr);
            EXPECT_NE(s->shape, nullptr);  // the archive's start-gate shape
            EXPECT_EQ(dirt.count(tile_at(s->x, s->z)), 1u);
        }
        // Every file statue found its collision shape in the archive.
        for (int i = g_first_file_statue; i < g_statues.count; i++) {
            const Statue *s = (const Statue *)array_get(&g_statues, i);
            EXPECT_NE(s->shape, nullptr) << s->shape_name;
        }
        // Each track is unloaded before the next pass, so the second load doesn't start on top of
        // the first one's data.
        track_unload();
    }
}

TEST_F(GeneratedTracks, DefaultTrackIsComplete)
{
    g_track_dir = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    EXPECT_STREQ(g_track_long_name, "Rabbit Hill");
    EXPECT_GE(g_terrain->levels, 8);
    EXPECT_GE(g_start_gate_count, 10);
    EXPECT_GE(g_checkpoint_count, 12);
    // The lap closes on itself: the normal lap ends where the first one does.
    EXPECT_EQ(g_lap_gates[g_first_lap_gate_count - 1],
              g_lap_gates[g_first_lap_gate_count + g_lap_gate_count - 1]);
    int trees = 0, banners = 0;
    for (int i = g_first_file_statue; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        trees += strstr(s->model_name, "tree") != nullptr;
        banners += strstr(s->model_name, "banner") != nullptr;
    }
    EXPECT_GE(trees, 10);
    EXPECT_GE(banners, 4);
    EXPECT_GT(g_billboards.count, g_first_file_billboard);
    EXPECT_GE(g_flaggers.count, 1);
    EXPECT_GE(g_start_flagger.billboard, 0);
    EXPECT_GE(g_lap_flagger.billboard, 0);
    EXPECT_EQ(g_lens_flares.count, 1);
    EXPECT_GT(g_fog_density, 0.0f);
    EXPECT_GT(g_lighting.sun[1], 0.5f);

    // Jumps: somewhere along the lap the ground rises well above its
    // surroundings, and the field holds no cliffs the bikes could not ride.
    float steepest = 0.0f;
    const Terrain *t = g_terrain;
    for (int z = 1; z < t->samples; z++)
        for (int x = 1; x < t->samples; x++) {
            float h = t->heights[z * t->samples + x];
            steepest = fmaxf(steepest, fabsf(h - t->heights[z * t->samples + x - 1]) / t->spacing);
            steepest = fmaxf(steepest, fabsf(h - t->heights[(z - 1) * t->samples + x]) / t->spacing);
        }
    EXPECT_GT(steepest, 0.3f);
    EXPECT_LT(steepest, 1.2f);

    // Online races compare this digest between machines: the generator must
    // give these bytes everywhere (change the value only with the data).
    char hex[41];
    ripemd160_to_hex(g_track_digest, hex);
    EXPECT_STREQ(hex, "cc2060b80070eab6f7daadf392e72725f51faa7d");
}

// The editor relights what it edits from the track's lighting: the shading
// the generator ships must be what that relighting gives, or every edit
// leaves a brighter or darker rectangle behind (and Save writes it). Every
// sample, flat or sloped, reads the same after a relight of the whole track.
TEST_F(GeneratedTracks, ShippedShadingIsWhatTheGamesRelightingGives)
{
    g_track_dir = "rabbithill";
    ASSERT_EQ(track_load(), 1);
    Terrain *t = g_terrain;
    const size_t u = (size_t)t->samples;
    const std::vector<uint8_t> shipped(t->shading, t->shading + u * u * 3);
    ground_relight_rect(t, 0, 0, t->samples - 1, t->samples - 1);
    size_t differ = 0, flat = 0;
    for (size_t z = 1; z + 1 < u; z++)
        for (size_t x = 1; x + 1 < u; x++) {
            const size_t i = z * u + x;
            const float *h = t->heights;
            flat += h[i] == h[i - 1] && h[i] == h[i + 1] && h[i] == h[i - u] && h[i] == h[i + u];
        }
    for (size_t i = 0; i < shipped.size(); i++)
        differ += shipped[i] != t->shading[i];
    EXPECT_GT(flat, u) << "the track has flat ground to compare";
    EXPECT_EQ(differ, 0u);
}

// The ".zm" text models the generator puts in the archive: a "ZM1" header,
// then parts of a material line, vertex records and in-range triangles.
TEST_F(GeneratedTracks, ArchiveModelsAndShapesAreWellFormed)
{
    for (const char *name : {"@startgate.zm", "@scenery/tree.zm", "@scenery/banner.zm"}) {
        SCOPED_TRACE(name);
        std::istringstream in(read_all(name));
        std::string header;
        ASSERT_TRUE(in >> header);
        EXPECT_EQ(header, "ZM1");
        int parts = 0;
        for (;;) {
            double shininess, alpha, r, g, b;
            int v, t;
            // A failed read here ends the list of parts; the eof check after the loop then tells
            // the end of the file from a stray word.
            if (!(in >> shininess >> alpha >> r >> g >> b >> v >> t))
                break;
            parts++;
            ASSERT_GT(v, 0);
            ASSERT_GT(t, 0);
            // A vertex is eight numbers: the position at 0 to 2, the normal at 3 to 5, and two
            // more that are only checked to be readable.
            std::vector<double> vertex((size_t)v * 8);
            for (double &x : vertex)
                ASSERT_TRUE(in >> x);
            for (int i = 0; i < t; i++) {
                int index[3];
                for (int &k : index) {
                    ASSERT_TRUE(in >> k);
                    ASSERT_GE(k, 0);
                    ASSERT_LT(k, v);
                }
                // A real triangle whose vertex normals face the way its
                // winding does (counter-clockwise is the front).
                const double *p0 = &vertex[(size_t)index[0] * 8], *p1 = &vertex[(size_t)index[1] * 8],
                             *p2 = &vertex[(size_t)index[2] * 8];
                double e1[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]};
                double e2[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
                // The cross product of the two edges points to the side from which the corners run
                // counter-clockwise. Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1); swapping the
                // last two gives (0,0,-1).
                double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                               e1[0] * e2[1] - e1[1] * e2[0]};
                // The length of the cross product is twice the triangle's area, so a triangle with
                // repeated or collinear corners gives zero and fails the next check.
                double area2 = sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                ASSERT_GT(area2, 1e-4) << i;
                for (int k = 0; k < 3; k++) {
                    const double *q = &vertex[(size_t)index[k] * 8];
                    ASSERT_NEAR(q[3] * q[3] + q[4] * q[4] + q[5] * q[5], 1.0, 1e-3);
                    // Dividing by area2 makes this the cosine of the angle between the vertex
                    // normal and the face normal; above 0.5 means less than 60 degrees apart.
                    ASSERT_GT((q[3] * n[0] + q[4] * n[1] + q[5] * n[2]) / area2, 0.5) << i;
                }
            }
        }
        EXPECT_GE(parts, 1);
        EXPECT_TRUE(in.eof());
    }
    for (const char *name : {"@startgate.shp", "@scenery/tree.shp", "@scenery/banner.shp"}) {
        const CollisionShape *s = shape_load_cached(name);
        ASSERT_NE(s, nullptr) << name;
        EXPECT_GT(s->count, 0);
        EXPECT_GT(shape_get_bound_radius(s), 0.5f);
    }
}

}  // namespace
