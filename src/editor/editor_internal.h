// Shared between the editor's source files and its tests only; not part of
// the module's interface.
#pragma once

#include "editor/editor.h"
#include "ui/ui.h"

#include <cstdint>

struct Terrain;

// The editor's own random generator (tile variants, random decal angles), so
// the race's generator stays untouched. Seeded by editor_init.
uint32_t editor_random();
void editor_random_seed(uint32_t seed);

// A random value 0..32767, the range the decal angles are scaled from.
int editor_random15();

// Floor / ceiling of v clamped to lo..hi before the conversion (NaN gives lo).
int editor_floor_clamped(double v, int lo, int hi);
int editor_ceil_clamped(double v, int lo, int hi);
inline int editor_clamp_int(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Stores height v at sample (i, j) when it lies inside the grid, the edit
// lock is clear and v is finite: sets heights-modified and the editor's
// unsaved flag, widens the stored extremes. 1 when stored.
int editor_store_height(Terrain *t, int i, int j, float v);

// Reference height of sample (i, j), indices clamped.
float editor_reference_at(const Terrain *t, int i, int j);

// After a height tool: modified flag, "Update needed!", relight of the
// inclusive sample rectangle, heights generation + 1.
void editor_heights_changed(Terrain *t, int x0, int z0, int x1, int z1);

// ---- the panel (editor_input.cpp, drawn by editor_view.cpp) -------------------------

enum EditorWidget {
    EDITOR_W_MODE_FIRST = 0,  // 0..15: the mode buttons
    EDITOR_W_SUBMODE = 16,
    EDITOR_W_SAVE = 17,
    EDITOR_W_ZOOM = 18,
    EDITOR_W_STRENGTH = 19,
    EDITOR_W_FOCUS = 20,
    EDITOR_W_RADIUS = 21,
    EDITOR_W_SPACING = 22,
    EDITOR_W_HEIGHT = 23,
    EDITOR_W_NEW_GRADIENT = 24,
    EDITOR_W_COPY_GRADIENT = 25,
    EDITOR_W_SEGMENT_TYPE = 26,
    EDITOR_W_GRANULARITY = 27,
    EDITOR_W_SET_FROM_TERRAIN = 28,
    EDITOR_W_FLATTEN = 29,
    EDITOR_W_SET_SWITCH = 30,
    EDITOR_W_CLEAR_SWITCH = 31,
    EDITOR_W_TILE = 32,
    EDITOR_W_DECAL_SPACING = 33,
    EDITOR_W_ORIENTATION = 34,
    EDITOR_W_HIDE_DIFFERENT = 35,
    EDITOR_W_DUMMY = 36,
    EDITOR_WIDGETS = 37
};

// The panel's widget records; the values the tools read are copied between
// these and g_editor_settings around every widget action and draw.
struct EditorPanel {
    UiButton modes[EDITOR_MODE_COUNT];
    UiChoice submode;
    UiButton save;
    UiSlider zoom, strength, focus, radius, spacing, height;
    UiButton new_gradient, copy_gradient;
    UiChoice segment_type;
    UiSlider granularity;
    UiButton set_from_terrain, flatten, set_switch, clear_switch;
    UiSlider tile, decal_spacing;
    UiChoice orientation, hide_different;
    UiButton dummy;
};
extern EditorPanel g_editor_panel;
// The 37 rectangles in widget order, NULL-terminated: the hit test's index is
// the widget number.
extern UiRect *g_editor_hit_list[EDITOR_WIDGETS + 1];

// The panel records take the values of g_editor_settings / give them back.
void editor_panel_load();
void editor_panel_store();
// Every widget rectangle hidden (the view then draws those of the mode).
void editor_panel_hide_all();
// The widget under the mouse now (-1 for the map), stored in g_editor.
int editor_refresh_widget_under_cursor();
// The mouse map point from g_mouse_x, g_mouse_y into g_editor.mouse_x/z.
void editor_update_mouse_point();
// Deletes the textures the tile preview made for a ground without tile
// textures (GL thread; nothing without a context or when none were made).
void editor_view_free_previews();
