// Collision shapes: the ".shp" reader's acceptance rules, the cache and copies.
#include "sim/shape.h"

#include "files/home.h"
#include "files/vfs.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

// Writes `content` as the home-folder file `name` and returns its "@" name.
std::string write_shape(const std::string &name, const std::string &content)
{
    // The "@" name resolves to data/Vantaro under the test root, so the path written here and the
    // name returned must share the shapetest/ part.
    std::string path = test_temp_root() + "/data/Vantaro/shapetest/" + name;
    EXPECT_TRUE(test_write_file(path, content));
    return "@shapetest/" + name;
}

// A row with count -1 stops at the null check, so its bound is never compared.
struct ShapeCase {
    const char *label;
    const char *content;
    int count;      // -1: the file is refused
    float bound;
};

TEST(Shape, ReaderAcceptsOnlyCompleteSaneFiles)
{
    // A file holds a count, then seven numbers a sphere: x, y, z, radius, friction, spring and
    // damping, split by spaces or line breaks alike. The bound is the largest centre distance plus
    // radius: in "lines" the first sphere gives 5 + 1 = 6 and the second 2 + 0.5 = 2.5, so 6 wins.
    // In "huge_bound" each number fits a float, but 3e38 + 3e38 does not.
    const ShapeCase cases[] = {
        {"one", "1 0 0.5 0 0.25 1 2500 250", 1, 0.75f},
        {"lines", "2\n3 4 0\n 1 0.8 100 10\n\n0 0 -2 0.5 1 0 0\n", 2, 6.0f},
        {"empty", "0", 0, 0.0f},
        {"short_list", "2 0 0 0 1 1 1 1", -1, 0},
        {"short_sphere", "1 0 0 0 1 1 1", -1, 0},
        {"no_count", "", -1, 0},
        {"negative_count", "-1", -1, 0},
        {"too_many", "4097 0 0 0 1 1 1 1", -1, 0},
        {"zero_radius", "1 0 0 0 0 1 1 1", -1, 0},
        {"negative_radius", "1 0 0 0 -1 1 1 1", -1, 0},
        {"negative_spring", "1 0 0 0 1 1 -5 1", -1, 0},
        {"negative_damping", "1 0 0 0 1 1 5 -1", -1, 0},
        {"huge_centre", "1 1e50 0 0 1 1 1 1", -1, 0},
        {"huge_bound", "2 3e38 0 0 3e38 1 1 1 0 0 0 1 1 1 1", -1, 0},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = write_shape(std::string(c.label) + ".shp", c.content);
        const CollisionShape *s = shape_load_cached(name.c_str());
        if (c.count < 0) {
            EXPECT_EQ(s, nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, c.count);
        EXPECT_FLOAT_EQ(shape_get_bound_radius(s), c.bound);
        EXPECT_STREQ(shape_get_name(s), name.c_str());
        // A null source marks the cached original; a copy points back to the shape it came from.
        EXPECT_EQ(s->source, nullptr);
    }
    const CollisionShape *one = shape_load_cached("@shapetest/one.shp");
    ASSERT_NE(one, nullptr);
    const ShapeSphere &sp = one->spheres[0];
    EXPECT_FLOAT_EQ(sp.y, 0.5f);
    EXPECT_FLOAT_EQ(sp.radius, 0.25f);
    EXPECT_FLOAT_EQ(sp.friction, 1.0f);
    EXPECT_FLOAT_EQ(sp.spring, 2500.0f);
    EXPECT_FLOAT_EQ(sp.damping, 250.0f);
}

TEST(Shape, CacheReturnsOneShapeAndCopiesAreIndependent)
{
    std::string name = write_shape("pair.shp", "2 0 1 0 0.5 1 10 1  1 0 0 0.25 0.5 20 2");
    const CollisionShape *a = shape_load_cached(name.c_str());
    ASSERT_NE(a, nullptr);
    // Pointer equality is the point here: a second load must hand out the same object, since
    // copies are compared with it through source.
    EXPECT_EQ(shape_load_cached(name.c_str()), a);

    CollisionShape *c1 = shape_load_copy(name.c_str());
    CollisionShape *c2 = shape_load_copy(name.c_str());
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(c1->source, a);
    EXPECT_EQ(c2->source, a);
    // A copy has its own sphere array and its own name string, so writing to it or freeing it
    // leaves the cached shape intact.
    EXPECT_NE(c1->spheres, a->spheres);
    EXPECT_NE(c1->spheres, c2->spheres);
    EXPECT_NE(c1->name, a->name);
    EXPECT_STREQ(shape_get_name(c1), name.c_str());
    EXPECT_EQ(c1->count, 2);
    EXPECT_FLOAT_EQ(c1->bound, a->bound);

    // The collision code writes world positions into a copy only.
    c1->spheres[1].x = 99.0f;
    EXPECT_FLOAT_EQ(a->spheres[1].x, 1.0f);
    EXPECT_FLOAT_EQ(c2->spheres[1].x, 1.0f);
    EXPECT_FLOAT_EQ(c2->spheres[1].spring, 20.0f);
    // The caller frees what shape_load_copy returned, but not the cached shape. Null is accepted
    // and does nothing.
    shape_free_copy(c1);
    shape_free_copy(c2);
    shape_free_copy(nullptr);
}

// A failed load must not be remembered: after three failures under one name, the same name has to
// load once the file is there.
TEST(Shape, MissingFileIsRetriedUntilItExists)
{
    const char *name = "@shapetest/later.shp";
    EXPECT_EQ(shape_load_cached(name), nullptr);
    EXPECT_EQ(shape_load_copy(name), nullptr);
    EXPECT_EQ(shape_load_cached(name), nullptr);
    write_shape("later.shp", "1 0 0 0 2 1 0 0");
    const CollisionShape *s = shape_load_cached(name);
    ASSERT_NE(s, nullptr);
    EXPECT_FLOAT_EQ(s->bound, 2.0f);
}

TEST(Shape, UnsafeNamesAreRefused)
{
    write_shape("ok.shp", "0");
    // This path leads to the ok.shp just written, so the refusal comes from the ".." and not from
    // a missing file; the last check loads the same file by its plain name.
    EXPECT_EQ(shape_load_cached("@shapetest/../shapetest/ok.shp"), nullptr);
    EXPECT_EQ(shape_load_cached("/etc/passwd"), nullptr);
    EXPECT_EQ(shape_load_cached(nullptr), nullptr);
    EXPECT_NE(shape_load_cached("@shapetest/ok.shp"), nullptr);
}

}  // namespace
