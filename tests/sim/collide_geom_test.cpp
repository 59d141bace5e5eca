// The geometric tests: spheres and wheels (tori) against triangles.
#include <cmath>
#include <initializer_list>

#include <gtest/gtest.h>

#include "sim/collide.h"
#include "test_support.h"
#include "track/shape.h"

namespace {

constexpr float kR = 0.8333f;  // front rim radius
constexpr float kr = 0.3333f;  // tube radius
const float kAxleX[3] = {1, 0, 0};

// A triangle at height y through the (x, z) points, its vertices ordered so
// that its normal points up.
GeomTriangle flat_triangle(float y, std::initializer_list<float> xz)
{
    const float *p = xz.begin();
    GeomTriangle t;
    for (int k = 0; k < 3; k++) {
        t.v[k][0] = p[2 * k];
        t.v[k][1] = y;
        t.v[k][2] = p[2 * k + 1];
    }
    const double ny = (double)(t.v[1][2] - t.v[0][2]) * (t.v[2][0] - t.v[0][0]) -
                      (double)(t.v[1][0] - t.v[0][0]) * (t.v[2][2] - t.v[0][2]);
    if (ny < 0)
        for (int k = 0; k < 3; k++)
            std::swap(t.v[1][k], t.v[2][k]);
    return t;
}

// A big triangle round the origin: x >= -10, z >= -10, x + z <= 20.
GeomTriangle ground(float y = 0) { return flat_triangle(y, {-10, -10, -10, 30, 30, -10}); }

double length(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

void expect_vec(const float v[3], double x, double y, double z, double tol = 1e-5)
{
    EXPECT_NEAR(v[0], x, tol);
    EXPECT_NEAR(v[1], y, tol);
    EXPECT_NEAR(v[2], z, tol);
}

}  // namespace

TEST(CollideGeom, SphereOnAFaceAnEdgeAndACorner)
{
    const GeomTriangle t = ground();
    {
        SCOPED_TRACE("over the face, centre 0.1 above");
        const float p[3] = {1, 0.1f, 2};
        const GeomContact c = geom_sphere_triangle(p, 0.25f, t);
        EXPECT_NEAR(c.depth, 0.15, 1e-6);
        expect_vec(c.normal, 0, 1, 0);
        expect_vec(c.point, 1, 0.1 - 0.25, 2);
    }
    {
        SCOPED_TRACE("beside the edge x = -10");
        const float p[3] = {-10.3f, 0.1f, 0};
        const GeomContact c = geom_sphere_triangle(p, 0.5f, t);
        const double d = std::sqrt(0.3 * 0.3 + 0.1 * 0.1);
        EXPECT_NEAR(c.depth, 0.5 - d, 1e-5);
        expect_vec(c.normal, -0.3 / d, 0.1 / d, 0, 1e-5);
    }
    {
        SCOPED_TRACE("beyond the corner (-10, -10), projecting onto the far edge");
        const float p[3] = {-10.2f, 0.1f, -10.2f};
        const GeomContact c = geom_sphere_triangle(p, 0.5f, t);
        EXPECT_NEAR(c.depth, 0.5 - std::sqrt(0.04 + 0.01 + 0.04), 1e-5);
        EXPECT_NEAR(length(c.normal), 1.0, 1e-6);
        EXPECT_LT(c.normal[0], 0);
        EXPECT_LT(c.normal[2], 0);
    }
    {
        SCOPED_TRACE("far above");
        const float p[3] = {1, 3, 2};
        EXPECT_LE(geom_sphere_triangle(p, 0.5f, t).depth, 0);
    }
}

TEST(CollideGeom, SphereBesideARidgeMeasuresToTheNearestEdge)
{
    // Outside the long edge of the triangle (0,0)-(0,1)-(1,1), where the
    // centre also projects onto the edge x = 0 that is much farther away.
    const GeomTriangle t = flat_triangle(0, {0, 0, 0, 1, 1, 1});
    const float p[3] = {0.8f, 0.1f, 0.5f};
    const GeomContact c = geom_sphere_triangle(p, 0.5f, t);
    const double across = 0.3 / std::sqrt(2.0);  // to the edge x = z
    EXPECT_NEAR(c.depth, 0.5 - std::sqrt(across * across + 0.01), 1e-5);
}

TEST(CollideGeom, SphereJustOutsideAnEdgeStaysFinite)
{
    // The centre lies a rounding step outside the edge x = -10.
    const GeomTriangle t = ground();
    const float p[3] = {-10.000001f, 0, 3};
    const GeomContact c = geom_sphere_triangle(p, 0.25f, t);
    EXPECT_TRUE(std::isfinite(c.normal[0]) && std::isfinite(c.normal[1]) &&
                std::isfinite(c.normal[2]));
    EXPECT_NEAR(length(c.normal), 1.0, 1e-6);
    EXPECT_NEAR(c.depth, 0.25, 1e-5);
}

TEST(CollideGeom, SphereDeepBelowTheFace)
{
    const GeomTriangle t = ground();
    const float inside[3] = {1, -2, 2};
    const GeomContact c = geom_sphere_triangle(inside, 0.5f, t);
    EXPECT_NEAR(c.depth, 2.5, 1e-6);
    expect_vec(c.normal, 0, 1, 0);
    expect_vec(c.point, 1, -2.5, 2);
    // A triangle tilted so that the same point lies over it, but outside its
    // vertical prism, gives nothing.
    GeomTriangle tilted = t;
    for (auto &v : tilted.v)
        v[1] = v[0] * 2;  // y = 2x: the plane leans over
    const float under[3] = {-11.5f, -30, 0};
    EXPECT_LE(geom_sphere_triangle(under, 0.5f, tilted).depth, 0);
}

TEST(CollideGeom, WheelOverAFlatTriangle)
{
    const GeomTriangle t = ground();
    struct Case {
        const char *name;
        float lowest;  // height of the lowest rim point
        double depth;
    };
    const Case cases[] = {
        {"rim 0.1 below the plane", -0.1f, 0.1 + kr},
        {"rim 0.2 above the plane", 0.2f, kr - 0.2},
        {"rim touching the plane", 0.0f, kr},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        const float c[3] = {1, k.lowest + kR, 2};
        const GeomContact fast = geom_torus_triangle(c, kAxleX, kR, kr, t);
        const GeomContact precise = geom_torus_triangle_precise(c, kAxleX, kR, kr, t);
        for (const GeomContact &g : {fast, precise}) {
            EXPECT_NEAR(g.depth, k.depth, 1e-5);
            expect_vec(g.normal, 0, 1, 0);
            expect_vec(g.point, 1, k.lowest - kr, 2);
        }
    }
}

TEST(CollideGeom, WheelBesideTheTriangleOnlyThePreciseTestReaches)
{
    // The rim's lowest point 0.2 above the plane, 0.1 beyond the edge x = -10.
    const GeomTriangle t = ground();
    const float c[3] = {-10.1f, 0.2f + kR, 0};
    EXPECT_LE(geom_torus_triangle(c, kAxleX, kR, kr, t).depth, 0);
    const GeomContact g = geom_torus_triangle_precise(c, kAxleX, kR, kr, t);
    // The edge runs parallel to the wheel's plane, where the search for the
    // nearest edge point converges slowly: four steps leave it 0.13 ft from
    // the nearest point, a little shallower than the exact answer.
    const double distance = std::sqrt(0.1 * 0.1 + 0.2 * 0.2);
    EXPECT_LE(g.depth, kr - distance);
    EXPECT_NEAR(g.depth, kr - distance, 0.01);
    EXPECT_NEAR(g.point[0], -10, 1e-5);
    EXPECT_NEAR(g.point[1], 0, 1e-5);
    EXPECT_NEAR(std::fabs(g.point[2]), 0.13, 0.01);
    // From the edge point towards the rim.
    const double l = length(g.normal);
    ASSERT_GT(l, 0);
    EXPECT_NEAR(g.normal[0] / l, -0.45, 0.03);
    EXPECT_NEAR(g.normal[1] / l, 0.89, 0.03);
    // Out of reach, nothing.
    const float far[3] = {-12, 0.2f + kR, 0};
    EXPECT_LE(geom_torus_triangle_precise(far, kAxleX, kR, kr, t).depth, 0);
}

TEST(CollideGeom, WheelWhollyBelowThePlane)
{
    const GeomTriangle t = ground();
    const float c[3] = {1, -2, 2};
    for (const GeomContact &g : {geom_torus_triangle(c, kAxleX, kR, kr, t),
                                 geom_torus_triangle_precise(c, kAxleX, kR, kr, t)}) {
        EXPECT_NEAR(g.depth, 2 * kR, 1e-6);
        expect_vec(g.normal, 0, 1, 0);
    }
    // Outside the vertical prism the fast test finds nothing.
    const float beside[3] = {-12, -2, 2};
    EXPECT_LE(geom_torus_triangle(beside, kAxleX, kR, kr, t).depth, 0);
}

TEST(CollideGeom, EdgeThroughTheWheelInsideTheRim)
{
    // A plane 0.2 below the axle; the triangle ends 0.3 in front of the
    // wheel's lowest point, and its edge z = 0.3 crosses the wheel's plane
    // inside the rim.
    const GeomTriangle t = flat_triangle(0.8f, {-1, 0.3f, 1, 0.3f, 0, 2});
    const float c[3] = {0, 1, 0};
    for (const GeomContact &g : {geom_torus_triangle(c, kAxleX, kR, kr, t),
                                 geom_torus_triangle_precise(c, kAxleX, kR, kr, t)}) {
        EXPECT_FLOAT_EQ(g.depth, kr - 9.5367431640625e-07f);
        EXPECT_NEAR(length(g.normal), 1.0, 1e-6);
        // Pointing from the edge towards the wheel's centre.
        const double towards = g.normal[1] * (1 - 0.8) + g.normal[2] * (0 - 0.3);
        EXPECT_GT(towards, 0);
        EXPECT_NEAR(g.normal[0], 0, 1e-6);
    }
}

TEST(CollideGeom, CornerInTheSideOfTheWheelPushesAlongTheAxle)
{
    // A small triangle whose corner pokes 0.1 into the wheel's side, inside
    // the rim, the rest of it beside the wheel.
    const GeomTriangle t = flat_triangle(1.2f, {0.1f, 0.2f, 3, 0.2f, 3, 3});
    const float c[3] = {0, 1, 0};
    EXPECT_LE(geom_torus_triangle(c, kAxleX, kR, kr, t).depth, 0);
    const GeomContact g = geom_torus_triangle_precise(c, kAxleX, kR, kr, t);
    EXPECT_NEAR(g.depth, kr - 0.1, 1e-5);
    expect_vec(g.normal, -1, 0, 0);
    expect_vec(g.point, 0.1, 1.2, 0.2);
    // The same corner on the other side of the wheel pushes the other way.
    const GeomTriangle mirrored = flat_triangle(1.2f, {-0.1f, 0.2f, -3, 0.2f, -3, 3});
    expect_vec(geom_torus_triangle_precise(c, kAxleX, kR, kr, mirrored).normal, 1, 0, 0);
}

TEST(CollideGeom, WheelLyingFlatUsesTheRefinement)
{
    // The axle parallel to the normal: the fast test has no answer, the
    // precise one measures to the boundary.
    const GeomTriangle t = ground();
    const float up[3] = {0, 1, 0};
    const float c[3] = {1, 0.2f, 2};
    EXPECT_LE(geom_torus_triangle(c, up, kR, kr, t).depth, 0);
    float point[3], normal[3];
    const float n[3] = {0, 1, 0};
    const float D = geom_torus_triangle_refine(c, up, kR, kr, t, n, point, normal);
    EXPECT_TRUE(std::isfinite(D));
    EXPECT_GT(D, 0);
    const GeomContact g = geom_torus_triangle_precise(c, up, kR, kr, t);
    EXPECT_FLOAT_EQ(g.depth, kr - D);
}

TEST(CollideGeom, ClosestPointOnCircle)
{
    const float c[3] = {1, 2, 3};
    struct Case {
        const char *name;
        float a[3];
        float p[3];
    };
    const Case cases[] = {
        {"off the axis", {1, 0, 0}, {5, 2, 7}},
        {"on the axis", {1, 0, 0}, {9, 2, 3}},
        {"at the centre", {0, 0, 2}, {1, 2, 3}},
        {"on a skew axis", {1, 1, 1}, {2, 3, 4}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        float out[3];
        geom_closest_point_on_circle(c, k.a, 0.75f, k.p, out);
        const float d[3] = {out[0] - c[0], out[1] - c[1], out[2] - c[2]};
        EXPECT_NEAR(length(d), 0.75, 1e-5);
        EXPECT_NEAR(d[0] * k.a[0] + d[1] * k.a[1] + d[2] * k.a[2], 0, 1e-5);
    }
    float out[3];
    const float p_off[3] = {5, 2, 7};
    geom_closest_point_on_circle(c, kAxleX, 0.75f, p_off, out);
    expect_vec(out, 1, 2, 3 + 0.75);
    // A circle of no size is its centre, whatever the point.
    const float on_axis[3] = {9, 2, 3};
    geom_closest_point_on_circle(c, kAxleX, 0, on_axis, out);
    expect_vec(out, 1, 2, 3);
    const float zero[3] = {0, 0, 0};
    geom_closest_point_on_circle(c, zero, 0.75f, c, out);
    EXPECT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]));
}

TEST(CollideGeom, LineHelpers)
{
    const float q[3] = {1, 1, 1}, d[3] = {0, -2, 0}, o[3] = {0, 0.5f, 0}, n[3] = {0, 1, 0};
    float out[3];
    EXPECT_EQ(geom_line_plane_intersect(q, d, o, n, out), 1);
    expect_vec(out, 1, 0.5, 1);
    const float along[3] = {1, 0, 0};
    EXPECT_EQ(geom_line_plane_intersect(q, along, o, n, out), 0);
    expect_vec(out, 1, 1, 1);

    const float p[3] = {4, -3, 2};
    EXPECT_FLOAT_EQ(geom_distance_along_line(q, d, p), 4);
    const float none[3] = {0, 0, 0};
    EXPECT_EQ(geom_distance_along_line(q, none, p), 0);

    const float c[3] = {0, 1, 0}, u[3] = {0, 1, 0}, far[3] = {0, -5, 0};
    geom_closest_point_on_torus(far, u, c, kAxleX, kR, kr, out);
    expect_vec(out, 0, 1 - kR - kr, 0, 1e-4);
}

TEST(CollideGeom, DegenerateTrianglesTouchNothing)
{
    GeomTriangle t = flat_triangle(0, {0, 0, 1, 0, 2, 0});  // a line
    const float p[3] = {1, 0, 0};
    EXPECT_LE(geom_sphere_triangle(p, 1, t).depth, 0);
    EXPECT_LE(geom_torus_triangle(p, kAxleX, kR, kr, t).depth, 0);
    const GeomContact g = geom_torus_triangle_precise(p, kAxleX, kR, kr, t);
    EXPECT_LE(g.depth, 0);
}

TEST(CollideGeom, ARadiusZeroSphereStillTouchesOthers)
{
    ASSERT_TRUE(test_write_file(test_temp_root() + "/data/Vantaro/collidegeom/point.shp",
                                "2 0 0 0 0 1 2500 250 0 1 0 0.5 1 2500 250"));
    CollisionShape *copy = shape_load_copy("@collidegeom/point.shp");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 2);
    EXPECT_EQ(copy->spheres[0].radius, 0.0f);
    EXPECT_FLOAT_EQ(shape_get_bound_radius(copy), 1.5f);
    // The point at the origin against a sphere of radius 0.5 at 0.4 and 0.6.
    ShapeSphere ball = copy->spheres[1];
    ball.y = 0.4f;
    EXPECT_EQ(collide_sphere_pair(&copy->spheres[0], nullptr, &ball, nullptr, COLLIDE_MODE_TEST,
                                  nullptr),
              1);
    ball.y = 0.6f;
    EXPECT_EQ(collide_sphere_pair(&copy->spheres[0], nullptr, &ball, nullptr, COLLIDE_MODE_TEST,
                                  nullptr),
              0);
    shape_free_copy(copy);
}
