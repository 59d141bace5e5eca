// Gradients: axes on the map with a height profile along them, the profile
// curves, the linear and radial values the gradient brushes paint, and the
// tools that place gradients and edit their profiles.
#include "editor/editor_internal.h"

#include "gfx/ground.h"

#include <cmath>
#include <cstring>

// Callers check the result for null. The pointer leads into the gradient array, so it must be
// fetched again after a gradient has been added.
EditorGradient *editor_selected_gradient()
{
    return (EditorGradient *)array_get(&g_editor.gradients, g_editor.selected_gradient);
}

static EditorProfilePoint *point_at(EditorGradient *g, int i)
{
    return (EditorProfilePoint *)array_get(&g->points, i);
}

// Type i belongs to the segment from point i to point i + 1, so the last point's entry shapes
// nothing. A missing entry reads as 0.
static uint8_t segment_type(EditorGradient *g, int i)
{
    const uint8_t *b = (const uint8_t *)array_get(&g->segment_types, i);
    return b ? *b : 0;
}

static float axis_length(const EditorGradient *g)
{
    const double ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    return (float)std::sqrt(ax * ax + az * az);
}

static double chord(EditorGradient *g, int a, int b)
{
    const EditorProfilePoint *p = point_at(g, a), *q = point_at(g, b);
    const double dd = q->distance - p->distance;
    // Two points at the same distance have no slope; 0 stands in for the division by zero.
    return dd != 0.0 ? (q->height - p->height) / dd : 0.0;
}

// Gives the tangent at point i that the curves use. The first and last points take the slope of
// their one segment. Beside a straight segment the tangent is that line's slope, so the curve
// joins it without a kink, and between two curves it is the mean of both. For (0,0), (10,10),
// (30,10) the middle tangent is 0.5 between curves, 1 after a line and 0 before one.
float editor_profile_slope(int i)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count < 2)
        return 0.0f;
    const int n = g->points.count;
    if (i < 1)
        return (float)chord(g, 0, 1);
    if (i >= n - 1)
        return (float)chord(g, n - 2, n - 1);
    if (segment_type(g, i - 1) != EDITOR_SEGMENT_CURVE)
        return (float)chord(g, i - 1, i);
    if (segment_type(g, i) != EDITOR_SEGMENT_CURVE)
        return (float)chord(g, i, i + 1);
    return (float)((chord(g, i - 1, i) + chord(g, i, i + 1)) * 0.5);
}

// Evaluates the cubic from point i to i + 1 at t, which runs from 0 to 1. It passes through both
// heights with the tangents of editor_profile_slope, so neighbouring curves meet smoothly.
float editor_profile_curve(int i, float t)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    const int n = g->points.count;
    if (i < 0)
        i = 0;
    if (i >= n - 1)
        return point_at(g, n - 1)->height;
    const EditorProfilePoint *a = point_at(g, i), *b = point_at(g, i + 1);
    const double span = b->distance - a->distance;
    const double p0 = a->height, p1 = b->height;
    // Slopes are per unit of distance, while the cubic runs over t, so they are scaled by the
    // width of the segment. With just (0,0) and (10,10) both become 10, the square and cubic terms
    // cancel, and 10 * t remains, a straight line.
    const double m0 = editor_profile_slope(i) * span, m1 = editor_profile_slope(i + 1) * span;
    return (float)(p0 + m0 * t + (3 * (p1 - p0) - 2 * m0 - m1) * t * t + (m0 + m1 + 2 * (p0 - p1)) * t * t * t);
}

// Height of the selected profile at distance d. Before the first point and from the last one on,
// the end heights continue. Without points, or for a d that is not finite, the result is 0.
float editor_profile_value(float d)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0 || !std::isfinite(d))
        return 0.0f;
    const int n = g->points.count;
    if (d < point_at(g, 0)->distance)
        return point_at(g, 0)->height;
    for (int k = 0; k + 1 < n; k++) {
        const EditorProfilePoint *a = point_at(g, k), *b = point_at(g, k + 1);
        // Each segment includes its start and excludes its end, so a point belongs to the segment
        // it begins. The test can't hold for equal distances, hence span is above zero. On a line
        // from (0,0) to (10,20), d = 4 gives 8.
        if (a->distance <= d && d < b->distance) {
            const double span = b->distance - a->distance;
            if (segment_type(g, k) == EDITOR_SEGMENT_CURVE)
                return editor_profile_curve(k, (float)((d - a->distance) / span));
            return (float)(a->height + (d - a->distance) * (b->height - a->height) / span);
        }
    }
    return point_at(g, n - 1)->height;
}

float editor_gradient_linear_value(float x, float z)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    const double len = axis_length(g);
    if (!(len > 0.0))
        return editor_profile_value(0.0f);
    const double ax = g->end_x - g->start_x, az = g->end_z - g->start_z;
    // Projects the position onto the axis, so every point on a line across it gets the same
    // height. With an axis from (0,0) to (30,40), the position (30,0) gives 900 / 50 = 18.
    const double d = ((x - g->start_x) * ax + (z - g->start_z) * az) / len;
    return editor_profile_value((float)d);
}

float editor_gradient_radial_value(float x, float z)
{
    EditorGradient *g = editor_selected_gradient();
    if (!g || g->points.count == 0)
        return 0.0f;
    const double len = axis_length(g);
    // A zero-length axis has no direction to divide by, so the height at distance 0 applies
    // everywhere.
    if (!(len > 0.0))
        return editor_profile_value(0.0f);
    const double ax = (g->end_x - g->start_x) / len, az = (g->end_z - g->start_z) / len;
    const double rx = x - g->start_x, rz = z - g->start_z;
    const double along = rx * ax + rz * az;
    double d;
    // Ahead of the start the plain distance from it counts, which bends the heights into arcs.
    // Behind it the distance from the axis line counts, so they run on parallel to the axis. For
    // an axis along +x from the origin, (3,4) gives 5 and (-3,4) gives 4. Both rules agree where
    // along is 0.
    if (along >= 0.0) {
        d = std::sqrt(rx * rx + rz * rz);
    } else {
        const double ox = rx - ax * along, oz = rz - az * along;
        d = std::sqrt(ox * ox + oz * oz);
    }
    return editor_profile_value((float)d);
}

// Replaces the profile by `points` (count n) with the segment types `types`;
// nothing changes when the arrays cannot grow.
static int set_profile(EditorGradient *g, const EditorProfilePoint *points, const uint8_t *types, int n)
{
    GrowArray p, s;
    if (!array_create(&p, (int)sizeof(EditorProfilePoint)) || !array_create(&s, 1)) {
        array_release(&p);
        return 0;
    }
    // The input is copied in full before the old arrays are released below, so it may even point
    // into this gradient's own profile.
    for (int i = 0; i < n; i++) {
        if (!array_append(&p, &points[i]) || !array_append(&s, &types[i])) {
            array_release(&p);
            array_release(&s);
            return 0;
        }
    }
    array_release(&g->points);
    array_release(&g->segment_types);
    // The gradient takes over the new storage; the local arrays must not be released after this.
    g->points = p;
    g->segment_types = s;
    return 1;
}

void editor_profile_reset()
{
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    // A flat profile at height 0 that spans the axis exactly. The selected point is dropped as
    // well, since its index may not exist in the new profile.
    const EditorProfilePoint pts[2] = {{0.0f, 0.0f}, {axis_length(g), 0.0f}};
    const uint8_t types[2] = {EDITOR_SEGMENT_LINE, EDITOR_SEGMENT_LINE};
    set_profile(g, pts, types, 2);
    g_editor.selected_point = -1;
}

int editor_gradient_new()
{
    EditorState &e = g_editor;
    EditorGradient g;
    // Zeroed first because the failure path releases both arrays, even when one was not created.
    std::memset(&g, 0, sizeof g);
    g.start_x = e.view_centre_x;
    g.start_z = e.view_centre_z;
    g.end_x = g.start_x + 50.0f;
    g.end_z = g.start_z;
    // On success the list entry owns the two point arrays that the local struct refers to, so they
    // are released only when a step fails.
    if (!array_create(&g.points, (int)sizeof(EditorProfilePoint)) || !array_create(&g.segment_types, 1) ||
        !array_append(&e.gradients, &g)) {
        array_release(&g.points);
        array_release(&g.segment_types);
        return 0;
    }
    // The new gradient has to be selected before the reset, which works on the selected one and
    // measures its axis.
    e.selected_gradient = e.gradients.count - 1;
    editor_profile_reset();
    return 1;
}

void editor_gradient_copy()
{
    EditorState &e = g_editor;
    EditorGradient *old = editor_selected_gradient();
    if (!old) {
        editor_set_status("No gradient selected");
        return;
    }
    const EditorGradient src = *old;  // the array may move when it grows
    // Kept as an index because editor_gradient_new changes the selection and may move the array.
    const int from = e.selected_gradient;
    if (!editor_gradient_new())
        return;
    EditorGradient *g = editor_selected_gradient();
    const double ax = src.end_x - src.start_x, az = src.end_z - src.start_z;
    const double len = std::sqrt(ax * ax + az * az);
    // A zero-length axis has no side; the copy then lies on the original.
    const double ox = len > 0.0 ? az * 10.0 / len : 0.0, oz = len > 0.0 ? -ax * 10.0 / len : 0.0;
    g->start_x = (float)(src.start_x + ox);
    g->start_z = (float)(src.start_z + oz);
    g->end_x = (float)(src.end_x + ox);
    g->end_z = (float)(src.end_z + oz);
    // Looked up again after the growth. The shorter of the two counts is copied, so each point has
    // its type.
    const EditorGradient *o = (const EditorGradient *)array_get(&e.gradients, from);
    set_profile(g, (const EditorProfilePoint *)o->points.items, (const uint8_t *)o->segment_types.items,
                o->points.count < o->segment_types.count ? o->points.count : o->segment_types.count);
}

// Replaces the selected profile by the terrain heights under its axis. It samples the ground,
// drops points that add little, and swaps the result in at the end, so a failed allocation leaves
// the old profile as it was.
void editor_gradient_set_from_terrain()
{
    EditorState &e = g_editor;
    EditorGradient *g = editor_selected_gradient();
    Terrain *t = e.terrain;
    if (!g || !t)
        return;
    const double len = axis_length(g);
    const double s = t->spacing;
    GrowArray pts, types;
    if (!array_create(&pts, (int)sizeof(EditorProfilePoint)) || !array_create(&types, 1)) {
        array_release(&pts);
        return;
    }
    const double ux = len > 0.0 ? (g->end_x - g->start_x) / len : 0.0;
    const double uz = len > 0.0 ? (g->end_z - g->start_z) / len : 0.0;
    const uint8_t curve = EDITOR_SEGMENT_CURVE;
    bool ok = true;
    // Samples one terrain spacing apart, stopping short of the end, which is added exactly
    // afterwards. A length of 50 with spacing 20 gives 0, 20, 40 and 50; a length of 40 gives 0,
    // 20 and 40 without a double.
    for (double d = 0.0; d < len && ok; d += s) {
        EditorProfilePoint p = {(float)d, editor_lod_height_at(t, t->levels, (float)(g->start_x + d * ux),
                                                               (float)(g->start_z + d * uz))};
        ok = array_append(&pts, &p) && array_append(&types, &curve);
    }
    EditorProfilePoint last = {(float)len, editor_lod_height_at(t, t->levels, g->end_x, g->end_z)};
    ok = ok && array_append(&pts, &last) && array_append(&types, &curve);
    if (!ok) {
        array_release(&pts);
        array_release(&types);
        return;
    }
    auto P = [&](int i) { return (EditorProfilePoint *)array_get(&pts, i); };
    auto T = [&](int i) { return (uint8_t *)array_get(&types, i); };
    // Height difference between point i and the straight line joining its neighbours. For (0,0),
    // (1,0.5), (2,2) the line is at 1 and the result is 0.5. It needs a point on each side, so the
    // loops below leave out both ends.
    auto off_line = [&](int i) {
        const EditorProfilePoint *a = P(i - 1), *b = P(i), *c = P(i + 1);
        const double span = c->distance - a->distance;
        const double line = span != 0.0 ? a->height + (b->distance - a->distance) * (c->height - a->height) / span
                                        : a->height;
        return std::fabs(b->height - line);
    };
    // First pass: points practically on the line between their neighbours go, and the merged
    // segment becomes straight. Heights 0, 1, 2, 3 at even steps shrink to the two ends. Going
    // backwards means a removal shifts only indices already visited.
    for (int i = pts.count - 2; i >= 1; i--) {
        if (off_line(i) < 1.0 / 1024.0) {
            array_remove_at(&pts, i);
            array_remove_at(&types, i);
            *T(i - 1) = EDITOR_SEGMENT_LINE;
        }
    }
    for (int i = pts.count - 2; i >= 1; i--) {
        // Second pass, with a coarser limit of 1/16: a point goes only between two curve segments,
        // so the ends of the straight segments found above stay where they are.
        if (*T(i - 1) == EDITOR_SEGMENT_CURVE && *T(i) == EDITOR_SEGMENT_CURVE && off_line(i) < 0.0625) {
            array_remove_at(&pts, i);
            array_remove_at(&types, i);
        }
    }
    array_release(&g->points);
    array_release(&g->segment_types);
    g->points = pts;
    g->segment_types = types;
    e.selected_point = -1;
}

// ---- Gradient Placement ---------------------------------------------------------------------

static double dist(double ax, double az, double bx, double bz)
{
    return std::sqrt((ax - bx) * (ax - bx) + (az - bz) * (az - bz));
}

// Decides what the following drag moves: drag_kind is 1 for the start of the selected gradient, 2
// for its end and 0 for neither. The selected gradient is tested first, so its handles win where
// several overlap.
void editor_gradient_place_press()
{
    EditorState &e = g_editor;
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    const double r = editor_pick_radius();
    const double px = e.mouse_x, pz = e.mouse_z;
    if (dist(px, pz, g->start_x, g->start_z) <= r) {
        e.drag_kind = 1;
        return;
    }
    if (dist(px, pz, g->end_x, g->end_z) <= r) {
        e.drag_kind = 2;
        return;
    }
    e.drag_kind = 0;
    // A hit on another gradient just selects it; moving it takes a new press, as drag_kind stays
    // 0. If several match, the last in the list is chosen.
    for (int i = 0; i < e.gradients.count; i++) {
        const EditorGradient *o = (const EditorGradient *)array_get(&e.gradients, i);
        if (dist(px, pz, o->start_x, o->start_z) <= r || dist(px, pz, o->end_x, o->end_z) <= r) {
            e.selected_gradient = i;
            e.selected_point = -1;
        }
    }
}

// Tells whether the profile holds work that must survive a drag: more than two points, or a height
// other than 0. A flat two-point profile can simply be rebuilt to fit a new length.
static bool is_shaped(EditorGradient *g)
{
    if (g->points.count > 2)
        return true;
    for (int i = 0; i < g->points.count; i++)
        if (point_at(g, i)->height != 0.0f)
            return true;
    return false;
}

void editor_gradient_place_drag()
{
    EditorState &e = g_editor;
    EditorGradient *g = editor_selected_gradient();
    const float px = e.mouse_x, pz = e.mouse_z;
    if (!g || !std::isfinite(px) || !std::isfinite(pz))
        return;
    if (e.drag_kind == 1) {
        // A shaped profile fixes the length of its axis, so dragging the start carries the whole
        // gradient along. With a flat one the start moves alone and the length changes.
        if (is_shaped(g)) {
            const float dx = px - g->start_x, dz = pz - g->start_z;
            g->start_x += dx;
            g->start_z += dz;
            g->end_x += dx;
            g->end_z += dz;
        } else {
            g->start_x = px;
            g->start_z = pz;
        }
    } else if (e.drag_kind == 2) {
        if (is_shaped(g)) {
            const double len = dist(px, pz, g->start_x, g->start_z);
            // The direction is undefined with the mouse on the start.
            if (!(len > 0.0) || g->points.count == 0)
                return;
            // The end turns around the start at the distance of the last profile point; the mouse
            // gives just the direction. With the start at (0,0), the mouse at (3,4) and a last
            // distance of 50, the end lands on (30,40).
            const double last = point_at(g, g->points.count - 1)->distance;
            g->end_x = (float)(g->start_x + (px - g->start_x) / len * last);
            g->end_z = (float)(g->start_z + (pz - g->start_z) / len * last);
        } else {
            g->end_x = px;
            g->end_z = pz;
        }
    }
}

void editor_gradient_place_release()
{
    EditorState &e = g_editor;
    EditorGradient *g = editor_selected_gradient();
    if (!g || e.drag_kind == 0)
        return;
    // After a drag a flat, short profile is laid out again over the new axis length. One with a
    // height other than 0 or with three or more points is kept.
    if (g->points.count < 3) {
        for (int i = 0; i < g->points.count; i++)
            if (point_at(g, i)->height != 0.0f)
                return;
        editor_profile_reset();
    }
}

// ---- Gradient Edit ----------------------------------------------------------------------------

void editor_profile_pick_or_insert()
{
    EditorState &e = g_editor;
    EditorGradient *g = editor_selected_gradient();
    if (!g) {
        e.drag_kind = 0;
        return;
    }
    const double r = editor_pick_radius();
    const double px = e.mouse_x, pz = e.mouse_z;
    for (int k = 0; k < g->points.count; k++) {
        const EditorProfilePoint *p = point_at(g, k);
        // The profile is edited as a graph on the map: distance runs along +x from the gradient's
        // start and height towards -z, whatever way the axis points. With the start at (100,200),
        // the point at distance 10 and height 5 is picked at (110,195).
        if (dist(px, pz, g->start_x + p->distance, g->start_z - p->height) <= r) {
            e.selected_point = k;
            g_editor_settings.segment_type = segment_type(g, k);
            e.drag_kind = 1;
            return;
        }
    }
    // No point was hit, so a press strictly between two neighbours inserts one at the mouse. It
    // takes the type of the segment it splits, so both halves keep it, and it can be dragged at
    // once.
    for (int k = 1; k < g->points.count; k++) {
        if (g->start_x + point_at(g, k - 1)->distance < px && px < g->start_x + point_at(g, k)->distance) {
            const EditorProfilePoint np = {(float)(px - g->start_x), (float)(g->start_z - pz)};
            const uint8_t type = segment_type(g, k - 1);
            // Insert by appending and shifting, so a failed growth changes nothing.
            if (!array_append(&g->points, &np))
                return;
            if (!array_append(&g->segment_types, &type)) {
                array_remove_last(&g->points);
                return;
            }
            // Fetched after both appends, since growing may have moved the arrays.
            EditorProfilePoint *pts = (EditorProfilePoint *)g->points.items;
            uint8_t *types = (uint8_t *)g->segment_types.items;
            // Moves the old entries from k on up by one, over the copy appended at the end. With
            // four points before and k = 2, the count is now 5 and 5 - 1 - 2 = 2 entries move.
            std::memmove(&pts[k + 1], &pts[k], sizeof *pts * (size_t)(g->points.count - 1 - k));
            std::memmove(&types[k + 1], &types[k], (size_t)(g->segment_types.count - 1 - k));
            pts[k] = np;
            types[k] = type;
            e.selected_point = k;
            g_editor_settings.segment_type = type;
            e.drag_kind = 1;
            return;
        }
    }
    e.drag_kind = 0;
}

static double snap_to(double v, double g)
{
    // Rounds to the nearest multiple, with a step of 0 meaning no snapping. At 0.25, 1.4 becomes
    // 1.5 and -1.4 becomes -1.5.
    return g != 0.0 ? std::floor(v / g + 0.5) * g : v;
}

void editor_profile_drag()
{
    EditorState &e = g_editor;
    EditorGradient *g = editor_selected_gradient();
    if (!g || e.drag_kind != 1)
        return;
    const int k = e.selected_point;
    EditorProfilePoint *p = point_at(g, k);
    if (!p)
        return;
    const double gran = g_editor_settings.granularity;
    const double d = snap_to(e.mouse_x - g->start_x, gran);
    const double h = snap_to(g->start_z - e.mouse_z, gran);
    if (!std::isfinite(d) || !std::isfinite(h))
        return;
    // The end points change height only. Their distances mark the ends of the axis, and an inner
    // point's neighbours k - 1 and k + 1 exist because of this early return.
    if (k == 0 || k == g->points.count - 1) {
        p->height = (float)h;
        return;
    }
    // The snapped distance must lie strictly between the neighbours, which keeps the points in
    // ascending order. With neighbours at 10 and 30 and a step of 5, the mouse at 28 snaps to 30
    // and fails the test.
    if (point_at(g, k - 1)->distance < d && d < point_at(g, k + 1)->distance) {
        p->distance = (float)d;
        p->height = (float)h;
        return;
    }
    // Dragging a point onto or past a neighbour deletes it with its segment type. The drag ends
    // here, as the index would now mean another point.
    array_remove_at(&g->points, k);
    array_remove_at(&g->segment_types, k);
    e.drag_kind = 0;
    e.selected_point = -1;
}

// The choice is stored in the settings even when nothing is selected. With a point selected it
// also reshapes the segment that starts there; a value other than the curve type is stored as a
// line.
void editor_profile_set_segment_type(int type)
{
    g_editor_settings.segment_type = type;
    EditorGradient *g = editor_selected_gradient();
    if (!g)
        return;
    uint8_t *b = (uint8_t *)array_get(&g->segment_types, g_editor.selected_point);
    if (b)
        *b = type == EDITOR_SEGMENT_CURVE ? EDITOR_SEGMENT_CURVE : EDITOR_SEGMENT_LINE;
}
