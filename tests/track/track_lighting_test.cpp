// The "lighting" file: keywords, flares, fog and the defaults.
#include "track/track.h"

#include "track_fixture.h"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Feeds small lighting files to track_read_lighting and checks the light, sky, fog and lens flare
// globals it leaves behind. SetUp swaps the texture loader for fake_texture, which numbers names
// as they are first requested, so a test can match a texture id to its name without image files.
// The name table and request list are shared by the tests and emptied before each one; TearDown
// restores the loaders and releases the flares.
std::map<std::string, int> s_ids;
std::vector<std::string> s_requests;

// Every texture loads, with an id per distinct name (1, 2, ...).
int fake_texture(const char *name)
{
    s_requests.push_back(name);
    auto it = s_ids.find(name);
    if (it != s_ids.end())
        return it->second;
    // The id is taken before the name is inserted, so the first is 1, and 0 is left to mean that
    // no texture was loaded.
    int id = (int)s_ids.size() + 1;
    s_ids[name] = id;
    return id;
}

class Lighting : public testing::Test {
protected:
    void SetUp() override
    {
        s_ids.clear();
        s_requests.clear();
        g_track_loaders.texture = fake_texture;
    }
    void TearDown() override
    {
        g_track_loaders = TrackLoaders{};
        array_release(&g_lens_flares);
    }
    void read(const std::string &text)
    {
        // The counter runs on across tests, so each call in a run writes a file of its own.
        std::string name = "light/l" + std::to_string(s_file++);
        ASSERT_TRUE(trackfix::put(name, text));
        track_read_lighting(("@" + name).c_str());
    }
    // The count check keeps a lookup from inserting the name; an extra entry would shift the ids
    // handed out later.
    int id(const char *name) { return s_ids.count(name) ? s_ids[name] : 0; }
    const LensFlare &flare(int i) { return *(const LensFlare *)array_get(&g_lens_flares, i); }
    static int s_file;
};
int Lighting::s_file;

void expect_vec(const float *v, float x, float y, float z)
{
    EXPECT_NEAR(v[0], x, 1e-6f);
    EXPECT_NEAR(v[1], y, 1e-6f);
    EXPECT_NEAR(v[2], z, 1e-6f);
}

TEST_F(Lighting, KeywordsSetLightSkyAndFog)
{
    // The text also mixes in a tab separator, blank lines, a CRLF ending and trailing spaces after
    // a file name, none of which may change the values.
    read("sun_vector [0 3 4]\n"
         "sun_color\t[0.9 0.8 0.7]\n"
         "\n"
         "   \n"
         "ambient [0.1 0.2 0.3]\r\n"
         "global_ambient [0.4 0.5 0.6]\n"
         "sky_n @sky/n.ppm\n"
         "sky_u @sky/u.ppm  \n"
         "sky_env @sky/env.png\n"
         "fog [0.5 0.6 0.7] 0.01\n");
    // The vector [0 3 4] has length 5 and is stored normalized, as 0, 0.6, 0.8.
    expect_vec(g_lighting.sun, 0.0f, 0.6f, 0.8f);
    expect_vec(g_lighting.sun_colour, 0.9f, 0.8f, 0.7f);
    expect_vec(g_lighting.ambient, 0.1f, 0.2f, 0.3f);
    expect_vec(g_lighting.global_ambient, 0.4f, 0.5f, 0.6f);
    EXPECT_EQ(g_sky_textures[0], id("@sky/n.ppm"));
    EXPECT_EQ(g_sky_textures[4], id("@sky/u.ppm"));
    // Needed beside the comparison above, since id() gives 0 for a name that was not requested and
    // two zeros would match.
    EXPECT_NE(g_sky_textures[4], 0);
    // Sides the file leaves out get the default images.
    EXPECT_EQ(g_sky_textures[1], id("@sky-e.ppm"));
    EXPECT_NE(g_sky_textures[1], 0);
    EXPECT_EQ(g_sky_env_texture, id("@sky/env.png"));
    // The file names its own environment image, so the default one must not even be requested.
    EXPECT_EQ(id("@sky-env.ppm"), 0);
    EXPECT_FLOAT_EQ(g_fog_colour[0], 0.5f);
    EXPECT_FLOAT_EQ(g_fog_colour[2], 0.7f);
    EXPECT_FLOAT_EQ(g_fog_colour[3], 1.0f);
    EXPECT_FLOAT_EQ(g_fog_density, 0.01f);
}

TEST_F(Lighting, UnknownKeywordEndsTheFileButDefaultsStillApply)
{
    // The misspelt first keyword stops the reading, so the black sun colour and the fog density of
    // 1 on the later lines must not take effect.
    read("sunvector [1 0 0]\nsun_color [0 0 0]\nfog [0 0 0] 1\n");
    float d = 1.0f / sqrtf(3.0f);
    expect_vec(g_lighting.sun, d, d, d);
    expect_vec(g_lighting.sun_colour, 1.0f, 1.0f, 1.0f);
    expect_vec(g_lighting.ambient, 0.5f, 0.5f, 0.5f);
    expect_vec(g_lighting.global_ambient, 0.2f, 0.2f, 0.2f);
    EXPECT_FLOAT_EQ(g_fog_density, 0.0f);
    const char *defaults[] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm", "@sky-w.ppm", "@sky-u.ppm"};
    for (int i = 0; i < TRACK_SKY_SIDES; i++)
        EXPECT_EQ(g_sky_textures[i], id(defaults[i])) << defaults[i];
    EXPECT_NE(g_sky_env_texture, 0);
    EXPECT_EQ(g_sky_env_texture, id("@sky-env.ppm"));
    EXPECT_EQ(g_lens_flares.count, 0);
}

TEST_F(Lighting, FlaresTakeAtMostEightElements)
{
    // Elements collect until a flare_vector or flare_point line closes them into one flare. The
    // ninth is over the limit, and its texture is not loaded either.
    std::string text;
    for (int i = 0; i < 9; i++)
        text += "flare_element [" + std::to_string(i) + " 0.5] [1 0.5 0.25] 2 @flare" + std::to_string(i) +
                ".png\n";
    text += "flare_vector [0 1 0]\n";
    text += "flare_element [1 2] [1 1 1] 1\n";                  // incomplete: ignored
    text += "flare_element [1 2] [1 1 1] 3 @p.png\n";
    text += "flare_point [10 20 30]\n";
    text += "flare_element [5 5] [1 1 1] 1 @dropped.png\n";    // after the last flare
    read(text);
    ASSERT_EQ(g_lens_flares.count, 2);
    const LensFlare &a = flare(0);
    // The kind is 1 for flare_vector and 0 for flare_point.
    EXPECT_EQ(a.kind, 1);
    EXPECT_EQ(a.element_count, TRACK_MAX_FLARE_ELEMENTS);
    EXPECT_FLOAT_EQ(a.ab[7][0], 7.0f);
    EXPECT_FLOAT_EQ(a.colour[3][2], 0.25f);
    EXPECT_FLOAT_EQ(a.size[0], 2.0f);
    EXPECT_EQ(a.texture[2], id("@flare2.png"));
    EXPECT_EQ(id("@flare8.png"), 0);
    expect_vec(a.position, 0.0f, 1.0f, 0.0f);
    const LensFlare &b = flare(1);
    EXPECT_EQ(b.kind, 0);
    // One element shows that closing the first flare emptied the pending list and that the
    // incomplete line was not counted.
    EXPECT_EQ(b.element_count, 1);
    EXPECT_FLOAT_EQ(b.size[0], 3.0f);
    expect_vec(b.position, 10.0f, 20.0f, 30.0f);
}

TEST_F(Lighting, BadValuesKeepTheDefaults)
{
    // The components of the huge sun are finite, but their squares overflow a float, so the length
    // has to be checked as well as the input.
    const struct {
        const char *label;
        const char *text;
    } cases[] = {
        {"zero sun", "sun_vector [0 0 0]\n"},
        {"short sun", "sun_vector [1 0]\n"},
        {"nan sun", "sun_vector [nan 1 0]\n"},
        {"huge sun", "sun_vector [3e38 3e38 3e38]\n"},
        {"fog of three", "fog [0.5 0.5 0.5]\n"},
        {"fog nan", "fog [0.5 0.5 0.5] nan\n"},
        {"fog negative", "fog [0.5 0.5 0.5] -1\n"},
        {"fog inf colour", "fog [inf 0.5 0.5] 0.1\n"},
    };
    float d = 1.0f / sqrtf(3.0f);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The value set here differs from the 0.5 in the fog lines, so it shows whether a colour
        // was stored although its density was missing or bad.
        g_fog_colour[0] = 1.0f;
        read(c.text);
        expect_vec(g_lighting.sun, d, d, d);
        EXPECT_TRUE(std::isfinite(g_lighting.sun[0]));
        EXPECT_FLOAT_EQ(g_fog_density, 0.0f);
        EXPECT_FLOAT_EQ(g_fog_colour[0], 1.0f);
    }
}

TEST_F(Lighting, MissingFileGivesDefaultsWithoutSkyImages)
{
    // Loading real fog and a sky image first makes the checks below prove that a missing file
    // resets old values.
    read("fog [0.1 0.1 0.1] 0.5\nsky_n @x.ppm\n");
    track_read_lighting("@light/none");
    float d = 1.0f / sqrtf(3.0f);
    expect_vec(g_lighting.sun, d, d, d);
    EXPECT_FLOAT_EQ(g_fog_density, 0.0f);
    // A file that exists gets default images for the sides it leaves out; with no file at all the
    // sides are 0.
    for (int i = 0; i < TRACK_SKY_SIDES; i++)
        EXPECT_EQ(g_sky_textures[i], 0);
    EXPECT_EQ(g_sky_env_texture, 0);
    EXPECT_EQ(g_lens_flares.count, 0);
}

}  // namespace
