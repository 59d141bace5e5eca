/*
 * Builds the GLSL programs from a few shared sources and switches between them through the ARB
 * shader object calls. Slot 0 stands for the fixed-function pipeline and holds no program.
 * shader_build_programs fills the other slots in turn, and a failure in any compile or link step
 * empties them all, so a half-built set is never kept. s_current mirrors the bound program so that
 * shader_use can skip needless switches; code that binds directly must therefore reset it. All of
 * it needs a current GL context.
 */
#include "gfx/shader.h"

#include "gfx/glcaps.h"
#include "platform/log.h"

#include <cstring>
#include <string>

// Counts switches made through shader_use; the direct binds during building and in
// shader_set_envmat are left out.
int g_stat_shader_changes;

// The two shader handles are kept beside the program so that deletion can detach and free them.
// Zero means not created.
struct ShaderSlot {
    GLhandleARB program;
    GLhandleARB vertex;
    GLhandleARB fragment;
};

static ShaderSlot s_slots[SHADER_SLOTS];
// A slot number, not a GL handle. If it disagreed with the real binding, shader_use could skip a
// switch that is needed.
static int s_current;
// Locations belong to one linked program, so they go back to -1 when the programs are deleted.
static GLint s_envmat_location[2] = {-1, -1};  // "env", "norm_env"

// ---- sources ---------------------------------------------------------------------
// GLSL 1.10 against the built-in fixed-function state. The lit vertex stage
// is shared; NORMAL_MAP adds the tangent.

static const char s_lit_vertex[] = R"(
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
void main()
{
    normal = normalize(gl_NormalMatrix * gl_Normal);
#ifdef NORMAL_MAP
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
#endif
    light = normalize(gl_LightSource[0].position.xyz);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    viewer = eye.xyz / eye.w;
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient
            + gl_LightModel.ambient * gl_FrontMaterial.ambient;
    ambient.a = min(ambient.a, 1.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
)";

// Shared by the three lit fragment stages: NORMAL_MAP perturbs the normal
// from unit 1, SPECULAR_MAP takes the specular colour and exponent from
// unit 2.
static const char s_lit_fragment[] = R"(
uniform sampler2D tex;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
#ifdef SPECULAR_MAP
uniform sampler2D smap;
#endif
varying vec3 normal;
varying vec3 light;
varying vec3 viewer;
varying vec4 diffuse;
varying vec4 ambient;
void main()
{
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    n = normalize(mat3(t, b, n) * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));
#endif
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0) {
        ndl = 0.0;
        rdl = 0.0;
    }
    vec4 colour = ambient + vec4(diffuse.rgb * ndl, 0.0);
    colour *= texture2D(tex, gl_TexCoord[0].st);
#ifdef SPECULAR_MAP
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float e = s.a * 128.0 + 0.125;
    if (e >= 127.875)
        e = gl_FrontMaterial.shininess;
    vec3 specular = s.rgb * gl_LightSource[0].specular.rgb;
#else
    float e = gl_FrontMaterial.shininess;
    vec3 specular = gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb;
#endif
    // pow(0, e) is undefined for e <= 0; no reflected light gives no highlight.
    if (rdl > 0.0)
        colour.rgb += specular * pow(rdl, e);
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    colour.rgb = mix(gl_Fog.color.rgb, colour.rgb, f);
    gl_FragColor = colour;
}
)";

// Hands the current colour on, so the caller can tint or fade the reflection. Both forms of viewer
// agree while eye.w is 1, as with ordinary camera matrices.
static const char s_env_vertex[] = R"(
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
#ifdef NORMAL_MAP
varying vec3 tangent;
#endif
void main()
{
    normal = normalize(gl_NormalMatrix * gl_Normal);
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
#ifdef NORMAL_MAP
    tangent = normalize(gl_NormalMatrix * gl_MultiTexCoord1.xyz);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    viewer = eye.xyz;
#else
    viewer = eye.xyz / eye.w;
#endif
    colour = gl_Color;
    gl_Position = ftransform();
}
)";

// Reflects the view ray in eye space, turns it into world space with envmat and looks it up in a
// round sky map. The factor is 1 / (2 pi): straight up lands on the centre, the horizon at radius
// 0.25 and straight down at 0.5. The direction (1, 0, 0) thus reads the texture at (0.75, 0.5).
static const char s_env_fragment[] = R"(
uniform sampler2D tex;
uniform mat3 envmat;
#ifdef NORMAL_MAP
uniform sampler2D nmap;
varying vec3 tangent;
#endif
varying vec3 normal;
varying vec3 viewer;
varying vec4 colour;
void main()
{
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    n = normalize(mat3(t, b, n) * (texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0));
#endif
    vec3 v = normalize(envmat * reflect(viewer, n));
    // The polar sky projection; straight up or down has no direction in the
    // plane and lands on the centre or the rim whatever it is.
    vec2 h = vec2(v.x, v.z);
    float len = length(h);
    vec2 dir = len > 0.0 ? h / len : vec2(0.0, 0.0);
    vec2 st = dir * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535 + 0.5;
    gl_FragColor = texture2D(tex, st) * colour;
}
)";

// The defines go in front of both stages, which lets one source pair serve several programs; name
// is used only in log output.
struct ShaderProgramSource {
    const char *name;
    const char *defines;
    const char *vertex;
    const char *fragment;
};

// Indexed by slot number, so the order must match the SHADER_ constants. The lit programs work out
// fog themselves, since a fragment shader replaces GL's own: 1.4427 is 1 / ln 2, which makes the
// exp2 equal to exp(-density * z). The env programs apply no fog.
static const ShaderProgramSource s_programs[SHADER_SLOTS] = {
    {nullptr, nullptr, nullptr, nullptr},
    {"lit", "", s_lit_vertex, s_lit_fragment},
    {"env", "", s_env_vertex, s_env_fragment},
    {"norm_lit", "#define NORMAL_MAP\n", s_lit_vertex, s_lit_fragment},
    {"norm_env", "#define NORMAL_MAP\n", s_env_vertex, s_env_fragment},
    {"norm_spec_lit", "#define NORMAL_MAP\n#define SPECULAR_MAP\n", s_lit_vertex, s_lit_fragment},
};

// ---- building -------------------------------------------------------------------

static bool shader_procs_present()
{
    const GlProcs &p = g_gl_procs;
    return p.glCreateShaderObjectARB && p.glShaderSourceARB && p.glCompileShaderARB &&
           p.glCreateProgramObjectARB && p.glAttachObjectARB && p.glDetachObjectARB &&
           p.glLinkProgramARB && p.glUseProgramObjectARB && p.glDeleteObjectARB &&
           p.glGetObjectParameterivARB && p.glGetInfoLogARB && p.glGetUniformLocationARB &&
           p.glUniform1iARB && p.glUniformMatrix3fvARB;
}

static void shader_log_info(GLhandleARB object, const char *what, const char *name)
{
    GLint length = 0;
    g_gl_procs.glGetObjectParameterivARB(object, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // The reported length includes the terminating zero, so 1 already means an empty log.
    if (length <= 1)
        return;
    std::string text((size_t)length, '\0');
    g_gl_procs.glGetInfoLogARB(object, length, nullptr, &text[0]);
    // Cuts the buffer at the first zero, dropping the terminator and any unused tail.
    text.resize(strnlen(text.data(), text.size()));
    if (!text.empty())
        log_printf("%s for %s:\n%s\n", what, name, text.c_str());
}

// Copes with slots in any state of completion, because each handle and entry point is tested
// before use. The build steps rely on this when they fail halfway.
void shader_delete_programs()
{
    const GlProcs &p = g_gl_procs;
    // GL puts off deleting a program that is in use, so it is unbound first.
    if (p.glUseProgramObjectARB && s_current != 0)
        p.glUseProgramObjectARB(0);
    s_current = 0;
    for (ShaderSlot &s : s_slots) {
        // A shader that is still attached is only marked for deletion, hence the detach before the
        // deletes below.
        if (p.glDetachObjectARB && s.program) {
            if (s.vertex)
                p.glDetachObjectARB(s.program, s.vertex);
            if (s.fragment)
                p.glDetachObjectARB(s.program, s.fragment);
        }
        if (p.glDeleteObjectARB) {
            if (s.vertex)
                p.glDeleteObjectARB(s.vertex);
            if (s.fragment)
                p.glDeleteObjectARB(s.fragment);
            if (s.program)
                p.glDeleteObjectARB(s.program);
        }
        // Clearing the handles makes a second call harmless and keeps freed names from being used
        // again.
        s = ShaderSlot{};
    }
    s_envmat_location[0] = s_envmat_location[1] = -1;
}

// Returns the object even when compilation fails, so the caller has to ask for the compile status.
// Zero means that no object could be created.
static GLhandleARB shader_compile(GLenum type, const char *defines, const char *source,
                                  const char *what, const char *name)
{
    const GlProcs &p = g_gl_procs;
    GLhandleARB object = p.glCreateShaderObjectARB(type);
    if (!object)
        return 0;
    // The #version line has to come before the defines and the code. GL joins the three strings,
    // and the null length array tells it that each ends in a zero.
    const GLcharARB *parts[3] = {"#version 110\n", defines, source};
    p.glShaderSourceARB(object, 3, parts, nullptr);
    p.glCompileShaderARB(object);
    shader_log_info(object, what, name);
    return object;
}

// Returns 1 with the slot filled, or 0 with every slot emptied, not just this one.
static int shader_compile_link_defines(int slot, const char *defines, const char *vertex_source,
                                       const char *fragment_source, const char *name)
{
    if (slot < 1 || slot >= SHADER_SLOTS || !shader_procs_present()) {
        shader_delete_programs();
        return 0;
    }
    const GlProcs &p = g_gl_procs;
    ShaderSlot &s = s_slots[slot];
    GLint ok = 0;
    // The handle goes into the slot at once, so the cleanup on a later failure can find it.
    s.vertex = shader_compile(GL_VERTEX_SHADER_ARB, defines, vertex_source, "vertex shader status", name);
    if (s.vertex)
        p.glGetObjectParameterivARB(s.vertex, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    if (!ok) {
        shader_delete_programs();
        return 0;
    }
    // Without this reset, the vertex shader's success would stand in for a fragment shader that
    // was never created.
    ok = 0;
    s.fragment =
        shader_compile(GL_FRAGMENT_SHADER_ARB, defines, fragment_source, "fragment shader status", name);
    if (s.fragment)
        p.glGetObjectParameterivARB(s.fragment, GL_OBJECT_COMPILE_STATUS_ARB, &ok);
    if (!ok) {
        shader_delete_programs();
        return 0;
    }
    s.program = p.glCreateProgramObjectARB();
    if (!s.program) {
        shader_delete_programs();
        return 0;
    }
    p.glAttachObjectARB(s.program, s.vertex);
    p.glAttachObjectARB(s.program, s.fragment);
    p.glLinkProgramARB(s.program);
    shader_log_info(s.program, "link status", name);
    ok = 0;
    p.glGetObjectParameterivARB(s.program, GL_OBJECT_LINK_STATUS_ARB, &ok);
    if (!ok) {
        shader_delete_programs();
        return 0;
    }
    return 1;
}

// Builds one slot from the caller's sources with no defines. Slot 0 is refused, and a failure also
// removes the programs in the other slots.
int shader_compile_link(int slot, const char *vertex_source, const char *fragment_source, const char *name)
{
    return shader_compile_link_defines(slot, "", vertex_source, fragment_source, name);
}

// glUniform1iARB writes to the bound program, so the caller must bind this slot first. A location
// of -1 means the linker kept no such uniform, and it is skipped.
static void shader_set_sampler(int slot, const char *uniform, int unit)
{
    GLint location = g_gl_procs.glGetUniformLocationARB(s_slots[slot].program, uniform);
    if (location >= 0)
        g_gl_procs.glUniform1iARB(location, unit);
}

int shader_build_programs()
{
    if (!g_shaders_enabled || !g_has_vertex_shader || !shader_procs_present())
        return 0;
    // Frees any earlier set first, since compiling overwrites the handles in the slots.
    shader_delete_programs();
    for (int slot = 1; slot < SHADER_SLOTS; slot++) {
        const ShaderProgramSource &src = s_programs[slot];
        if (!shader_compile_link_defines(slot, src.defines, src.vertex, src.fragment, src.name))
            return 0;
    }
    const GlProcs &p = g_gl_procs;
    // Samplers start at unit 0 after linking, which already suits "tex"; only the extra maps need
    // a unit assigned.
    for (int slot : {SHADER_NORM_LIT, SHADER_NORM_ENV, SHADER_NORM_SPEC_LIT}) {
        p.glUseProgramObjectARB(s_slots[slot].program);
        shader_set_sampler(slot, "nmap", 1);
        // The alpha of this map sets the highlight exponent: 0.5 gives 0.5 * 128 + 0.125 = 64.125,
        // while full alpha passes the 127.875 limit and selects the material's shininess instead.
        if (slot == SHADER_NORM_SPEC_LIT)
            shader_set_sampler(slot, "smap", 2);
    }
    p.glUseProgramObjectARB(0);
    s_current = 0;
    return 1;
}

// ---- use ---------------------------------------------------------------------------

void shader_use(int slot)
{
    // Unknown slots are ignored, leaving the present program bound, and a repeat of the current
    // slot costs no GL call.
    if (slot < 0 || slot >= SHADER_SLOTS || slot == s_current)
        return;
    // A slot that was never built holds 0, and binding 0 gives fixed-function drawing.
    if (g_gl_procs.glUseProgramObjectARB)
        g_gl_procs.glUseProgramObjectARB(s_slots[slot].program);
    s_current = slot;
    g_stat_shader_changes++;
}

int shader_current()
{
    return s_current;
}

// Gives 0 for slot 0, for numbers out of range and for slots not built.
unsigned shader_get_program(int slot)
{
    if (slot < 1 || slot >= SHADER_SLOTS)
        return 0;
    return (unsigned)s_slots[slot].program;
}

// Gives both reflection programs the camera basis, which turns eye directions into world
// directions. It leaves fixed-function drawing active, so callers select their program afterwards.
void shader_set_envmat(const float basis[9])
{
    const GlProcs &p = g_gl_procs;
    if (!p.glUseProgramObjectARB || !p.glGetUniformLocationARB || !p.glUniformMatrix3fvARB)
        return;
    // The basis is row-major; GL takes column-major matrices.
    float m[9];
    // Transposes by hand, which is why the upload passes GL_FALSE: basis[1], row 0 column 1, goes
    // to m[3].
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            m[c * 3 + r] = basis[r * 3 + c];
    const int slots[2] = {SHADER_ENV, SHADER_NORM_ENV};
    for (int i = 0; i < 2; i++) {
        GLhandleARB program = s_slots[slots[i]].program;
        if (!program)
            continue;
        p.glUseProgramObjectARB(program);
        // Looked up once per build and then reused; a uniform that was not found stays at -1 and
        // is asked for again on the next call.
        if (s_envmat_location[i] < 0)
            s_envmat_location[i] = p.glGetUniformLocationARB(program, "envmat");
        if (s_envmat_location[i] >= 0)
            p.glUniformMatrix3fvARB(s_envmat_location[i], 1, GL_FALSE, m);
    }
    // The binds above bypassed shader_use, so the binding and s_current are both put back to 0.
    // Otherwise a later shader_use of the remembered slot would return early with no program
    // bound.
    p.glUseProgramObjectARB(0);
    s_current = 0;
}
