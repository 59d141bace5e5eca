// The ".shp" reader and the shape cache.
#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "track/shape.h"
#include "track_fixture.h"

namespace
{

// Each case writes its own file name, so the process-wide cache never mixes
// cases.
std::string shape_name(const char *tag) { return std::string("@shape_test_") + tag + ".shp"; }

// Shape files live in the home folder; `home_` is its path with a trailing
// slash, so `home_ + name.substr(1)` is where the "@" name `name` is read.
class ShapeFiles : public testing::Test {
protected:
    std::string home_ = trackfix::home_path("");
};

} // namespace

TEST_F(ShapeFiles, ReadOrFailWhole)
{
    // The bound is the largest centre distance plus radius. "one" gives 0.5 + 0.25 = 0.75. In
    // "spaced" the first sphere gives 3 + 0.5 = 3.5 and the second only about 1.73 + 0.125, so 3.5
    // wins; its line breaks fall in odd places because any white space separates numbers.
    struct Case {
        const char *tag;
        const char *text;
        int count; // -1: no shape
        float bound;
    };
    const Case cases[] = {
        {"one", "1\n0 0.5 0 0.25 1 2500 250\n", 1, 0.75f},
        {"spaced", "  2 0 0 3\n 0.5 0.9\n2000 200 \n\n 1 1\n1 0.125 0.5 100 10", 2, 3.5f},
        {"empty", "0\n", 0, 0.0f},
        {"short", "2\n0 0.5 0 0.25 1 2500 250\n", -1, 0},
        {"three_of_four", "1\n0 0.5 0 0.25 1 2500\n", -1, 0},
        {"negative", "-1\n", -1, 0},
        {"too_many", "5000\n", -1, 0},
        {"no_count", "abc", -1, 0},
        {"nothing", "", -1, 0},
        {"nan", "1\n0 nan 0 0.25 1 2500 250\n", -1, 0},
        {"inf", "1\n0 0 0 inf 1 2500 250\n", -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tag);
        const std::string name = shape_name(c.tag);
        ASSERT_TRUE(test_write_file(home_ + name.substr(1), c.text));
        const CollisionShape *s = shape_load_cached(name.c_str());
        if (c.count < 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(shape_load_copy(name.c_str()), nullptr);
            continue;
        }
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->count, c.count);
        // Only a private copy points back to a source; the cached shape has none.
        EXPECT_EQ(s->source, nullptr);
        EXPECT_STREQ(shape_get_name(s), name.c_str());
        EXPECT_FLOAT_EQ(shape_get_bound_radius(s), c.bound);
    }
    const CollisionShape *one = shape_load_cached(shape_name("one").c_str());
    // The seven numbers of a sphere are read in the order x, y, z, radius, friction, spring,
    // damping.
    const ShapeSphere &sp = one->spheres[0];
    EXPECT_EQ(sp.x, 0.0f);
    EXPECT_EQ(sp.y, 0.5f);
    EXPECT_EQ(sp.radius, 0.25f);
    EXPECT_EQ(sp.friction, 1.0f);
    EXPECT_EQ(sp.spring, 2500.0f);
    EXPECT_EQ(sp.damping, 250.0f);
}

TEST_F(ShapeFiles, CachedByExactNameAndCopiedPrivately)
{
    const std::string name = shape_name("cached");
    ASSERT_TRUE(
        test_write_file(home_ + name.substr(1), "2\n1 2 3 0.5 1 10 1\n-1 0 0 1 0.5 20 2\n"));
    const CollisionShape *a = shape_load_cached(name.c_str());
    ASSERT_NE(a, nullptr);
    // The same pointer, not just equal content: callers share one cached shape.
    EXPECT_EQ(shape_load_cached(name.c_str()), a);
    // A rewritten file does not change what is cached.
    ASSERT_TRUE(test_write_file(home_ + name.substr(1), "0\n"));
    EXPECT_EQ(shape_load_cached(name.c_str())->count, 2);

    CollisionShape *c1 = shape_load_copy(name.c_str());
    CollisionShape *c2 = shape_load_copy(name.c_str());
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_NE(c1, c2);
    EXPECT_EQ(c1->source, a);
    EXPECT_NE(c1->spheres, a->spheres);
    EXPECT_NE(c1->name, a->name);
    EXPECT_STREQ(c1->name, name.c_str());
    EXPECT_EQ(c1->count, 2);
    // The first sphere decides: sqrt(1 + 4 + 9) + 0.5 is about 4.24, against 1 + 1 = 2 for the
    // second.
    EXPECT_FLOAT_EQ(c1->bound, std::sqrt(14.0f) + 0.5f);
    // A write to one copy must reach neither the other copy nor the cached shape that later loads
    // hand out.
    c1->spheres[1].x = 40;
    EXPECT_EQ(c2->spheres[1].x, -1.0f);
    EXPECT_EQ(a->spheres[1].x, -1.0f);
    EXPECT_EQ(c2->spheres[1].spring, 20.0f);
    free(c1);
    free(c2);
}

TEST_F(ShapeFiles, MissingFileIsRetriedUntilItExists)
{
    // A failed load must not be remembered. Two misses come first, so that a cached failure would
    // show up as a null result once the file has been written.
    const std::string name = shape_name("late");
    EXPECT_EQ(shape_load_cached(name.c_str()), nullptr);
    EXPECT_EQ(shape_load_cached(name.c_str()), nullptr);
    EXPECT_EQ(shape_load_cached(nullptr), nullptr);
    ASSERT_TRUE(test_write_file(home_ + name.substr(1), "1 0 0 0 1 1 1 1"));
    const CollisionShape *s = shape_load_cached(name.c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 1);
}
