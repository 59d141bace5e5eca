// The track editor's logic: its one state record with the undo ring of height
// and shading snapshots, the terrain brushes, gradients and tile painter, the
// object tools (timing gates, billboards, statues, decals) and the editor's
// own files ("edinfo", "track.pov"). Everything here works on the loaded
// track in memory (g_terrain and the track globals of track/track.h); the
// panel, keys and the map view drive it by setting g_editor_settings, the
// mouse map point in g_editor and calling these functions. Main thread only.
//
// Terrain edits obey the terrain's edit lock (heights, tiles, gates, statues
// and undo are refused silently while it is set) and never store a height
// that is not finite. Every height write sets the terrain's heights-modified
// flag and widens its stored minimum and maximum.
#pragma once

#include "util/util.h"

#include <cstdint>

struct Terrain;
struct VfsFile;

// ---- modes, texts, limits -------------------------------------------------------

enum EditorMode {
    EDITOR_RAISE = 0,
    EDITOR_LOWER,
    EDITOR_SMOOTH,
    EDITOR_SMUDGE,
    EDITOR_SNAP,
    EDITOR_GRADIENT_LINEAR_PAINT,
    EDITOR_GRADIENT_LINEAR_ADD,
    EDITOR_GRADIENT_RADIAL_PAINT,
    EDITOR_GRADIENT_RADIAL_ADD,
    EDITOR_GRADIENT_PLACEMENT,
    EDITOR_GRADIENT_EDIT,
    EDITOR_TIMING_GATE,
    EDITOR_BILLBOARDS,
    EDITOR_STATUES,
    EDITOR_TILEMAP_EDIT,
    EDITOR_DECALS,
    EDITOR_MODE_COUNT
};

constexpr int EDITOR_UNDO_SLOTS = 8;
constexpr int EDITOR_STATUS_BYTES = 112;
constexpr int EDITOR_SEGMENT_LINE = 0;
constexpr int EDITOR_SEGMENT_CURVE = 1;
constexpr int EDITOR_SUBMODE_ASSIGN = 0;
constexpr int EDITOR_SUBMODE_RAISE_ONLY = 1;
constexpr int EDITOR_SUBMODE_LOWER_ONLY = 2;
// Brush pacing in simulation steps (128 per second).
constexpr int EDITOR_BRUSH_PERIOD = 32;
constexpr int EDITOR_SNAP_PERIOD = 16;
// Decal orientations.
enum EditorDecalOrientation {
    EDITOR_DECAL_COPY = 0,
    EDITOR_DECAL_RANDOM,
    EDITOR_DECAL_FLOW,
    EDITOR_DECAL_FLOW2,
    EDITOR_DECAL_UPHILL
};
// The delete radius of 'X' in Decals mode, feet.
constexpr float EDITOR_DECAL_WIDE_DELETE = 50.0f;

// ---- records ------------------------------------------------------------------------

struct EditorProfilePoint {
    float distance;  // feet along the axis from the start, ascending
    float height;    // feet
};

struct EditorGradient {
    float start_x, start_z, end_x, end_z;  // the axis on the map, feet
    GrowArray points;                      // EditorProfilePoint
    GrowArray segment_types;               // uint8_t, one per point: type of the segment to the next
};

// One snapshot; the buffers are allocated the first time the slot is used.
struct EditorUndoSlot {
    uint8_t *shading;  // U*U*3
    float *heights;    // U*U
};

// The editor's state, per track (from editor_init to editor_free).
struct EditorState {
    int widget_under_cursor;            // panel widget under the mouse, -1 none
    char key_text[EDITOR_STATUS_BYTES];
    int last_mouse_x, last_mouse_y;
    Terrain *terrain;                   // NULL while not set up
    float *reference_heights;           // U*U, the heights of the last snapshot
    int modified;                       // heights changed since the last snapshot
    float view_centre_x, view_centre_z;
    int button_state;                   // 0, 1 stroke, widget + 0x10000
    int panning;
    int steps_since_press;
    float pan_anchor_x, pan_anchor_y;
    int mode;                           // EditorMode
    int selected_gate;                  // -1 none
    int drag_kind;                      // 0 nothing/painting, 1 position, 2 handle
    float smudge_x, smudge_z;
    GrowArray gradients;                // EditorGradient
    int selected_point;                 // profile point, -1 none
    int selected_gradient;              // -1 none
    int current_billboard;
    int last_laid_billboard;            // -1 none
    int current_statue;                 // -1 none
    int current_decal;
    EditorUndoSlot undo[EDITOR_UNDO_SLOTS];
    int write_index;                    // 0..7
    int valid_count;                    // 0..8
    char status[EDITOR_STATUS_BYTES];
    // The mouse map point p (feet), set by the view before each tool call.
    float mouse_x, mouse_z;
    // Heights changed since the last editor save (track.pov would then
    // refer to a stale "terrain.png").
    int unsaved;
};

// The panel values the tools read (the panel's widgets write them). The
// window size gives the feet per pixel of the map.
struct EditorSettings {
    double zoom;            // Z: the map shows world size / 2^Z feet over the window height
    double strength;        // S: amount a = 2^S
    double focus;           // inner radius fraction
    double radius;          // outer brush radius, pixels
    double spacing;         // billboard spacing (times the drawn width)
    double height;          // current billboard's height offset
    int submode;            // EDITOR_SUBMODE_*
    int segment_type;       // EDITOR_SEGMENT_*
    double granularity;     // profile edit snapping, 0 none
    double tile;            // tile painted by Tilemap Edit
    double tile_max;        // the "Tile" slider's maximum, set by editor_init
    double decal_spacing;   // times the decal size
    int orientation;        // EditorDecalOrientation
    int hide_different;     // 1: decal picks only match the current decal's image
    int window_width, window_height;  // pixels
};

// ---- per program ------------------------------------------------------------------

// 1 when the program was started with "--editor": the track load then sets
// the editor up (set by the shell from the command line).
extern int g_editor_enabled;
extern EditorSettings g_editor_settings;

// ---- per track ----------------------------------------------------------------------

extern EditorState g_editor;

// ---- lifecycle and undo (editor_state.cpp, editor_undo.cpp) ---------------------------

// Sets the editor up for the freshly loaded terrain `t` (the window argument
// is unused): state reset, view at the middle of the map, an empty gradient
// list, the undo ring with a first snapshot, the reference heights, the
// "Tile" slider maximum, then the gradients of "edinfo". Status "OK". Out of
// memory ends the program. A set-up editor is freed first. NULL or a record
// with no track does nothing.
void editor_init(void *window, Terrain *t);

// Releases everything editor_init allocated; safe when not set up.
void editor_free();

// Registers with the race's track load: the editor is freed before a track
// is unloaded and, while g_editor_enabled, set up for each track loaded.
void editor_install_race_hooks();

// Sets the status line (a plain text, never a format).
void editor_set_status(const char *text);

// When heights were modified since the last snapshot: the heights become the
// reference heights and go with the shading into the next ring slot. Never
// fails (a slot's buffers are allocated on first use, or the program ends).
void editor_snapshot();

// The Backspace key: status "OK", a snapshot, then restore the one before the
// newest ("Undo!"), or "No more undo levels!" when only one is held. Restoring
// sets the heights-modified flag; nothing is restored while the edit lock is
// set.
void editor_undo();

// The feet per window pixel of the map, W / (H * 2^Z), with Z and H clamped
// to sane ranges first; the pick unit m = max(W / 2^Z * 0.01, 1) and the pick
// radius m / 2.
float editor_feet_per_pixel();
float editor_pick_unit();
float editor_pick_radius();

// Keeps the view centre within one world size of the map and the zoom within
// -3..24, so the view's float-to-int conversions stay in range.
void editor_clamp_view();

// ---- brushes (editor_brush.cpp) -----------------------------------------------------

// The left button went down on the map: resets the step counter (pacing).
void editor_stroke_begin();

// One simulation step of a held stroke in the current mode: the brushes
// (modes 0..3, 5..8) and Tilemap Edit act when the counter is a multiple of
// 32, Snap when it is a multiple of 16; the counter then advances. Other
// modes do nothing here.
void editor_stroke_step();

// One application of the current brush (modes 0..3, 5..8) at the mouse
// point; Snap; one Tilemap Edit dab.
void editor_brush_apply();
void editor_snap_apply();
void editor_tilemap_apply();

// Height of reference sample (i, j) interpolated on the grid 2^(n-level)
// times coarser (the triangle split of terrain_height_at); and the same for
// a world point. Indices are clamped to the grid.
float editor_lod_height_at_vertex(const Terrain *t, int level, int i, int j);
float editor_lod_height_at(const Terrain *t, int level, float x, float z);

// ---- gradients (editor_gradient.cpp) ---------------------------------------------------

// The selected gradient, NULL when the index is outside the array.
EditorGradient *editor_selected_gradient();

// Profile of the selected gradient: height at distance d (0 without a
// gradient or points), slope used at point i, Curve segment from point i at
// t in [0, 1].
float editor_profile_value(float d);
float editor_profile_slope(int i);
float editor_profile_curve(int i, float t);

// Profile value by the projection of (x, z) on the axis / by the distance
// from the start (ahead) or from the axis line (behind). A zero-length axis
// gives distance 0.
float editor_gradient_linear_value(float x, float z);
float editor_gradient_radial_value(float x, float z);

// The profile becomes (0, 0) and (L, 0), both "Line"; the selected point -1.
// Also the "Flatten" command.
void editor_profile_reset();

// A new gradient from the window centre's map point to 50 feet east of it,
// appended and selected, with a reset profile. 0 when it cannot be stored.
int editor_gradient_new();

// "Copy Gradient": a copy 10 feet to the side, selected ("No gradient
// selected" without one).
void editor_gradient_copy();

// "Set From Terrain": rebuilds the selected profile from the reference
// heights along the axis, then thins it.
void editor_gradient_set_from_terrain();

// Gradient Placement: press, drag (every step) and release at the mouse point.
void editor_gradient_place_press();
void editor_gradient_place_drag();
void editor_gradient_place_release();

// Gradient Edit: the click picks or inserts a profile point; the drag moves
// it; the "Segment Type" choice sets its type.
void editor_profile_pick_or_insert();
void editor_profile_drag();
void editor_profile_set_segment_type(int type);

// ---- tiles (editor_tiles.cpp) -----------------------------------------------------------

// The terrain type of each corner of tile `tile` (bit 8 low x low z, 4 high x
// low z, 2 low x high z, 1 high x high z), from its transition descriptor;
// -1 each for a tile without a usable descriptor.
void editor_tile_corner_types(const Terrain *t, int tile, int out[4]);

// Fixes tile (x, z) so that the corners in `mask` have terrain `type` (see
// editor_tile_corner_types), choosing the first tile of the table with the
// wanted corners; nothing when they already match or no tile fits.
void editor_tile_set_corners(Terrain *t, int x, int z, int type, int mask);

// Paints tile (tx, tz) with a variant of tile T (clamped to the table) and
// fixes the eight neighbours.
void editor_tile_paint(Terrain *t, int tx, int tz, int tile);

// ---- object tools (editor_objects.cpp) -----------------------------------------------------

// Timing gates: press (pick), drag (every step), the two switch-point
// commands, and the panel's state text for the selected gate ("Switch Point:
// Yes"/"No"/"Mixed", "Gate not referenced"; "" without a selected gate).
void editor_gate_press();
void editor_gate_drag();
void editor_gate_set_switch_point();
// Refuses (status "Every lap needs a switch point!") when a lap list would be
// left without an entry that ends a line segment.
void editor_gate_clear_switch_point();
const char *editor_gate_switch_text();

// Billboards: the first pickable billboard near the mouse from the one after
// the current (-1 none; the roost's billboards are never found); press, drag,
// delete, and the "Height" slider's action.
int editor_billboard_find(float x, float z, float radius);
void editor_billboard_press();
void editor_billboard_drag();
void editor_billboard_delete();
void editor_billboard_set_height();

// Statues: press, drag (every step), delete nearest, duplicate, interpolate.
void editor_statue_press();
void editor_statue_drag();
void editor_statue_delete_nearest();
void editor_statue_duplicate();
void editor_statue_interpolate();

// Decals: the click, the drag (every step), laying a copy of the current
// decal (chained 1 from its centre), deleting within `radius` (0: the pick
// radius).
void editor_decal_click();
void editor_decal_drag();
void editor_decal_place(int chained);
void editor_decal_delete(float radius);

// ---- files (editor_files.cpp) ----------------------------------------------------------------

// Reads "edinfo" of the track folder (a missing file is no error). Points of
// each gradient are sorted by distance and duplicates dropped; lines with
// numbers that are not finite are ignored. The reader of an open file too.
void editor_read_edinfo();
void editor_read_edinfo_from(VfsFile *f);

// Writes "edinfo" through a temporary file and a rename; "Can't open
// 'edinfo'" or "Error writing 'edinfo'" on the console on failure. 1 written.
int editor_write_edinfo();
int editor_write_edinfo_to(VfsFile *f);
// The "edinfo" text of `count` gradients onto `f` (the data generator's
// writer too). 1 when every write succeeded.
int editor_write_gradients_to(VfsFile *f, const EditorGradient *gradients, int count);

// Writes "track.pov" (statue declarations and union, the file billboards, the
// height field) through a temporary file and a rename. Refused with status
// "Save first" while heights were edited since the last editor save
// (the saved "terrain.png" and stored extremes would not match); a file
// that cannot be written gives "Can't open 'track.pov'" or "Error writing
// 'track.pov'". 1 written (the caller then shows "Pov!").
int editor_export_pov();
int editor_export_pov_to(VfsFile *f);

// Writes the identifier of file name `name` (letters and digits kept, the
// rest '_', a leading '_' before a digit, folders and extension cut).
void editor_pov_write_ident(VfsFile *f, const char *name);

// Saving (the "Save" button and 's'): billboards, timing gates, the terrain
// files, statues and "edinfo" are all written under temporary names, then
// replace the track folder's files in one all-or-nothing commit. Status
// "Saved!" and 1; on any failure every old file stays, the console names the
// file and the status becomes "Save failed: <file>"; 0.
int editor_save();

// ---- input and panel (editor_input.cpp) -------------------------------------------------------

// Zoom steps of the '=' and '-' keys and their bounds: '-' stops at the
// "Zoom" slider's minimum, '=' only short of where 2^Zoom would overflow.
constexpr double EDITOR_ZOOM_KEY_STEP = 0.5;
constexpr double EDITOR_ZOOM_MIN = -3.0;
constexpr double EDITOR_ZOOM_KEY_MAX = 100.0;

// One input event while the editor's view is shown (codes of the event
// queue: typed characters 0..255, keys, mouse buttons). 1 when the editor
// used it; 0 when the main loop should go on with it: Tab always, a left
// click on a panel widget (after running the widget), unknown keys, and
// every event while the editor is not set up for a track.
int editor_handle_input(int code, int pressed);

// Once per simulation step in the editor's view: widget under the mouse,
// panning, widget drags (code 16) and the held tool of the current mode.
void editor_update_frame();

// Runs the action of the widget under the mouse for event `code`.
void editor_widget_action(int code);

// ---- view (editor_view.cpp) ---------------------------------------------------------------------

// Window pixel (in[0], in[1]) to map (out[0] = x, out[1] = z) for the window
// size and zoom of g_editor_settings and the view centre.
void editor_screen_to_map(float out[2], const float in[2]);

// Draws the whole editor frame (map, objects, overlays, panel) between
// begin-frame and end-frame, for the viewport's size; records the window
// size in g_editor_settings. Nothing without a set-up editor.
void editor_draw_frame();

// Drawing helpers in the ground plane (y up), at the model-view origin.
void editor_draw_ring(float x, float z, float radius, float width);
void editor_draw_arrow(float r, float length, float width);
