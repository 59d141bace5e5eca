// Drawing of the race HUD and the overlay.
#include "shell/hud.h"

#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/render.h"
#include "gfx/shader.h"
#include "gfx/text.h"
#include "settings/cfg.h"
#include "shell/hud_internal.h"
#include "shell/loop.h"
#include "ui/ui.h"
#include "util/util.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

int g_tex_tach;
int g_tex_shifter;
int g_tex_pitboard;
// Fills the view for a slot and returns nonzero on success. While it is null, hud_draw_race draws
// nothing and the overlay goes without its race parts.
int (*g_hud_fill_view)(HudRaceView *view, int slot);

// Kept from frame to frame until hud_reset_render_stats clears it. Each entry belongs to the
// figure of the same index in current_render_stats.
static int s_render_stat_max[HUD_RENDER_STATS];
// One record filled per call (main thread only).
static HudRaceView s_view;

void hud_reset_render_stats()
{
    std::fill(s_render_stat_max, s_render_stat_max + HUD_RENDER_STATS, 0);
}

// The HUD's own state around its drawing: blending and culling as it needs,
// no depth test, the caller's matrix and enables restored afterwards.
struct HudGlScope {
    HudGlScope()
    {
        // These groups cover what the drawing changes: the enables, the current colour, the blend
        // function and the texture binding. The matrix mode is not among them.
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glDisable(GL_FOG);
    }
    ~HudGlScope()
    {
        // glPopMatrix works on the current mode, so the mode is selected again in case the drawing
        // changed it. It stays at modelview afterwards.
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
};

static void blend_on()
{
    // Colours are not premultiplied: an alpha of 0.25 mixes a quarter of the colour with three
    // quarters of the picture.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// A textured quad from (x0, y0) top-left to (x1, y1) bottom-right with the
// texture window (s0, t0) .. (s1, t1), t growing downward on the picture.
static void textured_quad(int texture, float x0, float y0, float x1, float y1, float s0, float t0,
                          float s1, float t1)
{
    // Without a texture nothing is drawn, where GL would otherwise fill the quad with plain white.
    if (!texture)
        return;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)texture);
    // The texture is multiplied by the current colour, so white keeps an earlier colour from
    // tinting it.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(s0, t0);
    glVertex2f(x0, y0);
    glTexCoord2f(s0, t1);
    glVertex2f(x0, y1);
    glTexCoord2f(s1, t1);
    glVertex2f(x1, y1);
    glTexCoord2f(s1, t0);
    glVertex2f(x1, y0);
    glEnd();
    // Leaves texturing off, so that solid shapes drawn next show their own colour.
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

static void draw_tachometer(const HudRaceView *view)
{
    glLoadIdentity();
    // At depth 1 the view spans plus and minus the half width and half height, so this is the
    // bottom right corner. After the scale, the step of (-1, 1) puts the origin at the centre of a
    // dial that reaches from -1 to 1 and touches both edges.
    glTranslatef(g_view_half_width, -g_view_half_height, -1.0f);
    const float s = 0.2334025f * g_view_half_height;
    glScalef(s, s, s);
    glTranslatef(-1.0f, 1.0f, 0.0f);
    blend_on();
    textured_quad(g_tex_tach, -1, 1, 1, -1, 0, 0, 1, 1);
    glPushMatrix();
    // GL turns counterclockwise for positive angles, so the negated value sweeps the needle
    // clockwise from straight up.
    glRotatef(-hud_needle_degrees(view->rpm), 0, 0, 1);
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.75f, 0, 0, 1);
    glBegin(GL_TRIANGLES);
    glVertex2f(0.0f, 0.75f);
    glVertex2f(-0.1f, 0.25f);
    glVertex2f(0.1f, 0.25f);
    glEnd();
    glPopMatrix();
    // The gear over the needle, which passes under its digit.
    int column, row;
    // The shifter texture is a grid of 3 by 3 cells. Column 1, row 2 selects s from 1/3 to 2/3 and
    // t from 2/3 to 1. The cell fills the middle third of the dial.
    hud_shifter_cell(view->gear, &column, &row);
    const float third = 1.0f / 3.0f;
    textured_quad(g_tex_shifter, -third, third, third, -third, column * third, row * third,
                  (column + 1) * third, (row + 1) * third);
}

static void draw_pit_board(const HudRaceView *view)
{
    glLoadIdentity();
    glTranslatef(-g_view_half_width, -g_view_half_height, -1.0f);
    const float s = 0.6227179f * g_view_half_height;
    glScalef(s, s, s);
    blend_on();
    // The board is a unit square in the bottom left corner, of which only the heights 0.125 to
    // 0.8125 are drawn. The t values are 1 minus those heights, so the picture keeps its
    // proportions.
    textured_quad(g_tex_pitboard, 0, 0.8125f, 1, 0.125f, 0, 0.1875f, 1, 0.875f);
    HudPitBoard board;
    hud_pit_board(view, &board);
    const float size = 0.0703125f;
    // From here on the units are text lines, with the origin at the rider number. The offset is
    // still in board units, so it must come before the scale.
    glTranslatef(0.37109375f, 0.6796875f, 0.0f);
    glScalef(size, size, size);
    text_draw(0, 0, 0, 1, board.number);
    // The place and gap a quarter larger, two lines down; the lap times in
    // the first size below them.
    glTranslatef(0.0f, -2.0f, 0.0f);
    // The push confines the larger scale to place and gap. After the pop the origin is back at the
    // place line.
    glPushMatrix();
    glScalef(1.25f, 1.25f, 1.25f);
    text_draw(0, 0, 0, 1, board.place);
    glTranslatef(0.0f, -1.0f, 0.0f);
    text_draw(0, 0, 0, 1, board.gap);
    glPopMatrix();
    // Place and gap take two lines of 1.25 each, which makes 2.5 in the restored size.
    glTranslatef(0.0f, -2.5f, 0.0f);
    text_draw(0, 0, 0, 1, board.last);
    glTranslatef(0.0f, -1.0f, 0.0f);
    text_draw(0, 0, 0, 1, board.best);
}

static void draw_lapping_line(const HudRaceView *view)
{
    char line[HUD_LAPPING_LINE_BYTES];
    // A length of 0 means there is nothing to tell, and then the band is left out too.
    if (hud_lapping_line(view, line, sizeof line) == 0)
        return;
    glLoadIdentity();
    glTranslatef(-g_view_half_width, -g_view_half_height, -1.0f);
    // This scale makes the view 30 units high, so the width in the same units is 30 times the
    // aspect ratio: about 53.3 at 16:9.
    const float s = g_view_half_height / 15.0f;
    glScalef(s, s, s);
    const float width = 30.0f * g_view_half_width / g_view_half_height;
    ui_fill_rect(0, 0.5f, 1, 0.5f, 0, 0, width, 1);
    text_draw_centered(1, 1, 1, 1, 0, width, line);
}

static void draw_online_name(const HudRaceView *view)
{
    // Shown only while following someone else online. The slot is used as an index unchecked here;
    // hud_draw_race_view has tested it before the call.
    if (!view->online || view->slot == view->own_slot)
        return;
    const char *name = view->riders[view->slot].online_name;
    if (!name || !name[0])
        return;
    ui_begin_hud(30);
    glTranslatef(0.0f, -28.0f, 0.0f);
    text_draw_centered_shadowed(1, 1, 1, 1, 0, 30.0f * g_view_half_width / g_view_half_height, name);
    ui_end_transform();
}

void hud_draw_arc(float a0, float a1, float inner_radius, float outer_radius, const HudColour &inner,
                  const HudColour &outer)
{
    // `k` counts the points between the ends, so the strip has k + 2 pairs and k + 1 pieces: 3
    // gives 5 pairs, with the first exactly at a0 and the last at a1. Angles start straight up and
    // grow clockwise, since the sine goes to x and the cosine to y. The caller sets blending and
    // turns texturing off.
    const int k = hud_arc_segments(a0, a1);
    glBegin(GL_QUAD_STRIP);
    for (int i = 0; i < k + 2; i++) {
        const float a = a0 + (a1 - a0) * (float)i / (float)(k + 1);
        const float sn = std::sin(a), cs = std::cos(a);
        glColor4f(inner.r, inner.g, inner.b, inner.a);
        glVertex2f(inner_radius * sn, inner_radius * cs);
        glColor4f(outer.r, outer.g, outer.b, outer.a);
        glVertex2f(outer_radius * sn, outer_radius * cs);
    }
    glEnd();
}

void hud_draw_lean_indicator(const float ground_normal[3])
{
    static const HudColour kNormal[2] = {{0, 0, 0, 0}, {0, 0, 0, 0.25f}};
    static const HudColour kWarning[2] = {{1, 0, 0, 0}, {1, 0, 0, 0.25f}};
    float a0, a1;
    // The ring fades from clear at its inner edge to a quarter opaque at the outer one, black
    // normally and red when hud_lean_arc reports a warning.
    const int warn = hud_lean_arc(hud_lean_angle(ground_normal), &a0, &a1);
    const HudColour *c = warn ? kWarning : kNormal;
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    const float s = 0.93361f * g_view_half_height;
    glScalef(s, s, s);
    glDisable(GL_TEXTURE_2D);
    blend_on();
    hud_draw_arc(a0, a1, 0.5f, 1.0f, c[0], c[1]);
    glPopMatrix();
}

// A square of half-size h at map point (u, v) of the ground plane.
static void map_square(float u, float v, float h)
{
    glVertex3f(u - h, 0, v - h);
    glVertex3f(u - h, 0, v + h);
    glVertex3f(u + h, 0, v + h);
    glVertex3f(u + h, 0, v - h);
}

// `p` holds three corners in the arrow's own units, which hud_arrow_point turns into map offsets
// for this rider. Call it between glBegin(GL_TRIANGLES) and glEnd.
static void arrow_triangle(const HudRider &rider, float u, float v, const float (*p)[2])
{
    for (int i = 0; i < 3; i++) {
        float du, dv;
        hud_arrow_point(&rider, p[i][0], p[i][1], &du, &dv);
        glVertex3f(u + du, 0, v + dv);
    }
}

static void draw_map(const HudRaceView *view)
{
    // Without a map picture the rider marks are left out as well.
    if (!view->map_texture)
        return;
    glLoadIdentity();
    glTranslatef(g_view_half_width, g_view_half_height, -1.0f);
    const float s = 0.466805f * g_view_half_height;
    glScalef(s, s, s);
    // Shifts the unit square left of the right edge, so the map sits in the top right corner.
    glTranslatef(-1.0f, 0.0f, 0.0f);
    // The ground plane's x to the right, its z downward.
    glRotatef(90.0f, 1, 0, 0);
    blend_on();
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, (GLuint)view->map_texture);
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex3f(0, 0, 0);
    glTexCoord2f(0, 1);
    glVertex3f(0, 0, 1);
    glTexCoord2f(1, 1);
    glVertex3f(1, 0, 1);
    glTexCoord2f(1, 0);
    glVertex3f(1, 0, 0);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    // The marks are solid, so blending ends with the picture.
    glDisable(GL_BLEND);

    float u, v;
    // All the black squares come first and the coloured ones, half their size, on top. This gives
    // each mark a black rim without one rider's rim covering another's colour. A present rider
    // missing from the order stays plain black.
    glColor3f(0, 0, 0);
    glBegin(GL_QUADS);
    for (int slot = 0; slot < HUD_SLOTS; slot++) {
        const HudRider &r = view->riders[slot];
        if (!r.present)
            continue;
        hud_map_point(view, r.x, r.z, &u, &v);
        map_square(u, v, 1.0f / 64.0f);
    }
    glEnd();
    glBegin(GL_QUADS);
    // Runs from last place to first, so the leader's mark ends on top where marks overlap.
    for (int i = std::min(view->order_count, HUD_SLOTS) - 1; i >= 0; i--) {
        const int slot = view->order[i].slot;
        if (slot < 0 || slot >= HUD_SLOTS || !view->riders[slot].present)
            continue;
        const HudRider &r = view->riders[slot];
        // Tested before the lead, so a leader who has finished turns grey and not green.
        if (r.finished)
            glColor3f(0.25f, 0.25f, 0.25f);
        else if (i == 0)
            glColor3f(0, 1, 0);
        else
            glColor3f(1, 1, 1);
        hud_map_point(view, r.x, r.z, &u, &v);
        map_square(u, v, 1.0f / 128.0f);
    }
    glEnd();

    // The map and the other marks stand without a viewed rider; only the arrow needs one.
    if (view->slot < 0 || view->slot >= HUD_SLOTS || !view->riders[view->slot].present)
        return;
    const HudRider &own = view->riders[view->slot];
    hud_map_point(view, own.x, own.z, &u, &v);
    // Each arrow is two overlapping triangles, a wide head and a long narrow body. The black
    // corners lie 3 units outside the red ones in both directions, for example -9 against -6 at
    // the tip, which leaves an outline.
    static const float kOuter[2][3][2] = {{{0, -9}, {-9, 9}, {9, 9}}, {{0, -9}, {-6, 15}, {6, 15}}};
    static const float kInner[2][3][2] = {{{0, -6}, {-6, 6}, {6, 6}}, {{0, -6}, {-3, 12}, {3, 12}}};
    glBegin(GL_TRIANGLES);
    glColor3f(0, 0, 0);
    for (const auto &t : kOuter)
        arrow_triangle(own, u, v, t);
    glColor3f(1, 0, 0);
    for (const auto &t : kInner)
        arrow_triangle(own, u, v, t);
    glEnd();
}

static void draw_title_card(const HudRaceView *view)
{
    const float alpha = hud_title_alpha(view);
    // A fully faded card costs no drawing and no text formatting.
    if (alpha <= 0.0f)
        return;
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -1.0f);
    // One text unit is a tenth of the view's unit at this depth, so the span -10 to 10 is centred
    // on the screen. The race length is drawn even when there is no title.
    glScalef(0.1f, 0.1f, 0.1f);
    if (view->title)
        text_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, view->title);
    char length[HUD_TEXT_BYTES];
    hud_race_length(view, length, sizeof length);
    glTranslatef(0.0f, -1.0f, 0.0f);
    text_draw_centered_shadowed(1, 1, 1, alpha, -10, 10, length);
}

void hud_draw_race_view(const HudRaceView *view)
{
    if (!view)
        return;
    // Its destructor restores the GL state at the end of the function, after the last drawing
    // call.
    HudGlScope scope;
    // Without a present rider in the slot the instruments are skipped, but the map and title card
    // are still drawn.
    const bool bike = view->slot >= 0 && view->slot < HUD_SLOTS && view->riders[view->slot].present;
    if (bike) {
        draw_tachometer(view);
        draw_pit_board(view);
        draw_lapping_line(view);
        draw_online_name(view);
        if (g_cfg_lean_indicator.index == 1)
            hud_draw_lean_indicator(view->ground_normal);
    }
    draw_map(view);
    draw_title_card(view);
}

void hud_draw_race(int slot)
{
    // The shared record is drawn right after it is filled, since the next call of either entry
    // point overwrites it.
    if (g_hud_fill_view && g_hud_fill_view(&s_view, slot))
        hud_draw_race_view(&s_view);
}

// The results table and the penalty lines; 1 when the table was drawn.
static int draw_results(const HudRaceView *view)
{
    static HudResults results;
    hud_results(view, view->slot, &results);
    if (!results.shown)
        return 0;
    // Column heads at three quarters of a line (half a line is a few pixels
    // at 720 lines); the band and the rows make room for them.
    constexpr float HEAD = 0.75f;
    glPushMatrix();
    glTranslatef(0.25f, -0.25f, 0.0f);
    // The band reaches from 1 down to -0.75, which covers the title line and the column heads
    // below it.
    ui_fill_rect(0, 0, 0, 0.25f, 0, 1, 19, -HEAD);
    text_draw_centered(1, 1, 1, 1, 0, 19, results.final_results ? "Final Results" : "Unofficial Results");
    glTranslatef(0.0f, -HEAD, 0.0f);
    glPushMatrix();
    glScalef(HEAD, HEAD, HEAD);
    // Column bounds in table units (the rows' right edges lie inside them).
    static const struct {
        const char *text;
        float x0, x1;
    } kHeads[] = {{"Pos.", 0, 2},        {"No.", 2, 4},           {"Lap", 4, 6.25f},
                  {"Gap", 6.25f, 11.5f}, {"Best Time", 11.5f, 16.5f}, {"BLap", 16.5f, 19}};
    // The scale in force shrinks positions as well as letters, so the bounds are divided by HEAD
    // first: 6.25 becomes 8.33 and lands on 6.25 again.
    for (const auto &h : kHeads)
        text_draw_centered(1, 1, 1, 1, h.x0 / HEAD, h.x1 / HEAD, h.text);
    glPopMatrix();
    for (int i = 0; i < results.count; i++) {
        const HudResultRow &row = results.rows[i];
        // Each row moves the origin down one line, so the total and penalties follow the last row
        // whatever the count.
        glTranslatef(0.0f, -1.0f, 0.0f);
        if (i % 2 == 1)
            ui_fill_rect(1, 1, 1, 0.25f, 0, 0, 19, 1);
        const float c = row.highlighted ? 1.0f : 0.75f;
        text_draw_right_shadowed(c, c, c, 1, 1.5f, row.position);
        text_draw_right_shadowed(c, c, c, 1, 4.0f, row.number);
        text_draw_right_shadowed(c, c, c, 1, 6.25f, row.laps);
        text_draw_right_shadowed(c, c, c, 1, 11.0f, row.gap);
        text_draw_right_shadowed(c, c, c, 1, 16.5f, row.best);
        text_draw_right_shadowed(c, c, c, 1, 19.0f, row.best_lap);
    }
    if (results.final_results) {
        glTranslatef(0.0f, -1.0f, 0.0f);
        text_draw(0.75f, 0.75f, 0.75f, 1, results.total);
        // Penalties are in half size, and two of them take the height of one table row.
        glScalef(0.5f, 0.5f, 0.5f);
        for (int i = 0; i < results.penalty_count; i++) {
            glTranslatef(0.0f, -1.0f, 0.0f);
            text_draw(1, 0, 0, 1, results.penalties[i]);
        }
    }
    // Returns to the top of the table, so that the overlay's own lines start level with it.
    glPopMatrix();
    return 1;
}

// The decal figure is the ground's composed pieces: the tiles and decals
// drawn into ground textures this frame.
static void current_render_stats(int out[HUD_RENDER_STATS])
{
    std::fill(out, out + HUD_RENDER_STATS, 0);
    out[0] = g_ground_textures.ground_polygons;
    out[1] = g_stat_model_triangles;
    out[2] = g_stat_model_vertices;
    out[3] = g_stat_billboards;
    out[4] = g_ground_textures.composed_pieces;
    out[5] = g_stat_texture_changes;
    out[6] = g_stat_shader_changes;
}

void hud_draw_overlay_view(const HudRaceView *view)
{
    // Each overlay line moves the origin down only when it is drawn, so a line switched off leaves
    // no gap. `view` may be null, which drops just the parts that need a race.
    HudGlScope scope;
    ui_begin_hud(50);
    const int table = view ? draw_results(view) : 0;
    glPushMatrix();
    // Beside the table, and clear of a panel the view keeps at the left.
    const float left = std::max(table ? 19.5f : 0.0f, g_ui_panel_width > 0 ? g_ui_panel_width * 50.0f + 0.5f : 0.0f);
    // The width is used once and then cleared, so a view with a panel has to set it again for each
    // frame. With a table and a panel of 0.4 the text starts at 20.5, the larger of 19.5 and 0.4 *
    // 50 + 0.5.
    g_ui_panel_width = 0;
    glTranslatef(left, 0.0f, 0.0f);
    char line[HUD_TEXT_BYTES];
    if (g_cfg_draw_fps) {
        hud_format(line, sizeof line, "FPS - %d", hud_fps_value(g_frame_time_max));
        text_draw_white_shadowed(line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    // Done whether or not the FPS line is shown, so the figure covers only the time since the last
    // overlay. The start values are reversed, which lets the first frame time in between replace
    // both.
    g_frame_time_min = 1.0;
    g_frame_time_max = 0.0;
    if (g_cfg_draw_time && view) {
        hud_race_time_line(view, line, sizeof line);
        text_draw_white_shadowed(line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    if (g_cfg_draw_ping && view && view->online && view->own_slot >= 0 && view->own_slot < HUD_SLOTS) {
        hud_format(line, sizeof line, "Ping - %dms (%dms offset)", view->ping_ms, view->offset_ms);
        text_draw_white_shadowed(line);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    if (g_cfg_draw_render_stats) {
        int current[HUD_RENDER_STATS];
        char lines[HUD_RENDER_STAT_LINES][HUD_TEXT_BYTES];
        current_render_stats(current);
        // The maxima are handed over only while the statistics are shown, so they take no account
        // of other frames.
        hud_render_stat_lines(current, s_render_stat_max, lines);
        for (const auto &l : lines) {
            text_draw_white_shadowed(l);
            glTranslatef(0.0f, -1.0f, 0.0f);
        }
    }
    const int visible = std::clamp(g_console_visible, 0, CON_MAX_VISIBLE);
    // `j` counts back from the next line to be written, so the oldest visible line comes first and
    // the newest, 1, at the bottom.
    for (int j = visible; j >= 1; j--) {
        char text[CON_LINE_BYTES];
        // The precision stops the read after CON_LINE_BYTES - 1 characters, even if the stored
        // line has no terminator.
        hud_format(text, sizeof text, "%.*s", CON_LINE_BYTES - 1,
                   g_console_lines[hud_console_line_index(g_console_next, j)]);
        text_draw_white_shadowed(text);
        glTranslatef(0.0f, -1.0f, 0.0f);
    }
    glPopMatrix();
    ui_end_transform();
}

void hud_draw_overlay(int slot)
{
    // Filled again here instead of reusing what hud_draw_race left, so the two can be called in
    // either order or with different slots. Without a race the FPS and console lines still appear.
    const bool race = g_hud_fill_view && g_hud_fill_view(&s_view, slot);
    hud_draw_overlay_view(race ? &s_view : nullptr);
}

void hud_draw_banner(float lines_down, const char *text)
{
    // Has its own scope and transform, so it needs no other HUD call around it. `lines_down`
    // counts from the top of a view 30 lines high.
    HudGlScope scope;
    ui_begin_hud(30);
    glTranslatef(0.0f, -lines_down, 0.0f);
    text_draw_centered_shadowed(1, 1, 1, 1, 0, 30.0f * g_view_half_width / g_view_half_height, text);
    ui_end_transform();
}
