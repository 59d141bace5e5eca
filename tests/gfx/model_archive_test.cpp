// Every model the data generator writes reads with the model reader.
#include "files/home.h"
#include "gfx/model.h"
#include "tex_fixture.h"

#include <string>

namespace {

TEST(ModelArchive, EveryGeneratedModelLoads)
{
    // getenv may return null, which std::string must not be built from. An unset variable is
    // therefore put back as an empty one.
    std::string saved_home = getenv("KT_HOME") ? getenv("KT_HOME") : "";
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    home_reset_for_test();
    vfs_reset_for_test();
    const char *const *names = vfs_list_names();
    ASSERT_NE(names, nullptr);
    int models = 0;
    for (int i = 0; names[i]; i++) {
        std::string name = names[i];
        // The length test comes first because size() - 3 would wrap around for a shorter name.
        if (name.size() < 3 || name.compare(name.size() - 3, 3, ".zm") != 0)
            continue;
        Model *m = model_load_file(("@" + name).c_str());
        EXPECT_NE(m, nullptr) << name;
        // A failed load gives null, so this loop is skipped and the remaining names are still
        // tried.
        for (Model *part = m; part; part = part->next) {
            EXPECT_GT(part->triangle_count, 0) << name;
            EXPECT_GE(part->shininess, MODEL_SHININESS_GLOWING) << name;
        }
        model_free_parts(m);
        models++;
    }
    EXPECT_GT(models, 0);  // at least the start gate
    setenv("KT_HOME", saved_home.c_str(), 1);
    home_reset_for_test();
    vfs_reset_for_test();
}

}  // namespace
