// The centre lines of the lap and the start straight: Catmull-Rom splines
// through the layout's points, with arc length, bed height and curvature.
#include "rabbithill/circuit.h"

#include <cmath>

// Samples both centre lines as polylines whose points carry arc length, bed height and curvature
// for the height field. The two path builders push points with only position and half width set,
// then call finish_path, which derives the rest from base_ground and neighbouring points.
// lap_s_near and lap_at convert between world positions and arc length, so they need a finished
// lap.
double base_ground(double x, double z)
{
    struct Hill {
        double x, z, r, h;
    };
    static const Hill hills[] = {
        {-40, -40, 260, 22},  {1060, -20, 280, 26}, {1070, 1060, 300, 20}, {-30, 1070, 260, 18},
        {512, 1110, 260, 14}, {1110, 520, 240, 12}, {505, 460, 120, 3},    {880, 420, 90, 5},
        {95, 470, 80, 4},
    };
    double h = 12.0 + 0.004 * x + 0.002 * z;
    for (const Hill &hl : hills) {
        double dx = x - hl.x, dz = z - hl.z;
        // Squaring q brings height and slope to 0 together at radius r. The 3 ft hill of radius
        // 120 still adds 3 * 0.75 * 0.75 = 1.69 ft at 60 ft from its centre.
        double q = 1.0 - (dx * dx + dz * dz) / (hl.r * hl.r);
        if (q > 0.0)
            h += hl.h * q * q;
    }
    return h;
}

// Runs from p1 at t = 0 to p2 at t = 1; p0 and p3 only shape the end tangents, so adjoining spans
// meet without a kink.
static Point catmull_rom(const Point &p0, const Point &p1, const Point &p2, const Point &p3, double t)
{
    double t2 = t * t, t3 = t2 * t;
    auto f = [&](double a, double b, double c, double d) {
        return 0.5 * (2.0 * b + (-a + c) * t + (2.0 * a - 5.0 * b + 4.0 * c - d) * t2 +
                      (-a + 3.0 * b - 3.0 * c + d) * t3);
    };
    return {f(p0.x, p1.x, p2.x, p3.x), f(p0.z, p1.z, p2.z, p3.z)};
}

// Arc lengths, smoothed bed heights and curvature of a sampled path.
static void finish_path(Path *path)
{
    std::vector<PathPoint> &p = path->points;
    int n = (int)p.size();
    p[0].s = 0.0;
    for (int i = 1; i < n; i++) {
        double dx = p[i].x - p[i - 1].x, dz = p[i].z - p[i - 1].z;
        p[i].s = p[i - 1].s + sqrt(dx * dx + dz * dz);
    }
    // A closed path doesn't repeat its first point, so the gap back to it must be added to the
    // length.
    double closing = 0.0;
    if (path->closed) {
        double dx = p[0].x - p[n - 1].x, dz = p[0].z - p[n - 1].z;
        closing = sqrt(dx * dx + dz * dz);
    }
    path->length = p[n - 1].s + closing;
    auto at = [&](int i) -> const PathPoint & {
        if (path->closed)
            return p[(size_t)((i % n + n) % n)];
        return p[(size_t)(i < 0 ? 0 : (i >= n ? n - 1 : i))];
    };
    // The bed follows the ground, averaged over about 120 ft of track.
    std::vector<double> raw((size_t)n);
    for (int i = 0; i < n; i++)
        raw[(size_t)i] = base_ground(p[i].x, p[i].z);
    // Counted in points, not feet. Near the ends of an open path the end point's height is
    // repeated to fill the window.
    const int window = 30;
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int k = -window; k <= window; k++) {
            int j = path->closed ? ((i + k) % n + n) % n : (i + k < 0 ? 0 : (i + k >= n ? n - 1 : i + k));
            sum += raw[(size_t)j];
        }
        p[i].bed = sum / (2 * window + 1);
    }
    // Curvature from the turn of the direction over +-6 points, then smoothed.
    std::vector<double> k((size_t)n);
    for (int i = 0; i < n; i++) {
        const PathPoint &a = at(i - 6), &b = at(i), &c = at(i + 6);
        double ux = b.x - a.x, uz = b.z - a.z, vx = c.x - b.x, vz = c.z - b.z;
        double lu = sqrt(ux * ux + uz * uz), lv = sqrt(vx * vx + vz * vz);
        // At the ends of an open path the clamped neighbour is the point itself, which would
        // divide by zero here.
        if (lu <= 0.0 || lv <= 0.0) {
            k[(size_t)i] = 0.0;
            continue;
        }
        double cr = (ux * vz - uz * vx) / (lu * lv);  // sine of the turn
        // Turn per foot: a sine of 0.12 over 12 ft chords gives 0.01, a radius of about 100 ft.
        k[(size_t)i] = cr / (0.5 * (lu + lv));
    }
    for (int i = 0; i < n; i++) {
        double sum = 0.0;
        for (int j = -8; j <= 8; j++)
            sum += k[(size_t)(path->closed ? ((i + j) % n + n) % n : (i + j < 0 ? 0 : (i + j >= n ? n - 1 : i + j)))];
        p[i].curvature = path->closed ? sum / 17.0 : 0.0;
    }
}

Path lap_path()
{
    Path path;
    path.closed = true;
    int n = LAP_POINT_COUNT;
    for (int i = 0; i < n; i++) {
        const Point &p0 = LAP_POINTS[(i + n - 1) % n], &p1 = LAP_POINTS[i];
        const Point &p2 = LAP_POINTS[(i + 1) % n], &p3 = LAP_POINTS[(i + 2) % n];
        // Stops short of t = 1, which is the next span's first point; a duplicate would make a
        // zero-length segment.
        for (int k = 0; k < SPLINE_STEPS; k++) {
            Point q = catmull_rom(p0, p1, p2, p3, (double)k / SPLINE_STEPS);
            path.points.push_back({q.x, q.z, 0, HALF_WIDTH, 0, 0});
        }
    }
    finish_path(&path);
    return path;
}

Path start_path()
{
    Path path;
    path.closed = false;
    for (double x = START_X0; x <= START_X1; x += 2.0) {
        // Full width on the pad behind the gates, narrowing to the lap's width.
        double t = clamp01((x - (GATE_X + 20.0)) / (START_X1 - 40.0 - (GATE_X + 20.0)));
        // 38 ft up to x = 200, 26.5 at x = 320 and 15 from x = 440 on.
        double hw = START_HALF_WIDTH + (HALF_WIDTH + 2.0 - START_HALF_WIDTH) * smoothstep(t);
        path.points.push_back({x, START_Z, 0, hw, 0, 0});
    }
    finish_path(&path);
    return path;
}

// Returns the arc length of a sample, without interpolating between samples; on a tie the earlier
// one wins.
double lap_s_near(const Path &lap, double x, double z)
{
    double best = 1e30, s = 0.0;
    for (const PathPoint &p : lap.points) {
        double d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        if (d < best) {
            best = d;
            s = p.s;
        }
    }
    return s;
}

void lap_at(const Path &lap, double s, double *x, double *z, double *dx, double *dz)
{
    const std::vector<PathPoint> &p = lap.points;
    int n = (int)p.size();
    // Wraps s into [0, length), which needs a length above 0.
    while (s < 0.0)
        s += lap.length;
    while (s >= lap.length)
        s -= lap.length;
    int i = 0;
    while (i + 1 < n && p[(size_t)i + 1].s <= s)
        i++;
    const PathPoint &a = p[(size_t)i], &b = p[(size_t)((i + 1) % n)];
    // On the closing segment b is point 0, whose s is 0, so the lap length stands in as the
    // segment's end.
    double sb = i + 1 < n ? b.s : lap.length;
    double t = sb > a.s ? (s - a.s) / (sb - a.s) : 0.0;
    *x = a.x + (b.x - a.x) * t;
    *z = a.z + (b.z - a.z) * t;
    double ex = b.x - a.x, ez = b.z - a.z, l = sqrt(ex * ex + ez * ez);
    *dx = l > 0.0 ? ex / l : 1.0;
    *dz = l > 0.0 ? ez / l : 0.0;
}

