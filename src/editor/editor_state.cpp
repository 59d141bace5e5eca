// The editor's state record, its set-up and tear-down, the shared helpers of
// the tools and the editor's private random generator.
#include "editor/editor_internal.h"

#include "gfx/ground.h"
#include "platform/log.h"
#include "race/race.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

// Holds the editor's state and settings and ties their lifetime to the loaded track. The race
// hooks call editor_free when a track is unloaded and, if the editor is enabled, editor_init when
// one is loaded. Init releases the old state first, then attaches the terrain, copies its heights
// as a reference and takes the first snapshot. The other functions are helpers for the tools:
// height writes that keep the terrain's limits and flags in step, and zoom-dependent distances for
// picking.
int g_editor_enabled;
EditorSettings g_editor_settings = {
    1.0,   // zoom
    3.0,   // strength
    0.5,   // focus
    64.0,  // radius
    1.0,   // spacing
    0.0,   // height
    EDITOR_SUBMODE_ASSIGN,
    EDITOR_SEGMENT_LINE,
    0.0,    // granularity
    0.0,    // tile
    255.0,  // tile maximum
    0.75,   // decal spacing
    EDITOR_DECAL_FLOW,
    0,      // hide different
    1024, 768,
};
EditorState g_editor;

static std::mt19937 s_random;

uint32_t editor_random() { return (uint32_t)s_random(); }
void editor_random_seed(uint32_t seed) { s_random.seed(seed); }
// Keeps the top 15 of 32 bits, so results run from 0 to 32767.
int editor_random15() { return (int)(editor_random() >> 17); }

int editor_floor_clamped(double v, int lo, int hi)
{
    // The negated test also sends NaN to lo. Both limits are checked before the cast because
    // converting a double outside the int range is undefined. With limits 0 and 10, 3.7 gives 3
    // here and 4 in editor_ceil_clamped.
    if (!(v >= (double)lo))
        return lo;
    if (v >= (double)hi)
        return hi;
    return editor_clamp_int((int)std::floor(v), lo, hi);
}

int editor_ceil_clamped(double v, int lo, int hi)
{
    if (!(v >= (double)lo))
        return lo;
    if (v >= (double)hi)
        return hi;
    return editor_clamp_int((int)std::ceil(v), lo, hi);
}

// Returns 1 if the sample was stored and 0 if it was refused for its position, the edit lock or a
// value that is not finite. Heights lie row by row, with j as the row.
int editor_store_height(Terrain *t, int i, int j, float v)
{
    const int u = t->samples;
    if (i < 0 || j < 0 || i >= u || j >= u || t->edit_lock || !std::isfinite(v))
        return 0;
    t->heights_modified = 1;
    g_editor.unsaved = 1;
    // The limits only widen here: lowering the highest sample leaves max_height where it was.
    if (v > t->max_height)
        t->max_height = v;
    if (v < t->min_height)
        t->min_height = v;
    t->heights[(size_t)j * u + i] = v;
    return 1;
}

float editor_reference_at(const Terrain *t, int i, int j)
{
    const int u = t->samples;
    // Positions outside the grid read the nearest edge sample, so callers may reach over the
    // border.
    i = editor_clamp_int(i, 0, u - 1);
    j = editor_clamp_int(j, 0, u - 1);
    const float *h = g_editor.reference_heights ? g_editor.reference_heights : t->heights;
    return h[(size_t)j * u + i];
}

void editor_heights_changed(Terrain *t, int x0, int z0, int x1, int z1)
{
    g_editor.modified = 1;
    editor_set_status("Update needed!");
    ground_relight_rect(t, x0, z0, x1, z1);
    t->error_pass.generation_wanted++;
}

void editor_set_status(const char *text)
{
    // The text is passed as an argument, so a percent sign in it is harmless. Longer text is cut
    // to the size of the buffer.
    std::snprintf(g_editor.status, sizeof g_editor.status, "%s", text ? text : "");
}

static double clamped_zoom()
{
    const double z = g_editor_settings.zoom;
    if (!(z >= -3.0))
        return -3.0;
    return z > 24.0 ? 24.0 : z;
}

float editor_feet_per_pixel()
{
    const Terrain *t = g_editor.terrain;
    const double w = t ? t->world_size : 0.0;
    int h = g_editor_settings.window_height;
    if (h < 1)
        h = 1;
    // The window height shows the world size divided by two to the zoom: 4096 feet at zoom 1 over
    // 1024 pixels gives 2 feet per pixel.
    return (float)(w / ((double)h * std::exp2(clamped_zoom())));
}

float editor_pick_unit()
{
    const Terrain *t = g_editor.terrain;
    const double w = t ? t->world_size : 0.0;
    // One hundredth of the visible height, but at least 1: world size 4096 at zoom 1 gives 20.48,
    // and at zoom 6 the 0.64 is raised to 1.
    const double m = w / std::exp2(clamped_zoom()) * 0.01;
    return (float)(m > 1.0 ? m : 1.0);
}

float editor_pick_radius() { return editor_pick_unit() * 0.5f; }

void editor_clamp_view()
{
    if (!(g_editor_settings.zoom >= -3.0))
        g_editor_settings.zoom = -3.0;
    if (g_editor_settings.zoom > 24.0)
        g_editor_settings.zoom = 24.0;
    const float w = g_editor.terrain ? g_editor.terrain->world_size : 0.0f;
    // The centre may leave the map by one world size on each side; a value that is not finite
    // returns to the middle.
    for (float *c : {&g_editor.view_centre_x, &g_editor.view_centre_z}) {
        if (!std::isfinite(*c))
            *c = w * 0.5f;
        if (*c < -w)
            *c = -w;
        if (*c > 2.0f * w)
            *c = 2.0f * w;
    }
}

// Counting from tile 0, the tiles whose descriptor names their own number as
// both terrain types.
static int leading_plain_tiles(const Terrain *t)
{
    int n = 0;
    while (n < t->tile_count) {
        const int d = t->tile_transitions[n];
        // Bits 8 to 15 and 16 to 23 must both hold the tile's own number, as 0x020200 does for
        // tile 2. The count stops at the first tile that differs.
        if (d < 0 || ((d >> 16) & 255) != n || ((d >> 8) & 255) != n)
            break;
        n++;
    }
    return n;
}

void editor_init(void * /*window*/, Terrain *t)
{
    // Must come before the memset below, which would wipe the pointers to memory still owned.
    editor_free();
    if (!t || !t->heights || t->samples < 2)
        return;
    EditorState &e = g_editor;
    std::memset(&e, 0, sizeof e);
    e.widget_under_cursor = -1;
    e.terrain = t;
    e.button_state = e.panning = e.steps_since_press = 0;
    e.mode = EDITOR_RAISE;
    e.selected_gate = e.selected_gradient = e.selected_point = e.last_laid_billboard = -1;
    e.current_billboard = e.current_statue = e.current_decal = 0;
    e.view_centre_x = e.view_centre_z = t->world_size * 0.5f;
    array_create(&e.gradients, (int)sizeof(EditorGradient));
    e.write_index = e.valid_count = 0;

    const size_t n = (size_t)t->samples * (size_t)t->samples;
    e.reference_heights = (float *)mem_alloc_array_or_die(n, sizeof(float));
    std::memcpy(e.reference_heights, t->heights, n * sizeof(float));
    editor_set_status("OK");
    // Each slot holds U*U floats and U*U*3 shading bytes; slots are filled
    // (and allocated) only as snapshots are taken.
    log_printf("Editor undo ring: %d slots of %zu bytes each\n", EDITOR_UNDO_SLOTS,
               n * (sizeof(float) + 3));
    e.modified = 1;
    editor_snapshot();

    const int plain = leading_plain_tiles(t);
    // Five leading plain tiles give a maximum of 4, and none or one gives 0; the chosen tile is
    // then pulled within it.
    g_editor_settings.tile_max = plain > 1 ? plain - 1 : 0;
    if (g_editor_settings.tile > g_editor_settings.tile_max)
        g_editor_settings.tile = g_editor_settings.tile_max;
    // A fixed seed makes the random sequence start the same on every track load.
    editor_random_seed(5489u);

    editor_read_edinfo();
    editor_set_status("OK");
}

static void free_gradient(EditorGradient *g)
{
    array_release(&g->points);
    array_release(&g->segment_types);
}

// Pointers are nulled after freeing, so editor_init can call this whether or not a track was
// attached. The cleared terrain makes the drawing and most tools return at once.
void editor_free()
{
    EditorState &e = g_editor;
    std::free(e.reference_heights);
    e.reference_heights = nullptr;
    for (EditorUndoSlot &s : e.undo) {
        std::free(s.shading);
        std::free(s.heights);
        s.shading = nullptr;
        s.heights = nullptr;
    }
    // Each gradient owns two arrays of its own, which must go before the array that holds the
    // gradients.
    for (int i = 0; i < e.gradients.count; i++)
        free_gradient((EditorGradient *)array_get(&e.gradients, i));
    array_release(&e.gradients);
    e.write_index = e.valid_count = 0;
    e.selected_gradient = e.selected_point = -1;
    e.terrain = nullptr;
    editor_view_free_previews();
}

static void hook_track_loaded()
{
    if (g_editor_enabled)
        editor_init(nullptr, g_terrain);
}

void editor_install_race_hooks()
{
    g_race_hooks.track_unloading = editor_free;
    g_race_hooks.track_loaded = hook_track_loaded;
}
