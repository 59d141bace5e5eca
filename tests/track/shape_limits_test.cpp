// Collision shapes: values the collision code cannot use are refused, and
// shape names pass the file-name check.
#include "track/shape.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Writes `content` as the home-folder file `name` and returns its "@" name.
std::string write_shape(const std::string &name, const std::string &content)
{
    // The test entry points XDG_DATA_HOME at the root's data folder, so this is where an "@" name
    // is looked up.
    std::string path = test_temp_root() + "/data/Vantaro/shapelimits/" + name;
    EXPECT_TRUE(test_write_file(path, content));
    return "@shapelimits/" + name;
}

TEST(ShapeLimits, OutOfRangeValuesAreRefused)
{
    // A count followed by seven numbers per sphere, at exactly the largest count accepted.
    std::string most = "4096";
    for (int i = 0; i < 4096; i++)
        most += " 0 0 0 1 1 1 1";
    // 1e39 and 1e50 do not fit in a float. In "overflowing_bound" each number fits, but centre
    // distance plus radius is 3e38 + 3e38 = 6e38, above the float maximum of about 3.4e38. Zero
    // radius, spring and damping are accepted; only negative ones are refused.
    const struct {
        const char *label;
        std::string content;
        bool accepted;
    } cases[] = {
        {"most_spheres", most, true},
        {"too_many", "4097 0 0 0 1 1 1 1", false},
        {"huge_count", "2147483647 0 0 0 1 1 1 1", false},
        {"zero_radius", "1 0 0 0 0 1 1 1", true},
        {"overflowing_radius", "1 0 0 0 1e39 1 1 1", false},
        {"negative_radius", "1 0 0 0 -1 1 1 1", false},
        {"negative_spring", "1 0 0 0 1 1 -5 1", false},
        {"negative_damping", "1 0 0 0 1 1 5 -1", false},
        {"zero_spring_and_damping", "1 0 0 0 1 1 0 0", true},
        {"overflowing_centre", "1 1e50 0 0 1 1 1 1", false},
        {"overflowing_bound", "2 3e38 0 0 3e38 1 1 1 0 0 0 1 1 1 1", false},
        {"bad_second_sphere", "2 0 0 0 1 1 1 1 0 0 0 -0.5 1 1 1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = write_shape(std::string(c.label) + ".shp", c.content);
        const CollisionShape *s = shape_load_cached(name.c_str());
        EXPECT_EQ(s != nullptr, c.accepted);
        if (!c.accepted) {
            // The copying loader must refuse the same files as the cached one.
            EXPECT_EQ(shape_load_copy(name.c_str()), nullptr);
        }
    }
    // Uses the file that the "most_spheres" case above wrote.
    const CollisionShape *most_shape = shape_load_cached("@shapelimits/most_spheres.shp");
    ASSERT_NE(most_shape, nullptr);
    EXPECT_EQ(most_shape->count, SHAPE_MAX_SPHERES);
    CollisionShape *copy = shape_load_copy("@shapelimits/most_spheres.shp");
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->spheres[SHAPE_MAX_SPHERES - 1].radius, 1.0f);
    shape_free_copy(copy);
    shape_free_copy(nullptr);
}

TEST(ShapeLimits, UnsafeNamesAreRefused)
{
    // A count of zero is a valid shape. The last check loads this same file by its plain name,
    // which shows that the ".." spelling is refused for its name and not for its content.
    write_shape("ok.shp", "0");
    EXPECT_EQ(shape_load_cached("@shapelimits/../shapelimits/ok.shp"), nullptr);
    EXPECT_EQ(shape_load_cached("/etc/passwd"), nullptr);
    EXPECT_EQ(shape_load_cached(""), nullptr);
    EXPECT_NE(shape_load_cached("@shapelimits/ok.shp"), nullptr);
}

}  // namespace
