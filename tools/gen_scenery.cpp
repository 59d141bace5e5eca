// The scenery group: the models, shapes and textures of the start gate, the
// tree and the banner in the main archive, which tracks place by name.
// Flat-shaded faces from +, -, *, / and square roots only, so the bytes are
// the same on every machine.
#include "datagen.h"
#include "lib/mesh.h"
#include "lib/noise.h"
#include "lib/picture.h"
#include "lib/text.h"

#include <string>
#include <vector>

namespace {

// One part of a ".zm" text model: flat-shaded faces with their own vertices.
struct ModelPart : MeshPart {
    int vertex(Vec3 p, Vec3 n, double u, double v) { return add_vertex(p, n, u, v); }
    // A planar quad a, b, c, d (counter-clockwise seen from the front) with
    // texture rectangle (u0, v0)-(u1, v1).
    void quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, double u0, double v0, double u1, double v1)
    {
        Vec3 n = unit(cross(b - a, d - a));
        int i0 = vertex(a, n, u0, v0), i1 = vertex(b, n, u1, v0);
        int i2 = vertex(c, n, u1, v1), i3 = vertex(d, n, u0, v1);
        add_triangle(i0, i1, i2);
        add_triangle(i0, i2, i3);
    }
    void triangle(Vec3 a, Vec3 b, Vec3 c, double u0, double v0, double u1, double v1)
    {
        Vec3 n = unit(cross(b - a, c - a));
        int i0 = vertex(a, n, u0, v0), i1 = vertex(b, n, u1, v0), i2 = vertex(c, n, (u0 + u1) * 0.5, v1);
        add_triangle(i0, i1, i2);
    }
    // An axis-aligned box (all six faces outward).
    void box(Vec3 lo, Vec3 hi, double u0, double v0, double u1, double v1)
    {
        Vec3 p[8];
        for (int i = 0; i < 8; i++)
            p[i] = {i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        quad(p[4], p[5], p[7], p[6], u0, v0, u1, v1);  // +z
        quad(p[1], p[0], p[2], p[3], u0, v0, u1, v1);  // -z
        quad(p[5], p[1], p[3], p[7], u0, v0, u1, v1);  // +x
        quad(p[0], p[4], p[6], p[2], u0, v0, u1, v1);  // -x
        quad(p[6], p[7], p[3], p[2], u0, v0, u1, v1);  // +y
        quad(p[0], p[1], p[5], p[4], u0, v0, u1, v1);  // -y
    }
};

// Scenery models are written with four fixed decimals.
std::string model_text(const std::vector<const MeshPart *> &parts)
{
    return mesh_model_text(parts, nullptr, 4, 4, false);
}

// cos and sin of k * 45 degrees.
const double OCT_COS[8] = {1.0, 0.70710678118654752, 0.0, -0.70710678118654752,
                           -1.0, -0.70710678118654752, 0.0, 0.70710678118654752};
const double OCT_SIN[8] = {0.0, 0.70710678118654752, 1.0, 0.70710678118654752,
                           0.0, -0.70710678118654752, -1.0, -0.70710678118654752};

// An eight-sided frustum from radius r0 at height y0 to r1 at y1 (r1 may be 0).
void frustum(ModelPart *m, double y0, double r0, double y1, double r1, double u0, double u1)
{
    for (int k = 0; k < 8; k++) {
        int j = (k + 1) % 8;
        Vec3 a{r0 * OCT_COS[k], y0, r0 * OCT_SIN[k]}, b{r0 * OCT_COS[j], y0, r0 * OCT_SIN[j]};
        Vec3 c{r1 * OCT_COS[j], y1, r1 * OCT_SIN[j]}, d{r1 * OCT_COS[k], y1, r1 * OCT_SIN[k]};
        // Seen from outside the winding runs b, a, d, c.
        if (r1 > 0.0)
            m->quad(b, a, d, c, u0, 0.0, u1, 1.0);
        else
            m->triangle(b, a, c, u0, 0.0, u1, 1.0);
    }
}

// The start gate at rest is the dropped gate: a plate hinged at the origin
// lying toward the rider (+z) at 10 degrees; the race raises it by turning it
// about x. The base beam lies in front (-z).
std::string startgate_model()
{
    const double s = 0.17364817766693035, c = 0.98480775301220806;  // 10 degrees
    ModelPart m;
    m.shininess = 24.0;
    m.specular = 0.5;
    m.box({-2.0, 0.0, -0.5}, {2.0, 0.3, -0.05}, 0.0, 0.5, 1.0, 1.0);
    // The plate: width 3.6 ft, length 2 ft, thickness 0.1 ft.
    Vec3 along{0.0, s, c}, normal{0.0, c, -s};
    Vec3 base_lo{-1.8, 0.0, 0.0}, base_hi{1.8, 0.0, 0.0};
    Vec3 a = base_lo, b = base_hi, cc = base_hi + along * 2.0, d = base_lo + along * 2.0;
    Vec3 t = normal * 0.1;
    m.quad(a + t, b + t, cc + t, d + t, 0.0, 0.0, 1.0, 0.5);  // top
    m.quad(b, a, d, cc, 0.0, 0.0, 1.0, 0.5);                  // underside
    m.quad(d + t, cc + t, cc, d, 0.0, 0.0, 1.0, 0.1);          // free edge
    m.quad(a, a + t, d + t, d, 0.0, 0.0, 0.1, 0.5);            // sides
    m.quad(b + t, b, cc, cc + t, 0.0, 0.0, 0.1, 0.5);
    return model_text({&m});
}

std::string startgate_shape()
{
    const double s = 0.17364817766693035, c = 0.98480775301220806;
    std::string out = "6\n";
    for (double t : {0.9, 1.7})
        for (double x : {-1.2, 0.0, 1.2})
            out += format("%.4f %.4f %.4f 0.3000 0.6000 6000.0000 300.0000\n", x, t * s + 0.05, t * c);
    return out;
}

Picture startgate_texture()
{
    Picture pic(16, 16, 3);
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            bool stripe = y < 3;
            int n = noise_grain(x, y, 5, 8) / 2;
            pic.set(x, y, (stripe ? 235 : 150) + n, (stripe ? 190 : 155) + n, (stripe ? 30 : 160) + n);
        }
    return pic;
}

// A pine: an eight-sided trunk and two stacked cones; the left half of its
// texture is bark, the right half needles.
std::string tree_model()
{
    ModelPart trunk, crown;
    trunk.shininess = 4.0;
    trunk.specular = 0.05;
    crown.shininess = 8.0;
    crown.specular = 0.1;
    frustum(&trunk, 0.0, 0.8, 9.0, 0.5, 0.0, 0.45);
    frustum(&crown, 6.0, 6.5, 18.0, 0.0, 0.55, 1.0);
    Vec3 centre{0.0, 6.0, 0.0};
    for (int k = 0; k < 8; k++) {  // underside of the lower cone
        int j = (k + 1) % 8;
        crown.triangle(centre, {6.5 * OCT_COS[k], 6.0, 6.5 * OCT_SIN[k]}, {6.5 * OCT_COS[j], 6.0, 6.5 * OCT_SIN[j]},
                       0.55, 0.0, 1.0, 1.0);
    }
    frustum(&crown, 14.0, 4.5, 25.0, 0.0, 0.55, 1.0);
    return model_text({&trunk, &crown});
}

std::string tree_shape()
{
    return "3\n0 1.0 0 0.9000 0.5000 20000.0000 1000.0000\n"
           "0 3.0 0 0.8000 0.5000 20000.0000 1000.0000\n"
           "0 5.0 0 0.7000 0.5000 20000.0000 1000.0000\n";
}

Picture tree_texture()
{
    Picture pic(16, 16, 3);
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            int n = noise_grain(x, y, 9, 8);
            if (x < 8)
                pic.set(x, y, 105 + n * 2, 75 + n * 2, 50 + n);
            else
                pic.set(x, y, 35 + n, 95 + n * 3, 45 + n);
        }
    return pic;
}

// A banner between two poles 10 ft apart, facing both ways along z.
std::string banner_model()
{
    ModelPart poles, cloth;
    poles.shininess = 32.0;
    poles.specular = 0.6;
    cloth.shininess = 2.0;
    cloth.specular = 0.05;
    poles.box({-5.1, 0.0, -0.1}, {-4.9, 6.5, 0.1}, 0.0, 0.0, 0.05, 0.05);
    poles.box({4.9, 0.0, -0.1}, {5.1, 6.5, 0.1}, 0.0, 0.0, 0.05, 0.05);
    Vec3 a{-4.9, 3.5, 0.0}, b{4.9, 3.5, 0.0}, c{4.9, 6.2, 0.0}, d{-4.9, 6.2, 0.0};
    cloth.quad(a, b, c, d, 0.0, 0.0, 1.0, 1.0);
    cloth.quad(b, a, d, c, 0.0, 0.0, 1.0, 1.0);
    return model_text({&poles, &cloth});
}

std::string banner_shape()
{
    std::string out = "8\n";
    for (double x : {-5.0, 5.0})
        for (double y : {0.5, 2.0})
            out += format("%.4f %.4f 0 0.3500 0.5000 15000.0000 800.0000\n", x, y);
    for (double x : {-3.3, -1.1, 1.1, 3.3})
        out += format("%.4f 4.8500 0 1.1000 0.3000 3000.0000 300.0000\n", x);
    return out;
}

Picture banner_texture()
{
    Picture pic(64, 16, 3);
    const int h = pic.height;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < pic.width; x++) {
            bool border = y < 2 || y >= h - 2;
            bool chevron = ((x + (y < 8 ? y : h - 1 - y)) / 4) % 2 == 0;
            if (border)
                pic.set(x, y, 250, 250, 250);
            else if (chevron)
                pic.set(x, y, 210, 30, 30);
            else
                pic.set(x, y, 30, 30, 40);
        }
    return pic;
}

}  // namespace

bool datagen_generate()
{
    return datagen_add_member("startgate.zm", startgate_model()) &&
           datagen_add_member("startgate.shp", startgate_shape()) &&
           picture_to_member("startgate.ppm", startgate_texture()) &&
           datagen_add_member("scenery/tree.zm", tree_model()) && datagen_add_member("scenery/tree.shp", tree_shape()) &&
           picture_to_member("scenery/tree.ppm", tree_texture()) &&
           datagen_add_member("scenery/banner.zm", banner_model()) &&
           datagen_add_member("scenery/banner.shp", banner_shape()) &&
           picture_to_member("scenery/banner.ppm", banner_texture());
}
