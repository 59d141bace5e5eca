// The texture manager with an OpenGL context (llvmpipe under Xvfb): the cache
// by name, detail reduction and resampling as uploaded, the mip-chain upload
// with its wrap modes and border colour, memory accounting, the purge across
// generations, animations and the number plate.
#include "files/home.h"
#include "gfx/image.h"
#include "gfx/tex.h"
#include "tex_fixture.h"

#include <vector>

namespace {

// A solid-colour binary P6 picture. The pixel bytes start right after the newline behind 255,
// three per pixel, so an 8 x 8 file carries 192 bytes of colour.
std::string ppm(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int i = 0; i < w * h; i++) {
        s.push_back((char)r);
        s.push_back((char)g);
        s.push_back((char)b);
    }
    return s;
}

// The closing newline separates the frame from the next token, so several results can be joined
// into one ".seq" file. A 4 x 4 frame has 4 colour bytes and 15 * 4 = 60 zero bytes. w * h must be
// at least 1, since the residual count w * h - 1 is converted to an unsigned type.
std::string z7_frame(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    // One colour: the first pixel holds the colour, every other residual is 0.
    std::string s = "Z7\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    // The braced list keeps zero bytes, such as the green of pure red; a C string would end at the
    // first one.
    s += std::string{(char)r, (char)g, (char)b, (char)a};
    s += std::string((size_t)(w * h - 1) * 4, '\0');
    return s + "\n";
}

// -1 is not a possible size, so a query that GL rejects fails the comparison instead of looking
// like a real level. The call leaves texture 0 bound.
int level_size(int id, int level, GLenum what)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    GLint v = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, what, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// glGetTexImage is given no buffer size and writes the whole level, so w and h must be the real
// size of that level; smaller values would let it write past the vector. RGB textures come back as
// four bytes too, so texel (x, y) starts at (y * w + x) * 4.
std::vector<uint8_t> texels(int id, int level, int w, int h)
{
    std::vector<uint8_t> out((size_t)w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

GLint parameter(int id, GLenum what)
{
    glBindTexture(GL_TEXTURE_2D, (GLuint)id);
    GLint v = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, what, &v);
    glBindTexture(GL_TEXTURE_2D, 0);
    return v;
}

// Gives each test its own texture generation and detail setting and puts the globals back
// afterwards. Textures loaded by name are left to the purge in TearDown; those a test creates
// without a name it deletes itself.
class TexGl : public GlTest {
protected:
    void SetUp() override
    {
        // An override replaces the base version, so this has to be called by name, before the test
        // makes GL calls.
        GlTest::SetUp();
        saved_generation_ = g_texture_generation;
        saved_detail_ = g_texture_detail;
        // A detail level left over from elsewhere would shrink the larger textures and break the
        // size checks.
        g_texture_detail = 0;
        // The console checks search for text, so a warning from an earlier test could satisfy
        // them.
        con_clear();
    }
    void TearDown() override
    {
        // The purge compares generations, so it has to run under one the test did not use. With a
        // saved value of 0 that is 1000, while the tests use numbers from 1001 up. Textures loaded
        // in generation 0 stay.
        g_texture_generation = saved_generation_ + 1000;
        tex_purge_unused();
        g_texture_generation = saved_generation_;
        g_texture_detail = saved_detail_;
    }
    int saved_generation_ = 0, saved_detail_ = 0;
};

TEST_F(TexGl, CaseMismatchReturnsTheSameId)
{
    g_texture_generation = 1001;
    std::string name = gfx_put_file("glcase", "Grass.ppm", ppm(8, 8, 0, 200, 0));
    int id = tex_load(name.c_str());
    ASSERT_NE(id, 0);
    EXPECT_STREQ(tex_name_of(id), name.c_str());
    std::string lower = name;
    // tolower needs a value in the range of unsigned char; a plain char may be negative.
    for (char &c : lower)
        c = (char)tolower((unsigned char)c);
    EXPECT_EQ(tex_load(lower.c_str()), id);
    EXPECT_TRUE(gfx_console_has(("Warning: case mismatch on '" + lower + "'").c_str()));
    // The other spelling must neither rename the entry nor add a second one, so the exact name
    // still gives the first id.
    EXPECT_EQ(tex_load(name.c_str()), id);
    EXPECT_EQ(tex_load("@glcase/none.ppm"), 0);
}

TEST_F(TexGl, DetailReductionAsUploaded)
{
    g_texture_generation = 1002;
    // Two halvings are allowed: 512 to 256 to 128.
    g_texture_detail = 2;
    std::string square = gfx_put_file("gldetail", "big.ppm", ppm(512, 512, 90, 90, 90));
    std::string flat = gfx_put_file("gldetail", "flat.ppm", ppm(256, 64, 90, 90, 90));
    std::string full = gfx_put_file("gldetail", "full.ppm", ppm(512, 512, 90, 90, 90));
    int a = tex_load(square.c_str());
    EXPECT_EQ(level_size(a, 0, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(level_size(a, 0, GL_TEXTURE_HEIGHT), 128);
    EXPECT_EQ(level_size(a, 7, GL_TEXTURE_WIDTH), 1);  // the chain goes down to 1 x 1
    // The reduction needs both sides above 128. The height is 64, so the width stays 256 although
    // it could be halved.
    int b = tex_load(flat.c_str());
    EXPECT_EQ(level_size(b, 0, GL_TEXTURE_WIDTH), 256);
    EXPECT_EQ(level_size(b, 0, GL_TEXTURE_HEIGHT), 64);
    // "!" loads at full detail; the name without it is the same entry.
    int c = tex_load(("!" + full).c_str());
    EXPECT_EQ(level_size(c, 0, GL_TEXTURE_WIDTH), 512);
    // The detail setting is still 2 here, yet the 512-wide texture is returned: the first load
    // decides the size of an entry.
    EXPECT_EQ(tex_load(full.c_str()), c);
    EXPECT_STREQ(tex_name_of(c), full.c_str());
}

TEST_F(TexGl, NonPowerOfTwoIsResampled)
{
    g_texture_generation = 1003;
    std::string name = gfx_put_file("glnpot", "sign.ppm", ppm(100, 60, 10, 20, 30));
    int id = tex_load(name.c_str());
    ASSERT_NE(id, 0);
    // Each side grows to the next power of two by itself: 100 to 128 and 60 to 64.
    EXPECT_EQ(level_size(id, 0, GL_TEXTURE_WIDTH), 128);
    EXPECT_EQ(level_size(id, 0, GL_TEXTURE_HEIGHT), 64);
    EXPECT_TRUE(gfx_console_has(("Warning: Non power of 2 texture '" + name + "'").c_str()));
    std::vector<uint8_t> t = texels(id, 0, 128, 64);
    EXPECT_EQ(t[0], 10);
    // The blue byte of the last of 8192 texels. The source has one colour, so resampling must give
    // the same colour from the first texel to the last.
    EXPECT_EQ(t[(63 * 128 + 127) * 4 + 2], 30);
}

TEST_F(TexGl, MipChainUploadCountsEveryLevel)
{
    // 4 x 1 RGB: levels 4 x 1, 2 x 1 and 1 x 1 from consecutive data.
    const uint8_t data[21] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                              20, 21, 22, 23, 24, 25, 30, 31, 32};
    // The counter may already hold earlier uploads, so the test looks at the difference.
    unsigned before = g_texture_memory;
    int id = tex_upload_mip_chain(data, 4, 1, 3, 0, 0);
    ASSERT_NE(id, 0);
    // Three bytes per pixel over the levels: 12 + 6 + 3 = 21, the whole array.
    EXPECT_EQ(g_texture_memory - before, 21u);
    // The source has 3 bytes per pixel and the read-back 4. Level 1 starts at data[12] = 20, and
    // its second texel is data[15] = 23, found at index 4. Level 2 is data[18..20], so its blue is
    // 32.
    std::vector<uint8_t> l1 = texels(id, 1, 2, 1), l2 = texels(id, 2, 1, 1);
    EXPECT_EQ(l1[0], 20);
    EXPECT_EQ(l1[4], 23);
    EXPECT_EQ(l2[2], 32);
    EXPECT_EQ(level_size(id, 2, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MIN_FILTER), GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(parameter(id, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    // The upload was given no name, so the test deletes the texture itself.
    GLuint del = (GLuint)id;
    glDeleteTextures(1, &del);
}

TEST_F(TexGl, WrapModesAndBorderColours)
{
    g_texture_generation = 1004;
    // A border that is mostly white; one dark corner.
    std::string s = "P6\n8 8\n255\n";
    // The border of an 8 x 8 image has 28 pixels, of which 27 are white here, so white wins. The
    // counted string constructor is needed because a literal of zero bytes would come out empty.
    for (int i = 0; i < 64; i++)
        s += i == 0 ? std::string(3, '\0') : std::string(3, '\xff');
    // The ending of the name, just before the extension, selects the wrap: "-hrepeat" repeats
    // along S, "-vrepeat" along T and "-repeat" along both.
    std::string h = gfx_put_file("glwrap", "rail-hrepeat.ppm", s);
    std::string v = gfx_put_file("glwrap", "rail-vrepeat.ppm", s);
    std::string both = gfx_put_file("glwrap", "rail-repeat.ppm", s);
    int ih = tex_load(h.c_str()), iv = tex_load(v.c_str()), ib = tex_load(both.c_str());
    EXPECT_EQ(parameter(ih, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(parameter(ih, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(iv, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(parameter(iv, GL_TEXTURE_WRAP_T), GL_REPEAT);
    EXPECT_EQ(parameter(ib, GL_TEXTURE_WRAP_S), GL_REPEAT);
    EXPECT_EQ(parameter(ib, GL_TEXTURE_WRAP_T), GL_REPEAT);

    // Values the border cannot have, so a query that writes nothing does not pass.
    float border[4] = {-1, -1, -1, -1};
    glBindTexture(GL_TEXTURE_2D, (GLuint)ih);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_FLOAT_EQ(border[0], 1.0f);
    EXPECT_FLOAT_EQ(border[1], 1.0f);
    EXPECT_FLOAT_EQ(border[2], 1.0f);
    EXPECT_FLOAT_EQ(border[3], 0.0f);

    // The buffer has room for the whole chain: 4 + 1 = 5 pixels, 20 bytes. Its bytes are all 255,
    // yet the border expected below is transparent black: for this RGBA image the colour is not
    // taken from the pixels.
    std::vector<uint8_t> rgba(img_mip_chain_pixels(2, 2) * 4, 255);
    int ia = tex_create(rgba.data(), 2, 2, 4);
    glBindTexture(GL_TEXTURE_2D, (GLuint)ia);
    glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_2D, 0);
    for (float c : border)
        EXPECT_EQ(c, 0.0f);
    GLuint del = (GLuint)ia;
    glDeleteTextures(1, &del);
}

TEST_F(TexGl, PurgeAcrossGenerationsAndMemoryAccounting)
{
    std::string n_font = gfx_put_file("glgen", "font.ppm", ppm(8, 8, 1, 1, 1));
    std::string n_a = gfx_put_file("glgen", "a.ppm", ppm(8, 8, 2, 2, 2));
    std::string n_b = gfx_put_file("glgen", "b.ppm", ppm(8, 8, 3, 3, 3));
    // The bytes of one 8 x 8 RGB texture with its levels 8, 4, 2 and 1: 85 * 3 = 255.
    const unsigned chain = (64 + 16 + 4 + 1) * 3;

    g_texture_generation = 0;  // start-up
    int font = tex_load(n_font.c_str());

    g_texture_generation = 1101;  // track A
    // The counter is set to 0 by hand at each change of generation, so it measures what the new
    // generation uses.
    g_texture_memory = 0;
    int a = tex_load(n_a.c_str());
    int b = tex_load(n_b.c_str());
    EXPECT_EQ(g_texture_memory, 2 * chain);
    tex_load(n_font.c_str());  // permanent textures are not counted again
    EXPECT_EQ(g_texture_memory, 2 * chain);
    // Both textures carry the current generation, so this purge must leave them.
    tex_purge_unused();
    EXPECT_TRUE(glIsTexture((GLuint)a) && glIsTexture((GLuint)b));

    g_texture_generation = 1102;  // track B wants b only
    g_texture_memory = 0;
    // The cached id comes back, but the request moves b to generation 1102. That saves it from the
    // purge below and counts its bytes once for the new generation; the second request finds it
    // already moved and adds nothing.
    EXPECT_EQ(tex_load(n_b.c_str()), b);
    EXPECT_EQ(g_texture_memory, chain);  // counted again for the new generation
    EXPECT_EQ(tex_load(n_b.c_str()), b);
    EXPECT_EQ(g_texture_memory, chain);
    int saved_debug = g_debug_level;
    // The deletion message is expected at debug level 1, so the level is raised just around the
    // purge.
    g_debug_level = 1;
    tex_purge_unused();
    g_debug_level = saved_debug;
    EXPECT_TRUE(glIsTexture((GLuint)font));
    EXPECT_FALSE(glIsTexture((GLuint)a));
    EXPECT_TRUE(glIsTexture((GLuint)b));
    EXPECT_EQ(tex_name_of(a), nullptr);
    EXPECT_STREQ(tex_name_of(b), n_b.c_str());
    char line[128];
    // The bracket ends the number; without it "tid 1" would also match "tid 12".
    snprintf(line, sizeof line, "deleting tid %d (", a);
    EXPECT_TRUE(gfx_console_has(line));
    // Gone from the cache: a new request loads it again.
    int a2 = tex_load(n_a.c_str());
    // GL may hand out a freed id again, so a2 may equal a and the test does not compare them.
    EXPECT_NE(a2, 0);
    EXPECT_STREQ(tex_name_of(a2), n_a.c_str());
}

TEST_F(TexGl, TextureTextFromTheInfoFile)
{
    g_texture_generation = 1103;
    std::string name = gfx_put_file("glinfo", "livery.png", "");
    std::vector<uint8_t> rgb(4 * 4 * 3, 128);
    ASSERT_EQ(img_write_png_rgb(name.c_str(), rgb.data(), 4, 4), 1);
    // The text file is named after the whole image name, "livery.png.info", and substr(1) drops
    // the leading "@". It has to exist before the load.
    ASSERT_TRUE(test_write_file(gfx_home_path(name.substr(1) + ".info"),
                                "[numberbackground:ff0000]"));
    int id = tex_load(name.c_str());
    ASSERT_NE(id, 0);
    EXPECT_STREQ(tex_info_of(id), "[numberbackground:ff0000]");
    std::string plain = gfx_put_file("glinfo", "plain.ppm", ppm(4, 4, 0, 0, 0));
    EXPECT_EQ(tex_info_of(tex_load(plain.c_str())), nullptr);
}

TEST_F(TexGl, AnimationShowsTheDueFrame)
{
    g_texture_generation = 1104;
    // The header gives 4 steps, 3 frames, 8 ticks per step and looping. The steps show frames 0,
    // 1, 2, 1, so a cycle takes 32 ticks. Red, green and blue tell the frames apart.
    std::string name = gfx_put_file("glanim", "flag.seq",
                                    "ANIM1\n4 3 8 1\n0 1 2 1\n" + z7_frame(4, 4, 255, 0, 0, 255) +
                                        z7_frame(4, 4, 0, 255, 0, 255) +
                                        z7_frame(4, 4, 0, 0, 255, 255));
    int id = tex_load(name.c_str());
    ASSERT_NE(id, 0);
    EXPECT_FALSE(gfx_console_has("Non power of 2"));
    // Names the visible frame by its first texel: red gives 0, green 1, otherwise 2. The side at a
    // level is 4 >> level, so level 2 is a single texel.
    auto shown = [&](int level) {
        int side = 4 >> level;
        std::vector<uint8_t> t = texels(id, level, side, side);
        return t[0] ? 0 : (t[1] ? 1 : 2);
    };
    EXPECT_EQ(shown(0), 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // 8 / 8 is step 1, frame 1. Tick 16 below is step 2, and 32 is step 4, which wraps to 0.
    tex_update_animations(8);
    EXPECT_EQ(shown(0), 1);
    EXPECT_EQ(shown(2), 1);  // every level is replaced
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    tex_update_animations(16);
    EXPECT_EQ(shown(0), 2);
    tex_update_animations(32);
    EXPECT_EQ(shown(0), 0);
    tex_update_animations(-1);  // nothing for negative ticks
    EXPECT_EQ(shown(0), 0);

    tex_stop_animation(id);
    // Tick 40 would be step 5, wrapped to 1, and show frame 1; the stopped animation keeps frame
    // 0.
    tex_update_animations(40);
    EXPECT_EQ(shown(0), 0);
    tex_start_animation(id, 100);
    tex_update_animations(50);  // before its start: step 0
    EXPECT_EQ(shown(0), 0);
    // The ticks now count from 100: 116 - 100 = 16 gives step 2.
    tex_update_animations(116);
    EXPECT_EQ(shown(0), 2);

    // The same file again is the cached texture; a purge that drops the
    // texture drops its animation too.
    EXPECT_EQ(tex_load(name.c_str()), id);
    int animations = g_animation_list.count;
    g_texture_generation = 1105;
    tex_purge_unused();
    EXPECT_EQ(g_animation_list.count, animations - 1);
    // An entry left in the list would upload into a deleted texture here.
    tex_update_animations(200);

    // A malformed ".seq" gives no texture.
    std::string bad = gfx_put_file("glanim", "bad.seq", "ANIM1\n1 1 0 1\n0\n" + z7_frame(4, 4, 1, 1, 1, 1));
    EXPECT_EQ(tex_load(bad.c_str()), 0);
    EXPECT_TRUE(gfx_console_has("Bad .seq ticks per step 0"));
}

TEST_F(TexGl, NumberPlateWithoutDigits)
{
    const uint8_t bg[3] = {200, 100, 50}, fg[3] = {0, 0, 0};
    int id = tex_create_number_plate("7", 16, 8, bg, fg);
    ASSERT_NE(id, 0);
    std::vector<uint8_t> t = texels(id, 0, 16, 8);
    // Frame: white, transparent.
    for (int x = 0; x < 16; x++) {
        EXPECT_EQ(t[x * 4 + 3], 0);
        EXPECT_EQ(t[(7 * 16 + x) * 4 + 3], 0);
        EXPECT_EQ(t[(7 * 16 + x) * 4], 255);
    }
    // Inside, a pixel the text did not touch has the background colour.
    const uint8_t *p = &t[(3 * 16 + 5) * 4];
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 100);
    EXPECT_EQ(p[2], 50);
    EXPECT_EQ(parameter(id, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    std::vector<uint8_t> l1 = texels(id, 1, 8, 4);
    EXPECT_EQ(l1[3], 0);
    GLuint del = (GLuint)id;
    glDeleteTextures(1, &del);
}

}  // namespace

namespace {

// The textures the data generator writes into the game's archive load.
TEST_F(TexGl, GeneratedArchiveTexturesLoad)
{
    // The value is copied at once, because setenv may invalidate the pointer that getenv returned.
    std::string saved_home = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    // Both resets follow the change of KT_HOME, here and at the end, so that paths are looked up
    // under the new directory.
    home_reset_for_test();
    vfs_reset_for_test();
    g_texture_generation = 1201;
    struct Case {
        const char *name;
        int width, height;
    } cases[] = {
        {"@sky-n.ppm", 256, 256}, {"@sky-e.ppm", 256, 256}, {"@sky-s.ppm", 256, 256},
        {"@sky-w.ppm", 256, 256}, {"@sky-u.ppm", 256, 256}, {"@sky-env.ppm", 256, 256},
        {"@roost.png", 32, 32},
    };
    for (const Case &c : cases) {
        int id = tex_load(c.name);
        ASSERT_NE(id, 0) << c.name;
        EXPECT_EQ(level_size(id, 0, GL_TEXTURE_WIDTH), c.width) << c.name;
        EXPECT_EQ(level_size(id, 0, GL_TEXTURE_HEIGHT), c.height) << c.name;
    }
    // The clod is round: transparent corners, an opaque middle.
    int roost = tex_load("@roost.png");
    std::vector<uint8_t> t = texels(roost, 0, 32, 32);
    EXPECT_EQ(t[3], 0);
    // The alpha of texel (16, 16), the centre of the 32 x 32 image.
    EXPECT_GT(t[(16 * 32 + 16) * 4 + 3], 200);
    setenv("KT_HOME", saved_home.c_str(), 1);
    home_reset_for_test();
    vfs_reset_for_test();
}

}  // namespace
