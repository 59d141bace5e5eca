// The shared builders, the texture painter and the catalogue of rig.h.
#include "bike/rig.h"

#include "lib/noise.h"

#include <cmath>
#include <cstring>

Rig make_rig(const BikeModel &m)
{
    Rig r;
    r.frame = vec(m.frame_pos);
    r.fork_upper = vec(m.fork_upper_pos);
    r.fork_lower = vec(m.fork_lower_pos);
    r.swingarm = vec(m.swingarm_pos);
    r.rider = vec(m.rider_pos);
    r.front_wheel = vec(m.front_wheel_pos);
    r.rear_wheel = vec(m.rear_wheel_pos);
    r.pivot = vec(m.swingarm_pivot);
    r.steer = unit(r.fork_upper - r.fork_lower);
    r.leg_x = m.fork_leg_spacing / 2;
    r.front_rim = m.front_rim_radius;
    r.front_tube = m.front_tube_radius;
    r.rear_rim = m.rear_rim_radius;
    r.rear_tube = m.rear_tube_radius;
    r.shoulder[0] = vec(m.shoulder_left);
    r.shoulder[1] = vec(m.shoulder_right);
    r.hip[0] = vec(m.hip_left);
    r.hip[1] = vec(m.hip_right);
    r.head = vec(m.head_point);
    r.upper_arm = m.upper_arm;
    r.forearm = m.forearm;
    r.thigh = m.thigh;
    r.shin = m.shin;
    return r;
}

// Bike and rider models are written with trimmed decimals: three in the part
// headers, two in the vertices.
std::string write_model(const std::vector<const Part *> &parts, bool skinned)
{
    std::vector<MeshPart> meshes;
    for (const Part *p : parts)
        meshes.push_back(p->mesh(skinned));
    std::vector<const MeshPart *> list;
    for (const MeshPart &m : meshes)
        list.push_back(&m);
    return mesh_model_text(list, skinned ? "rider" : nullptr, 3, 2, true);
}

std::string model_text(const std::vector<const Part *> &parts)
{
    return write_model(parts, false);
}

std::string skinned_model_text(const std::vector<const Part *> &parts)
{
    return write_model(parts, true);
}

// A box with rounded shading: eight shared corners whose normals point out
// diagonally. Axes a0..a2 (unit, right-handed), half sizes h.
void soft_box(Part *m, Vec3 c, Vec3 a0, Vec3 a1, Vec3 a2, Vec3 h, Uv uv)
{
    int idx[8];
    for (int i = 0; i < 8; i++) {
        double s0 = i & 1 ? 1 : -1, s1 = i & 2 ? 1 : -1, s2 = i & 4 ? 1 : -1;
        Vec3 p = c + a0 * (s0 * h.x) + a1 * (s1 * h.y) + a2 * (s2 * h.z);
        Vec3 n = a0 * s0 + a1 * s1 + a2 * s2;
        double fu = (s0 > 0 ? 0.5 : 0) + (s2 > 0 ? 0.5 : 0);
        idx[i] = m->vertex(p, n, uv.u(fu), uv.v(s1 > 0 ? 1 : 0));
    }
    const int faces[6][4] = {{1, 3, 7, 5}, {0, 4, 6, 2}, {2, 6, 7, 3}, {0, 1, 5, 4}, {4, 5, 7, 6}, {0, 2, 3, 1}};
    for (const auto &f : faces) {
        // The face normal decides the winding, not the diagonal corner normals.
        Vec3 centre{0, 0, 0};
        for (int k : f)
            centre = centre + m->vertices[idx[k]].p;
        Vec3 out = centre * 0.25 - (c - m->origin);
        const Vertex &a = m->vertices[idx[f[0]]], &b = m->vertices[idx[f[1]]], &d = m->vertices[idx[f[2]]];
        bool flip = dot(cross(b.p - a.p, d.p - a.p), out) < 0;
        if (flip) {
            m->triangles.push_back({idx[f[0]], idx[f[2]], idx[f[1]]});
            m->triangles.push_back({idx[f[0]], idx[f[3]], idx[f[2]]});
        } else {
            m->triangles.push_back({idx[f[0]], idx[f[1]], idx[f[2]]});
            m->triangles.push_back({idx[f[0]], idx[f[2]], idx[f[3]]});
        }
    }
}

// An axis-aligned soft box from corner lo to corner hi.
void box(Part *m, Vec3 lo, Vec3 hi, Uv uv)
{
    soft_box(m, (lo + hi) * 0.5, X, Y, Z, (hi - lo) * 0.5, uv);
}

// A box along the segment a..b (its long axis), `width` across (in x
// unless the segment runs along x) and `height` across the other way.
void beam(Part *m, Vec3 a, Vec3 b, double width, double height, Uv uv)
{
    Vec3 along = unit(b - a);
    Vec3 c = cross(along, X);
    Vec3 up = length(c) > 1e-6 ? unit(c) : Y;
    soft_box(m, (a + b) * 0.5, cross(up, along), up, along, {width / 2, height / 2, length(b - a) / 2}, uv);
}

// Two unit vectors across the direction d.
static void across(Vec3 d, Vec3 *e1, Vec3 *e2)
{
    Vec3 helper = std::fabs(d.x) < 0.9 ? X : Y;
    *e1 = unit(cross(d, helper));
    *e2 = cross(d, *e1);
}

// A round tube from a to b with smooth sides; caps close the ends when asked.
void tube(Part *m, Vec3 a, Vec3 b, double radius, int sides, Uv uv, bool caps)
{
    Vec3 d = unit(b - a), e1, e2;
    across(d, &e1, &e2);
    // No seam: the texture runs across the region and back, which the
    // plain regions of the part textures do not show.
    std::vector<int> ring0, ring1;
    for (int k = 0; k < sides; k++) {
        double t = 2 * 3.14159265358979323846 * k / sides;
        Vec3 n = e1 * std::cos(t) + e2 * std::sin(t);
        double fu = k * 2 < sides ? 2.0 * k / sides : 2.0 - 2.0 * k / sides;
        ring0.push_back(m->vertex(a + n * radius, n, uv.u(fu), uv.v(0)));
        ring1.push_back(m->vertex(b + n * radius, n, uv.u(fu), uv.v(1)));
    }
    for (int k = 0; k < sides; k++)
        m->quad(ring0[k], ring0[(k + 1) % sides], ring1[(k + 1) % sides], ring1[k]);
    if (!caps)
        return;
    for (int end = 0; end < 2; end++) {
        Vec3 c = end ? b : a, n = end ? d : d * -1.0;
        std::vector<int> rim;
        for (int k = 0; k < sides; k++) {
            double t = 2 * 3.14159265358979323846 * k / sides;
            Vec3 q = e1 * std::cos(t) + e2 * std::sin(t);
            rim.push_back(m->vertex(c + q * radius, n, uv.u(0.5 + 0.5 * std::cos(t)), uv.v(0.5 + 0.5 * std::sin(t))));
        }
        for (int k = 1; k + 1 < sides; k++)
            m->triangle(rim[0], rim[k], rim[k + 1]);
    }
}

// A flat quad a, b, c, d with texture corners (u0, v0)..(u1, v1), seen from
// the side of `normal`.
void flat_quad(Part *m, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 normal, Uv uv)
{
    int i0 = m->vertex(a, normal, uv.u0, uv.v0), i1 = m->vertex(b, normal, uv.u1, uv.v0);
    int i2 = m->vertex(c, normal, uv.u1, uv.v1), i3 = m->vertex(d, normal, uv.u0, uv.v1);
    m->quad(i0, i1, i2, i3);
}

// A flat round disc in the plane x = c.x, both faces.
void disc(Part *m, Vec3 c, double radius, int sides, Uv uv)
{
    for (double face : {-1.0, 1.0}) {
        Vec3 n = X * face;
        int centre = m->vertex(c, n, uv.u(0.5), uv.v(0.5));
        std::vector<int> rim;
        for (int k = 0; k < sides; k++) {
            double t = 2 * 3.14159265358979323846 * k / sides;
            rim.push_back(m->vertex(c + Vec3{0, std::cos(t), std::sin(t)} * radius, n, uv.u(0.5 + 0.5 * std::cos(t)),
                                    uv.v(0.5 + 0.5 * std::sin(t))));
        }
        for (int k = 0; k < sides; k++)
            m->triangle(centre, rim[k], rim[(k + 1) % sides]);
    }
}

// A torus about the x axis through c: tube centre at `rim`, tube radius r.
void torus(Part *m, Vec3 c, double rim, double r, int around, int sides, Uv uv)
{
    std::vector<std::vector<int>> grid(around + 1);
    for (int i = 0; i <= around; i++) {
        double a = 2 * 3.14159265358979323846 * (i % around) / around;
        Vec3 radial{0, std::cos(a), std::sin(a)};
        for (int k = 0; k <= sides; k++) {
            double t = 2 * 3.14159265358979323846 * (k % sides) / sides;
            Vec3 n = radial * std::cos(t) + X * std::sin(t);
            // The tread repeats four times round the wheel.
            grid[i].push_back(m->vertex(c + radial * rim + n * r, n, uv.u((double)k / sides),
                                        uv.v(std::fmod(4.0 * i / around, 1.0001))));
        }
    }
    for (int i = 0; i < around; i++)
        for (int k = 0; k < sides; k++)
            m->quad(grid[i][k], grid[i][k + 1], grid[i + 1][k + 1], grid[i + 1][k]);
}

// ---- textures --------------------------------------------------------------------------------

// Fills the texture rectangle (u right, v up) with a painter of (x, y)
// inside it.
void fill(Picture *pic, Uv uv, const std::function<Rgb(int, int)> &paint)
{
    const int width = pic->width, height = pic->height;
    int x0 = (int)std::lround((uv.u0 - 0.04) * width), x1 = (int)std::lround((uv.u1 + 0.04) * width);
    int y0 = (int)std::lround((1 - uv.v1 - 0.04) * height), y1 = (int)std::lround((1 - uv.v0 + 0.04) * height);
    for (int y = y0 < 0 ? 0 : y0; y < y1 && y < height; y++)
        for (int x = x0 < 0 ? 0 : x0; x < x1 && x < width; x++)
            pic->set(x, y, paint(x - x0, y - y0));
}

// A grain value in -4..4, constant over blocks of 4 x 4 pixels (finer grain
// would only cost bytes at these sizes).
int grain(int x, int y, int seed)
{
    return noise_grain(x / 4, y / 4, seed, 4);
}

// ---- members ------------------------------------------------------------------------------------

// The member name of a catalogue file name ("@x" -> "x").
std::string member(const char *file)
{
    return file[0] == '@' ? std::string(file + 1) : std::string(file);
}

// The maker part of a part or texture name: the prefix before '_' or '.'.
std::string prefix_of(const std::string &name, const char *suffix)
{
    return name.substr(0, name.size() - strlen(suffix));
}

bool ends_with(const std::string &s, const char *suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

std::map<std::string, int> catalogue_files()
{
    std::map<std::string, int> files;
    for (int i = 0; g_bike_models[i]; i++)
        for (int f = 0; f < BIKE_FILE_COUNT; f++)
            files.emplace(member(g_bike_models[i]->files[f]), f);
    return files;
}

bool catalogue_rig(Rig *rig)
{
    const BikeModel *model = bike_model_find("ve250f(2009)");
    if (!model)
        return false;
    *rig = make_rig(*model);
    return true;
}
