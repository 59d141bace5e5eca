// The height brushes (Raise, Lower, Smooth, Smudge, the four gradient
// brushes), Snap, their pacing, and the height interpolation on coarser
// grids that Snap, Smudge and "Set From Terrain" use. Targets come from the
// reference heights (the last snapshot), so one stroke never piles up.
#include "editor/editor_internal.h"

#include "gfx/ground.h"

#include <cmath>
#include <vector>

// A counter of 0 is a multiple of both periods, so the first step of a stroke acts at once instead
// of waiting for a full period.
void editor_stroke_begin() { g_editor.steps_since_press = 0; }

void editor_stroke_step()
{
    EditorState &e = g_editor;
    if (!e.terrain)
        return;
    // The value before the increment is tested: the brushes act on steps 0, 32, 64 and so on, Snap
    // on 0, 16, 32.
    const int step = e.steps_since_press++;
    switch (e.mode) {
    case EDITOR_RAISE:
    case EDITOR_LOWER:
    case EDITOR_SMOOTH:
    case EDITOR_SMUDGE:
    case EDITOR_GRADIENT_LINEAR_PAINT:
    case EDITOR_GRADIENT_LINEAR_ADD:
    case EDITOR_GRADIENT_RADIAL_PAINT:
    case EDITOR_GRADIENT_RADIAL_ADD:
        if (step % EDITOR_BRUSH_PERIOD == 0)
            editor_brush_apply();
        break;
    case EDITOR_SNAP:
        if (step % EDITOR_SNAP_PERIOD == 0)
            editor_snap_apply();
        break;
    case EDITOR_TILEMAP_EDIT:
        if (step % EDITOR_BRUSH_PERIOD == 0)
            editor_tilemap_apply();
        break;
    // The drag tools from here on are not paced; they run on each held step.
    case EDITOR_GRADIENT_PLACEMENT: editor_gradient_place_drag(); break;
    case EDITOR_GRADIENT_EDIT: editor_profile_drag(); break;
    case EDITOR_TIMING_GATE: editor_gate_drag(); break;
    case EDITOR_BILLBOARDS: editor_billboard_drag(); break;
    case EDITOR_STATUES: editor_statue_drag(); break;
    case EDITOR_DECALS: editor_decal_drag(); break;
    default: break;
    }
}

// ---- coarse interpolation ------------------------------------------------------------------

static float lod_interpolate(const Terrain *t, int level, int x0, int z0, double u, double v)
{
    const int n = t->levels;
    // Level n is the full grid with cells of one sample, and each level below it doubles the cell
    // side d. The shift is clamped exactly as in lod_cell_size, because the callers align x0 and
    // z0 with that size.
    int shift = n - level;
    if (shift < 0)
        shift = 0;
    if (shift > n + 1)
        shift = n + 1;
    const int d = 1 << shift;
    int xb, xo;
    double up;
    // x0 and z0 are multiples of d, so bit d is the parity of the cell's column or row, and the
    // diagonal alternates like a checkerboard. (xb, zb) is the right-angled corner of the
    // triangle, and up and v are the distances from it along x and z.
    if ((x0 & d) == (z0 & d)) {
        xb = x0 + d;
        xo = x0;
        up = d - u;
    } else {
        xb = x0;
        xo = x0 + d;
        up = u;
    }
    int zb = z0, zo = z0 + d;
    // Past the diagonal the opposite triangle applies, so both distances and corners are mirrored.
    // With d = 4 in cell (0, 0), the point u = 1, v = 3 starts with up = 3; 3 + 3 > 4 gives up =
    // 1, v = 1, measured from corner (0, 4).
    if (up + v > d) {
        v = d - v;
        up = d - up;
        zb = z0 + d;
        zo = z0;
        const int tmp = xb;
        xb = xo;
        xo = tmp;
    }
    // A corner at x0 + d or z0 + d can lie past the last sample, so the heights are fetched
    // through editor_reference_at and not by a direct array index.
    const float hb = editor_reference_at(t, xb, zb);
    const float ho = editor_reference_at(t, xo, zb);
    const float hz = editor_reference_at(t, xb, zo);
    return (float)(hb + (ho - hb) * (up / d) + (hz - hb) * (v / d));
}

static int lod_cell_size(const Terrain *t, int level)
{
    int shift = t->levels - level;
    if (shift < 0)
        shift = 0;
    if (shift > t->levels + 1)
        shift = t->levels + 1;
    return 1 << shift;
}

float editor_lod_height_at_vertex(const Terrain *t, int level, int i, int j)
{
    if (!t || !t->heights)
        return 0.0f;
    const int d = lod_cell_size(t, level);
    // d is a power of two, so the mask rounds down to the cell's low corner: with d = 8, sample 13
    // gives corner 8 and offset 5.
    const int x0 = i & ~(d - 1), z0 = j & ~(d - 1);
    return lod_interpolate(t, level, x0, z0, i - x0, j - z0);
}

float editor_lod_height_at(const Terrain *t, int level, float x, float z)
{
    if (!t || !t->heights)
        return 0.0f;
    const int d = lod_cell_size(t, level);
    const int u = t->samples;
    double fi = (double)x / t->spacing, fj = (double)z / t->spacing;
    // This must come before the conversion to int below, which is undefined for values that are
    // not finite.
    if (!std::isfinite(fi))
        fi = 0.0;
    if (!std::isfinite(fj))
        fj = 0.0;
    // Beyond the grid the border heights continue.
    fi = fi < 0.0 ? 0.0 : fi > u - 1 ? u - 1 : fi;
    fj = fj < 0.0 ? 0.0 : fj > u - 1 ? u - 1 : fj;
    const int x0 = (int)std::floor(fi) & ~(d - 1), z0 = (int)std::floor(fj) & ~(d - 1);
    return lod_interpolate(t, level, x0, z0, fi - x0, fj - z0);
}

// ---- the brushes ---------------------------------------------------------------------------

namespace {

// The running disc sums of Smooth.
struct DiscMean {
    int r = 1;
    std::vector<int> half;  // w(m), m = 0..r-1
    double count = 0;
    double sum = 0;
    // No sample has index -2, so the first call of mean cannot pass for a continued row and takes
    // the full sum.
    int last_i = -2, last_j = -2;

    void setup(double amount)
    {
        double whole = std::floor(amount);
        r = !(whole >= 1.0) ? 1 : whole > 1024.0 ? 1024 : (int)whole;
        half.assign((size_t)r, 0);
        count = 0;
        // Row m of the disc reaches half[m] samples to each side. With r = 2 the widths are 2 and
        // 1, giving rows of 3, 5 and 3 samples and a count of 11; r = 1 gives a single row of 3.
        for (int m = 0; m < r; m++)
            half[(size_t)m] = (int)std::sqrt((double)r * r - (double)m * m);
        for (int m = -(r - 1); m <= r - 1; m++)
            count += 2 * half[(size_t)std::abs(m)] + 1;
    }

    double full(const Terrain *t, int i, int j) const
    {
        double s = 0;
        for (int m = -(r - 1); m <= r - 1; m++) {
            const int w = half[(size_t)std::abs(m)];
            for (int n = -w; n <= w; n++)
                s += editor_reference_at(t, i + n, j + m);
        }
        return s;
    }

    double mean(const Terrain *t, int i, int j)
    {
        // One step to the right adds the sample entering each disc row and drops the one leaving
        // it, instead of summing the whole disc again. This holds only for consecutive i in the
        // same row; any other call starts from a full sum.
        if (j == last_j && i == last_i + 1) {
            for (int m = -(r - 1); m <= r - 1; m++) {
                const int w = half[(size_t)std::abs(m)];
                sum += editor_reference_at(t, i + w, j + m) - editor_reference_at(t, i - w - 1, j + m);
            }
        } else {
            sum = full(t, i, j);
        }
        last_i = i;
        last_j = j;
        return sum / count;
    }
};

}  // namespace

static bool is_gradient_mode(int mode)
{
    // Relies on the four gradient brushes being consecutive in EditorMode.
    return mode >= EDITOR_GRADIENT_LINEAR_PAINT && mode <= EDITOR_GRADIENT_RADIAL_ADD;
}

void editor_brush_apply()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->heights)
        return;
    const int mode = e.mode;
    if (mode > EDITOR_GRADIENT_RADIAL_ADD || mode == EDITOR_SNAP)
        return;
    if (is_gradient_mode(mode) && !editor_selected_gradient())
        return;
    const EditorSettings &cfg = g_editor_settings;
    const float k = editor_feet_per_pixel();
    const double ro = cfg.radius * k, ri = cfg.radius * cfg.focus * k;
    // The amount a serves each brush differently: feet for Raise and Lower, the disc radius in
    // samples for Smooth, the trail length in samples for Smudge, and the share applied per dab
    // for the gradients.
    const double a = std::exp2(cfg.strength);
    const double px = e.mouse_x, pz = e.mouse_z;
    if (!std::isfinite(px) || !std::isfinite(pz) || !std::isfinite(a) || !(ro > 0.0))
        return;
    const double s = t->spacing;
    const int u = t->samples;

    double ux = 0, uz = 0;
    if (mode == EDITOR_SMUDGE) {
        // The smudge point trails the mouse and is pulled up to one foot from it; nearer than
        // that, the dab does nothing. With the mouse at (10, 0) and the point at (7, 0), the point
        // moves to (9, 0) and (ux, uz) becomes (-1, 0), pointing back along the trail.
        const double qx = e.smudge_x - px, qz = e.smudge_z - pz;
        const double len = std::sqrt(qx * qx + qz * qz);
        if (!(len >= 1.0))
            return;
        e.smudge_x = (float)(px + qx / len);
        e.smudge_z = (float)(pz + qz / len);
        ux = e.smudge_x - px;
        uz = e.smudge_z - pz;
    }

    const int i0 = editor_floor_clamped((px - ro) / s, 0, u - 1);
    const int i1 = editor_ceil_clamped((px + ro) / s, 0, u - 1);
    const int j0 = editor_floor_clamped((pz - ro) / s, 0, u - 1);
    const int j1 = editor_ceil_clamped((pz + ro) / s, 0, u - 1);

    DiscMean disc;
    if (mode == EDITOR_SMOOTH)
        disc.setup(a);
    const double limit = a < 0.0 ? 0.0 : a > 1.0 ? 1.0 : a;

    for (int j = j0; j <= j1; j++) {
        for (int i = i0; i <= i1; i++) {
            const double x = i * s, z = j * s;
            const double d = std::sqrt((x - px) * (x - px) + (z - pz) * (z - pz));
            if (d >= ro)
                continue;
            double f = 1.0;
            // Full effect inside ri, then a smooth fall from 1 to 0 at ro, with 0.5 halfway. If
            // focus makes ri equal to ro, no sample gets here, so the division never sees a zero
            // width.
            if (d >= ri) {
                const double tt = (d - ri) / (ro - ri);
                f = 2 * tt * tt * tt - 3 * tt * tt + 1;
            }
            const double h0 = editor_reference_at(t, i, j);
            const double hc = t->heights[(size_t)j * u + i];
            double v = h0;
            switch (mode) {
            case EDITOR_RAISE: v = h0 + a; break;
            case EDITOR_LOWER: v = h0 - a; break;
            // This has to run for each sample inside the circle, before any later skip, or the
            // running sum loses its consecutive i.
            case EDITOR_SMOOTH: v = disc.mean(t, i, j); break;
            case EDITOR_SMUDGE: {
                double sum = 0;
                int count = 0;
                // Averages the reference surface along the trail at half-sample steps: a = 2 reads
                // four points, at 0, 0.5, 1 and 1.5 samples.
                for (double tt = 0; tt < a * s; tt += s * 0.5) {
                    sum += editor_lod_height_at(t, t->levels, (float)(x + tt * ux), (float)(z + tt * uz));
                    count++;
                }
                v = count ? sum / count : h0;
                break;
            }
            case EDITOR_GRADIENT_LINEAR_PAINT: v = editor_gradient_linear_value((float)x, (float)z); break;
            case EDITOR_GRADIENT_LINEAR_ADD: v = editor_gradient_linear_value((float)x, (float)z) + h0; break;
            case EDITOR_GRADIENT_RADIAL_PAINT: v = editor_gradient_radial_value((float)x, (float)z); break;
            case EDITOR_GRADIENT_RADIAL_ADD: v = editor_gradient_radial_value((float)x, (float)z) + h0; break;
            default: break;
            }
            double vb = h0 + (v - h0) * f;
            // Only a target farther from the reference than the current height is written, so
            // overlapping dabs keep the largest change instead of adding up. With reference 10 and
            // a = 2, the centre goes to 12 and the next dab there is skipped.
            if (!(std::fabs(vb - h0) > std::fabs(hc - h0)))
                continue;
            // Gradients approach their target by a fixed share per dab without passing it. With
            // reference 10, target 14 and a = 0.25, the height goes 11, 12, 13, 14.
            if (is_gradient_mode(mode)) {
                const double c = limit * (vb - h0);
                if ((c >= 0 && hc + c < vb) || (c < 0 && hc + c > vb))
                    vb = hc + c;
            }
            // A target on the side the submode forbids falls back to the reference height.
            if (cfg.submode == EDITOR_SUBMODE_RAISE_ONLY && vb < h0)
                vb = h0;
            if (cfg.submode == EDITOR_SUBMODE_LOWER_ONLY && vb > h0)
                vb = h0;
            editor_store_height(t, i, j, (float)vb);
        }
    }
    editor_heights_changed(t, i0, j0, i1, j1);
}

void editor_snap_apply()
{
    EditorState &e = g_editor;
    Terrain *t = e.terrain;
    if (!t || !t->heights)
        return;
    const double a = std::exp2(g_editor_settings.strength);
    const double s = t->spacing;
    const double px = e.mouse_x, pz = e.mouse_z;
    if (!std::isfinite(px) || !std::isfinite(pz))
        return;
    int level_drop = 0;
    // Picks the smallest power-of-two cell at least a feet wide, within the cap the interpolation
    // also uses. With spacing 2 and a = 5 the drop is 2, a cell of 4 samples or 8 feet.
    while (level_drop < t->levels + 1 && s * std::exp2(level_drop) < a)
        level_drop++;
    const int c = 1 << level_drop;
    const int u = t->samples;
    const int mask = ~(c - 1);
    int i0 = editor_floor_clamped(px / s, -1, u - 1);
    int j0 = editor_floor_clamped(pz / s, -1, u - 1);
    // Aligns the cell as the interpolation does: with c = 4, sample 13 selects 12 to 16, cut at
    // the last sample.
    i0 = i0 < 0 ? 0 : (i0 & mask);
    j0 = j0 < 0 ? 0 : (j0 & mask);
    const int i1 = i0 + c > u - 1 ? u - 1 : i0 + c;
    const int j1 = j0 + c > u - 1 ? u - 1 : j0 + c;
    const int level = t->levels - level_drop;
    // The cell's corners keep their reference heights and the samples between them land on its two
    // flat triangles. Since the source is the reference, repeating the snap gives the same
    // heights.
    for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++)
            editor_store_height(t, i, j, editor_lod_height_at_vertex(t, level, i, j));
    // The reported box is one sample wider on each side than the written one and can leave the
    // grid, for example -1 when i0 is 0.
    editor_heights_changed(t, i0 - 1, j0 - 1, i1 + 1, j1 + 1);
}
