// The height field: the rolling grass, the track bed cut along both centre
// lines with its shoulders, the jumps and the berms on the outside of corners.
#include "rabbithill/circuit.h"

#include <algorithm>
#include <cmath>

Features lap_features(const Path &lap)
{
    Features f;
    // Tabletop on the straight back from the second corner. Rounded faces
    // 3.5 ft high: a bike at the straight's 50 ft/s rolls onto the table or
    // hops it onto the down slope; off a kicker lip 5.5 ft high only 24 ft/s
    // landed softly, and the lines crawled over it.
    double t0 = lap_s_near(lap, 575, 366);
    f.mounds.push_back({t0, 28, 30, 30, 3.5, 1});
    // After the fourth corner: a long table that runs into the landing, the
    // landing's face starting on the table so no dip or crest between them
    // launches a bike rolling it.
    double d0 = lap_s_near(lap, 478, 552);
    f.mounds.push_back({d0, 28, 30, 30, 3.5, 1});
    f.mounds.push_back({d0 + 50, 12, 8, 34, 3.5, 1});
    // Whoops on the bottom straight, low and long enough to skim at top
    // speed: a foot high they threw most robots that hit them at the line's
    // speed, and half a foot high every 14 ft still threw robots skimming
    // them at 60 ft/s.
    double w0 = lap_s_near(lap, 600, 772);
    for (int i = 0; i < 9; i++)
        f.mounds.push_back({w0 + i * 18.0, 9, 0, 9, 0.35, 1});
    // Rhythm section up the left side: a run of rollers and one table, low
    // and long enough to pump at the straight's speed; humps 1.2 ft high
    // with 14-ft faces landed softly only up to 34 ft/s, and two-foot humps
    // 10 ft long were jumps every robot crawled over at 24.
    double r = lap_s_near(lap, 200, 612);
    const double rhythm[][5] = {
        {16, 0, 16, 0.9, 4}, {16, 0, 16, 0.9, 4}, {16, 0, 16, 0.9, 4},
        {16, 8, 16, 1.1, 4}, {16, 0, 16, 0.9, 0},
    };
    for (const auto &m : rhythm) {
        f.mounds.push_back({r, m[0], m[1], m[2], m[3], 1});
        r += m[0] + m[1] + m[2] + m[4];
    }
    // A roller on the start straight's run into the first corner.
    double s0 = lap_s_near(lap, 640, 168);
    f.mounds.push_back({s0, 18, 0, 18, 1.2, 1});
    return f;
}

double mound_height(const Features &f, double s, double lap_length)
{
    double h = 0.0;
    for (const Mound &m : f.mounds) {
        double u = s - m.s;
        if (u < 0.0)
            u += lap_length;
        double total = m.up + m.top + m.down;
        if (u > total)
            continue;
        double v;
        if (u < m.up) {
            double t = u / m.up;
            // A kicker face is concave up to a sharp lip; a hump is rounded.
            v = m.kind == 0 ? 0.3 * t + 0.7 * t * t : smoothstep(t);
        } else if (u < m.up + m.top) {
            v = 1.0;
        } else {
            v = 1.0 - smoothstep((u - m.up - m.top) / m.down);
        }
        double hm = m.height * v;
        if (hm > h)
            h = hm;
    }
    return h;
}

static void rasterise_path(const Path &path, int index, std::vector<Nearest> *grid)
{
    const std::vector<PathPoint> &p = path.points;
    int n = (int)p.size();
    int segments = path.closed ? n : n - 1;
    for (int i = 0; i < segments; i++) {
        const PathPoint &a = p[(size_t)i], &b = p[(size_t)((i + 1) % n)];
        double reach = (a.half_width > b.half_width ? a.half_width : b.half_width) + EDGE + SHOULDER + 8.0;
        int x0 = (int)((std::min(a.x, b.x) - reach) / SPACING), x1 = (int)((std::max(a.x, b.x) + reach) / SPACING) + 1;
        int z0 = (int)((std::min(a.z, b.z) - reach) / SPACING), z1 = (int)((std::max(a.z, b.z) + reach) / SPACING) + 1;
        x0 = x0 < 0 ? 0 : x0;
        z0 = z0 < 0 ? 0 : z0;
        x1 = x1 > SAMPLES - 1 ? SAMPLES - 1 : x1;
        z1 = z1 > SAMPLES - 1 ? SAMPLES - 1 : z1;
        double ex = b.x - a.x, ez = b.z - a.z;
        double len2 = ex * ex + ez * ez;
        double len = sqrt(len2);
        if (len <= 0.0)
            continue;
        for (int zi = z0; zi <= z1; zi++)
            for (int xi = x0; xi <= x1; xi++) {
                double px = xi * SPACING, pz = zi * SPACING;
                double t = ((px - a.x) * ex + (pz - a.z) * ez) / len2;
                t = clamp01(t);
                double qx = a.x + ex * t, qz = a.z + ez * t;
                double d = sqrt((px - qx) * (px - qx) + (pz - qz) * (pz - qz));
                Nearest &cell = (*grid)[(size_t)zi * SAMPLES + xi];
                if (d >= cell.distance)
                    continue;
                cell.distance = d;
                double sb = path.closed && i == n - 1 ? path.length : b.s;
                cell.s = a.s + (sb - a.s) * t;
                cell.lateral = (ex * (pz - a.z) - ez * (px - a.x)) / len;
                cell.half_width = a.half_width + (b.half_width - a.half_width) * t;
                cell.bed = a.bed + (b.bed - a.bed) * t;
                cell.curvature = a.curvature + (b.curvature - a.curvature) * t;
                cell.path = index;
            }
    }
}

// Height of the track surface itself at a sample whose nearest centre-line
// point is `n`: bed, jumps, and the berm on the outside of corners.
static double track_surface(const Nearest &n, const Features &f, double lap_length)
{
    double h = n.bed;
    if (n.path == 0) {
        h += mound_height(f, n.s, lap_length);
        double k = n.curvature;
        double bank = fabs(k) * BERM_PER_CURVATURE;
        bank = bank > BERM_MAX ? BERM_MAX : bank;
        // No berm where the start straight joins the lap: the two surfaces meet there.
        bank *= smoothstep((n.s - 30.0) / 60.0) * smoothstep((lap_length - 60.0 - n.s) / 60.0);
        double outside = k > 0.0 ? -n.lateral : n.lateral;
        if (outside > 0.0) {
            double u = outside / n.half_width;
            u = u > 1.15 ? 1.15 : u;
            h += bank * u * u;
        }
    }
    return h;
}

Field build_field(const Path &lap, const Path &start, const Features &f)
{
    Field field;
    field.nearest.resize((size_t)SAMPLES * SAMPLES);
    rasterise_path(lap, 0, &field.nearest);
    rasterise_path(start, 1, &field.nearest);
    field.heights.resize((size_t)SAMPLES * SAMPLES);
    for (int zi = 0; zi < SAMPLES; zi++)
        for (int xi = 0; xi < SAMPLES; xi++) {
            size_t i = (size_t)zi * SAMPLES + xi;
            double ground = base_ground(xi * SPACING, zi * SPACING);
            const Nearest &n = field.nearest[i];
            double h = ground;
            if (n.path >= 0) {
                double w = 1.0 - smoothstep((n.distance - n.half_width - EDGE) / SHOULDER);
                // The berm's outer wall reaches into the shoulder before the blend.
                h = ground + (track_surface(n, f, lap.length) - ground) * w;
            }
            field.heights[i] = h;
        }
    return field;
}

double field_height(const Field &field, double x, double z)
{
    int xi = (int)(x / SPACING + 0.5), zi = (int)(z / SPACING + 0.5);
    xi = xi < 0 ? 0 : (xi >= SAMPLES ? SAMPLES - 1 : xi);
    zi = zi < 0 ? 0 : (zi >= SAMPLES ? SAMPLES - 1 : zi);
    return field.heights[(size_t)zi * SAMPLES + xi];
}

double distance_to_track(const Field &field, double x, double z)
{
    int xi = (int)(x / SPACING + 0.5), zi = (int)(z / SPACING + 0.5);
    if (xi < 0 || zi < 0 || xi >= SAMPLES || zi >= SAMPLES)
        return 1e30;
    const Nearest &n = field.nearest[(size_t)zi * SAMPLES + xi];
    return n.path >= 0 ? n.distance - n.half_width : 1e30;
}

uint16_t quantise(double h)
{
    double v = (h - MIN_HEIGHT) * 65535.0 / (MAX_HEIGHT - MIN_HEIGHT) + 0.5;
    return (uint16_t)(v < 0.0 ? 0 : (v > 65535.0 ? 65535 : (int)v));
}

