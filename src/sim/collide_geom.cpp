// The geometric tests of the collision code: spheres and tori against
// triangles, and the helpers they are built from.
#include <cmath>

#include "sim/collide.h"

namespace {

// A stored vector; the operations below work in double and round once.
struct F3 {
    float x, y, z;
};

inline F3 load(const float v[3]) { return {v[0], v[1], v[2]}; }

inline void store(F3 v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

inline double dot(F3 a, F3 b) { return (double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z; }

inline double length2(F3 a) { return dot(a, a); }

inline F3 sub(F3 a, F3 b)
{
    return {(float)((double)a.x - b.x), (float)((double)a.y - b.y), (float)((double)a.z - b.z)};
}

inline F3 add(F3 a, F3 b)
{
    return {(float)((double)a.x + b.x), (float)((double)a.y + b.y), (float)((double)a.z + b.z)};
}

// a + b * s
inline F3 add_scaled(F3 a, F3 b, double s)
{
    return {(float)(a.x + b.x * s), (float)(a.y + b.y * s), (float)(a.z + b.z * s)};
}

inline F3 scale(F3 a, double s) { return {(float)(a.x * s), (float)(a.y * s), (float)(a.z * s)}; }

inline F3 neg(F3 a) { return {-a.x, -a.y, -a.z}; }

inline F3 cross(F3 a, F3 b)
{
    return {(float)((double)a.y * b.z - (double)a.z * b.y),
            (float)((double)a.z * b.x - (double)a.x * b.z),
            (float)((double)a.x * b.y - (double)a.y * b.x)};
}

// The reciprocal length as the normalisations use it (rounded to float);
// 0 for a zero or non-finite vector.
inline float inverse_length(F3 a)
{
    const double l2 = length2(a);
    if (!(l2 > 0) || !std::isfinite(l2))
        return 0.0f;
    return (float)(1.0 / std::sqrt(l2));
}

inline float length(F3 a) { return (float)std::sqrt(length2(a)); }

// v minus its component along a (a of any length; a zero axis removes
// nothing).
inline F3 reject(F3 v, F3 a)
{
    const double aa = length2(a);
    if (!(aa > 0))
        return v;
    return add_scaled(v, a, -dot(v, a) / aa);
}

// The triangle's normal and outward edge normals.
struct TriangleFrame {
    F3 v[3];
    F3 e[3];  // e[j] = v[j+1] - v[j]
    F3 n;     // (v1 - v0) x (v2 - v0)
    F3 m[3];  // e[j] x n, pointing out of the triangle
};

TriangleFrame make_frame(const GeomTriangle &tri)
{
    TriangleFrame f;
    for (int j = 0; j < 3; j++)
        f.v[j] = load(tri.v[j]);
    for (int j = 0; j < 3; j++)
        f.e[j] = sub(f.v[(j + 1) % 3], f.v[j]);
    f.n = cross(f.e[0], sub(f.v[2], f.v[0]));
    for (int j = 0; j < 3; j++)
        f.m[j] = cross(f.e[j], f.n);
    return f;
}

inline bool outside_edge(const TriangleFrame &f, int j, F3 p)
{
    return dot(sub(p, f.v[j]), f.m[j]) > 0;
}

inline bool inside_all_edges(const TriangleFrame &f, F3 p)
{
    return !outside_edge(f, 0, p) && !outside_edge(f, 1, p) && !outside_edge(f, 2, p);
}

// Inside the triangle's vertical prism: the edge normals e_j x (0, 1, 0).
bool inside_vertical_prism(const TriangleFrame &f, F3 p)
{
    for (int j = 0; j < 3; j++) {
        const F3 m = {-f.e[j].z, 0.0f, f.e[j].x};
        if (dot(sub(p, f.v[j]), m) > 0)
            return false;
    }
    return true;
}

inline F3 unit_normal(const TriangleFrame &f) { return scale(f.n, inverse_length(f.n)); }

F3 closest_on_circle(F3 c, F3 a, float R, F3 p)
{
    float out[3];
    const float cc[3] = {c.x, c.y, c.z}, aa[3] = {a.x, a.y, a.z}, pp[3] = {p.x, p.y, p.z};
    geom_closest_point_on_circle(cc, aa, R, pp, out);
    return load(out);
}

GeomContact no_contact()
{
    GeomContact r;
    r.depth = 0.0f;
    r.point[0] = r.point[1] = r.point[2] = 0.0f;
    r.normal[0] = 0.0f;
    r.normal[1] = 1.0f;
    r.normal[2] = 0.0f;
    return r;
}

GeomContact make_contact(float depth, F3 point, F3 normal)
{
    GeomContact r;
    r.depth = depth;
    store(point, r.point);
    store(normal, r.normal);
    return r;
}

// The sphere's contact with a boundary point q of the triangle: the normal
// from q to the centre (the face normal when the centre lies on q).
GeomContact sphere_boundary_contact(const TriangleFrame &f, F3 p, float rho, F3 q)
{
    const F3 d = sub(p, q);
    const float L = length(d);
    const float inv = inverse_length(d);
    const F3 normal = inv > 0 ? scale(d, inv) : unit_normal(f);
    return make_contact((float)((double)rho - L), add_scaled(p, normal, -rho), normal);
}

// Squared distance from p to the nearest point of the triangle (face, edges
// or corners).
double distance2_to_triangle(const TriangleFrame &f, F3 p)
{
    // By the Voronoi regions of the corners, edges and face.
    const double ax = f.v[0].x, ay = f.v[0].y, az = f.v[0].z;
    const double ab[3] = {f.v[1].x - ax, f.v[1].y - ay, f.v[1].z - az};
    const double ac[3] = {f.v[2].x - ax, f.v[2].y - ay, f.v[2].z - az};
    const double ap[3] = {p.x - ax, p.y - ay, p.z - az};
    auto d3 = [](const double *u, const double *v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    auto dist2 = [&](double s, double t) {
        double q[3];
        for (int k = 0; k < 3; k++)
            q[k] = ap[k] - s * ab[k] - t * ac[k];
        return d3(q, q);
    };
    const double d1 = d3(ab, ap), d2 = d3(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return dist2(0, 0);
    const double bp[3] = {ap[0] - ab[0], ap[1] - ab[1], ap[2] - ab[2]};
    const double d3b = d3(ab, bp), d4 = d3(ac, bp);
    if (d3b >= 0 && d4 <= d3b)
        return dist2(1, 0);
    const double vc = d1 * d4 - d3b * d2;
    if (vc <= 0 && d1 >= 0 && d3b <= 0)
        return dist2(d1 / (d1 - d3b), 0);
    const double cp[3] = {ap[0] - ac[0], ap[1] - ac[1], ap[2] - ac[2]};
    const double d5 = d3(ab, cp), d6 = d3(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return dist2(0, 1);
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return dist2(0, d2 / (d2 - d6));
    const double va = d3b * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3b) >= 0 && (d5 - d6) >= 0) {
        const double w = (d4 - d3b) / ((d4 - d3b) + (d5 - d6));
        return dist2(1 - w, w);
    }
    const double sum = va + vb + vc;
    if (!(sum != 0))
        return dist2(0, 0);
    return dist2(vb / sum, vc / sum);
}

float refine(const TriangleFrame &f, const float c_in[3], const float a_in[3], float R, float r,
             const float n_in[3], float point[3], float normal[3]);

// The torus tests share everything but what they report where the fast test
// finds nothing.
GeomContact torus_triangle(const float c_in[3], const float a_in[3], float R, float r,
                           const GeomTriangle &tri, bool precise)
{
    const TriangleFrame f = make_frame(tri);
    const F3 c = load(c_in), a = load(a_in);
    auto nothing = [&]() -> GeomContact {
        if (!precise)
            return no_contact();
        // A triangle farther from the centre than the wheel reaches (with a
        // margin for rounding) cannot come within the tube's radius of the
        // rim: the search below would only find a negative depth.
        const double reach = (double)R + r + 1.0 / 1024;
        if (R >= 0 && r >= 0 && distance2_to_triangle(f, c) >= reach * reach)
            return no_contact();
        float point[3], normal[3];
        const float n[3] = {f.n.x, f.n.y, f.n.z};
        // The boundary search of geom_torus_triangle_refine on the frame
        // already made of the same triangle.
        const float D = refine(f, c_in, a_in, R, r, n, point, normal);
        GeomContact out;
        out.depth = (float)((double)r - D);
        for (int k = 0; k < 3; k++) {
            out.point[k] = point[k];
            out.normal[k] = normal[k];
        }
        return out;
    };
    if (!(length2(f.n) > 0))
        return no_contact();  // a degenerate triangle has no face to touch

    F3 w = cross(cross(f.n, a), a);
    if (dot(w, f.n) > 0)
        w = neg(w);
    const float inv_w = inverse_length(w);
    if (inv_w == 0.0f)
        return nothing();  // the axle is parallel to the normal
    const F3 w_hat = scale(w, inv_w);
    const F3 n_hat = unit_normal(f);
    const F3 low = add_scaled(c, w_hat, R);
    const F3 high = add_scaled(c, w_hat, -R);

    if (dot(sub(low, f.v[0]), f.n) > 0) {
        // The whole rim is above the plane: only the tube can reach it.
        if (!inside_all_edges(f, low))
            return nothing();
        const F3 foot = add_scaled(low, f.n, -dot(sub(low, f.v[0]), f.n) / length2(f.n));
        const F3 point = add_scaled(closest_on_circle(c, a, R, foot), n_hat, -r);
        return make_contact((float)((double)r - length(sub(foot, low))), point, n_hat);
    }

    if (dot(sub(high, f.v[0]), f.n) > 0) {
        // The rim crosses the plane.
        float xf[3];
        const float lowf[3] = {low.x, low.y, low.z}, wf[3] = {w_hat.x, w_hat.y, w_hat.z};
        const float v0[3] = {f.v[0].x, f.v[0].y, f.v[0].z}, nf[3] = {f.n.x, f.n.y, f.n.z};
        geom_line_plane_intersect(lowf, wf, v0, nf, xf);
        const F3 X = load(xf);
        if (inside_all_edges(f, X)) {
            const float D = geom_distance_along_line(lowf, nf, xf);
            const F3 point = add_scaled(closest_on_circle(c, a, R, low), n_hat, -r);
            return make_contact((float)((double)D + r), point, n_hat);
        }
        bool side[3];
        for (int k = 0; k < 3; k++)
            side[k] = dot(sub(f.v[k], c), a) <= 0;
        for (int j = 0; j < 3; j++) {
            if (!outside_edge(f, j, X) || side[j] == side[(j + 1) % 3])
                continue;
            float yf[3];
            const float vj[3] = {f.v[j].x, f.v[j].y, f.v[j].z};
            const float ej[3] = {f.e[j].x, f.e[j].y, f.e[j].z};
            geom_line_plane_intersect(vj, ej, c_in, a_in, yf);
            const F3 Y = load(yf);
            if (!(length2(sub(Y, c)) < (double)R * R))
                continue;
            // The edge passes through the wheel inside the rim.
            F3 u = cross(sub(Y, c), a);
            if (dot(u, f.n) < 0)
                u = neg(u);
            const F3 en = cross(f.e[j], u);
            const float inv = inverse_length(en);
            const F3 normal = inv > 0 ? scale(en, inv) : n_hat;
            const F3 point = add_scaled(closest_on_circle(c, a, R, Y), normal, -r);
            return make_contact((float)((double)r - 9.5367431640625e-07), point, normal);
        }
        return nothing();
    }

    // The whole rim is below the plane.
    if (inside_vertical_prism(f, c))
        return make_contact((float)(2.0 * R), low, F3{0.0f, 1.0f, 0.0f});
    return nothing();
}

// The quartic Q(t) whose roots are the stationary points of the distance
// between the edge point V + t e and the rim circle, as coefficients of
// t^0..t^4.
struct Quartic {
    double k[5];
    double value(double t) const { return (((k[4] * t + k[3]) * t + k[2]) * t + k[1]) * t + k[0]; }
    double slope(double t) const { return ((4 * k[4] * t + 3 * k[3]) * t + 2 * k[2]) * t + k[1]; }
};

Quartic edge_quartic(F3 s0, F3 e, F3 a, float R)
{
    // With s(t) = s0 + t e: A = s.e - (s.a)(e.a)/(a.a), B = |s|^2 - (s.a)^2/(a.a),
    // C = s.e; Q = R^2 A^2 - B C^2.
    const double aa = length2(a);
    const double sa = dot(s0, a), ea = dot(e, a), se = dot(s0, e), ee = dot(e, e);
    const double inv_aa = aa > 0 ? 1.0 / aa : 0.0;
    const double A0 = se - sa * ea * inv_aa, A1 = ee - ea * ea * inv_aa;
    const double B0 = length2(s0) - sa * sa * inv_aa, B1 = 2 * A0, B2 = A1;
    const double C0 = se, C1 = ee;
    const double R2 = (double)R * R;
    // C^2 = C0^2 + 2 C0 C1 t + C1^2 t^2
    const double c0 = C0 * C0, c1 = 2 * C0 * C1, c2 = C1 * C1;
    Quartic q;
    q.k[0] = R2 * A0 * A0 - B0 * c0;
    q.k[1] = R2 * 2 * A0 * A1 - (B0 * c1 + B1 * c0);
    q.k[2] = R2 * A1 * A1 - (B0 * c2 + B1 * c1 + B2 * c0);
    q.k[3] = -(B1 * c2 + B2 * c1);
    q.k[4] = -(B2 * c2);
    return q;
}

constexpr int kNewtonSteps = 4;

double newton(const Quartic &q, double t)
{
    for (int taken = 0; taken < kNewtonSteps; taken++) {
        const double slope = q.slope(t);
        if (!(std::fabs(slope) >= 9.313225746154785e-10))
            break;
        const double next = t - q.value(t) / slope;
        if (!(std::fabs(q.value(next)) <= std::fabs(q.value(t))))
            break;
        t = next;
    }
    return t;
}

}  // namespace

void geom_closest_point_on_circle(const float c_in[3], const float a_in[3], float R,
                                  const float p_in[3], float out[3])
{
    const F3 c = load(c_in), a = load(a_in);
    F3 q = reject(sub(load(p_in), c), a);
    // On (or next to) the axis every direction is as near: fixed trial
    // vectors pick one. Eight trials at most; none fits a degenerate circle.
    const double threshold = 1e-6 * R;
    for (int k = 0; length2(q) < threshold; k++) {
        if (k == 8) {
            store(c, out);
            return;
        }
        const F3 trial = {(k & 1) ? R : 0.0f, (k & 2) ? R : 0.0f, (k & 4) ? R : 0.0f};
        q = reject(trial, a);
    }
    const float inv = inverse_length(q);
    if (inv == 0.0f) {
        store(c, out);
        return;
    }
    store(add_scaled(c, q, (double)R * inv), out);
}

float geom_distance_along_line(const float q[3], const float d_in[3], const float p[3])
{
    const F3 d = load(d_in);
    const double l = std::sqrt(length2(d));
    if (!(l > 0))
        return 0.0f;
    return (float)(std::fabs(dot(sub(load(p), load(q)), d)) / l);
}

int geom_line_plane_intersect(const float q_in[3], const float d_in[3], const float o[3],
                              const float n_in[3], float out[3])
{
    const F3 q = load(q_in), d = load(d_in), n = load(n_in);
    const double dn = dot(d, n);
    if (dn == 0 || !std::isfinite(dn)) {
        store(q, out);
        return 0;
    }
    store(add_scaled(q, d, dot(sub(load(o), q), n) / dn), out);
    return 1;
}

void geom_closest_point_on_torus(const float p[3], const float u[3], const float c[3],
                                 const float a[3], float R, float r, float out[3])
{
    float on_circle[3];
    geom_closest_point_on_circle(c, a, R, p, on_circle);
    store(add_scaled(load(on_circle), load(u), -r), out);
}

GeomContact geom_sphere_triangle(const float p_in[3], float rho, const GeomTriangle &tri)
{
    const TriangleFrame f = make_frame(tri);
    if (!(length2(f.n) > 0))
        return no_contact();
    const F3 p = load(p_in);
    for (int j = 0; j < 3; j++) {
        if (!outside_edge(f, j, p))
            continue;
        // Beside the triangle: the nearest point of its boundary, an edge
        // point where the centre projects onto an edge, else a corner (edges
        // first, then corners; the lower index on a tie).
        F3 nearest = f.v[0];
        double best = -1;
        for (int k = 0; k < 3; k++) {
            const double ee = length2(f.e[k]);
            if (!(ee > 0))
                continue;
            const double t = dot(sub(p, f.v[k]), f.e[k]) / ee;
            if (!(t >= 0 && t <= 1))
                continue;
            const F3 q = add_scaled(f.v[k], f.e[k], t);
            const double d2 = length2(sub(p, q));
            if (best < 0 || d2 < best) {
                best = d2;
                nearest = q;
            }
        }
        for (int k = 0; k < 3; k++) {
            const double d2 = length2(sub(p, f.v[k]));
            if (best < 0 || d2 < best) {
                best = d2;
                nearest = f.v[k];
            }
        }
        return sphere_boundary_contact(f, p, rho, nearest);
    }
    // Over the face.
    const F3 n_hat = unit_normal(f);
    const float h = (float)dot(sub(p, f.v[0]), n_hat);
    const float depth = (float)((double)rho - h);
    if (depth <= 2.0f * rho || inside_vertical_prism(f, p))
        return make_contact(depth, add_scaled(p, n_hat, -rho), n_hat);
    return no_contact();
}

GeomContact geom_torus_triangle(const float c[3], const float a[3], float R, float r,
                                const GeomTriangle &tri)
{
    return torus_triangle(c, a, R, r, tri, false);
}

GeomContact geom_torus_triangle_precise(const float c[3], const float a[3], float R, float r,
                                        const GeomTriangle &tri)
{
    return torus_triangle(c, a, R, r, tri, true);
}

float geom_torus_triangle_refine(const float c_in[3], const float a_in[3], float R, float r,
                                 const GeomTriangle &tri, const float n_in[3], float point[3],
                                 float normal[3])
{
    return refine(make_frame(tri), c_in, a_in, R, r, n_in, point, normal);
}

namespace {

float refine(const TriangleFrame &f, const float c_in[3], const float a_in[3], float R, float r,
             const float n_in[3], float point[3], float normal[3])
{
    const F3 c = load(c_in), a = load(a_in), n = load(n_in);

    // Candidates 0..2 are the edges, 3..5 the corners.
    F3 where[6];
    float dist[6];
    for (int j = 0; j < 3; j++) {
        const F3 V = f.v[j], e = f.e[j];
        const double ee = length2(e);
        if (!(ee > 0)) {
            where[j] = V;
            dist[j] = length(sub(closest_on_circle(c, a, R, V), V));
            continue;
        }
        const Quartic q = edge_quartic(sub(V, c), e, a, R);
        const double t0 = dot(sub(c, V), e) / ee;
        const F3 u = cross(cross(e, a), a);
        double delta;
        if (length2(u) >= 1e-6 * R)
            delta = std::fabs(dot(scale(u, (double)R * inverse_length(u)), e)) / ee;
        else
            delta = 0.001 * R;
        const double starts[2] = {t0 - delta, t0 + delta};
        for (int s = 0; s < 2; s++) {
            double t = newton(q, starts[s]);
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            if (!std::isfinite(t))
                t = 0;
            const F3 on_edge = add_scaled(V, e, t);
            const float D = length(sub(closest_on_circle(c, a, R, on_edge), on_edge));
            if (s == 0 || D < dist[j]) {
                where[j] = on_edge;
                dist[j] = D;
            }
        }
    }
    for (int k = 0; k < 3; k++) {
        const F3 V = f.v[k];
        F3 d = reject(sub(V, c), a);
        const float dl = length(d);
        if (dl > R)
            d = scale(d, (double)R / dl);
        where[3 + k] = V;
        dist[3 + k] = length(sub(add(c, d), V));
    }
    int best = 0;
    for (int i = 1; i < 6; i++)
        if (dist[i] < dist[best])
            best = i;

    if (best < 3) {
        const F3 q = where[best];
        const F3 on_circle = closest_on_circle(c, a, R, q);
        F3 out_normal;
        F3 out_point = q;
        if (dist[best] > 9.5367431640625e-07f) {
            out_normal = sub(on_circle, q);
        } else {
            // The edge touches the rim itself.
            F3 u = cross(sub(on_circle, c), a);
            if (dot(u, n) < 0)
                u = neg(u);
            F3 en = cross(f.e[best], u);
            if (length2(en) < 9.5367431640625e-07)
                en = n;
            const float inv = inverse_length(en);
            out_normal = inv > 0 ? scale(en, inv) : en;
            out_point = add_scaled(on_circle, out_normal, -r);
        }
        store(out_point, point);
        store(out_normal, normal);
        return dist[best];
    }
    const F3 V = where[best];
    store(V, point);
    store(dot(sub(V, c), a) > 0 ? neg(a) : a, normal);
    return dist[best];
}

}  // namespace
