// The track's objects in the world frame: statues in their opaque and
// reflective passes, billboards sorted back to front and batched by
// texture, the sun's lens flares, and screenshots.
#include "gfx/render.h"

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/image.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "track/track.h"
#include "platform/log.h"
#include "util/util.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

// ---- statues ------------------------------------------------------------------------------

void render_static_object(Statue *s, const float camera[3], int pass)
{
    // The offset runs from the statue to the camera, so it serves both the distance test and the
    // direction a camera-facing statue turns to.
    const float dx = camera[0] - s->x, dy = camera[1] - s->y, dz = camera[2] - s->z;
    const float d2 = dx * dx + dy * dy + dz * dz;
    const float detail = g_render_settings.model_detail;
    if (detail <= 10.0f) {
        // Both sides stay squared to save a root. Detail 5 gives a limit of 20 * 25 = 500 ft and
        // detail 10 gives 2000 ft; above 10 the test is skipped. The return comes before
        // glPushMatrix, so the matrix stack stays balanced.
        const float limit = 20.0f * detail * detail;
        if (d2 > limit * limit)
            return;
    }
    glPushMatrix();
    glTranslatef(s->x, s->y, s->z);
    const float f = s->face_camera_distance;
    // This is |f - g_lod_bias| < g_lod_scale * distance without the root. With bias 0 and scale 1,
    // a statue whose f is 100 turns only when the camera is more than 100 ft away; f = 0 means it
    // never turns.
    if (f != 0.0f && (f - g_lod_bias) * (f - g_lod_bias) < g_lod_scale * g_lod_scale * d2) {
        const float h = std::sqrt(dx * dx + dz * dz);
        // With the camera straight above or below there is no ground direction to face, so the
        // statue keeps the rotation it had.
        if (h > 0.0f) {
            const float zx = dx / h, zz = dz / h;
            // Columns right, up, toward the camera.
            const float r[9] = {zz, 0, zx, 0, 1, 0, -zx, 0, zz};
            // The turn is stored in the statue itself, so it outlives the frame: when the camera
            // comes closer than the threshold, the statue keeps its last facing.
            std::memcpy(s->rotation, r, sizeof r);
        }
    }
    const float *r = s->rotation;
    // The rotation is row-major and GL reads matrices by column, so each group of four here is one
    // column of s->rotation.
    const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, 0, 0, 0, 1};
    glMultMatrixf(m);
    glColor4f(1, 1, 1, 1);
    const float pos[3] = {s->x, s->y, s->z};
    if (pass == 0)
        model_draw_simple(s->model, camera, pos, s->rotation);
    else
        model_draw_reflective_simple(s->model, camera, pos, s->rotation);
    glPopMatrix();
}

void render_static_objects(const float camera[3])
{
    const bool shaders = g_shaders_enabled != 0;
    if (shaders)
        shader_use(SHADER_LIT);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    // The alpha is g_rider_fade, which render_scene holds at 1 while it draws statues.
    const float mat[4] = {1, 1, 1, g_rider_fade};
    glMaterialfv(GL_FRONT, GL_AMBIENT, mat);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, mat);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    Statue *statues = (Statue *)g_statues.items;
    const int count = (int)g_statues.count;
    // No statue that reaches the comparison has texture 0, and -1 forces the first bind. The two
    // zeros for the maps assume that units 1 and 2 hold no texture on entry, which the unbinding
    // after each loop keeps true. Statues are not sorted here, so only neighbours in the array
    // share a bind.
    int bound = -1, bound_normal = 0, bound_spec = 0;
    bool used1 = false, used2 = false;
    for (int i = 0; i < count; i++) {
        Statue *s = &statues[i];
        if (!s->model || !s->texture)
            continue;
        if (s->texture != bound) {
            glBindTexture(GL_TEXTURE_2D, (GLuint)s->texture);
            bound = s->texture;
            g_stat_texture_changes++;
        }
        if (shaders) {
            if (s->normal_map != bound_normal) {
                glcaps_bind_unit(1, s->normal_map);
                bound_normal = s->normal_map;
                used1 = true;
            }
            if (s->specular_map != bound_spec) {
                glcaps_bind_unit(2, s->specular_map);
                bound_spec = s->specular_map;
                used2 = true;
            }
            shader_use(s->specular_map ? SHADER_NORM_SPEC_LIT : s->normal_map ? SHADER_NORM_LIT : SHADER_LIT);
        }
        render_static_object(s, camera, 0);
    }
    // Units 1 and 2 are released only if this loop bound something there, so later draws do not
    // inherit a statue's maps.
    if (used2)
        glcaps_bind_unit(2, 0);
    if (used1)
        glcaps_bind_unit(1, 0);

    // Reflections add the sky on top.
    if (shaders)
        shader_use(SHADER_ENV);
    // With lighting off and ONE, ONE blending, the second pass adds to the colours already in the
    // frame, so it has to follow the whole opaque loop.
    glDisable(GL_LIGHTING);
    glBlendFunc(GL_ONE, GL_ONE);
    glBindTexture(GL_TEXTURE_2D, (GLuint)g_sky_env_texture);
    g_stat_texture_changes++;
    // Zero matches what is set at this point: unit 1 is empty and SHADER_ENV is in use. A program
    // switch is therefore needed only when the normal map changes. The sky texture stays bound for
    // the whole loop.
    int env_normal = 0;
    used1 = false;
    for (int i = 0; i < count; i++) {
        Statue *s = &statues[i];
        if (!s->model || !s->texture || !model_has_reflective_part(s->model))
            continue;
        if (shaders && s->normal_map != env_normal) {
            glcaps_bind_unit(1, s->normal_map);
            used1 = true;
            shader_use(s->normal_map ? SHADER_NORM_ENV : SHADER_ENV);
            env_normal = s->normal_map;
        }
        render_static_object(s, camera, 1);
    }
    if (used1)
        glcaps_bind_unit(1, 0);
    // On return blending is off with the usual alpha function restored, but lighting stays
    // disabled.
    glDisable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (shaders)
        shader_use(SHADER_FIXED);
}

// ---- billboards -------------------------------------------------------------------------

int32_t render_billboard_key(const float v[3], const float p[3], float e)
{
    // Since v points backwards from the view, a larger value is nearer the camera. Doubles are
    // used because a float cannot hold 1/1024 ft steps once 2^24 has been added.
    const double d = (double)v[0] * p[0] + (double)v[1] * p[1] + (double)v[2] * p[2];
    // The offset keeps keys non-negative down to -16384 ft along v, which matters because the
    // radix sort compares them as unsigned. A point at -10.5 ft gets -10752 + 16777216 = 16766464.
    return (int32_t)std::floor((d + e) * 1024.0 + 16777216.0);
}

void render_radix_sort(int *indices, int count, const int32_t *keys, int *scratch)
{
    int *from = indices, *to = scratch;
    for (int pass = 0; pass < 4; pass++) {
        const int shift = pass * 8;
        // Counting one slot higher makes counts[b], after the running sum, the first output place
        // for byte b. Bytes 5, 5, 7 give counts[5] = 0 and counts[7] = 2.
        int counts[257] = {};
        for (int i = 0; i < count; i++)
            counts[(((uint32_t)keys[from[i]]) >> shift & 0xff) + 1]++;
        for (int b = 0; b < 256; b++)
            counts[b + 1] += counts[b];
        // Walking forwards keeps entries with equal bytes in their earlier order; without that,
        // each pass would destroy the order made by the lower bytes.
        for (int i = 0; i < count; i++)
            to[counts[((uint32_t)keys[from[i]]) >> shift & 0xff]++] = from[i];
        std::swap(from, to);
    }
    // Four passes end back in `indices`.
}

int render_sort_billboards(Billboard *boards, int count, const float camera[3], const float v[3], int *order,
                           int *scratch)
{
    const int32_t camera_key = render_billboard_key(v, camera, 0.0f);
    // Keys are stored by billboard index, not by place in `order`, because the sort looks them up
    // through the indices it moves.
    std::vector<int32_t> keys((size_t)count);
    int kept = 0;
    for (int i = 0; i < count; i++) {
        Billboard &b = boards[i];
        keys[(size_t)i] = 0;
        // Billboards without a texture or with zero alpha are dropped here, and their sort_key
        // keeps its old value.
        if (!b.texture || b.tint[3] == 0)
            continue;
        const float p[3] = {b.x, b.y, b.z};
        // The first TRACK_ROOST_BILLBOARDS entries sort as if one full width nearer, so they draw
        // over others at the same depth. One 4 ft wide moves by 4096 key units, and it is also
        // dropped 4 ft before it reaches the camera plane.
        const float e = i < TRACK_ROOST_BILLBOARDS ? b.height * b.width_factor : 0.0f;
        b.sort_key = keys[(size_t)i] = render_billboard_key(v, p, e);
        // A key below the camera's own lies in front of it. Ascending order then means farthest
        // first, which blending needs.
        if (b.sort_key < camera_key)
            order[kept++] = i;
    }
    render_radix_sort(order, kept, keys.data(), scratch);
    return kept;
}

// The ends of a billboard's ground segment relative to the camera.
static void segment_ends(const Billboard *b, const float c[3], const float r[3], float l[2], float rr[2])
{
    // Half the width: a height of 10 with a factor of 0.5 gives 2.5 ft to each side, the same
    // extent render_billboards draws.
    const float h = b->height * b->width_factor * 0.5f;
    l[0] = b->x - r[0] * h - c[0];
    l[1] = b->z - r[2] * h - c[2];
    rr[0] = b->x + r[0] * h - c[0];
    rr[1] = b->z + r[2] * h - c[2];
}

// The sign tells the side: seen from the camera on the ground plane, a negative result means q
// lies to the left of p.
static float cross2(const float p[2], const float q[2]) { return p[0] * q[1] - p[1] * q[0]; }

int render_billboards_overlap(const Billboard *w, const Billboard *i, const float c[3], const float r[3])
{
    float wl[2], wr[2], il[2], ir[2];
    segment_ends(w, c, r, wl, wr);
    segment_ends(i, c, r, il, ir);
    // The spans overlap when W's left end is left of I's right end and I's left end is left of W's
    // right end. Edges that just line up give 0 and do not count. Distance is not compared, so the
    // caller must know which one is in front.
    return cross2(ir, wl) < 0 && cross2(wr, il) < 0;
}

void render_batch_billboards(int *order, int count, const Billboard *boards, int lookahead, const float c[3],
                             const float r[3])
{
    if (lookahead <= 1)
        return;
    // For each entry, the next one with the same texture is pulled up right behind it if nothing
    // between them forbids it. Textures A B A become A A B when the second A does not overlap B,
    // which saves a bind.
    for (int u = 0; u < count; u++) {
        const int tex = boards[order[u]].texture;
        int w = -1;
        // j - u < lookahead rather than j < u + lookahead: a huge window from
        // the settings must not overflow.
        for (int j = u + 1; j < count && j - u < lookahead; j++)
            if (boards[order[j]].texture == tex) {
                w = j;
                break;
            }
        // This covers both no match (w is -1) and a match that is already the next entry.
        if (w < u + 2)
            continue;
        bool blocked = false;
        // The entries between were sorted to draw before W. Moving W ahead of them would paint
        // them over it wherever they overlap, so one overlap cancels the move.
        for (int j = u + 1; j < w && !blocked; j++)
            blocked = render_billboards_overlap(&boards[order[w]], &boards[order[j]], c, r) != 0;
        if (blocked)
            continue;
        const int moved = order[w];
        // Shifting the entries by one, instead of swapping two, keeps their order among
        // themselves.
        for (int j = w; j > u + 1; j--)
            order[j] = order[j - 1];
        order[u + 1] = moved;
    }
}

void render_billboards(const float eye[3], const float basis[9])
{
    const int count = (int)g_billboards.count;
    if (count <= 0)
        return;
    const float v[3] = {basis[2], basis[5], basis[8]};
    // Static, so the capacity is kept from frame to frame; the pointers are taken after the resize
    // because it may move the storage.
    static std::vector<int> s_order, s_scratch;
    // The extra element holds the -1 end mark when every billboard is kept.
    s_order.resize((size_t)count + 1);
    s_scratch.resize((size_t)count + 1);
    int *order = s_order.data(), *scratch = s_scratch.data();
    Billboard *boards = (Billboard *)g_billboards.items;
    const int kept = render_sort_billboards(boards, count, eye, v, order, scratch);
    order[kept] = -1;
    const float hl = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    // A view straight up or down leaves no horizontal part to derive a right axis from, and the
    // division below would be by zero. No GL state has been changed yet.
    if (hl == 0.0f)
        return;
    // The right axis is level and of unit length whatever the pitch, so billboards stand upright.
    // A back axis of (0, 0, 1) gives (1, 0, 0).
    const float r[3] = {v[2] / hl, 0.0f, -v[0] / hl};
    render_batch_billboards(order, kept, boards, g_render_settings.billboard_lookahead, eye, r);

    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_LIGHTING);
    // Quads are tested against the world's depth but do not write their own; otherwise their
    // transparent corners would cut holes in what is drawn later.
    glDepthMask(GL_FALSE);
    int bound = -1;
    bool open = false;
    for (int k = 0; k < kept; k++) {
        const Billboard &b = boards[order[k]];
        if (b.texture != bound) {
            // GL does not allow a bind between glBegin and glEnd, so the running batch is closed
            // first. Each run of equal textures becomes one batch.
            if (open)
                glEnd();
            glBindTexture(GL_TEXTURE_2D, (GLuint)b.texture);
            g_stat_texture_changes++;
            bound = b.texture;
            glBegin(GL_QUADS);
            open = true;
        }
        const float h = b.height * b.width_factor * 0.5f, s = b.height;
        glColor4ub(b.tint[0], b.tint[1], b.tint[2], b.tint[3]);
        glTexCoord2f(0, 1);
        glVertex3f(b.x - r[0] * h, b.y, b.z - r[2] * h);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + r[0] * h, b.y, b.z + r[2] * h);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + r[0] * h, b.y + s, b.z + r[2] * h);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - r[0] * h, b.y + s, b.z - r[2] * h);
    }
    if (open)
        glEnd();
    g_stat_billboards = kept;
    // Depth writes, culling and the white colour are put back, while blending stays on and
    // lighting off.
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glColor4f(1, 1, 1, 1);
}

// ---- lens flares ------------------------------------------------------------------------

// Per track: screen position at distance 1 and visibility of each flare.
struct FlareState {
    // sx and sy are eye-space x and y divided by the distance ahead, so on screen they lie within
    // plus or minus the view half extents.
    float sx, sy, visibility;
};
static std::vector<FlareState> s_flares;

float render_flare_visibility(int index)
{
    return index >= 0 && index < (int)s_flares.size() ? s_flares[(size_t)index].visibility : 0.0f;
}

static float edge_factor(float s, float half, float m)
{
    // The factor falls linearly to 0 over the last m before either edge. With half 0.8 and m
    // 0.025, s = 0.79 gives 0.01 / 0.025 = 0.4.
    float f = 1.0f;
    if (s < m - half)
        f = (s + half) / m;
    else if (s > half - m)
        f = (half - s) / m;
    return f < 0 ? 0 : f > 1 ? 1 : f;
}

void render_lens_flares(const float camera[3], const float basis[9])
{
    const int count = (int)g_lens_flares.count;
    // Clearing comes before the early return, so render_flare_visibility reports 0 instead of old
    // values when flares are switched off.
    s_flares.assign((size_t)count, FlareState{0, 0, 0});
    if (!g_render_settings.lens_flare || count <= 0)
        return;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const float hw = g_view_half_width, hh = g_view_half_height;
    const LensFlare *flares = (const LensFlare *)g_lens_flares.items;
    for (int i = 0; i < count; i++) {
        const LensFlare &f = flares[i];
        FlareState &st = s_flares[(size_t)i];
        float u[3];
        // Kind 0 is a point in the world, so the camera is subtracted. Other kinds are used as a
        // direction, which does not shift as the camera moves.
        for (int k = 0; k < 3; k++)
            u[k] = f.kind == 0 ? f.position[k] - camera[k] : f.position[k];
        const float x = u[0] * basis[0] + u[1] * basis[3] + u[2] * basis[6];
        const float y = u[0] * basis[1] + u[1] * basis[4] + u[2] * basis[7];
        const float z = u[0] * basis[2] + u[1] * basis[5] + u[2] * basis[8];
        // Eye space looks along -z, so z must be negative. The other tests reject what is outside
        // the sides: at z = -10 and hw = 1, x must be within 10.
        if (!(z < 0) || std::fabs(x) > -z * hw || std::fabs(y) > -z * hh)
            continue;
        st.sx = x / -z;
        st.sy = y / -z;
        auto clamp01 = [](float a) { return a < 0 ? 0.0f : a > 1 ? 1.0f : a; };
        const int px = (int)(clamp01((st.sx + hw) / (2 * hw)) * vp[2]);
        // The half extents map to the whole viewport, so sx = 0 in an 800 pixel width reads column
        // 400. A flare exactly on the right or top edge lands one past the last pixel and is
        // rejected below.
        const int py = (int)(clamp01((st.sy + hh) / (2 * hh)) * vp[3]);
        if (px < 0 || px >= vp[2] || py < 0 || py >= vp[3])
            continue;
        uint8_t rgb[3] = {0, 0, 0};
        glReadPixels(vp[0] + px, vp[1] + py, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb);
        // The flare counts only where the finished frame is nearly white, so the world must be
        // drawn before this call. The depth is read back only after this test passes.
        if (rgb[0] <= 223 || rgb[1] <= 223 || rgb[2] <= 223)
            continue;
        float depth = 0;
        glReadPixels(vp[0] + px, vp[1] + py, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
        const float lin = render_depth_to_distance(depth);
        // The factor is 1 / 4999.75, the depth range, so a kind 0 flare 500 ft ahead needs about
        // 0.1: nothing nearer may cover its pixel. Kind 1 needs 0.4, roughly 2000 ft.
        const float need = f.kind == 1 ? 0.4f : clamp01((-z - 0.25f) * 0.00020001f);
        if (lin < need)
            continue;
        const float m = std::fmin(hw, hh) / 32.0f;
        st.visibility = std::fmin(edge_factor(st.sx, hw, m), edge_factor(st.sy, hh, m));
    }
    // Drawing starts only after all flares are tested, because the added light would change the
    // pixels the tests read.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDepthMask(GL_FALSE);
    for (int i = 0; i < count; i++) {
        const FlareState &st = s_flares[(size_t)i];
        if (st.visibility == 0)
            continue;
        const LensFlare &f = flares[i];
        for (int e = 0; e < f.element_count && e < TRACK_MAX_FLARE_ELEMENTS; e++) {
            const float a = f.ab[e][0], b = f.ab[e][1], size = f.size[e];
            // b moves the element along the line through the screen centre and a moves it at right
            // angles. With a = 0 and b = -0.5, a light at (0.4, 0.2) puts the element at (-0.2,
            // -0.1), across the centre.
            const float cx = b * st.sx + a * st.sy, cy = b * st.sy - a * st.sx;
            glBindTexture(GL_TEXTURE_2D, (GLuint)f.texture[e]);
            g_stat_texture_changes++;
            // The visibility scales the colour once; the blend adds the
            // texture's own alpha shape on top.
            glColor4f(st.visibility * f.colour[e][0], st.visibility * f.colour[e][1],
                      st.visibility * f.colour[e][2], 1.0f);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 1);
            // At z = -1 the screen positions are used as they are. This relies on the identity
            // model-view matrix and the GL_ALWAYS depth function set by render_scene.
            glVertex3f(cx - size, cy + size, -1);
            glTexCoord2f(0, 0);
            glVertex3f(cx - size, cy - size, -1);
            glTexCoord2f(1, 0);
            glVertex3f(cx + size, cy - size, -1);
            glTexCoord2f(1, 1);
            glVertex3f(cx + size, cy + size, -1);
            glEnd();
        }
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
}

// ---- screenshots -----------------------------------------------------------------------

static int s_screenshot_counter;

// Largest number a screenshot name may carry; longer digit runs are ignored.
static constexpr int SCREENSHOT_MAX_DIGITS = 9;

int render_next_screenshot_number(const char *const *names)
{
    int largest = 0;
    for (int i = 0; names && names[i]; i++) {
        const char *n = names[i];
        if (std::strncmp(n, "screenshot", 10) != 0)
            continue;
        const char *p = n + 10;
        int digits = 0;
        long value = 0;
        while (p[digits] >= '0' && p[digits] <= '9' && digits <= SCREENSHOT_MAX_DIGITS) {
            value = value * 10 + (p[digits] - '0');
            digits++;
        }
        // A name with no digits or with ten or more is passed over. Leading zeros count as digits
        // but not towards the value, so "screenshot012.png" gives 12.
        if (digits == 0 || digits > SCREENSHOT_MAX_DIGITS)
            continue;
        if (value > largest)
            largest = (int)value;
    }
    return largest >= 999999999 ? 999999999 : largest + 1;
}

int render_save_screenshot()
{
    int number;
    // The file listing is read only for the first screenshot; after that the counter runs on. If
    // the listing gives 8, the next call uses 9. A number is spent even when the save fails.
    if (s_screenshot_counter <= 0) {
        number = render_next_screenshot_number(vfs_list_names());
        s_screenshot_counter = number + 1;
    } else {
        number = s_screenshot_counter++;
    }
    char name[64];
    snprintf(name, sizeof name, "@screenshot%03d.png", number);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const int w = vp[2], h = vp[3];
    bool ok = false;
    if (w > 0 && h > 0) {
        uint8_t *pixels = (uint8_t *)malloc((size_t)w * (size_t)h * 3);
        if (pixels) {
            // The default alignment of 4 would pad each row: a width of 101 takes 303 bytes but
            // would be written as 304, running past the buffer.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, pixels);
            ok = img_write_png_rgb(name, pixels, w, h) != 0;
            free(pixels);
        }
    }
    if (ok) {
        con_printf("Saved \"%s\"", name + 1);
    } else {
        con_printf("Can't save %s", name + 1);
        log_printf("Can't save %s\n", name + 1);
    }
    return ok ? 1 : 0;
}
