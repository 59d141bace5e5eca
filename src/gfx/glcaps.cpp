/*
 * Asks the current OpenGL context for its strings, extensions and entry points and keeps the
 * answers in globals, which are tested before an optional feature is used. glcaps_probe has to run
 * first, with a context current: it copies the strings, sets the flags from the extension list,
 * then fetches the entry points and takes back the flags of a family that lacks one. Until then
 * the flags are 0 and one texture unit is assumed, so binding to a unit does nothing. The other
 * functions log the strings, set start-up state and clear the frame.
 */
#include "gfx/glcaps.h"

#include "platform/log.h"
#include "platform/window.h"

#include <cstring>
#include <string>

const char *g_gl_vendor = "NULL";
const char *g_gl_renderer = "NULL";
const char *g_gl_version = "NULL";
const char *g_gl_extensions = "NULL";

int g_has_generate_mipmap;
int g_has_framebuffer_object;
int g_has_multitexture;
int g_shaders_enabled;
int g_has_vertex_shader;
int g_texture_units = 1;

GlProcs g_gl_procs;

static std::string s_vendor, s_renderer, s_version, s_extensions;

enum GlcapsFamily { MULTITEXTURE, FRAMEBUFFER, SHADER_OBJECTS, VERTEX_SHADER };

struct GlcapsProcEntry {
    GlcapsFamily family;
    const char *name;
    void **slot;
};

// The fetch table: each entry point's name and where its address goes.
static const GlcapsProcEntry s_proc_table[] = {
#define GLCAPS_ENTRY(family, name, type) {family, #name, (void **)&g_gl_procs.name},
    GLCAPS_PROCS(GLCAPS_ENTRY)
#undef GLCAPS_ENTRY
};

int glcaps_has_extension(const char *extensions, const char *name)
{
    if (!extensions || !name || !*name || strchr(name, ' '))
        return 0;
    size_t len = strlen(name);
    // A hit counts only as a whole space-separated word: GL_EXT_texture must not match inside
    // GL_EXT_texture3D. After a partial hit the search goes on one character later, since the full
    // name may still follow.
    for (const char *p = strstr(extensions, name); p; p = strstr(p + 1, name)) {
        bool starts = p == extensions || p[-1] == ' ';
        bool ends = p[len] == '\0' || p[len] == ' ';
        if (starts && ends)
            return 1;
    }
    return 0;
}

static const char *glcaps_string(GLenum which, std::string *store)
{
    // glGetString gives null on failure, for instance without a context; the text "NULL" then
    // stands in, so logging and the extension search still get a valid string. The returned
    // pointer lasts until the store is next assigned.
    const GLubyte *s = glGetString(which);
    *store = s ? (const char *)s : "NULL";
    return store->c_str();
}

void glcaps_probe()
{
    g_gl_vendor = glcaps_string(GL_VENDOR, &s_vendor);
    g_gl_renderer = glcaps_string(GL_RENDERER, &s_renderer);
    g_gl_version = glcaps_string(GL_VERSION, &s_version);
    g_gl_extensions = glcaps_string(GL_EXTENSIONS, &s_extensions);

    g_has_generate_mipmap = glcaps_has_extension(g_gl_extensions, "GL_SGIS_generate_mipmap");
    g_has_framebuffer_object = glcaps_has_extension(g_gl_extensions, "GL_EXT_framebuffer_object");
    g_has_multitexture = glcaps_has_extension(g_gl_extensions, "GL_ARB_multitexture");
    g_shaders_enabled = glcaps_has_extension(g_gl_extensions, "GL_ARB_fragment_shader");
    g_has_vertex_shader = glcaps_has_extension(g_gl_extensions, "GL_ARB_vertex_shader");

    // Fetched whether or not the extension was named: a driver may export
    // entry points it does not advertise, and callers test the flags.
    for (const GlcapsProcEntry &e : s_proc_table) {
        *e.slot = win_gl_proc_address(e.name);
        if (*e.slot)
            continue;
        // One missing entry point disables its whole family. Vertex shaders also depend on the
        // shader object calls, so losing those clears both shader flags.
        switch (e.family) {
        case MULTITEXTURE:
            g_has_multitexture = 0;
            break;
        case FRAMEBUFFER:
            g_has_framebuffer_object = 0;
            break;
        case SHADER_OBJECTS:
            g_shaders_enabled = 0;
            g_has_vertex_shader = 0;
            break;
        case VERTEX_SHADER:
            g_has_vertex_shader = 0;
            break;
        }
    }

    g_texture_units = 1;
    if (g_has_multitexture) {
        // Starts at 1 because a failed query leaves the variable untouched.
        GLint units = 1;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
        if (units < 1)
            units = 1;
        g_texture_units = units;
        log_printf("%d texture units\n", g_texture_units);
    }
}

void glcaps_log_strings()
{
    log_printf("GL_VENDOR: %s\n", g_gl_vendor);
    log_printf("GL_RENDERER: %s\n", g_gl_renderer);
    log_printf("GL_VERSION: %s\n", g_gl_version);
    log_printf("GL_EXTENSIONS: %s\n", g_gl_extensions);
}

void glcaps_init_state(int flat_shading)
{
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Rows are packed without padding. Under the default alignment of 4, an RGB row 2 pixels wide
    // (6 bytes) would be read as 8 and skew the image.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (flat_shading)
        glShadeModel(GL_FLAT);
}

void glcaps_clear_frame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

int glcaps_has_texture_units()
{
    return g_gl_procs.glActiveTextureARB != nullptr && g_texture_units >= 3;
}

void glcaps_bind_unit(int u, int texture)
{
    if (!glcaps_has_texture_units())
        return;
    // The unit number is not checked against g_texture_units, so the caller keeps it in range.
    g_gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB + u);
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
        glEnable(GL_TEXTURE_2D);
    } else {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDisable(GL_TEXTURE_2D);
    }
    // Unit 0 is made active again because plain glBindTexture and glEnable calls elsewhere act on
    // whichever unit is active.
    g_gl_procs.glActiveTextureARB(GL_TEXTURE0_ARB);
}
