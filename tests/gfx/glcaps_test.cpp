// Extension matching and the capability probe.
#include "gfx/glcaps.h"
#include "platform/log.h"
#include "platform/window.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A hit counts only when it is bounded by blanks or the ends of the string, and a failed one must
// not end the search: in the "_plus" case with two names, the first hit is part of a longer name
// and the second is the real one.
TEST(GlcapsExtension, WholeWordsOnly)
{
    const char *ext = "GL_ARB_multitexture_plus GL_EXT_foo GL_SGIS_generate_mipmap GL_ARB_vertex_shader";
    struct Case {
        const char *extensions;
        const char *name;
        int present;
    } cases[] = {
        {ext, "GL_ARB_multitexture", 0},         // beginning of a longer name
        {ext, "GL_ARB_vertex_shader", 1},        // last in the string
        {ext, "GL_EXT_foo", 1},                  // in the middle
        {ext, "EXT_foo", 0},                     // end of a longer name
        {ext, "GL_EXT_fo", 0},
        {ext, "GL_EXT_foo GL_SGIS_generate_mipmap", 0},  // names hold no blanks
        {ext, "", 0},
        {"GL_ARB_multitexture_plus GL_ARB_multitexture", "GL_ARB_multitexture", 1},
        {"GL_X", "GL_X", 1},
        {"GL_X ", "GL_X", 1},
        {" GL_X", "GL_X", 1},
        {"", "GL_X", 0},
        {nullptr, "GL_X", 0},
        {ext, nullptr, 0},
    };
    // The message replaces null pointers because a null char pointer must not be streamed.
    for (const Case &c : cases)
        EXPECT_EQ(glcaps_has_extension(c.extensions, c.name), c.present)
            << (c.name ? c.name : "(null)") << " in " << (c.extensions ? c.extensions : "(null)");
}

TEST(GlcapsProbe, NoContextRecordsNullStrings)
{
    // Relies on no OpenGL context being current. The probe must then store the text "NULL", not a
    // null pointer, and fall back to one texture unit.
    glcaps_probe();
    EXPECT_STREQ(g_gl_vendor, "NULL");
    EXPECT_STREQ(g_gl_renderer, "NULL");
    EXPECT_STREQ(g_gl_version, "NULL");
    EXPECT_STREQ(g_gl_extensions, "NULL");
    EXPECT_EQ(g_has_multitexture, 0);
    EXPECT_EQ(g_shaders_enabled, 0);
    EXPECT_EQ(g_texture_units, 1);
}

TEST(GlcapsProbe, SoftwareRendererHasEverything)
{
    // An empty DISPLAY counts as unset, and the test is skipped rather than failed.
    const char *d = getenv("DISPLAY");
    if (!d || !*d)
        GTEST_SKIP() << "no display";
    std::string log_path = test_make_dir("glcaps") + "/log.txt";
    // Logging state is global, so it is cleared before the log is pointed at this test's own file.
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());

    TovaWindow *w = win_open_gl("glcaps", 64, 64, 24, 0, 16, 0, 0);
    ASSERT_NE(w, nullptr);
    // The probe has to come after the window, whose context it queries, and before the logging of
    // the strings it records.
    glcaps_probe();
    glcaps_log_strings();
    EXPECT_STRNE(g_gl_vendor, "NULL");
    EXPECT_STRNE(g_gl_version, "NULL");
    EXPECT_EQ(g_has_multitexture, 1);
    EXPECT_EQ(g_has_framebuffer_object, 1);
    EXPECT_EQ(g_has_generate_mipmap, 1);
    EXPECT_EQ(g_shaders_enabled, 1);
    EXPECT_EQ(g_has_vertex_shader, 1);
    EXPECT_GE(g_texture_units, 2);

    int fetched = 0;
// GLCAPS_PROCS expands this once for each entry of its list, adding 1 when the pointer of that
// name was fetched; family and type go unused. A single null pointer makes the total fall short of
// 136, and a longer or shorter list needs that number changed too.
#define GLCAPS_COUNT(family, name, type) fetched += g_gl_procs.name != nullptr;
    GLCAPS_PROCS(GLCAPS_COUNT)
#undef GLCAPS_COUNT
    EXPECT_EQ(fetched, 136);
    win_close_gl(w);
    // The log is closed before it is read back, so that no text is still held in a buffer.
    log_close_file();

    std::string text = test_read_file(log_path);
    EXPECT_NE(text.find(std::to_string(g_texture_units) + " texture units\n"), std::string::npos);
    EXPECT_NE(text.find(std::string("GL_VENDOR: ") + g_gl_vendor + "\n"), std::string::npos);
    EXPECT_NE(text.find("GL_RENDERER: "), std::string::npos);
    EXPECT_NE(text.find("GL_VERSION: "), std::string::npos);
    // The "GL_" after the label shows that a real extension list was logged, since the fallback
    // text would read "NULL" there.
    EXPECT_NE(text.find("GL_EXTENSIONS: GL_"), std::string::npos);
    log_reset_for_test();
}

}  // namespace
