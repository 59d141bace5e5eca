// Drawing of models: level choice, materials of normal and glowing parts,
// environment-mapped reflective parts, and the three ways of submitting a
// part (display list, client arrays, immediate mode).
#include "gfx/model.h"

#include "gfx/glcaps.h"
#include "gfx/tex.h"

#include <GL/gl.h>
#include <cmath>

// Turns a model's chain of parts into OpenGL calls in two passes: model_draw handles opaque and
// glowing parts, model_draw_reflective the reflective ones. Each pass picks one level of detail by
// camera distance, then for each part it draws sets material or colour, skins it when bones are
// given, and hands it to model_draw_part for counting and submission. Skinning and environment
// mapping write into the model's own arrays, so a part holds the result of its last draw. The
// statistics only grow here; resetting them is up to other code.
float g_camera_pos[3];
float g_camera_basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
float g_listener_velocity[3];
float g_lod_bias;
// Multiplies the measured distance: at 2, an object 10 away is treated as 20 away and reaches the
// later levels sooner.
float g_lod_scale = 1.0f;
int g_stat_model_triangles;
int g_stat_model_vertices;
int g_opt_no_vertex_arrays;

static constexpr float TWO_PI = 6.28318530717958647692f;
// The material shininess OpenGL accepts at most; a larger value would be
// refused and leave the previous part's shininess in place.
static constexpr float MAX_MATERIAL_SHININESS = 128.0f;

// Both entry points are tested together, although arrays need only the first and immediate mode
// only the second, so the two paths always agree on whether tangents are sent.
static bool tangents_on_unit1()
{
    return g_shaders_enabled && g_texture_units >= 2 && g_gl_procs.glClientActiveTextureARB &&
           g_gl_procs.glMultiTexCoord3fvARB;
}

void model_draw_arrays(const Model *part)
{
    if (!part->triangle_count)
        return;
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, part->positions);
    glNormalPointer(GL_FLOAT, 0, part->normals);
    glTexCoordPointer(2, GL_FLOAT, 0, part->texcoords);
    bool tangents = tangents_on_unit1();
    if (tangents) {
        // The texture coordinate pointer and its enable flag belong to the selected client unit.
        // Unit 0 has to be selected again afterwards, or the final disable below would hit unit 1
        // and leave unit 0 enabled.
        g_gl_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(3, GL_FLOAT, 0, part->tangents);
        g_gl_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDrawElements(GL_TRIANGLES, part->triangle_count * 3, GL_UNSIGNED_INT, part->triangles);
    if (tangents) {
        g_gl_procs.glClientActiveTextureARB(GL_TEXTURE1_ARB);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        g_gl_procs.glClientActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

void model_draw_immediate(const Model *part)
{
    bool tangents = tangents_on_unit1();
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < part->triangle_count * 3; i++) {
        uint32_t v = part->triangles[i];
        glNormal3fv(&part->normals[v * 3]);
        glTexCoord2fv(&part->texcoords[v * 2]);
        if (tangents)
            g_gl_procs.glMultiTexCoord3fvARB(GL_TEXTURE1_ARB, &part->tangents[v * 3]);
        // The vertex call comes last because it emits the vertex with whatever normal and texture
        // coordinates are current at that moment.
        glVertex3fv(&part->positions[v * 3]);
    }
    glEnd();
}

// The list takes a copy of the vertex data as it is now. Later changes to the part's arrays do not
// show in it until it is compiled again.
void model_compile_display_list(Model *part)
{
    if (!tex_gl_available())
        return;
    if (part->display_list)
        glDeleteLists(part->display_list, 1);
    part->display_list = glGenLists(1);
    // A result of 0 means no list could be made; submit then falls back to the other two ways of
    // drawing.
    if (!part->display_list)
        return;
    glNewList(part->display_list, GL_COMPILE);
    model_draw_arrays(part);
    glEndList();
}

// The display list has precedence, so g_opt_no_vertex_arrays only matters for parts that have
// none.
static void submit(const Model *part)
{
    if (part->display_list)
        glCallList(part->display_list);
    else if (g_opt_no_vertex_arrays)
        model_draw_immediate(part);
    else
        model_draw_arrays(part);
}

void model_draw_part(const Model *part)
{
    g_stat_model_triangles += part->triangle_count;
    g_stat_model_vertices += part->vertex_count;
    submit(part);
}

void model_draw_wireframe(const Model *part)
{
    for (int i = 0; i < part->triangle_count; i++) {
        glBegin(GL_LINE_LOOP);
        for (int c = 0; c < 3; c++)
            glVertex3fv(&part->positions[part->triangles[i * 3 + c] * 3]);
        glEnd();
    }
}

// Keeps the last level whose distance has been reached, starting from the base model. With levels
// at 4 and 16, bias 0 and scale 1, an object at distance 10 passes 10 >= 4, fails 10 >= 16 and
// gets the level at 4. Stopping at the first failure relies on the levels being in ascending
// order.
const Model *model_choose_lod(const Model *model, const float object_pos[3])
{
    float dx = object_pos[0] - g_camera_pos[0];
    float dy = object_pos[1] - g_camera_pos[1];
    float dz = object_pos[2] - g_camera_pos[2];
    float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    const Model *chosen = model;
    for (const Model *level = model->next_lod; level; level = level->next_lod) {
        float over = level->lod_distance - g_lod_bias;
        // A bias at or above a level's distance admits that level however near the object is.
        // Written as a negation so that a NaN distance ends the walk instead of selecting farther
        // levels.
        if (!(over <= 0 || d * g_lod_scale >= over))
            break;
        chosen = level;
    }
    return chosen;
}

void model_draw(Model *model, const float camera_pos[3], const float object_pos[3],
                const float rotation[9], const float *bone_origins, const float *bone_positions,
                const float *bone_rotations, int bone_count)
{
    (void)camera_pos;
    (void)rotation;
    if (!model)
        return;
    Model *level = const_cast<Model *>(model_choose_lod(model, object_pos));
    for (Model *part = level; part; part = part->next) {
        // Ends the walk instead of skipping, so opaque and glowing parts must come before the
        // reflective ones in the chain to be drawn.
        if (part->shininess == MODEL_SHININESS_REFLECTIVE)
            break;
        // A glowing part gets its colour through the ambient term of light 0 alone: diffuse,
        // specular and the global ambient are black. The ambient term ignores normals, so the
        // surface is not shaded by its direction to the light.
        bool glowing = part->shininess == MODEL_SHININESS_GLOWING;
        float saved_model_ambient[4], saved_light_ambient[4];
        if (glowing) {
            // The scene's ambient light comes back after the glow.
            glGetFloatv(GL_LIGHT_MODEL_AMBIENT, saved_model_ambient);
            glGetLightfv(GL_LIGHT0, GL_AMBIENT, saved_light_ambient);
            static const float black[4] = {0, 0, 0, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
            glLightfv(GL_LIGHT0, GL_AMBIENT, part->colour);
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
        } else {
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, part->colour);
            // Keeps the exponent within 0.125 to 128: 0 becomes 0.125, 32 stays, 200 becomes 128.
            float shininess = part->shininess < 0.125f ? 0.125f : part->shininess;
            if (shininess > MAX_MATERIAL_SHININESS)
                shininess = MAX_MATERIAL_SHININESS;
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, shininess);
        }
        if (bone_count > 0)
            model_skin(part, bone_origins, bone_positions, bone_rotations, bone_count);
        model_draw_part(part);
        if (glowing) {
            static const float white[4] = {1, 1, 1, 1};
            glLightModelfv(GL_LIGHT_MODEL_AMBIENT, saved_model_ambient);
            glLightfv(GL_LIGHT0, GL_AMBIENT, saved_light_ambient);
            // Normal parts never set diffuse, so they would inherit the black of the glow.
            // Specular and shininess need no such reset, because every part sets both before it is
            // drawn.
            glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
        }
    }
}

void model_env_texcoords(Model *part, const float camera_pos[3], const float object_pos[3],
                         const float rotation[9])
{
    const float *R = rotation;
    float o[3] = {object_pos[0] - camera_pos[0], object_pos[1] - camera_pos[1],
                  object_pos[2] - camera_pos[2]};
    // The camera-to-object offset in object space: Rᵀ o.
    float ol[3] = {R[0] * o[0] + R[3] * o[1] + R[6] * o[2], R[1] * o[0] + R[4] * o[1] + R[7] * o[2],
                   R[2] * o[0] + R[5] * o[1] + R[8] * o[2]};
    for (int i = 0; i < part->vertex_count; i++) {
        const float *p = &part->positions[i * 3];
        const float *n = &part->normals[i * 3];
        // The vector from the camera to the vertex in object space. Rotating the offset once,
        // rather than every vertex and normal, leaves only the reflected vector to be turned to
        // world space.
        float I[3] = {p[0] + ol[0], p[1] + ol[1], p[2] + ol[2]};
        float ndi = n[0] * I[0] + n[1] * I[1] + n[2] * I[2];
        // Mirrors the view vector at the surface, r = I − 2(n·I)n, which holds only for normals of
        // unit length.
        float r[3] = {I[0] - 2 * ndi * n[0], I[1] - 2 * ndi * n[1], I[2] - 2 * ndi * n[2]};
        float w[3] = {R[0] * r[0] + R[1] * r[1] + R[2] * r[2], R[3] * r[0] + R[4] * r[1] + R[5] * r[2],
                      R[6] * r[0] + R[7] * r[1] + R[8] * r[2]};
        float len = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float u = 0.5f, v = 0.5f;
        if (len > 0) {
            float y = w[1] / len;
            // Rounding can push the quotient just past ±1, where acos would return NaN.
            y = y > 1 ? 1 : (y < -1 ? -1 : y);
            float theta = std::acos(y);
            float hl = std::sqrt(w[0] * w[0] + w[2] * w[2]);
            // The distance from the centre (0.5, 0.5) grows with the angle from straight up. A
            // horizontal vector along +x has theta = π/2, giving u = 0.25 + 0.5 = 0.75 and v =
            // 0.5. Straight up or down there is no horizontal direction to divide by, so the
            // centre set above stays.
            if (hl > 0) {
                u = w[0] / hl * theta / TWO_PI + 0.5f;
                v = w[2] / hl * theta / TWO_PI + 0.5f;
            }
        }
        // Replaces the part's stored coordinates. They depend on the camera and the placement, so
        // they are computed anew for each draw.
        part->texcoords[i * 2] = u;
        part->texcoords[i * 2 + 1] = v;
    }
}

void model_draw_reflective(Model *model, const float camera_pos[3], const float object_pos[3],
                           const float rotation[9], const float *bone_origins,
                           const float *bone_positions, const float *bone_rotations,
                           int bone_count)
{
    if (!model)
        return;
    Model *level = const_cast<Model *>(model_choose_lod(model, object_pos));
    for (Model *part = level; part; part = part->next) {
        // Skips instead of stopping, so reflective parts are found anywhere in the chain.
        if (part->shininess != MODEL_SHININESS_REFLECTIVE)
            continue;
        // Skinning has to precede the environment coordinates, which are computed from the current
        // positions and normals.
        if (bone_count > 0)
            model_skin(part, bone_origins, bone_positions, bone_rotations, bone_count);
        if (!g_shaders_enabled)
            model_env_texcoords(part, camera_pos, object_pos, rotation);
        const float *c = part->colour;
        // The tint is scaled by its alpha and drawn with alpha 1: (1, 0.5, 0) with alpha 0.5
        // becomes (0.5, 0.25, 0).
        glColor4f(c[3] * c[0], c[3] * c[1], c[3] * c[2], 1);
        model_draw_part(part);
    }
}

void model_draw_simple(Model *model, const float camera_pos[3], const float object_pos[3],
                       const float rotation[9])
{
    // With a bone count of 0 skinning is skipped, so the null bone arrays are never read.
    model_draw(model, camera_pos, object_pos, rotation, nullptr, nullptr, nullptr, 0);
}

void model_draw_reflective_simple(Model *model, const float camera_pos[3],
                                  const float object_pos[3], const float rotation[9])
{
    model_draw_reflective(model, camera_pos, object_pos, rotation, nullptr, nullptr, nullptr, 0);
}
