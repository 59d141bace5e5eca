// The per-frame refinement and drawing of the terrain quadtree.
#include "gfx/quadtree.h"

#include "gfx/ground_internal.h"
#include "gfx/model.h"

#include <GL/gl.h>
#include <cmath>
#include <cstring>

// Fan directions as steps of half a node from its centre; odd ones are
// corners, even ones edge midpoints.
static const int DIRS[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
// Child order per camera quadrant (nearest first) and the fan base.
static const int ORDER[4][4] = {{0, 1, 2, 3}, {1, 3, 0, 2}, {2, 0, 3, 1}, {3, 2, 1, 0}};
// Turns the directions so that, for camera quadrant q, corner b + 1 belongs to the nearest child
// ORDER[q][0], b + 7 to the second, b + 3 to the third and b + 5 to the farthest.
static const int BASE[4] = {0, 6, 2, 4};
// Indexed by the mask of flagged children in nearness order: the first direction, before BASE is
// added, and the number of directions of the single fan covering the remaining quadrants. Masks 0,
// 2, 4, 6, 9 and 15 are handled by the switch in quadtree_draw_node and hold placeholders here.
static const int FAN_START[16] = {0, 2, 0, 2, 0, 4, 0, 4, 6, 0, 0, 2, 6, 6, 0, 0};
static const int FAN_COUNT[16] = {0, 7, 0, 5, 0, 5, 0, 3, 7, 0, 5, 3, 5, 3, 3, 0};

// The frame's shared state: what is bound and the fan buffers.
static int s_bound_texture;
static int s_bound_level;
// Ten vertices are the most a fan needs: the centre plus nine directions, the ninth repeating the
// first to close the ring.
static float s_positions[10 * 3];
static float s_texcoords[10 * 2];
static uint8_t s_colours[10 * 4];

static void gl_bind(void *, int texture, int)
{
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    // The texture colour replaces the vertex colour, so the white set in gl_fan does not tint it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

static void gl_fan(void *, const float *positions, const float *texcoords, int count)
{
    // The array branch ignores the pointers passed in: it reads the shared buffers through the
    // vertex pointers that quadtree_draw_terrain sets up, so it works only during that call.
    if (!g_opt_no_vertex_arrays) {
        glDisableClientState(GL_COLOR_ARRAY);
        glColor4ub(255, 255, 255, 255);
        glDrawArrays(GL_TRIANGLE_FAN, 0, count);
        return;
    }
    glColor4ub(255, 255, 255, 255);
    glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < count; i++) {
        glTexCoord2f(texcoords[2 * i], texcoords[2 * i + 1]);
        glVertex3f(positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]);
    }
    glEnd();
}

static QuadtreeSink s_sink = {gl_bind, gl_fan, nullptr};
static bool s_sink_is_gl = true;

void quadtree_set_sink(const QuadtreeSink *sink)
{
    // Remembered apart from the callbacks because quadtree_draw_terrain sets up OpenGL client
    // arrays only for the default sink.
    s_sink_is_gl = sink == nullptr;
    s_sink = sink ? *sink : QuadtreeSink{gl_bind, gl_fan, nullptr};
}

// ---- node bits ------------------------------------------------------------------------

static int node_index(int level, int x, int z)
{
    // Level 2 starts at 5, so node (1, 3) of that level has index 5 + 3 * 4 + 1 = 18.
    return quadtree_level_offset(level) + z * (1 << level) + x;
}

int quadtree_node_split(const Terrain *, int level, int x, int z)
{
    int side = 1 << level;
    // Without this test a neighbour outside the field would alias another node: (4, 0) on level 2
    // has the same index as (0, 1).
    if (x < 0 || z < 0 || x >= side || z >= side)
        return 0;
    return ground_bit(g_ground_textures.node_bits, node_index(level, x, z));
}

static void flag_split(int level, int x, int z)
{
    ground_set_bit(g_ground_textures.node_bits, node_index(level, x, z));
}

// ---- texture choice and binding -----------------------------------------------------------

static int node_texture_level(const Terrain *t, int level, int x, int z)
{
    GroundTextures &g = g_ground_textures;
    int n = t->levels;
    int detail = g_ground_texture_detail < 0 ? 0 : g_ground_texture_detail;
    // A clip texture of level tl spans 2^tl finest nodes a side and this node 2^(n - level), so
    // starting lower would pick a texture smaller than the node. From n - level = 6 upwards only
    // the far field is left.
    int first = n - level > detail ? n - level : detail;
    int tx = x << (n - level), tz = z << (n - level);
    for (int tl = first; tl < GROUND_CLIP_LEVELS; tl++) {
        int cx, cz;
        int size = ground_clip_window(t, tl, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
        int i = (tx >> tl) - cx, j = (tz >> tl) - cz;
        if (i < 0 || j < 0 || i >= size || j >= size)
            continue;
        // A tile inside the window but not rendered yet falls through to the next coarser level.
        if (g.clip_rendered[tl][j * 4 + i])
            return tl;
    }
    return QUADTREE_FAR_FIELD_LEVEL;
}

void quadtree_bind_node_texture(Terrain *t, int level, int x, int z, int texture_level)
{
    GroundTextures &g = g_ground_textures;
    int n = t->levels;
    int tx = x << (n - level), tz = z << (n - level);
    int id;
    if (texture_level < QUADTREE_FAR_FIELD_LEVEL) {
        int cx, cz;
        ground_clip_window(t, texture_level, g.camera_sample_x, g.camera_sample_z, &cx, &cz);
        // The offset in the window is wrapped into the 4 x 4 tile table, so the index stays in
        // bounds even for a node outside the window.
        int i = ((tx >> texture_level) - cx) & 3, j = ((tz >> texture_level) - cz) & 3;
        id = g.clip_textures[texture_level][j * 4 + i];
    } else {
        int f = ground_far_field_count(n);
        id = g.far_field_textures ? g.far_field_textures[(tz >> 6) * f + (tx >> 6)] : 0;
    }
    if (id == s_bound_texture && texture_level == s_bound_level)
        return;
    s_bound_texture = id;
    s_bound_level = texture_level;
    if (s_sink.bind)
        s_sink.bind(s_sink.context, id, texture_level);
}

// ---- fans ------------------------------------------------------------------------------------

// Fills the shared buffers with the fan's vertices; the vertex count.
static int build_fan(Terrain *t, int level, int x, int z, int start, int count, int texture_level)
{
    int half = ((t->samples - 1) >> level) / 2;
    // Centre in height samples; half is 1 on the finest level, where a node spans two samples.
    int cxs = (2 * x + 1) * half, czs = (2 * z + 1) * half;
    int mask = (2 << texture_level) - 1;
    // The texture origin comes from the centre, which lies strictly inside the tile, and not from
    // each vertex. At texture level 0 a centre at sample 5 gives origin 4, so the rim vertex at 6
    // gets (6 - 4) / 2 = 1; taken from the vertex itself it would wrap to 0.
    int ox = cxs & ~mask, oz = czs & ~mask;
    float scale = std::ldexp(1.0f, -(texture_level + 1));
    size_t u = (size_t)t->samples;
    int emitted = 0;
    auto put = [&](int sx, int sz) {
        s_positions[3 * emitted] = (float)sx * t->spacing;
        s_positions[3 * emitted + 1] = t->heights[(size_t)sz * u + (size_t)sx];
        s_positions[3 * emitted + 2] = (float)sz * t->spacing;
        s_texcoords[2 * emitted] = (float)(sx - ox) * scale;
        s_texcoords[2 * emitted + 1] = (float)(sz - oz) * scale;
        emitted++;
    };
    put(cxs, czs);
    for (int i = 0; i < count; i++) {
        int d = (start + i) & 7;
        int dx = DIRS[d][0], dz = DIRS[d][1];
        if (!(d & 1)) {
            int side = 1 << level;
            int nx = x + dx, nz = z + dz;
            bool outside = nx < 0 || nz < 0 || nx >= side || nz >= side;
            // An unflagged neighbour is covered by a coarser fan whose edge runs straight past
            // this midpoint. Emitting the midpoint would open a crack wherever its height is off
            // that line. On the field's border nothing adjoins, so the midpoint stays.
            if (!outside && !quadtree_node_split(t, level, nx, nz))
                continue;
        }
        put(cxs + dx * half, czs + dz * half);
    }
    g_ground_textures.ground_polygons += emitted - 1;
    return emitted;
}

void quadtree_emit_fan_arrays(Terrain *t, int level, int x, int z, int start, int count, int texture_level)
{
    int emitted = build_fan(t, level, x, z, start, count, texture_level);
    if (s_sink.fan)
        s_sink.fan(s_sink.context, s_positions, s_texcoords, emitted);
}

void quadtree_emit_fan_immediate(Terrain *t, int level, int x, int z, int start, int count,
                                 int texture_level)
{
    // Both emitters fill the same buffers and call the same sink; gl_fan makes the choice between
    // arrays and immediate mode.
    quadtree_emit_fan_arrays(t, level, x, z, start, count, texture_level);
}

static void fan(Terrain *t, int level, int x, int z, int start, int count, int texture_level)
{
    quadtree_bind_node_texture(t, level, x, z, texture_level);
    // The start may exceed 7 once the base is added: 6 + 7 = 13 becomes direction 5.
    if (g_opt_no_vertex_arrays)
        quadtree_emit_fan_immediate(t, level, x, z, start & 7, count, texture_level);
    else
        quadtree_emit_fan_arrays(t, level, x, z, start & 7, count, texture_level);
}

// ---- refinement and drawing ------------------------------------------------------------------

void quadtree_refine_node(Terrain *t, int level, int x, int z)
{
    GroundTextures &g = g_ground_textures;
    int half = ((t->samples - 1) >> level) / 2;
    float dx = (float)((2 * x + 1) * half) * t->spacing - g.camera_position[0];
    float dz = (float)((2 * z + 1) * half) * t->spacing - g.camera_position[2];
    float d2 = dx * dx + dz * dz;
    // The stored error is compared directly with a squared horizontal distance, so it is itself in
    // squared feet; camera height plays no part. The negated test also stops at a NaN. Descendants
    // of a node that stops here are not visited, whatever their own errors.
    if (!(t->node_errors[node_index(level, x, z)] > d2))
        return;
    // Flagged before the level test, so finest nodes get their bit too; a flag means the node is
    // drawn itself rather than covered by its parent's fan.
    flag_split(level, x, z);
    if (level >= t->levels)
        return;
    for (int c = 0; c < 4; c++)
        quadtree_refine_node(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1));
}

void quadtree_draw_node(Terrain *t, int level, int x, int z)
{
    GroundTextures &g = g_ground_textures;
    int n = t->levels;
    int size = (t->samples - 1) >> level;
    int x0 = x * size, z0 = z * size;
    const float *view = g.view_direction;
    // The corner of the node's box farthest along the view direction, with the height range of the
    // whole terrain. If even this one lies behind the plane through the camera, so does the whole
    // box, and the subtree is skipped.
    float corner[3] = {(float)(view[0] >= 0.0f ? x0 + size : x0) * t->spacing,
                       view[1] >= 0.0f ? t->max_height : t->min_height,
                       (float)(view[2] >= 0.0f ? z0 + size : z0) * t->spacing};
    float dot = 0.0f;
    for (int i = 0; i < 3; i++)
        dot += (corner[i] - g.camera_position[i]) * view[i];
    if (dot < 0.0f)
        return;
    int tl = node_texture_level(t, level, x, z);
    // Finest nodes have no children, so the child bits must not be looked up for them.
    if (level >= n) {
        fan(t, level, x, z, 1, 9, tl);
        return;
    }
    int half = size / 2;
    // Bit 0 is set when the camera is on the +x side of the centre, bit 1 on the +z side.
    // Everything below is drawn from the far quadrant to the near one.
    int q = (g.camera_sample_x >= x0 + half) + 2 * (g.camera_sample_z >= z0 + half);
    const int *o = ORDER[q];
    int b = BASE[q];
    auto child = [&](int c) { quadtree_draw_node(t, level + 1, 2 * x + (c & 1), 2 * z + (c >> 1)); };
    int m = 0;
    for (int i = 0; i < 4; i++)
        if (quadtree_node_split(t, level + 1, 2 * x + (o[i] & 1), 2 * z + (o[i] >> 1)))
            m |= 1 << i;
    switch (m) {
    case 0:
        fan(t, level, x, z, 1, 9, tl);
        return;
    case 15:
        child(o[3]);
        child(o[2]);
        child(o[1]);
        child(o[0]);
        return;
    case 2:
        // The ring without corner b + 7 is cut at b + 3 into a far and a near fan, so the child
        // can be drawn between them.
        fan(t, level, x, z, b + 3, 4, tl);
        child(o[1]);
        fan(t, level, x, z, b, 4, tl);
        return;
    case 4:
        fan(t, level, x, z, b + 4, 4, tl);
        child(o[2]);
        fan(t, level, x, z, b + 7, 4, tl);
        return;
    case 6:
        // With the two side children flagged, the far and near quadrants do not adjoin and need a
        // fan each. Case 9 is the same for the other diagonal.
        fan(t, level, x, z, b + 4, 3, tl);
        child(o[1]);
        child(o[2]);
        fan(t, level, x, z, b, 3, tl);
        return;
    case 9:
        child(o[3]);
        fan(t, level, x, z, b + 6, 3, tl);
        fan(t, level, x, z, b + 2, 3, tl);
        child(o[0]);
        return;
    default:
        break;
    }
    if (!(m & 8)) {
        // Here the farthest quadrant belongs to the fan, which therefore goes first.
        fan(t, level, x, z, FAN_START[m] + b, FAN_COUNT[m], tl);
        if (m & 4)
            child(o[2]);
        if (m & 2)
            child(o[1]);
    } else {
        child(o[3]);
        if (m & 4)
            child(o[2]);
        if (m & 2)
            child(o[1]);
        // For mask 11 in quadrant 1 the start is 2 + 6 = 8, direction 0, and the count 3:
        // directions 0, 1, 2 cover child 0, the only unflagged one.
        fan(t, level, x, z, FAN_START[m] + b, FAN_COUNT[m], tl);
    }
    if (m & 1)
        child(o[0]);
}

// Flags the window of nodes round the camera split at every level, widened
// where it meets the window of the next finer level, so the finest nodes
// round the camera are drawn whatever their errors.
static void force_camera_window(Terrain *t)
{
    GroundTextures &g = g_ground_textures;
    int n = t->levels;
    int finer_start[2] = {0, 0}, finer_end[2] = {0, 0};
    const int sample[2] = {g.camera_sample_x, g.camera_sample_z};
    // Runs from fine to coarse because each window is compared with the finer one before it.
    for (int level = n; level >= 1; level--) {
        int tt = n - level;
        int side = 1 << level;
        int start[2], end[2];
        for (int a = 0; a < 2; a++) {
            int hi = side - 4 > 0 ? side - 4 : 0;
            // Nodes here span 2^(tt + 1) samples. Shifting by half a node keeps the camera near
            // the middle of the four: on the finest level sample 10 gives nodes 3..6 and sample 11
            // gives 4..7.
            int c = ground_clamp(((sample[a] - (1 << tt)) >> (tt + 1)) - 1, 0, hi);
            start[a] = c;
            end[a] = c + 4 < side ? c + 4 : side;
            if (level < n) {
                // If both windows ended on the same line, nodes two levels apart could meet there;
                // one extra row keeps a node of this level between them.
                if (2 * c == finer_start[a])
                    start[a] = c - 1 > 0 ? c - 1 : 0;
                if (2 * (c + 4) == finer_end[a])
                    end[a] = c + 5 < side ? c + 5 : side;
            }
        }
        for (int z = start[1]; z < end[1]; z++)
            for (int x = start[0]; x < end[0]; x++)
                flag_split(level, x, z);
        for (int a = 0; a < 2; a++) {
            finer_start[a] = start[a];
            finer_end[a] = end[a];
        }
    }
}

void quadtree_draw_terrain(Terrain *t)
{
    GroundTextures &g = g_ground_textures;
    // Leaves the polygon count and frame counter untouched when there is nothing to draw.
    if (!t->heights || !t->node_errors || !g.node_bits)
        return;
    int n = t->levels;
    s_bound_texture = 0;
    // Matches no texture level, so the frame's first fan binds its texture.
    s_bound_level = -1;
    bool arrays = s_sink_is_gl && !g_opt_no_vertex_arrays;
    if (arrays) {
        for (uint8_t &c : s_colours)
            c = 255;
        // Set once per frame: the buffers stay in place and build_fan refills them before each
        // draw call.
        glVertexPointer(3, GL_FLOAT, 0, s_positions);
        glTexCoordPointer(2, GL_FLOAT, 0, s_texcoords);
        glColorPointer(4, GL_UNSIGNED_BYTE, 0, s_colours);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Positions far outside the field (or not finite) pin the sample far
    // away so the shifts below stay defined.
    auto sample_of = [t](float c) {
        float v = std::floor(c * t->inverse_spacing);
        // Written negated so that a NaN is caught here as well.
        if (!(v > -1.0e8f))
            return -100000000;
        return v > 1.0e8f ? 100000000 : (int)v;
    };
    g.camera_sample_x = sample_of(g.camera_position[0]);
    g.camera_sample_z = sample_of(g.camera_position[2]);
    g.ground_polygons = 0;
    const float *view = g.view_direction;
    // Bits 0, 1 and 2 stand for x, y and z not negative: view (0.5, -0.2, 0.7) gives 5.
    g.view_octant = (view[0] >= 0.0f) | (view[1] >= 0.0f) << 1 | (view[2] >= 0.0f) << 2;

    int nodes = terrain_node_count(n);
    memset(g.node_bits, 0, (size_t)(nodes + 7) / 8);
    // Flags all levels down to n - 6, plus the first node of level n - 5. Nodes above level n - 6
    // then have four flagged children and draw no fan, so no fan spans more than the 64 finest
    // nodes of a far-field texture. Needs at least 5 levels, as the offset shifts by n - 5.
    int always = quadtree_level_offset(n - 5) + 1;
    for (int i = 0; i < always; i++)
        ground_set_bit(g.node_bits, i);
    force_camera_window(t);
    quadtree_refine_node(t, 0, 0, 0);
    // Drawing comes last because fans and midpoints depend on the flags of neighbours and
    // children, which must be complete by then.
    quadtree_draw_node(t, 0, 0, 0);

    if (arrays) {
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    }
    g.frame_counter = g.frame_counter >= 2147483647 ? 1 : g.frame_counter + 1;
}
