// What the editor shows: the map of the track from above with the ground
// refined round the mouse, the statues and static objects, the overlays of
// the current tool, and the panel with its read-outs and the status line.
#include "editor/editor_internal.h"

#include "gfx/decal.h"
#include "gfx/glcaps.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/quadtree.h"
#include "gfx/render.h"
#include "gfx/shader.h"
#include "gfx/tex.h"
#include "gfx/text.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Draws one editor frame from above, with map x to the right and map z down the screen.
// editor_draw_frame takes the window size from the viewport, updates the mouse point and the
// ground textures, then draws terrain, statue wireframes, static objects, the overlays of the
// current mode and last the panel. Ground and overlays are drawn with the depth test always
// passing, so there the drawing order decides what lies on top. The grab rings and handles use the
// same geometry as the picking code of the tools, so a change to one needs the same change in the
// other.
constexpr float kViewPi = 3.14159265358979f;

// The panel: 1/64 of the window height per unit, widgets 20 units wide.
constexpr float kPanelLines = 64.0f;
constexpr float kWidgetWidth = 20.0f;
constexpr float kLineStep = 1.5f;

// Zoom counts doublings: at 0 the window height spans the whole world size, at 1 half of it, at -1
// twice as much.
double zoom_scale() { return std::exp2(g_editor_settings.zoom); }

float world_size() { return g_editor.terrain ? g_editor.terrain->world_size : 0.0f; }

// Feet per window pixel at the current zoom (no clamp: the view follows the
// zoom the keys set).
float view_feet_per_pixel()
{
    // At least 1, since the height is a divisor below.
    const int h = std::max(g_editor_settings.window_height, 1);
    return (float)(world_size() / ((double)h * zoom_scale()));
}

float view_unit()
{
    // The same formula as editor_pick_unit without the zoom clamp. While the zoom lies in the
    // clamped range, rings drawn at half this unit match the pick radius.
    const double m = world_size() / zoom_scale() * 0.01;
    return (float)(m > 1.0 ? m : 1.0);
}

void circle(float x, float z, float radius, int segments)
{
    glBegin(GL_LINE_LOOP);
    for (int i = 0; i < segments; i++) {
        // The line loop closes itself, so the first point is not repeated.
        const float a = (float)i * 2.0f * kViewPi / (float)segments;
        glVertex3f(x + radius * std::cos(a), 0.0f, z + radius * std::sin(a));
    }
    glEnd();
}

void line(float x0, float z0, float x1, float z1)
{
    glBegin(GL_LINES);
    glVertex3f(x0, 0.0f, z0);
    glVertex3f(x1, 0.0f, z1);
    glEnd();
}

bool same_text(const char *a, const char *b) { return a == b || (a && b && std::strcmp(a, b) == 0); }

void grey(float a = 1.0f) { glColor4f(0.5f, 0.5f, 0.5f, a); }
void black(float a = 1.0f) { glColor4f(0.0f, 0.0f, 0.0f, a); }
void white(float a = 1.0f) { glColor4f(1.0f, 1.0f, 1.0f, a); }

}  // namespace

// Converts window pixels, counted from the top left, to map x and z. It has to mirror the
// transform set up in editor_draw_frame, or clicks would miss what is drawn.
void editor_screen_to_map(float out[2], const float in[2])
{
    const EditorSettings &s = g_editor_settings;
    const int wp = s.window_width, hp = std::max(s.window_height, 1);
    const double span = world_size() / zoom_scale();
    // The horizontal offset is divided by the height as well, so a pixel covers the same distance
    // both ways. In a 1600 by 800 window with world size 800 at zoom 0, pixel x 1200 is 400 from
    // the middle and lies 400 units right of the view centre.
    out[0] = (float)(((double)in[0] - (double)(wp / 2)) / hp * span + g_editor.view_centre_x);
    out[1] = (float)(((double)in[1] - (double)(hp / 2)) / hp * span + g_editor.view_centre_z);
}

void editor_draw_ring(float x, float z, float radius, float width)
{
    const float r0 = radius - width * 0.5f, r1 = radius + width * 0.5f;
    glBegin(GL_QUAD_STRIP);
    // Runs to 64 inclusive: 64 steps of pi/32 make the full circle, and the last pair repeats the
    // first to close the strip.
    for (int i = 0; i <= 64; i++) {
        const float a = (float)i * kViewPi / 32.0f, c = std::cos(a), s = std::sin(a);
        glVertex3f(x + r1 * c, 0.0f, z + r1 * s);
        glVertex3f(x + r0 * c, 0.0f, z + r0 * s);
    }
    glEnd();
}

// Draws from the origin toward negative z: a ring on the object, a ring on the handle and a shaft
// between their edges. Position, turn and size come from the caller's matrix.
void editor_draw_arrow(float r, float length, float width)
{
    editor_draw_ring(0.0f, 0.0f, r, width);
    editor_draw_ring(0.0f, -length, r, width);
    const float h = width * 0.5f;
    glBegin(GL_QUADS);
    glVertex3f(-h, 0.0f, -r);
    glVertex3f(h, 0.0f, -r);
    glVertex3f(h, 0.0f, -(length - r));
    glVertex3f(-h, 0.0f, -(length - r));
    glEnd();
    // The head, pointing away from the object toward its handle.
    const float tip = -(length - r) - 0.2f * length, base = -(length - r) + 0.1f * length;
    // With length 4 and r 0.5 the shaft ends at -3.5, the base of the head is at -3.1 and its tip
    // at -4.3, so the tip reaches into the handle's ring.
    glBegin(GL_TRIANGLES);
    glVertex3f(-r, 0.0f, base);
    glVertex3f(r, 0.0f, base);
    glVertex3f(0.0f, 0.0f, tip);
    glEnd();
}

static void draw_gradient(int index)
{
    const EditorState &e = g_editor;
    const EditorGradient *g = (const EditorGradient *)array_get(&e.gradients, index);
    if (!g)
        return;
    const bool selected = index == e.selected_gradient;
    // Only the selected gradient in placement mode is drawn solid; otherwise the lines are faint
    // so that the ground shows through.
    const float a = selected && e.mode == EDITOR_GRADIENT_PLACEMENT ? 1.0f : 0.25f;
    const float m = view_unit(), r = m * 0.5f;
    white(a);
    line(g->start_x, g->start_z, g->end_x, g->end_z);
    line(g->start_x - 4 * m, g->start_z, g->start_x + 4 * m, g->start_z);
    line(g->start_x, g->start_z - 4 * m, g->start_x, g->start_z + 4 * m);
    for (int end = 0; end < 2; end++) {
        const float x = end ? g->end_x : g->start_x, z = end ? g->end_z : g->start_z;
        // The wider black ring goes first and the narrower white one on top, which leaves a dark
        // rim visible on light ground.
        black(a);
        editor_draw_ring(x, z, r, 0.375f * m);
        white(a);
        editor_draw_ring(x, z, r, 0.25f * m);
    }
    if (!selected)
        return;
    float radius = std::hypot(g->end_x - g->start_x, g->end_z - g->start_z);
    // In edit mode the circle passes through the selected profile point; with no such point, or in
    // other modes, it has the gradient's full length as radius.
    const EditorProfilePoint *p = (const EditorProfilePoint *)array_get(&g->points, e.selected_point);
    if (e.mode == EDITOR_GRADIENT_EDIT && p)
        radius = p->distance;
    white(0.25f);
    circle(g->start_x, g->start_z, radius, 64);
}

// The profile of the selected gradient as a graph lying on the map: distance
// along x from the start, height along -z.
static void draw_profile_graph()
{
    const EditorState &e = g_editor;
    const EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count < 1)
        return;
    const EditorProfilePoint *pts = (const EditorProfilePoint *)g->points.items;
    const uint8_t *types = (const uint8_t *)g->segment_types.items;
    const int n = g->points.count;
    // The first and last points are taken as the ends of the graph, so this relies on the points
    // being ordered by distance.
    const float d0 = pts[0].distance, d1 = pts[n - 1].distance;
    glPushMatrix();
    glTranslatef(g->start_x, 0.0f, g->start_z);
    white(0.25f);
    glBegin(GL_QUADS);
    glVertex3f(d0, 0.0f, 0.0f);
    glVertex3f(d1, 0.0f, 0.0f);
    glVertex3f(d1, 0.0f, -100.0f);
    glVertex3f(d0, 0.0f, -100.0f);
    glEnd();
    // Two passes over the same area: strong lines every 10 units, then faint ones every 2.5.
    for (int fine = 0; fine < 2; fine++) {
        const float step = fine ? 2.5f : 10.0f;
        white(fine ? 1.0f / 16.0f : 0.25f);
        glBegin(GL_LINES);
        for (float h = 0.0f; h <= 100.0f; h += step) {
            glVertex3f(d0, 0.0f, -h);
            glVertex3f(d1, 0.0f, -h);
        }
        // Starts at the first multiple of the step inside the range: from 13 with step 10 it is
        // 20. A range of 4000 steps or more gets no vertical lines, which bounds the work for very
        // long profiles.
        for (float d = std::ceil(d0 / step) * step; d <= d1 && (d1 - d0) / step < 4000.0f; d += step) {
            glVertex3f(d, 0.0f, 0.0f);
            glVertex3f(d, 0.0f, -100.0f);
        }
        glEnd();
    }
    black();
    glBegin(GL_LINE_LOOP);
    // The outline starts and ends at height 0, so the closed loop draws the base line and both
    // sides as well.
    glVertex3f(d0, 0.0f, 0.0f);
    for (int i = 0; i < n; i++) {
        glVertex3f(pts[i].distance, 0.0f, -pts[i].height);
        // Type i belongs to the segment from point i to point i + 1, so the last point has no
        // segment to look up.
        if (i + 1 < n && types && types[i] == EDITOR_SEGMENT_CURVE) {
            const float len = pts[i + 1].distance - pts[i].distance;
            // One sample per 0.25 units, between 1 and 4000: a segment of length 10 gets 40 steps.
            // The inner loop leaves out both ends, as the outer loop emits the points themselves.
            const int steps = std::clamp((int)(len / 0.25f), 1, 4000);
            for (int k = 1; k < steps; k++) {
                const float t = (float)k / (float)steps;
                glVertex3f(pts[i].distance + len * t, 0.0f, -editor_profile_curve(i, t));
            }
        }
    }
    glVertex3f(d1, 0.0f, 0.0f);
    glEnd();
    const float m = view_unit(), r = m * 0.5f;
    for (int i = 0; i < n; i++) {
        const bool sel = i == e.selected_point;
        sel ? black() : grey();
        editor_draw_ring(pts[i].distance, -pts[i].height, r, 0.375f * m);
        sel ? white() : black();
        editor_draw_ring(pts[i].distance, -pts[i].height, r, 0.25f * m);
    }
    glPopMatrix();
}

static void draw_gates()
{
    const float m = view_unit(), r = m * 0.5f;
    // The null test sits in the loop condition, so a track without gates draws nothing.
    for (int i = 0; g_checkpoints && i < g_checkpoint_count; i++) {
        const Checkpoint &c = g_checkpoints[i];
        const bool sel = i == g_editor.selected_gate;
        sel ? white() : black();
        const float theta = std::atan2(c.dx, c.dz);
        glBegin(GL_LINE_STRIP);
        for (int k = 0; k <= 32; k++) {
            // Sweeps from 90 degrees before the direction to 90 degrees after it. This is the
            // border of the half disc in which editor_gate_press accepts a click.
            const float a = theta - kViewPi / 2 + (float)k * kViewPi / 32.0f;
            glVertex3f(c.x + c.radius * std::sin(a), 0.0f, c.z + c.radius * std::cos(a));
        }
        glEnd();
        const float len = std::hypot(c.dx, c.dz);
        // Same rule as gate_handle, including the handle on the centre when the direction has no
        // length.
        const float hx = len > 0 ? c.x + c.dx / len * c.radius : c.x;
        const float hz = len > 0 ? c.z + c.dz / len * c.radius : c.z;
        for (int at = 0; at < 2; at++) {
            const float x = at ? hx : c.x, z = at ? hz : c.z;
            sel ? black() : grey();
            editor_draw_ring(x, z, r, 0.375f * m);
            sel ? white() : black();
            editor_draw_ring(x, z, r, 0.25f * m);
        }
    }
    // The numbers need texturing, which the rings must not have, so they get a pass of their own
    // with the state restored after it.
    glEnable(GL_TEXTURE_2D);
    for (int i = 0; g_checkpoints && i < g_checkpoint_count; i++) {
        const Checkpoint &c = g_checkpoints[i];
        char text[16];
        std::snprintf(text, sizeof text, "%d", i);
        glPushMatrix();
        glTranslatef(c.x, 0.0f, c.z);
        // Lays the upright text flat on the map with its top toward negative z, which is up on the
        // screen.
        glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);
        glScalef(25.0f, 25.0f, 25.0f);
        text_draw_white(text);
        glPopMatrix();
    }
    glDisable(GL_TEXTURE_2D);
}

static void draw_billboards()
{
    const EditorState &e = g_editor;
    const float m = view_unit(), r = m * 0.5f;
    auto one = [&](const Billboard &b, bool current) {
        current ? white() : black();
        // Half of height times width factor, so the circle's diameter is the width of the
        // billboard.
        circle(b.x, b.z, b.height * b.width_factor * 0.5f, 64);
        current ? black() : grey();
        editor_draw_ring(b.x, b.z, r, 0.375f * m);
        current ? white() : black();
        editor_draw_ring(b.x, b.z, r, 0.25f * m);
    };
    // Entries before the first file billboard get no marker; a negative start is raised to 0.
    for (int i = std::max(g_first_file_billboard, 0); i < g_billboards.count; i++)
        one(*(const Billboard *)array_get(&g_billboards, i), false);
    const Billboard *cur = (const Billboard *)array_get(&g_billboards, e.current_billboard);
    // The current billboard is drawn a second time after all the others, so neighbours cannot
    // cover its highlight.
    if (cur && e.current_billboard >= g_first_file_billboard)
        one(*cur, true);
}

// Shared by statues and decals. Scaled by the view unit, the arrow is 4 units long with rings of
// radius 0.5, which matches the handle distance and pick radius used by the press functions.
static void draw_arrow_glyph(float x, float z, float angle, bool current)
{
    const float m = view_unit();
    glPushMatrix();
    glTranslatef(x, 0.0f, z);
    // A turn about y by the angle takes negative z to minus sine and minus cosine, the handle
    // direction of statue_handle.
    glRotatef(angle * 180.0f / kViewPi, 0.0f, 1.0f, 0.0f);
    glScalef(m, m, m);
    current ? black() : grey();
    editor_draw_arrow(0.5f, 4.0f, 0.375f);
    current ? white() : black();
    editor_draw_arrow(0.5f, 4.0f, 0.25f);
    glPopMatrix();
}

static void draw_statue_arrows()
{
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        draw_arrow_glyph(s->x, s->z, s->angle, i == g_editor.current_statue);
    }
}

static void draw_decal_arrows(Terrain *t)
{
    if (!t->decals)
        return;
    const float px = g_editor.mouse_x, pz = g_editor.mouse_z;
    const Decal *cur = (const Decal *)array_get(t->decals, g_editor.current_decal);
    // Only decals near the mouse get arrows. The query covers a square 200 units wide, and the
    // distance test below trims its corners to a circle of radius 100.
    const GrowArray *found = decal_query_rect(t, px - 100.0f, pz - 100.0f, px + 100.0f, pz + 100.0f);
    for (int k = 0; found && k < found->count; k++) {
        const int i = *(const int *)array_get(found, k);
        const Decal *d = (const Decal *)array_get(t->decals, i);
        if (!d || std::hypot(d->x - px, d->z - pz) > 100.0f)
            continue;
        // The same filter as decal_visible, so decals that cannot be picked show no arrow.
        if (g_editor_settings.hide_different && cur && (d->texture != cur->texture || !same_text(d->name, cur->name)))
            continue;
        draw_arrow_glyph(d->x, d->z, d->angle, i == g_editor.current_decal);
    }
}

// The coarse cell of Snap under the mouse: the smallest grid of s * 2^L not
// finer than 2^Strength.
static void draw_snap_cell(const Terrain *t)
{
    // With a spacing of 1 and strength 2.5 the wanted size is about 5.66, and doubling gives a
    // cell of 8. The limit of 30 ends the loop even if the spacing is 0.
    const double wanted = std::exp2(g_editor_settings.strength);
    double cell = t->spacing;
    for (int l = 0; l < 30 && cell < wanted; l++)
        cell *= 2.0;
    // Rounding down rather than toward zero keeps cells aligned on the negative side: a mouse at
    // -3 with cell 8 lies in the cell from -8 to 0.
    const double x0 = std::floor(g_editor.mouse_x / cell) * cell, z0 = std::floor(g_editor.mouse_z / cell) * cell;
    white();
    glBegin(GL_LINE_LOOP);
    glVertex3f((float)x0, 0.0f, (float)z0);
    glVertex3f((float)(x0 + cell), 0.0f, (float)z0);
    glVertex3f((float)(x0 + cell), 0.0f, (float)(z0 + cell));
    glVertex3f((float)x0, 0.0f, (float)(z0 + cell));
    glEnd();
}

static void draw_all_gradients()
{
    for (int i = 0; i < g_editor.gradients.count; i++)
        draw_gradient(i);
}

// Picks the overlay by mode; modes without a case of their own show the brush circles. Blending
// must be on for the faint lines to have an effect.
static void draw_overlays(Terrain *t)
{
    const int mode = g_editor.mode;
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    switch (mode) {
    case EDITOR_SNAP: draw_snap_cell(t); break;
    case EDITOR_GRADIENT_PLACEMENT: draw_all_gradients(); break;
    case EDITOR_GRADIENT_EDIT:
        draw_all_gradients();
        draw_profile_graph();
        break;
    case EDITOR_TIMING_GATE: draw_gates(); break;
    case EDITOR_BILLBOARDS: draw_billboards(); break;
    case EDITOR_STATUES: draw_statue_arrows(); break;
    case EDITOR_DECALS: draw_decal_arrows(t); break;
    default: {
        // Relies on the gradient painting modes standing next to each other in the enum; a mode
        // inserted between them would show the gradients too.
        if (mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_RADIAL_ADD)
            draw_all_gradients();
        const float k = view_feet_per_pixel();
        // The radius setting is in window pixels, so the brush keeps its size on the screen while
        // zooming and covers less ground when zoomed in.
        const float outer = (float)g_editor_settings.radius * k;
        white();
        // The inner circle marks the focus as a share of the radius, half of it at 0.5, and is
        // left out when the focus is 0.
        if (g_editor_settings.focus > 0)
            circle(g_editor.mouse_x, g_editor.mouse_z, outer * (float)g_editor_settings.focus, 64);
        circle(g_editor.mouse_x, g_editor.mouse_z, outer, 64);
        break;
    }
    }
    glEnable(GL_CULL_FACE);
}

static void draw_statue_wireframes()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    black();
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        if (!s->model)
            continue;
        const float *r = s->rotation;
        // OpenGL reads the matrix column by column, so the row-ordered rotation is transposed
        // here. The last four values place the statue.
        const float m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0, s->x, s->y, s->z, 1};
        glPushMatrix();
        glMultMatrixf(m);
        model_draw_wireframe(s->model);
        glPopMatrix();
    }
}

// ---- the panel --------------------------------------------------------------------------------

namespace {

// Walks down the panel one line at a time. The scale has no default and must be set before the
// first next(), and each widget has to call next() before drawing or it would cover the one above.
struct PanelCursor {
    float c[2] = {0.0f, 0.0f};
    float scale[2];
    bool first = true;

    void next()
    {
        // Just the first step adds the half-unit left margin; later steps only move down and keep
        // it.
        if (first)
            ui_advance_cursor(c, scale, 0.5f, 0.0f);
        first = false;
        ui_advance_cursor(c, scale, 0.0f, -kLineStep);
    }
};

void panel_text(PanelCursor &pc, const char *text)
{
    pc.next();
    ui_draw_text_box(text, UI_LABEL.text, UI_LABEL.box, kWidgetWidth, 0.0f);
}

bool hot(int widget) { return g_editor.widget_under_cursor == widget; }

// The button is highlighted under the cursor or when lit is set, which the mode list uses for the
// active mode.
void panel_button(PanelCursor &pc, UiButton *b, int widget, bool lit = false)
{
    pc.next();
    ui_draw_button(b, hot(widget) || lit, pc.c, pc.scale, kWidgetWidth, 0.0f);
}

void panel_slider(PanelCursor &pc, UiSlider *s, int widget)
{
    pc.next();
    ui_draw_slider(s, hot(widget), pc.c, pc.scale, kWidgetWidth, 0.0f, 0.5f);
}

void panel_choice(PanelCursor &pc, UiChoice *c, int widget)
{
    pc.next();
    ui_draw_choice(c, hot(widget), pc.c, pc.scale, kWidgetWidth, 0.0f, 0.5f);
}

// A ground drawn by the Software method keeps its tiles as images only; the
// preview uploads its own texture of a tile's image the first time it shows
// it, kept until the editor is freed (after every track load).
int s_preview_textures[TERRAIN_MAX_TILES];
// The texture memory each preview took, kept so that editor_view_free_previews can subtract the
// same amount.
unsigned s_preview_bytes[TERRAIN_MAX_TILES];

int preview_texture(const Terrain *t, int tile)
{
    // The terrain's own texture wins over a preview made earlier. The tile must be a valid index
    // into both tables; tile_preview clamps it.
    if (t->tile_textures[tile] || s_preview_textures[tile])
        return t->tile_textures[tile] ? t->tile_textures[tile] : s_preview_textures[tile];
    const uint8_t *image = t->tile_images[tile];
    const int w = t->tile_image_width[tile], h = t->tile_image_height[tile];
    // Without a usable image the result is 0, and tile_preview then draws a plain white square.
    if (!image || w < 1 || h < 1)
        return 0;
    // The size of the upload is measured as the change of the global counter around the call, so
    // nothing else may allocate textures in between.
    const unsigned before = g_texture_memory;
    s_preview_textures[tile] = tex_upload_mip_chain(image, w, h, 4, 1, 1);
    s_preview_bytes[tile] = g_texture_memory - before;
    return s_preview_textures[tile];
}

void tile_preview(PanelCursor &pc, const Terrain *t)
{
    const int tile = std::clamp((int)g_editor_settings.tile, 0, TERRAIN_MAX_TILES - 1);
    const int tex = preview_texture(t, tile);
    pc.next();
    glPushMatrix();
    glTranslatef(0.0f, 1.0f, 0.0f);
    if (tex) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, (GLuint)tex);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    white();
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, -4);
    glTexCoord2f(1, 1);
    glVertex2f(4, -4);
    glTexCoord2f(1, 0);
    glVertex2f(4, 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    // The square is 4 units high and starts 1 above the cursor, so it ends 3 below it. This skips
    // that part, and the next widget adds its own line step.
    ui_advance_cursor(pc.c, pc.scale, 0.0f, -3.0f);
}

}  // namespace

static void draw_panel(Terrain *t, float hw, float hh)
{
    EditorPanel &p = g_editor_panel;
    EditorState &e = g_editor;
    const int hp = g_editor_settings.window_height;
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Puts the origin at the top left corner of the view. The scale below then makes 64 units fill
    // the view height, so the panel grows with the window.
    glTranslatef(-hw, hh, -1.0f);
    glScalef(2.0f * hh / kPanelLines, 2.0f * hh / kPanelLines, 2.0f * hh / kPanelLines);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    PanelCursor pc;
    // Converts panel units to window pixels: at height 768 a unit is 12 pixels. Panel y runs
    // downward as negative numbers while pixels count up from the top, hence the minus: a step of
    // -1.5 becomes +18 pixels.
    pc.scale[0] = (float)hp / kPanelLines;
    pc.scale[1] = -(float)hp / kPanelLines;

    editor_panel_load();
    // Hides every widget before drawing, so those that the current mode does not draw below stay
    // hidden.
    editor_panel_hide_all();
    p.dummy.rect = ui_widget_rect(pc.c, pc.scale, kWidgetWidth);
    // The dummy takes its left and right edges from the widget width but is stretched over the
    // full window height, covering the gaps between widgets too.
    p.dummy.rect.y0 = 0;
    p.dummy.rect.y1 = hp;
    ui_fill_rect(0, 0, 0, 0.5f, 0, 0, 21, -kPanelLines);
    g_ui_panel_width = 21.25f / kPanelLines;
    // A strip a quarter unit wide fades the dark background from half opaque to clear at its right
    // edge.
    glBegin(GL_QUADS);
    glColor4f(0, 0, 0, 0.5f);
    glVertex2f(21, 0);
    glVertex2f(21, -kPanelLines);
    glColor4f(0, 0, 0, 0);
    glVertex2f(21.25f, -kPanelLines);
    glVertex2f(21.25f, 0);
    glEnd();

    // The loop index serves as both mode and widget number, so the first EDITOR_MODE_COUNT widget
    // numbers must stay those of the modes.
    for (int i = 0; i < EDITOR_MODE_COUNT; i++)
        panel_button(pc, &p.modes[i], i, i == e.mode);
    panel_choice(pc, &p.submode, EDITOR_W_SUBMODE);
    panel_button(pc, &p.save, EDITOR_W_SAVE);
    panel_slider(pc, &p.zoom, EDITOR_W_ZOOM);
    panel_slider(pc, &p.strength, EDITOR_W_STRENGTH);
    panel_slider(pc, &p.focus, EDITOR_W_FOCUS);
    panel_slider(pc, &p.radius, EDITOR_W_RADIUS);
    char text[160];
    const float outer = (float)g_editor_settings.radius * view_feet_per_pixel();
    std::snprintf(text, sizeof text, "Actual Radius: %.2f (%.2f)", outer, outer * g_editor_settings.focus);
    panel_text(pc, text);
    // Strength is an exponent of two: a setting of 3 is shown as 8.000.
    std::snprintf(text, sizeof text, "Actual Strength: %.3f", std::exp2(g_editor_settings.strength));
    panel_text(pc, text);

    switch (e.mode) {
    case EDITOR_BILLBOARDS: {
        panel_slider(pc, &p.spacing, EDITOR_W_SPACING);
        panel_slider(pc, &p.height, EDITOR_W_HEIGHT);
        const Billboard *b = (const Billboard *)array_get(&g_billboards, e.current_billboard);
        panel_text(pc, b && b->texture_name ? b->texture_name : "[none]");
        break;
    }
    case EDITOR_GRADIENT_PLACEMENT:
        panel_button(pc, &p.new_gradient, EDITOR_W_NEW_GRADIENT);
        panel_button(pc, &p.copy_gradient, EDITOR_W_COPY_GRADIENT);
        if (const EditorGradient *g = editor_selected_gradient()) {
            std::snprintf(text, sizeof text, "Length: %.2f", std::hypot(g->end_x - g->start_x, g->end_z - g->start_z));
            panel_text(pc, text);
        }
        break;
    case EDITOR_GRADIENT_EDIT: {
        panel_choice(pc, &p.segment_type, EDITOR_W_SEGMENT_TYPE);
        panel_slider(pc, &p.granularity, EDITOR_W_GRANULARITY);
        ui_advance_cursor(pc.c, pc.scale, 0.0f, -3.0f);
        panel_button(pc, &p.set_from_terrain, EDITOR_W_SET_FROM_TERRAIN);
        panel_button(pc, &p.flatten, EDITOR_W_FLATTEN);
        const EditorGradient *g = editor_selected_gradient();
        const int i = e.selected_point;
        // Slope and height are listed only when a gradient and one of its points are selected;
        // otherwise pt is null.
        const EditorProfilePoint *pt = g ? (const EditorProfilePoint *)array_get(&g->points, i) : nullptr;
        if (pt) {
            const uint8_t *type = (const uint8_t *)array_get(&g->segment_types, i);
            const bool curve = type && *type == EDITOR_SEGMENT_CURVE;
            std::snprintf(text, sizeof text, "Slope: %.3f", editor_profile_slope(curve ? i : i + 1));
            panel_text(pc, text);
            std::snprintf(text, sizeof text, "Height: %.2f", pt->height);
            panel_text(pc, text);
        }
        break;
    }
    case EDITOR_TIMING_GATE:
        panel_text(pc, editor_gate_switch_text());
        panel_button(pc, &p.set_switch, EDITOR_W_SET_SWITCH);
        panel_button(pc, &p.clear_switch, EDITOR_W_CLEAR_SWITCH);
        break;
    case EDITOR_TILEMAP_EDIT:
        panel_slider(pc, &p.tile, EDITOR_W_TILE);
        tile_preview(pc, t);
        break;
    case EDITOR_DECALS:
        panel_slider(pc, &p.decal_spacing, EDITOR_W_DECAL_SPACING);
        panel_choice(pc, &p.orientation, EDITOR_W_ORIENTATION);
        panel_choice(pc, &p.hide_different, EDITOR_W_HIDE_DIFFERENT);
        break;
    default: break;
    }
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", e.mouse_x, terrain_height_at(t, e.mouse_x, e.mouse_z),
                  e.mouse_z);
    panel_text(pc, text);
    panel_text(pc, e.status);
    glEnable(GL_CULL_FACE);
}

// Does nothing without an attached terrain. The order matters throughout: sizes before the mouse
// point, ground textures before the terrain, and the panel last on top.
void editor_draw_frame()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t)
        return;
    GLint vp[4] = {0, 0, 1, 1};
    // The size is read again each frame and kept at 1 or more, because the pixel conversions
    // divide by it and a resized window must take effect at once.
    glGetIntegerv(GL_VIEWPORT, vp);
    g_editor_settings.window_width = std::max<int>(vp[2], 1);
    g_editor_settings.window_height = std::max<int>(vp[3], 1);
    const int wp = g_editor_settings.window_width, hp = g_editor_settings.window_height;
    const float hw = g_view_half_width, hh = g_view_half_height;

    editor_update_mouse_point();
    // The ground code takes the mouse point as its camera position, so the ground textures are
    // refined round the mouse and not round the view centre.
    g_ground_textures.camera_position[0] = e.mouse_x;
    g_ground_textures.camera_position[1] = 0.0f;
    g_ground_textures.camera_position[2] = e.mouse_z;
    for (float &v : g_ground_textures.view_direction)
        v = 0.0f;
    // Decals mode runs four texture updates per frame instead of one, so fine ground detail
    // catches up with the mouse sooner.
    for (int i = 0, n = e.mode == EDITOR_DECALS ? 4 : 1; i < n; i++)
        ground_update_textures(t);

    glViewport(0, 0, wp, hp);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-hw, hw, -hh, hh, -1000.0, 1000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (g_shaders_enabled) {
        static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        shader_set_envmat(identity);
    }
    glEnable(GL_DEPTH_TEST);
    // The ground passes the depth test everywhere but still writes its depth, which the statues
    // and objects are tested against later.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // Fits the visible span to the view height of 2 * hh. With world size 1000, zoom 0 and hh 1
    // the scale is 0.002, so 1000 units fill a height of 2.
    const float scale = (float)(zoom_scale() * 2.0 / world_size() * hh);
    // These calls act on a point in reverse order: it is shifted by the view centre, scaled,
    // lowered by 1 and then turned so that map z runs down the screen and height points at the
    // viewer.
    glRotatef(90.0f, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, -1.0f, 0.0f);
    glScalef(scale, scale, scale);
    glTranslatef(-e.view_centre_x, 0.0f, -e.view_centre_z);

    // The detail level is a global that others use too, so it is saved and put back after the
    // terrain. Outside Decals mode the far field level is enough.
    const int detail = g_ground_texture_detail;
    if (e.mode != EDITOR_DECALS)
        g_ground_texture_detail = QUADTREE_FAR_FIELD_LEVEL;
    glColor4f(1, 1, 1, 1);
    quadtree_draw_terrain(t);
    g_ground_texture_detail = detail;

    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
    // A fourth component of 0 makes this a direction instead of a position. OpenGL transforms it
    // by the matrix current at the glLightfv call, so it has to be set after the map transform
    // above.
    const float sun[4] = {g_lighting.sun[0], g_lighting.sun[1], g_lighting.sun[2], 0.0f};
    // Full ambient and no diffuse or specular light, so objects show evenly lit from above
    // whatever the sun's direction.
    const float ambient[4] = {1, 1, 1, 1}, none[4] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, none);
    glLightfv(GL_LIGHT0, GL_SPECULAR, none);
    // From here depth counts, so statues and objects hide each other by height.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_ALPHA_TEST);
    // Texels with alpha below 0.75 are dropped and write no depth, so the clear parts of a texture
    // do not hide what lies under them.
    glAlphaFunc(GL_GEQUAL, 0.75f);
    draw_statue_wireframes();
    const float camera[3] = {0.0f, 1000.0f, 0.0f};
    render_static_objects(camera);
    glDisable(GL_ALPHA_TEST);
    // The overlays lie at height 0, so with a real depth test any higher ground would hide them.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_LIGHTING);

    draw_overlays(t);
    draw_panel(t, hw, hh);
    // The map lies nearer than the overlay plane at distance 1: what is drawn
    // over the frame next (HUD, menus) must not be hidden by its depth.
    glDepthFunc(GL_LEQUAL);
    glDisable(GL_DEPTH_TEST);
    // A widget hidden by this frame's mode must not act on the next event.
    editor_refresh_widget_under_cursor();
}

// Called by editor_free. The handles are cleared as well, so the next track's tiles are uploaded
// afresh instead of showing images of the old one.
void editor_view_free_previews()
{
    for (int i = 0; i < TERRAIN_MAX_TILES; i++) {
        if (!s_preview_textures[i])
            continue;
        tex_delete(s_preview_textures[i]);
        g_texture_memory -= s_preview_bytes[i];
        s_preview_textures[i] = 0;
        s_preview_bytes[i] = 0;
    }
}
