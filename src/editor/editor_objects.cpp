// The object tools: timing gates and their auto-pilot switch points,
// billboards, statues and ground decals. Distances on the map use x and z.
#include "editor/editor_internal.h"

#include "gfx/decal.h"
#include "gfx/ground.h"
#include "gfx/image.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Turns mouse presses, drags and panel actions into edits of the track's gates, billboards,
// statues and ground decals. A press tests the objects against the pick radius and leaves the
// outcome in g_editor: the selected index, and for gates, statues and decals a drag_kind of 1 for
// the centre, 2 for the handle or 0 for neither. The drag function reads that state on later mouse
// moves, while billboards go by last_laid_billboard instead. Gate drags and statue edits stop
// while the terrain's edit_lock is set, and raise heights_modified once they change something.
// Code that removes an entry from an array must also correct the stored indices that point past
// it.
static double dist(double ax, double az, double bx, double bz)
{
    return std::sqrt((ax - bx) * (ax - bx) + (az - bz) * (az - bz));
}

static bool same_name(const char *a, const char *b)
{
    // Two null names count as equal and a null never equals a real name, so strcmp is reached with
    // two valid strings.
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// ---- timing gates --------------------------------------------------------------------------

static void gate_handle(const Checkpoint &c, double *hx, double *hz)
{
    // The direction may have any length, so it is normalised before being scaled by the radius.
    // With dx 3, dz 4 and radius 10 the length is 5 and the handle lies at +6, +8 from the centre.
    const double len = std::sqrt((double)c.dx * c.dx + (double)c.dz * c.dz);
    *hx = c.x;
    *hz = c.z;
    // A gate without a direction keeps its handle on the centre instead of dividing by zero.
    if (len > 0.0) {
        *hx += c.dx / len * c.radius;
        *hz += c.dz / len * c.radius;
    }
}

// Works in two passes: centres and handles of all gates come first, and only if none is hit does a
// click inside a gate's half disc count. A large gate therefore can't cover the grab points of
// another one.
void editor_gate_press()
{
    EditorState &e = g_editor;
    const double r = editor_pick_radius(), px = e.mouse_x, pz = e.mouse_z;
    // Cleared first, so a gate selected by its half disc below is not moved by the drag that may
    // follow: editor_gate_drag returns on kind 0.
    e.drag_kind = 0;
    for (int i = 0; i < g_checkpoint_count; i++) {
        const Checkpoint &c = g_checkpoints[i];
        double hx, hz;
        gate_handle(c, &hx, &hz);
        // The centre is tested before the handle, so when both are in reach the press moves the
        // gate rather than turning it.
        if (dist(px, pz, c.x, c.z) < r) {
            e.selected_gate = i;
            e.drag_kind = 1;
            return;
        }
        if (dist(px, pz, hx, hz) < r) {
            e.selected_gate = i;
            e.drag_kind = 2;
            return;
        }
    }
    for (int i = 0; i < g_checkpoint_count; i++) {
        const Checkpoint &c = g_checkpoints[i];
        // The dot product keeps just the half of the disc that the direction points into. For a
        // gate at the origin with direction (0, 1) and radius 20, a click at (5, 10) gives 10 and
        // selects it, while (5, -10) gives -10 and does not.
        if (dist(px, pz, c.x, c.z) < c.radius && (px - c.x) * c.dx + (pz - c.z) * c.dz > 0.0) {
            e.selected_gate = i;
            return;
        }
    }
    e.selected_gate = -1;
}

// Runs on the selection left by editor_gate_press. The index is checked again here before it is
// used on g_checkpoints.
void editor_gate_drag()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || t->edit_lock || e.selected_gate < 0 || e.selected_gate >= g_checkpoint_count)
        return;
    const float px = e.mouse_x, pz = e.mouse_z;
    // A NaN or infinite mouse point would otherwise be stored in the gate itself.
    if (!std::isfinite(px) || !std::isfinite(pz))
        return;
    Checkpoint &c = g_checkpoints[e.selected_gate];
    if (e.drag_kind == 1) {
        c.x = px;
        c.y = 0.0f;
        c.z = pz;
    } else if (e.drag_kind == 2) {
        // One handle drag sets both direction and radius. With the mouse 3 and 4 away from the
        // centre the gate gets dx 3, dz 4 and radius 5, and gate_handle then puts the handle back
        // under the mouse.
        const float dx = px - c.x, dz = pz - c.z;
        const float len = std::sqrt(dx * dx + dz * dz);
        // A gate needs a direction to be crossed in.
        if (!(len > 0.0f))
            return;
        c.dx = dx;
        c.dy = 0.0f;
        c.dz = dz;
        c.radius = len;
    } else {
        return;
    }
    t->heights_modified = 1;
}

// The first lap's entries and those of the normal lap lie one after the other in g_lap_gates. A
// null list counts as empty, so the loops that use this never touch it.
static int lap_entry_count() { return g_lap_gates ? g_first_lap_gate_count + g_lap_gate_count : 0; }

// A lap entry holds the plain gate index where the gate is a switch point, and the index plus
// TRACK_NO_SEGMENT where it is not. For gate 3 each entry of 3 + TRACK_NO_SEGMENT becomes 3, in
// both laps.
void editor_gate_set_switch_point()
{
    const int g = g_editor.selected_gate;
    if (g < 0 || g >= g_checkpoint_count)
        return;
    for (int i = 0; i < lap_entry_count(); i++)
        if (g_lap_gates[i] == g + TRACK_NO_SEGMENT)
            g_lap_gates[i] = g;
}

// The inverse of editor_gate_set_switch_point, but it checks the whole list before it changes an
// entry, so a refusal leaves the list as it was.
void editor_gate_clear_switch_point()
{
    const int g = g_editor.selected_gate;
    if (g < 0 || g >= g_checkpoint_count)
        return;
    // The timing reader refuses a lap list without a segment end, and the
    // track would lose all timing on reload.
    const int first = g_first_lap_gate_count, total = lap_entry_count();
    bool first_kept = false, normal_kept = false;
    for (int i = 0; i < total; i++) {
        const int v = g_lap_gates[i];
        // Looks for switch points that would remain after the clear, separately for each lap. With
        // first-lap entries 0, 1 and the single normal entry 2, clearing gate 2 leaves normal_kept
        // false and is refused; clearing gate 0 leaves 1 and 2, so it goes through.
        if (v < TRACK_NO_SEGMENT && v != g)
            (i < first ? first_kept : normal_kept) = true;
    }
    // An empty or null list ends here too, since neither flag was set.
    if (!first_kept || !normal_kept) {
        editor_set_status("Every lap needs a switch point!");
        return;
    }
    for (int i = 0; i < total; i++)
        if (g_lap_gates[i] == g)
            g_lap_gates[i] = g + TRACK_NO_SEGMENT;
}

// A gate can stand in several lap entries with different marks, which is what Mixed reports. The
// results are string literals, so the caller must not free them.
const char *editor_gate_switch_text()
{
    const int g = g_editor.selected_gate;
    if (g < 0 || g >= g_checkpoint_count)
        return "";
    bool plain = false, none = false;
    for (int i = 0; i < lap_entry_count(); i++) {
        plain = plain || g_lap_gates[i] == g;
        none = none || g_lap_gates[i] == g + TRACK_NO_SEGMENT;
    }
    if (plain && none)
        return "Switch Point: Mixed";
    if (plain)
        return "Switch Point: Yes";
    if (none)
        return "Switch Point: No";
    return "Gate not referenced";
}

// ---- billboards ----------------------------------------------------------------------------

static Billboard *billboard_at(int i) { return (Billboard *)array_get(&g_billboards, i); }

// The roost's particles are the first billboards; they are never picked,
// copied or deleted.
static bool billboard_pickable(int i)
{
    // The smaller of the two bounds is used, so a list whose file billboards begin before
    // TRACK_ROOST_BILLBOARDS still has them all pickable.
    const int roost_end = g_first_file_billboard < TRACK_ROOST_BILLBOARDS ? g_first_file_billboard
                                                                           : TRACK_ROOST_BILLBOARDS;
    return i >= roost_end && i < g_billboards.count;
}

// Returns the index of a pickable billboard closer than radius, or -1. It is the first hit in
// search order, not the nearest.
int editor_billboard_find(float x, float z, float radius)
{
    const int count = g_billboards.count;
    if (count <= 0)
        return -1;
    // The search begins just after the current billboard and wraps, so the current one is tried
    // last and repeated clicks step through overlapping billboards. With 5 billboards and number 2
    // current the order is 3, 4, 0, 1, 2.
    const int start = (editor_clamp_int(g_editor.current_billboard, 0, count - 1) + 1) % count;
    for (int k = 0; k < count; k++) {
        const int i = (start + k) % count;
        const Billboard *b = billboard_at(i);
        if (billboard_pickable(i) && dist(x, z, b->x, b->z) < radius)
            return i;
    }
    return -1;
}

static void lay_billboard_copy(float px, float pz)
{
    EditorState &e = g_editor;
    if (!billboard_pickable(e.current_billboard))
        return;
    // A copy rather than a pointer, so the tint read after the add does not depend on the array
    // staying where it was.
    const Billboard cur = *billboard_at(e.current_billboard);
    const int i = track_add_billboard(px, cur.height_offset, pz, cur.height, cur.width_factor, cur.texture_name);
    if (i < 0)
        return;
    Billboard *b = billboard_at(i);
    // The tint is not among the arguments of track_add_billboard and has to be carried over by
    // hand.
    b->tint[0] = cur.tint[0];
    b->tint[1] = cur.tint[1];
    b->tint[2] = cur.tint[2];
    e.last_laid_billboard = i;
}

// A press on a billboard selects it and loads its height offset into the setting; a press on free
// ground lays a copy of the current one there.
void editor_billboard_press()
{
    EditorState &e = g_editor;
    const float px = e.mouse_x, pz = e.mouse_z;
    if (!std::isfinite(px) || !std::isfinite(pz))
        return;
    const int found = editor_billboard_find(px, pz, editor_pick_radius());
    if (found >= 0) {
        e.current_billboard = found;
        g_editor_settings.height = billboard_at(found)->height_offset;
        // No copy was laid by this press, so dragging from an existing billboard must not start a
        // trail from an earlier one.
        e.last_laid_billboard = -1;
        return;
    }
    lay_billboard_copy(px, pz);
}

void editor_billboard_drag()
{
    EditorState &e = g_editor;
    if (!billboard_pickable(e.current_billboard) || !billboard_pickable(e.last_laid_billboard))
        return;
    const float px = e.mouse_x, pz = e.mouse_z;
    const Billboard *last = billboard_at(e.last_laid_billboard);
    // Spacing is counted in billboard widths: a setting of 1.0 with height 10 and width factor 0.5
    // gives 5 map units.
    const double spacing = g_editor_settings.spacing * last->height * last->width_factor;
    // Zero spacing would lay another copy on nearly every mouse move; the negated test also turns
    // down NaN.
    if (!(spacing > 0.0) || !std::isfinite(spacing) || !std::isfinite(px) || !std::isfinite(pz))
        return;
    // Besides the distance from the last copy, the spot must have no pickable billboard closer
    // than the spacing, so dragging back over a trail does not stack copies on it.
    if (dist(px, pz, last->x, last->z) >= spacing && editor_billboard_find(px, pz, (float)spacing) < 0)
        lay_billboard_copy(px, pz);
}

void editor_billboard_delete()
{
    EditorState &e = g_editor;
    const int i = editor_billboard_find(e.mouse_x, e.mouse_z, editor_pick_radius());
    // Stricter than billboard_pickable: entries before the first file billboard may be picked and
    // copied but stay in the list.
    if (i < 0 || i < g_first_file_billboard)
        return;
    array_remove_at(&g_billboards, i);
    // The sort scratch keeps two entries per billboard.
    array_remove_last(&g_billboard_sort);
    array_remove_last(&g_billboard_sort);
    // Keeps the current index on the same billboard when an earlier one goes: with 4 current,
    // deleting 2 makes it 3. If the current one itself goes, its successor takes over, or the new
    // last one when there is no successor.
    if (e.current_billboard > i || (e.current_billboard == i && i >= g_billboards.count))
        e.current_billboard--;
    if (e.current_billboard < 0)
        e.current_billboard = 0;
    if (e.last_laid_billboard == i)
        e.last_laid_billboard = -1;
    else if (e.last_laid_billboard > i)
        e.last_laid_billboard--;
}

void editor_billboard_set_height()
{
    EditorState &e = g_editor;
    if (!billboard_pickable(e.current_billboard) || !std::isfinite(g_editor_settings.height))
        return;
    Billboard *b = billboard_at(e.current_billboard);
    b->height_offset = (float)g_editor_settings.height;
    // The stored y is absolute, so it must be worked out again from the ground height whenever the
    // offset changes.
    b->y = terrain_height_at(g_terrain, b->x, b->z) + b->height_offset;
}

// ---- statues ----------------------------------------------------------------------------------

static Statue *statue_at(int i) { return (Statue *)array_get(&g_statues, i); }

// The handle lies four pick units from the statue along minus sine and cosine of the angle. With
// angle 0 and m 2 that is 8 units toward negative z, which is where draw_arrow_glyph draws the far
// ring.
static void statue_handle(const Statue &s, double m, double *hx, double *hz)
{
    *hx = s.x - std::sin(s.angle) * 4.0 * m;
    *hz = s.z - std::cos(s.angle) * 4.0 * m;
}

// All centres are tried before any handle, so a handle lying over another statue's centre does not
// get in the way of moving that statue. A miss clears both the selection and the drag.
void editor_statue_press()
{
    EditorState &e = g_editor;
    const double r = editor_pick_radius(), m = editor_pick_unit(), px = e.mouse_x, pz = e.mouse_z;
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = statue_at(i);
        if (dist(px, pz, s->x, s->z) < r) {
            e.current_statue = i;
            e.drag_kind = 1;
            return;
        }
    }
    for (int i = 0; i < g_statues.count; i++) {
        double hx, hz;
        statue_handle(*statue_at(i), m, &hx, &hz);
        if (dist(px, pz, hx, hz) < r) {
            e.current_statue = i;
            e.drag_kind = 2;
            return;
        }
    }
    e.drag_kind = 0;
    e.current_statue = -1;
}

void editor_statue_drag()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    Statue *s = statue_at(e.current_statue);
    const float px = e.mouse_x, pz = e.mouse_z;
    if (!t || t->edit_lock || !s || !std::isfinite(px) || !std::isfinite(pz))
        return;
    if (e.drag_kind == 1) {
        s->x = px;
        s->z = pz;
        track_place_statue(s);
        t->heights_modified = 1;
        // A move needs the object grid rebuilt; turning the statue below leaves the grid alone.
        track_objgrid_rebuild();
    } else if (e.drag_kind == 2) {
        // With the mouse exactly on the statue there is no direction to take an angle from.
        if (s->x == px && s->z == pz)
            return;
        // Undoes statue_handle: the vector runs from the mouse to the statue, so the handle ends
        // up pointing at the mouse. A mouse at 8 units toward negative z gives atan2(0, 8), which
        // is 0.
        const float theta = std::atan2(s->x - px, s->z - pz);
        const float two_pi = 6.2831855f;
        // The angle also carries a mode by its range. An atan2 result stays within pi of zero, so
        // a freely turned statue can never reach the fixed range from 3.25 up.
        if (s->angle >= 3.25f) {
            // A fixed orientation keeps its angle.
        } else if (s->angle > -two_pi) {
            s->angle = theta;
        } else {
            // Angles at or below minus two pi form a third range, kept by subtracting four pi. A
            // theta of 1 is stored as about -11.57, which selects this same branch on the next
            // drag.
            s->angle = theta - 2.0f * two_pi;
        }
        track_place_statue(s);
        t->heights_modified = 1;
    }
}

void editor_statue_delete_nearest()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || t->edit_lock)
        return;
    const double r = editor_pick_radius();
    // Takes the first statue within reach in index order, starting at the first one from the file,
    // so earlier entries are never deleted.
    for (int i = g_first_file_statue < 0 ? 0 : g_first_file_statue; i < g_statues.count; i++) {
        Statue *s = statue_at(i);
        if (dist(e.mouse_x, e.mouse_z, s->x, s->z) < r) {
            // The shape copy must be freed while the entry still holds its pointer; removing the
            // entry drops it.
            shape_free_copy(s->shape);
            s->shape = nullptr;
            array_remove_at(&g_statues, i);
            if (e.current_statue == i)
                e.current_statue = -1;
            else if (e.current_statue > i)
                e.current_statue--;
            track_objgrid_rebuild();
            t->heights_modified = 1;
            return;
        }
    }
}

void editor_statue_duplicate()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    const Statue *s = statue_at(e.current_statue);
    if (!t || t->edit_lock || !s || !std::isfinite(e.mouse_x) || !std::isfinite(e.mouse_z))
        return;
    // Copied before the add for the same reason as in lay_billboard_copy. The selection stays on
    // the source statue.
    const Statue c = *s;
    if (track_add_statue(e.mouse_x, c.height_offset, e.mouse_z, c.angle, c.model_name, c.texture_name,
                         c.shape_name) < 0)
        return;
    track_objgrid_rebuild();
    t->heights_modified = 1;
}

// Spreads the statues between the current one and the last one in the array evenly along a
// straight line; the two end statues stay put.
void editor_statue_interpolate()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    const int c = e.current_statue, count = g_statues.count;
    // At least one statue must lie between the ends: with 5 statues the highest allowed start is
    // 2, which moves only number 3.
    if (!t || t->edit_lock || c < 0 || c > count - 3)
        return;
    const Statue *first = statue_at(c);
    // Every statue up to the end of the array must share model and texture with the first. The
    // check finishes before anything moves, so a mismatch changes nothing.
    for (int i = c + 1; i < count; i++) {
        const Statue *s = statue_at(i);
        if (s->model != first->model || !same_name(s->model_name, first->model_name) ||
            s->texture != first->texture || !same_name(s->texture_name, first->texture_name)) {
            editor_set_status("Bad match for interpolate!");
            return;
        }
    }
    const Statue *last = statue_at(count - 1);
    const float x0 = first->x, z0 = first->z, x1 = last->x, z1 = last->z;
    for (int i = c + 1; i < count - 1; i++) {
        Statue *s = statue_at(i);
        // With c 2 and 6 statues, numbers 3 and 4 get the fractions 1/3 and 2/3.
        const float f = (float)(i - c) / (float)(count - 1 - c);
        s->x = x0 + f * (x1 - x0);
        s->z = z0 + f * (z1 - z0);
        track_place_statue(s);
        t->heights_modified = 1;
    }
    track_objgrid_rebuild();
}

// ---- decals ----------------------------------------------------------------------------------

static Decal *decal_at(const Terrain *t, int i) { return (Decal *)array_get(t->decals, i); }

// Decals of the same image: the texture id (hardware methods) and the file
// name (each decal owns its own copy of the pixels).
static bool decal_matches(const Decal &d, const Decal &key)
{
    return d.texture == key.texture && same_name(d.name, key.name);
}

// With hide_different set, only decals showing the current decal's image can be picked. Without a
// current decal nothing is hidden.
static bool decal_visible(const Terrain *t, int i)
{
    if (!g_editor_settings.hide_different)
        return true;
    const Decal *cur = decal_at(t, g_editor.current_decal);
    return !cur || decal_matches(*decal_at(t, i), *cur);
}

// Sine and cosine are cached next to the angle and read by the FLOW2 placement, so the three must
// change together.
static void decal_set_angle(Decal *d, float angle)
{
    d->angle = angle;
    d->sin_angle = std::sin(angle);
    d->cos_angle = std::cos(angle);
}

static float random_angle()
{
    // The factor is about 1/32767, so the 15-bit value maps 0 to minus pi and 32767 to plus pi.
    return (float)editor_random15() * 3.051851e-05f * 6.2831855f - 3.1415927f;
}

void editor_decal_click()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->decals)
        return;
    const double r = editor_pick_radius(), m = editor_pick_unit(), px = e.mouse_x, pz = e.mouse_z;
    for (int i = 0; i < t->decals->count; i++) {
        const Decal *d = decal_at(t, i);
        if (decal_visible(t, i) && dist(px, pz, d->x, d->z) < r) {
            e.current_decal = i;
            e.drag_kind = 1;
            return;
        }
    }
    for (int i = 0; i < t->decals->count; i++) {
        const Decal *d = decal_at(t, i);
        const double hx = d->x - std::sin(d->angle) * 4.0 * m, hz = d->z - std::cos(d->angle) * 4.0 * m;
        if (decal_visible(t, i) && dist(px, pz, hx, hz) < r) {
            e.current_decal = i;
            e.drag_kind = 2;
            return;
        }
    }
    // A press on free ground lays a decal, and kind 0 makes the drag that follows lay more of
    // them.
    e.drag_kind = 0;
    editor_decal_place(0);
}

void editor_decal_drag()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->decals)
        return;
    Decal *d = decal_at(t, e.current_decal);
    const float px = e.mouse_x, pz = e.mouse_z;
    if (!d || !std::isfinite(px) || !std::isfinite(pz))
        return;
    if (e.drag_kind == 1) {
        if (std::fabs(d->x - px) < 0.001f && std::fabs(d->z - pz) < 0.001f)
            return;
        // The index entry has to be removed while the decal still has its old position, and put
        // back once the new one is stored. The turn below keeps the same order.
        decal_index_remove(t, e.current_decal);
        d->x = px;
        d->z = pz;
        decal_index_insert(t, e.current_decal);
    } else if (e.drag_kind == 2) {
        if (d->x == px && d->z == pz)
            return;
        const float theta = std::atan2(d->x - px, d->z - pz);
        if (std::fabs(theta - d->angle) < 0.001f)
            return;
        decal_index_remove(t, e.current_decal);
        decal_set_angle(d, theta);
        decal_index_insert(t, e.current_decal);
    } else {
        // The distance between laid decals is a share of their size: 0.75 with size 8 gives a step
        // of 6.
        const double step = g_editor_settings.decal_spacing * d->size;
        if (!(step > 0.0))
            return;
        double gap = dist(px, pz, d->x, d->z);
        if (g_editor_settings.orientation == EDITOR_DECAL_FLOW2) {
            // In FLOW2 the gap is also measured from the decal's handle end, half a step from its
            // centre, and the smaller value counts. With the decal at the origin, angle 0 and step
            // 6, that end is at z -3; a mouse at z -7 has a gap of 4, not 7, and nothing is laid
            // yet.
            const double qx = d->x - step * 0.5 * d->sin_angle, qz = d->z - step * 0.5 * d->cos_angle;
            const double g2 = dist(px, pz, qx, qz);
            gap = g2 < gap ? g2 : gap;
        }
        if (gap > step)
            editor_decal_place(0);
    }
}

// Lays a copy of the current decal and makes it current, so the next gap or chain starts from it.
// With chained zero it goes to the mouse; otherwise one step from the current decal toward the
// mouse.
void editor_decal_place(int chained)
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->decals || t->decals->count == 0)
        return;
    const int cur_index = editor_clamp_int(e.current_decal, 0, t->decals->count - 1);
    const Decal cur = *decal_at(t, cur_index);
    const double px = e.mouse_x, pz = e.mouse_z;
    if (!std::isfinite(px) || !std::isfinite(pz))
        return;
    const double step = g_editor_settings.decal_spacing * cur.size;
    Decal d = cur;
    double x = px, z = pz;
    if (chained) {
        const double len = dist(px, pz, cur.x, cur.z);
        // With the mouse on the centre there is no direction to chain in.
        if (!(len > 0.0) || !(step > 0.0))
            return;
        // From (0, 0) with the mouse at (30, 40) and step 5 the length is 50, so the new decal
        // lands at (3, 4).
        x = cur.x + (px - cur.x) / len * step;
        z = cur.z + (pz - cur.z) / len * step;
    }
    float angle = cur.angle;
    switch (g_editor_settings.orientation) {
    case EDITOR_DECAL_COPY: break;
    case EDITOR_DECAL_RANDOM: angle = random_angle(); break;
    // The signs are turned so that the handle side faces from the current decal toward the mouse.
    case EDITOR_DECAL_FLOW: angle = std::atan2(-(float)(px - cur.x), -(float)(pz - cur.z)); break;
    case EDITOR_DECAL_FLOW2: {
        // The new decal starts at the handle end of the current one and points at the mouse. From
        // the origin with angle 0, step 6 and the mouse at z -9, that end is z -3 and the angle 0:
        // chained, the centre is half a step further on at -6; unchained, it is half a step short
        // of the mouse, also -6.
        const double qx = cur.x - step * 0.5 * cur.sin_angle, qz = cur.z - step * 0.5 * cur.cos_angle;
        angle = std::atan2(-(float)(px - qx), -(float)(pz - qz));
        const double ox = step * 0.5 * std::sin(angle), oz = step * 0.5 * std::cos(angle);
        x = chained ? qx - ox : px + ox;
        z = chained ? qz - oz : pz + oz;
        break;
    }
    case EDITOR_DECAL_UPHILL: {
        float n[3];
        terrain_normal_at(t, (float)x, (float)z, n);
        const double len = std::sqrt((double)n[0] * n[0] + (double)n[1] * n[1] + (double)n[2] * n[2]);
        const double nx = len > 0.0 ? n[0] / len : 0.0, nz = len > 0.0 ? n[2] / len : 0.0;
        // An upward normal leans downhill, so the handle side faces uphill. Below a horizontal
        // part of 1/32, a slope of roughly 1.8 degrees, the ground counts as level and the angle
        // is random.
        angle = nx * nx + nz * nz >= 1.0 / 1024.0 ? (float)std::atan2(nx, nz) : random_angle();
        break;
    }
    default: break;
    }
    d.x = (float)x;
    d.z = (float)z;
    decal_set_angle(&d, angle);
    // Every decal owns its pixels (the terrain frees them one by one).
    if (cur.pixels) {
        const size_t bytes = img_mip_chain_pixels(cur.width, cur.height) * 4;
        d.pixels = (uint8_t *)std::malloc(bytes);
        if (!d.pixels) {
            e.current_decal = t->decals->count - 1;
            return;
        }
        std::memcpy(d.pixels, cur.pixels, bytes);
    }
    // If the append fails no decal owns the copied pixels, so they are freed here.
    if (!array_append(t->decals, &d)) {
        std::free(d.pixels);
        e.current_decal = t->decals->count - 1;
        return;
    }
    e.current_decal = t->decals->count - 1;
    decal_index_insert(t, e.current_decal);
}

// A radius of zero or less means the normal pick radius. All decals in reach are removed, limited
// to the current image when hide_different is set.
void editor_decal_delete(float radius)
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->decals)
        return;
    const double r = radius > 0.0f ? radius : editor_pick_radius();
    const Decal *cur = decal_at(t, e.current_decal);
    const bool have_key = cur != nullptr;
    Decal key;
    std::memset(&key, 0, sizeof key);
    // The key is copied up front because the current decal may itself be deleted in the loop.
    if (cur)
        key = *cur;
    const bool restrict_key = g_editor_settings.hide_different && have_key;
    int current = e.current_decal;
    for (int i = 0; i < t->decals->count;) {
        Decal *d = decal_at(t, i);
        if (dist(e.mouse_x, e.mouse_z, d->x, d->z) < r && (!restrict_key || decal_matches(*d, key))) {
            // Must come before the removal, while index i still names this decal.
            decal_invalidate_textures(t, i);
            std::free(d->pixels);
            array_remove_at(t->decals, i);
            if (current == i)
                current = -1;
            else if (current > i)
                current--;
            // The next decal has slid into position i, so i must not advance.
            continue;
        }
        i++;
    }
    // When the current decal is gone, the last remaining one with the same image takes over, so
    // placing goes on with that image; failing that the last decal, or 0 for an empty list.
    if (current == -1) {
        current = t->decals->count > 0 ? t->decals->count - 1 : 0;
        if (have_key)
            for (int i = t->decals->count - 1; i >= 0; i--)
                if (decal_matches(*decal_at(t, i), key)) {
                    current = i;
                    break;
                }
    }
    e.current_decal = current;
    // Removals shift the positions of later decals, so the whole index is built anew rather than
    // patched.
    decal_index_rebuild(t);
}
