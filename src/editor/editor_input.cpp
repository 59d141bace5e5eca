// The editor's panel of 37 widgets and its input: keys, mouse buttons,
// panning and zooming, and the per-step dispatch of drags and strokes to the
// tools.
#include "editor/editor_internal.h"

#include "track/terrain.h"
#include "track/track.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

// Turns key codes, mouse buttons and mouse movement into editor actions. editor_handle_input takes
// one code at a time and passes it to a mouse button, the widget under the cursor or the shortcut
// keys, and editor_update_frame carries on what a held button started. Both share g_editor, where
// button_state is 0 when idle, 1 while a press on the map is held and 0x10000 plus the widget
// number while a press on the panel is held. Values live in g_editor_settings: a widget action
// loads them into the panel records, lets the widget change its record and stores them back.
static const char *const s_submode_options[] = {"Assign", "Raise Only", "Lower Only"};
static const char *const s_segment_options[] = {"Line", "Curve"};
static const char *const s_orientation_options[] = {"Copy", "Random", "Flow", "Flow2", "Uphill"};
static const char *const s_hide_options[] = {"No", "Yes"};

static UiSlider slider(const char *label, double value, double step, double lo, double hi)
{
    UiSlider s;
    s.label = label;
    s.value = value;
    s.step = step;
    s.minimum = lo;
    s.maximum = hi;
    return s;
}

static UiChoice choice(const char *label, const char *const *options, int count, int index)
{
    UiChoice c{};
    c.label = label;
    c.options = options;
    c.option_count = count;
    c.index = index;
    return c;
}

// The order of mode_names has to follow the mode numbers, because editor_widget_action selects
// mode w when button w is pressed.
static EditorPanel make_panel()
{
    static const char *const mode_names[EDITOR_MODE_COUNT] = {
        "Raise", "Lower", "Smooth", "Smudge", "Snap", "Gradient Linear Paint", "Gradient Linear Add",
        "Gradient Radial Paint", "Gradient Radial Add", "Gradient Placement", "Gradient Edit", "Timing Gate",
        "Billboards", "Statues", "Tilemap Edit", "Decals",
    };
    EditorPanel p{};
    for (int i = 0; i < EDITOR_MODE_COUNT; i++)
        p.modes[i].label = mode_names[i];
    p.submode = choice("SubMode", s_submode_options, 3, 0);
    p.save.label = "Save";
    p.zoom = slider("Zoom", 1, 0.125, -3, 8);
    p.strength = slider("Strength", 3, 0.25, -5, 5);
    p.focus = slider("Focus", 0.5, 0.03125, 0, 1);
    p.radius = slider("Radius", 64, 1, 1, 128);
    p.spacing = slider("Spacing", 1, 0.25, 0.25, 1000);
    p.height = slider("Height", 0, 0.25, -50, 50);
    p.new_gradient.label = "New Gradient";
    p.copy_gradient.label = "Copy Gradient";
    p.segment_type = choice("Segment Type", s_segment_options, 2, 0);
    p.granularity = slider("Granularity", 0, 0.0625, 0, 1);
    p.set_from_terrain.label = "Set From Terrain";
    p.flatten.label = "Flatten";
    p.set_switch.label = "Set AI Switch Point";
    p.clear_switch.label = "Clear AI Switch Point";
    p.tile = slider("Tile", 0, 1, 0, 255);
    p.decal_spacing = slider("Spacing", 0.75, 0.0625, 0.25, 4);
    p.orientation = choice("Orientation", s_orientation_options, 5, EDITOR_DECAL_FLOW);
    p.hide_different = choice("Hide different", s_hide_options, 2, 0);
    p.dummy.label = "dummy";
    return p;
}

EditorPanel g_editor_panel = make_panel();

// Writes 16 mode rectangles and then 21 others in EditorWidget order, so that a position in the
// list equals the widget number. A new widget has to take the same place here and in the enum, or
// clicks reach the wrong one.
static UiRect *const *make_hit_list(UiRect **list)
{
    EditorPanel &p = g_editor_panel;
    int n = 0;
    for (UiButton &b : p.modes)
        list[n++] = &b.rect;
    for (UiRect *r : {&p.submode.rect, &p.save.rect, &p.zoom.rect, &p.strength.rect, &p.focus.rect, &p.radius.rect,
                      &p.spacing.rect, &p.height.rect, &p.new_gradient.rect, &p.copy_gradient.rect,
                      &p.segment_type.rect, &p.granularity.rect, &p.set_from_terrain.rect, &p.flatten.rect,
                      &p.set_switch.rect, &p.clear_switch.rect, &p.tile.rect, &p.decal_spacing.rect,
                      &p.orientation.rect, &p.hide_different.rect, &p.dummy.rect})
        list[n++] = r;
    list[n] = nullptr;
    return list;
}

UiRect *g_editor_hit_list[EDITOR_WIDGETS + 1];
// The initialiser exists to run make_hit_list at program start. It stores addresses of panel
// members and reads none of their values.
static UiRect *const *s_hit_list_ready = make_hit_list(g_editor_hit_list);

void editor_panel_load()
{
    const EditorSettings &s = g_editor_settings;
    EditorPanel &p = g_editor_panel;
    p.zoom.value = s.zoom;
    p.strength.value = s.strength;
    p.focus.value = s.focus;
    p.radius.value = s.radius;
    p.spacing.value = s.spacing;
    p.height.value = s.height;
    // Choice indexes are clamped because they select from the option arrays: a stored submode of 7
    // becomes 2, the last of three.
    p.submode.index = editor_clamp_int(s.submode, 0, 2);
    p.segment_type.index = editor_clamp_int(s.segment_type, 0, 1);
    p.granularity.value = s.granularity;
    p.tile.value = s.tile;
    // The tile range comes from the settings and replaces the 255 set in make_panel.
    // editor_panel_store does not write it back.
    p.tile.maximum = s.tile_max;
    p.decal_spacing.value = s.decal_spacing;
    p.orientation.index = editor_clamp_int(s.orientation, 0, 4);
    p.hide_different.index = s.hide_different ? 1 : 0;
}

// Has to follow a change to a widget record, since the next editor_panel_load would otherwise
// overwrite that change with the old setting.
void editor_panel_store()
{
    EditorSettings &s = g_editor_settings;
    const EditorPanel &p = g_editor_panel;
    s.zoom = p.zoom.value;
    s.strength = p.strength.value;
    s.focus = p.focus.value;
    s.radius = p.radius.value;
    s.spacing = p.spacing.value;
    s.height = p.height.value;
    s.submode = p.submode.index;
    s.segment_type = p.segment_type.index;
    s.granularity = p.granularity.value;
    s.tile = p.tile.value;
    s.decal_spacing = p.decal_spacing.value;
    s.orientation = p.orientation.index;
    s.hide_different = p.hide_different.index;
}

void editor_panel_hide_all()
{
    (void)s_hit_list_ready;
    for (int i = 0; g_editor_hit_list[i]; i++)
        ui_hide_rect(g_editor_hit_list[i]);
}

// Records the mouse position that was tested, which lets editor_handle_input and
// editor_update_frame skip the hit test while the mouse stands still. A layout change without
// mouse movement therefore needs a direct call here.
int editor_refresh_widget_under_cursor()
{
    g_editor.last_mouse_x = g_mouse_x;
    g_editor.last_mouse_y = g_mouse_y;
    g_editor.widget_under_cursor = ui_find_widget_under_mouse(g_editor_hit_list);
    return g_editor.widget_under_cursor;
}

void editor_update_mouse_point()
{
    const float in[2] = {(float)g_mouse_x, (float)g_mouse_y};
    float out[2];
    editor_screen_to_map(out, in);
    g_editor.mouse_x = out[0];
    g_editor.mouse_z = out[1];
}

static void snapshot_ok()
{
    editor_set_status("OK");
    editor_snapshot();
}

// Choosing the current mode again does nothing and takes no extra snapshot. For a real change the
// snapshot is taken while g_editor.mode still holds the old mode.
static void select_mode(int mode)
{
    if (mode == g_editor.mode)
        return;
    snapshot_ok();
    g_editor.mode = mode;
}

// Null means that the widget is not a command button, which editor_widget_action uses to try the
// next kind of widget. Mode buttons are handled before this is called.
static UiButton *button_of(int widget)
{
    EditorPanel &p = g_editor_panel;
    switch (widget) {
    case EDITOR_W_SAVE: return &p.save;
    case EDITOR_W_NEW_GRADIENT: return &p.new_gradient;
    case EDITOR_W_COPY_GRADIENT: return &p.copy_gradient;
    case EDITOR_W_SET_FROM_TERRAIN: return &p.set_from_terrain;
    case EDITOR_W_FLATTEN: return &p.flatten;
    case EDITOR_W_SET_SWITCH: return &p.set_switch;
    case EDITOR_W_CLEAR_SWITCH: return &p.clear_switch;
    default: return nullptr;
    }
}

static UiSlider *slider_of(int widget)
{
    EditorPanel &p = g_editor_panel;
    switch (widget) {
    case EDITOR_W_ZOOM: return &p.zoom;
    case EDITOR_W_STRENGTH: return &p.strength;
    case EDITOR_W_FOCUS: return &p.focus;
    case EDITOR_W_RADIUS: return &p.radius;
    case EDITOR_W_SPACING: return &p.spacing;
    case EDITOR_W_HEIGHT: return &p.height;
    case EDITOR_W_GRANULARITY: return &p.granularity;
    case EDITOR_W_TILE: return &p.tile;
    case EDITOR_W_DECAL_SPACING: return &p.decal_spacing;
    default: return nullptr;
    }
}

static void run_command(int widget)
{
    switch (widget) {
    case EDITOR_W_SAVE: editor_save(); break;
    case EDITOR_W_NEW_GRADIENT: editor_gradient_new(); break;
    case EDITOR_W_COPY_GRADIENT: editor_gradient_copy(); break;
    case EDITOR_W_SET_FROM_TERRAIN: editor_gradient_set_from_terrain(); break;
    case EDITOR_W_FLATTEN: editor_profile_reset(); break;
    case EDITOR_W_SET_SWITCH: editor_gate_set_switch_point(); break;
    case EDITOR_W_CLEAR_SWITCH: editor_gate_clear_switch_point(); break;
    default: break;
    }
}

void editor_widget_action(int code)
{
    const int w = g_editor.widget_under_cursor;
    if (w < 0 || w >= EDITOR_WIDGETS || w == EDITOR_W_DUMMY)
        return;
    EditorPanel &p = g_editor_panel;
    // Shortcut keys and editor_billboard_press write straight to g_editor_settings, so the records
    // are refreshed before a widget steps on from its value.
    editor_panel_load();
    if (w < EDITOR_MODE_COUNT) {
        if (ui_is_button_pressed(&p.modes[w], code) && w != g_editor.mode)
            select_mode(w);
        return;
    }
    if (UiButton *b = button_of(w)) {
        if (ui_is_button_pressed(b, code))
            run_command(w);
        return;
    }
    if (UiSlider *s = slider_of(w)) {
        ui_handle_slider_input(s, code);
        editor_panel_store();
        // Comes after the store, because editor_billboard_set_height reads the height from
        // g_editor_settings and not from the slider.
        if (w == EDITOR_W_HEIGHT)
            editor_billboard_set_height();
        return;
    }
    // Buttons, sliders and the dummy have returned by now. That leaves four choices, so the last
    // arm can only be Hide different.
    UiChoice *c = w == EDITOR_W_SUBMODE        ? &p.submode
                  : w == EDITOR_W_SEGMENT_TYPE ? &p.segment_type
                  : w == EDITOR_W_ORIENTATION  ? &p.orientation
                                               : &p.hide_different;
    ui_handle_choice_input(c, code);
    editor_panel_store();
    // With a gradient and one of its points selected the new type is applied at once; otherwise
    // only the setting changes.
    if (w == EDITOR_W_SEGMENT_TYPE && editor_selected_gradient() && g_editor.selected_point >= 0)
        editor_profile_set_segment_type(p.segment_type.index);
}

static void left_press_on_map()
{
    EditorState &e = g_editor;
    e.button_state = 1;
    // The tools called below take no position and read mouse_x and mouse_z, so the map point has
    // to be current first.
    editor_update_mouse_point();
    switch (e.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SNAP:
        // The press only records the state before the stroke. The heights are changed later by
        // editor_stroke_step, which editor_update_frame calls while the button is held.
        snapshot_ok();
        break;
    case EDITOR_SMUDGE:
        e.smudge_x = e.mouse_x;
        e.smudge_z = e.mouse_z;
        snapshot_ok();
        break;
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_place_press(); break;
    case EDITOR_GRADIENT_EDIT: editor_profile_pick_or_insert(); break;
    case EDITOR_TIMING_GATE: editor_gate_press(); break;
    case EDITOR_BILLBOARDS: editor_billboard_press(); break;
    case EDITOR_STATUES: editor_statue_press(); break;
    case EDITOR_DECALS: editor_decal_click(); break;
    // The gradient paint and add modes and the tilemap mode have no press step; they too work
    // through editor_stroke_step.
    default: break;
    }
}

static void left_button(int pressed)
{
    EditorState &e = g_editor;
    if (!pressed) {
        if (e.button_state == 1) {
            // Depends on the height modes having the lowest mode numbers with Snap as the last of
            // them. They get a snapshot at the press and another at the release.
            if (e.mode <= EDITOR_SNAP) {
                snapshot_ok();
            } else if (e.mode == EDITOR_GRADIENT_PLACEMENT) {
                // The mouse may have moved since the last frame, so the release uses a fresh map
                // point.
                editor_update_mouse_point();
                editor_gradient_place_release();
            }
        }
        e.button_state = 0;
        return;
    }
    editor_stroke_begin();
    if (e.widget_under_cursor >= 0) {
        // The offset keeps widgets 0 and 1 apart from the idle state 0 and the map state 1. Zoom,
        // widget 18, gives 0x10012.
        e.button_state = e.widget_under_cursor + 0x10000;
        editor_widget_action(g_key_mouse_left);
        return;
    }
    left_press_on_map();
}

// The view centre stays within one world size of the map (the zoom is left
// alone: '=' has its own bound).
static void clamp_centre()
{
    const float w = g_editor.terrain ? g_editor.terrain->world_size : 0.0f;
    // A world size of 1000 allows -1000 to 2000. A centre that is NaN or infinite goes to 500,
    // because std::clamp would let a NaN through.
    for (float *c : {&g_editor.view_centre_x, &g_editor.view_centre_z})
        *c = std::isfinite(*c) ? std::clamp(*c, -w, 2.0f * w) : w * 0.5f;
}

// A binding of 0 matches nothing, not even code 0.
static bool is_key(int key, int code) { return key != 0 && code == key; }

// The keys of one mode only: 1 when the mode took it.
static int mode_key(int code)
{
    const int mode = g_editor.mode;
    if (code == 127 || code == 'x') {
        if (mode == EDITOR_BILLBOARDS)
            editor_billboard_delete();
        else if (mode == EDITOR_STATUES)
            editor_statue_delete_nearest();
        else if (mode == EDITOR_DECALS)
            editor_decal_delete(0);
        else
            return 0;
        return 1;
    }
    if (code == 'd') {
        if (mode == EDITOR_STATUES)
            editor_statue_duplicate();
        else if (mode == EDITOR_DECALS)
            editor_decal_place(1);
        else
            return 0;
        return 1;
    }
    // Only 'X' passes a radius of its own. The 0 passed for 'x' makes editor_decal_delete use the
    // pick radius.
    if (code == 'X' && mode == EDITOR_DECALS) {
        editor_decal_delete(EDITOR_DECAL_WIDE_DELETE);
        return 1;
    }
    return 0;
}

static int key_press(int code)
{
    EditorState &e = g_editor;
    EditorSettings &s = g_editor_settings;
    const float w = e.terrain ? e.terrain->world_size : 0.0f;
    // A quarter of the map length that the window height shows: a world of 1024 at zoom 2 shows
    // 256, so one key press moves the view by 64.
    const float pan = (float)(w / std::exp2(s.zoom) * 0.25);
    if (is_key(g_key_left, code) || is_key(g_key_right, code)) {
        e.view_centre_x += is_key(g_key_left, code) ? -pan : pan;
        clamp_centre();
        return 1;
    }
    if (is_key(g_key_up, code) || is_key(g_key_down, code)) {
        e.view_centre_z += is_key(g_key_up, code) ? -pan : pan;
        clamp_centre();
        return 1;
    }
    // The digits are not mode numbers: '1' selects Smooth and '9' the timing gates. Raise, Lower
    // and Smudge have no digit.
    static const int digit_modes[9] = {
        EDITOR_SMOOTH,          EDITOR_SNAP,
        EDITOR_GRADIENT_LINEAR_PAINT, EDITOR_GRADIENT_LINEAR_ADD,
        EDITOR_GRADIENT_RADIAL_PAINT, EDITOR_GRADIENT_RADIAL_ADD,
        EDITOR_GRADIENT_PLACEMENT,    EDITOR_GRADIENT_EDIT,
        EDITOR_TIMING_GATE,
    };
    if (code >= '1' && code <= '9') {
        select_mode(digit_modes[code - '1']);
        return 1;
    }
    // The strength keys borrow the slider's step and bounds, so ']' takes 3 to 3.25 and stops at
    // 5. They change the setting, and the slider's record follows at the next editor_panel_load.
    const UiSlider &strength = g_editor_panel.strength;
    switch (code) {
    case '=':
        s.zoom = std::min(s.zoom + EDITOR_ZOOM_KEY_STEP, EDITOR_ZOOM_KEY_MAX);
        return 1;
    case '-':
        s.zoom = std::max(s.zoom - EDITOR_ZOOM_KEY_STEP, EDITOR_ZOOM_MIN);
        return 1;
    case ']':
        s.strength = std::clamp(s.strength + strength.step, strength.minimum, strength.maximum);
        return 1;
    case '[':
        s.strength = std::clamp(s.strength - strength.step, strength.minimum, strength.maximum);
        return 1;
    // The key counts as taken in the other modes too, where it does nothing.
    case 'i':
        if (e.mode == EDITOR_STATUES)
            editor_statue_interpolate();
        return 1;
    case 's':
        editor_save();
        return 1;
    case 'p':
        if (editor_export_pov())
            editor_set_status("Pov!");
        return 1;
    // This records a snapshot; undoing is on code 8, the ASCII backspace.
    case 'u':
        snapshot_ok();
        return 1;
    case 8:
        editor_undo();
        return 1;
    case 'f':
        editor_profile_reset();
        return 1;
    default:
        return mode_key(code);
    }
}

// Returns 1 when the editor used the code and 0 when it is left to the caller. Tab, code 9, is
// left to the caller in any state.
int editor_handle_input(int code, int pressed)
{
    EditorState &e = g_editor;
    if (code == 9 || !e.terrain)
        return 0;
    if (pressed && code >= 0 && code <= 255) {
        char text[EDITOR_STATUS_BYTES];
        // Codes 32 to 126 are printable ASCII and also show their character, as in "Pressed 0x73
        // ('s')". The text is set before the key acts, so a status set by the action replaces it.
        if (code >= 32 && code < 127)
            std::snprintf(text, sizeof text, "Pressed 0x%02x ('%c')", code, code);
        else
            std::snprintf(text, sizeof text, "Pressed 0x%02x", code);
        std::snprintf(e.key_text, sizeof e.key_text, "%s", text);
        editor_set_status(text);
    }
    if (g_mouse_x != e.last_mouse_x || g_mouse_y != e.last_mouse_y)
        editor_refresh_widget_under_cursor();
    if (is_key(g_key_mouse_left, code)) {
        left_button(pressed);
        // A press that landed on a widget returns 0. A press on the map returns 1, and so does a
        // release.
        return e.button_state >= 0x10000 && pressed ? 0 : 1;
    }
    // Tested before the widgets, so panning can also start with the cursor over the panel.
    if (is_key(g_key_mouse_right, code)) {
        e.panning = pressed ? 1 : 0;
        if (pressed) {
            e.pan_anchor_x = (float)g_mouse_x;
            e.pan_anchor_y = (float)g_mouse_y;
        }
        return 1;
    }
    // Over a widget the keys belong to that widget and the shortcuts are out of reach. Releases
    // are swallowed as well.
    if (e.widget_under_cursor >= 0) {
        if (pressed)
            editor_widget_action(code);
        return 1;
    }
    if (!pressed)
        return 0;
    return key_press(code);
}

void editor_update_frame()
{
    EditorState &e = g_editor;
    if (!e.terrain)
        return;
    if (g_mouse_x != e.last_mouse_x || g_mouse_y != e.last_mouse_y)
        editor_refresh_widget_under_cursor();
    if (e.panning) {
        const float w = e.terrain->world_size;
        // At least 1, since the height is a divisor on the next line.
        const int h = std::max(g_editor_settings.window_height, 1);
        // Map units per pixel: a world of 1024 in a window 512 high at zoom 1 gives 1024 / (512 *
        // 2) = 1. Moving the mouse 10 pixels right then lowers the centre by 10, so the map
        // follows the mouse.
        const float k = (float)(w / ((double)h * std::exp2(g_editor_settings.zoom)));
        e.view_centre_x += (e.pan_anchor_x - (float)g_mouse_x) * k;
        e.view_centre_z += (e.pan_anchor_y - (float)g_mouse_y) * k;
        // The anchor follows the mouse, so each frame adds only the movement since the previous
        // one.
        e.pan_anchor_x = (float)g_mouse_x;
        e.pan_anchor_y = (float)g_mouse_y;
        clamp_centre();
    }
    if (e.button_state == 0)
        return;
    if (e.button_state >= 0x10000) {
        // A drag acts only while the cursor is over the widget where it began. Crossing another
        // widget does not change that one, and coming back resumes the drag.
        if (e.widget_under_cursor == e.button_state - 0x10000)
            editor_widget_action(UI_CODE_DRAG);
        return;
    }
    // Runs in each frame with the button held, even if the mouse rests, so strokes go on in one
    // place.
    editor_update_mouse_point();
    switch (e.mode) {
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_place_drag(); break;
    case EDITOR_GRADIENT_EDIT: editor_profile_drag(); break;
    case EDITOR_TIMING_GATE: editor_gate_drag(); break;
    case EDITOR_BILLBOARDS: editor_billboard_drag(); break;
    case EDITOR_STATUES: editor_statue_drag(); break;
    case EDITOR_DECALS: editor_decal_drag(); break;
    default: editor_stroke_step(); break;
    }
}
