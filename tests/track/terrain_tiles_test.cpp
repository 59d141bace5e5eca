// The tile surface table ("tileinfo", "texturelist") and tile transitions.
#include "files/vfs.h"
#include "gfx/tex.h"
#include "terrain_fixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr int plain(int t) { return (t << 16) | (t << 8); }

TEST(TileTransition, NamesGiveDescriptors)
{
    const char *names[] = {"grass.png", "dirt.png", "grass-dirt-0110.png", "grass-alt2.png",
                           "grass-mud-0110.png", "rock-dirt-0110.png", "dirt-road.png",
                           "grass-dirt-01x0.png", "grass-dirt"};
    const int count = 9;
    const int expect[] = {
        -1,                         // a plain tile
        -1,
        (0 << 16) | (1 << 8) | 6,   // grass to dirt, mask 0110
        plain(0),                   // an alternative texture of grass
        -256,                       // no tile "mud"
        -1,                         // no tile "rock"
        -256,                       // "dirt" then "road", and there is no "road"
        (0 << 16) | (1 << 8) | 0,   // a bad mask counts as 0
        -256,                       // no second part
    };
    for (int i = 0; i < count; i++)
        EXPECT_EQ(terrain_parse_tile_transition(names[i], names, count), expect[i]) << names[i];
    EXPECT_EQ(terrain_parse_tile_transition(nullptr, names, count), -1);

    // Tiles without a name are skipped; the first match wins.
    const char *with_gap[] = {nullptr, "dirt.png", "grass.png", "grass.z6"};
    EXPECT_EQ(terrain_parse_tile_transition("grass-dirt-1111.png", with_gap, 4), (2 << 16) | (1 << 8) | 15);

    // A first tile whose own name holds a '-': the second part starts after
    // the '-' that ends it.
    const char *hyphen[] = {"grass.png", "dirt-road.png", "dirt-road-grass-1001.png"};
    EXPECT_EQ(terrain_parse_tile_transition(hyphen[2], hyphen, 3), (1 << 16) | (0 << 8) | 9);
}

// A track folder for reading one tile file through the file layer.
struct TileFile {
    std::string track = unique_track("tiles");
    VfsFile *open(const char *name, const std::string &content)
    {
        write_track(track, {{name, content}});
        return vfs_open(("@" + track + "/" + name).c_str(), "rb");
    }
};

TerrainPtr software_terrain()
{
    TerrainPtr t = new_terrain();
    t->ground_texture_method = TERRAIN_METHOD_SOFTWARE;
    return t;
}

TEST(TileInfo, FixtureSortsClampsAndWarns)
{
    TileFile files;
    // Tile images: the file layer finds them in the same folder.
    write_track(files.track, {{"grass.ppm", "P6 2 2 255\n" + std::string(12, '\x40')},
                              {"dirt.ppm", "P6 1 1 255\nabc"}});
    std::string g = "@" + files.track + "/grass.ppm";
    std::string d = "@" + files.track + "/dirt.ppm";
    std::string text =
        "texture " + g + "\n"
        "friction 0.9 30\n"
        "  friction\t1.2 5\r\n"
        "friction -1 0\n"
        "friction 1\n"
        "roll_resist 4 12 10\n"
        "roll_resist -3 2 -1\n"
        "roll_resist 1 2\n"
        "roost texture=\"../a b.png\" count=12 r=300 g=-1 fade_a=-256 fade_r=300 \"bogus=x y\"\n"
        "roost splash=1 count=abc\n"
        "roost splash=0\n"
        "frobnicate 3\n"
        "\n"
        "addtile\n"
        "texture " + d + "\n"
        "addtile\n"
        "roost\n"
        "addtile\n"
        "texture " + g + "\n";  // after the last addtile: no tile
    for (int i = 0; i < 9; i++)
        text = "friction " + std::to_string(i + 1) + " " + std::to_string(20 - i) + "\n" + text;
    // The nine lines above come first ("friction 9 12" .. "friction 1 20"),
    // so the first eight are the tile's points and every later one warns.
    VfsFile *f = files.open("tileinfo", text);
    ASSERT_NE(f, nullptr);
    TerrainPtr t = software_terrain();
    con_clear();
    EXPECT_EQ(terrain_read_tileinfo(t.get(), f), 1);
    vfs_close(f);

    EXPECT_EQ(t->tile_count, 3);
    EXPECT_TRUE(console_contains("tileinfo warning: too many friction points"));
    EXPECT_TRUE(console_contains("tileinfo warning: bad friction parameters"));
    EXPECT_TRUE(console_contains("tileinfo warning: bad roll_resist parameters"));
    EXPECT_TRUE(console_contains("tileinfo warning: unknown roost parameter 'bogus=x y'"));
    EXPECT_TRUE(console_contains("tileinfo warning: bad count"));
    EXPECT_TRUE(console_contains("tileinfo warning: Unknown identifier 'frobnicate'"));
    EXPECT_TRUE(console_contains("Warning: bad file name '../a b.png'"));

    // Friction: the eight first points (speeds 12..19), sorted ascending.
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(t->friction_speeds[0][i], 12.0f + i);
        EXPECT_EQ(t->friction_values[0][i], 9.0f - i);
    }
    // Roll resistance: (4, 12) at 10 and (0, 2) at 2^-20, sorted; the rest unused.
    EXPECT_EQ(t->roll_resist_speeds[0][0], TERRAIN_MIN_CURVE_SPEED);
    EXPECT_EQ(t->roll_resist[0][0][0], 0.0f);
    EXPECT_EQ(t->roll_resist[0][0][1], 2.0f);
    EXPECT_EQ(t->roll_resist_speeds[0][1], 10.0f);
    EXPECT_EQ(t->roll_resist[0][1][0], 4.0f);
    EXPECT_EQ(t->roll_resist_speeds[0][2], 0.0f);
    EXPECT_EQ(t->roll_resist[0][2][0], 5.0f);
    EXPECT_EQ(t->roll_resist[0][2][1], 15.0f);

    const RoostType *r = t->roost_types[0];
    EXPECT_EQ(r[0].mode, 1);
    EXPECT_EQ(r[0].count, 12.0f);
    EXPECT_EQ(r[0].colour[0], 44);   // 300 keeps its low 8 bits
    EXPECT_EQ(r[0].colour[1], 255);  // -1 likewise
    EXPECT_EQ(r[0].colour[3], 255);
    EXPECT_EQ(r[0].fade[3], -2);     // -256 per second is -2 per tick
    EXPECT_EQ(r[0].fade[0], 2);      // 300/128 truncates to 2
    EXPECT_EQ(r[1].mode, 2);
    EXPECT_EQ(r[1].count, 0.0f);
    EXPECT_EQ(r[1].dig, 1.0f);
    EXPECT_EQ(r[2].mode, 1);
    EXPECT_EQ(r[3].mode, 0);
    EXPECT_EQ(r[3].slow_angle, 1.5707964f);
    EXPECT_EQ(r[3].fade[3], -2);

    // Tile 1: defaults and no roost at all.
    EXPECT_EQ(t->friction_values[1][0], 1.0f);
    EXPECT_EQ(t->friction_speeds[1][0], 1.0f);
    EXPECT_EQ(t->friction_speeds[1][1], 0.0f);
    EXPECT_EQ(t->roll_resist[1][0][0], 5.0f);
    EXPECT_EQ(t->roll_resist_speeds[1][0], 1.0f);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(t->roost_types[1][i].mode, 0);
    // Tile 2: an empty roost line is one normal emitter.
    EXPECT_EQ(t->roost_types[2][0].mode, 1);
    EXPECT_EQ(t->roost_types[2][1].mode, 0);

    // Images in the Software method.
    ASSERT_NE(t->tile_images[0], nullptr);
    EXPECT_EQ(t->tile_image_width[0], 2);
    EXPECT_EQ(t->tile_images[0][3], 255);  // RGBA
    EXPECT_EQ(t->tile_image_width[1], 1);
    EXPECT_EQ(t->tile_images[2], nullptr);
    EXPECT_EQ(t->tile_transitions[0], plain(0));
    EXPECT_EQ(t->tile_transitions[2], plain(2));
}

TEST(TileInfo, FrictionPointsSortBySpeed)
{
    TileFile files;
    VfsFile *f = files.open("tileinfo", "friction 0.9 30\nfriction 1.2 5\nfriction -1 0\naddtile\n");
    TerrainPtr t = software_terrain();
    terrain_read_tileinfo(t.get(), f);
    vfs_close(f);
    ASSERT_EQ(t->tile_count, 1);
    const float values[] = {0.0f, 1.2f, 0.9f, 1.0f};
    const float speeds[] = {TERRAIN_MIN_CURVE_SPEED, 5.0f, 30.0f, 0.0f};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(t->friction_values[0][i], values[i]) << i;
        EXPECT_EQ(t->friction_speeds[0][i], speeds[i]) << i;
    }
}

TEST(TileInfo, RoostLimitsQuotedNamesAndTileLimit)
{
    TileFile files;
    VfsFile *f = files.open("tileinfo",
                            "roost \"count=3\" \"\"\n"
                            "roost\nroost\nroost\nroost\n"
                            "addtile\n");
    TerrainPtr t = software_terrain();
    con_clear();
    terrain_read_tileinfo(t.get(), f);
    vfs_close(f);
    EXPECT_EQ(t->tile_count, 1);
    EXPECT_EQ(t->roost_types[0][0].count, 3.0f);
    EXPECT_TRUE(console_contains("tileinfo warning: too many roost types"));

    std::string many;
    for (int i = 0; i < 300; i++)
        many += "friction 0.5 " + std::to_string(i + 1) + "\naddtile\n";
    f = files.open("tileinfo2", many);
    terrain_read_tileinfo(t.get(), f);
    vfs_close(f);
    EXPECT_EQ(t->tile_count, 256);
    EXPECT_EQ(t->friction_speeds[255][0], 256.0f);
}

TEST(TileInfo, TransitionsUseTheTextureNames)
{
    TileFile files;
    VfsFile *f = files.open("tileinfo",
                            "texture @tiles/grass.png\naddtile\n"
                            "texture @other/dirt.png\naddtile\n"
                            "texture @tiles/grass-dirt-0110.png\naddtile\n"
                            "texture @grass-alt2.png\naddtile\n"
                            "texture @grass-mud-0110.png\naddtile\n"
                            "texture @rock-dirt-0110.png\naddtile\n"
                            "addtile\n");
    TerrainPtr t = new_terrain();
    t->ground_texture_method = TERRAIN_METHOD_HARDWARE_COPY;
    terrain_read_tileinfo(t.get(), f);
    vfs_close(f);
    ASSERT_EQ(t->tile_count, 7);
    const int expect[] = {plain(0), plain(1), (0 << 16) | (1 << 8) | 6, plain(0), -256, plain(5), plain(6)};
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(t->tile_transitions[i], expect[i]) << i;
    EXPECT_EQ(t->tile_images[0], nullptr);
    EXPECT_EQ(t->tile_textures[0], 0);
}

TEST(TileInfo, SoftwareImagesAreReducedLikeTextureManagerImages)
{
    TileFile files;
    auto ppm = [](int w, int h) {
        return "P6 " + std::to_string(w) + " " + std::to_string(h) + " 255\n" +
               std::string((size_t)w * h * 3, 'x');
    };
    write_track(files.track, {{"big.ppm", ppm(256, 256)}, {"odd.ppm", ppm(3, 5)}});
    std::string folder = "@" + files.track + "/";
    VfsFile *f = files.open("tileinfo", "texture " + folder + "big.ppm\naddtile\n"
                                        "texture !" + folder + "big.ppm\naddtile\n"
                                        "texture " + folder + "odd.ppm\naddtile\n"
                                        "texture !../big.ppm\naddtile\n");
    int saved = g_texture_detail;
    g_texture_detail = 1;
    TerrainPtr t = software_terrain();
    terrain_read_tileinfo(t.get(), f);
    g_texture_detail = saved;
    vfs_close(f);
    ASSERT_EQ(t->tile_count, 4);
    const int expect[][2] = {{128, 128}, {256, 256}, {4, 8}, {0, 0}};
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(t->tile_image_width[i], expect[i][0]);
        EXPECT_EQ(t->tile_image_height[i], expect[i][1]);
        EXPECT_EQ(t->tile_images[i] != nullptr, expect[i][0] != 0);
    }
    EXPECT_EQ(t->tile_images[0][0], 'x');
    EXPECT_EQ(t->tile_images[0][3], 255);
    // The tile's name for the transitions keeps what the file said.
    EXPECT_EQ(t->tile_transitions[1], plain(1));
}

TEST(TextureList, LinesGiveTiles)
{
    TileFile files;
    write_track(files.track, {{"grass.ppm", "P6 1 1 255\nabc"}});
    // Names are relative to the search folders ("@" is put in front).
    std::string folder = files.track + "/";
    VfsFile *f = files.open("texturelist",
                            "0.8 4 12 " + folder + "grass.ppm\n"
                            "\n"
                            "   \t\n"
                            "  dirt.ppm\r\n"
                            "1e999 2 3 " + folder + "grass-dirt-0110.ppm");
    TerrainPtr t = software_terrain();
    terrain_read_texturelist(t.get(), f);
    vfs_close(f);
    ASSERT_EQ(t->tile_count, 3);
    EXPECT_EQ(t->friction_values[0][0], 0.8f);
    EXPECT_EQ(t->friction_values[0][7], 0.8f);
    EXPECT_EQ(t->friction_speeds[0][0], 1.0f);
    EXPECT_EQ(t->friction_speeds[0][1], 0.0f);
    EXPECT_EQ(t->roll_resist[0][0][0], 4.0f);
    EXPECT_EQ(t->roll_resist[0][0][1], 12.0f);
    EXPECT_EQ(t->friction_values[1][0], 1.0f);
    EXPECT_EQ(t->roll_resist[1][0][0], 5.0f);
    EXPECT_EQ(t->roll_resist[1][0][1], 15.0f);
    // Non-finite numbers fall back to the defaults; the name is kept.
    EXPECT_EQ(t->friction_values[2][0], 1.0f);
    EXPECT_EQ(t->roost_types[0][0].mode, 1);
    EXPECT_EQ(t->roost_types[0][0].count, 10.0f);
    EXPECT_EQ(t->roost_types[0][1].mode, 0);
    ASSERT_NE(t->tile_images[0], nullptr);
    EXPECT_EQ(t->tile_images[0][0], 'a');
    EXPECT_EQ(t->tile_images[1], nullptr);
    // The last line, without a newline, keeps its whole name.
    EXPECT_EQ(t->tile_transitions[2], (0 << 16) | (1 << 8) | 6);
}

}  // namespace
