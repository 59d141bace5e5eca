// The race start sets the editor up for the track it loads under "--editor".
#include "editor/editor.h"
#include "race/race_fixture.h"
#include "track/terrain.h"

namespace {

class EditorRace : public RaceTest {
protected:
    void SetUp() override
    {
        RaceTest::SetUp();
        editor_install_race_hooks();
    }
    void TearDown() override
    {
        editor_free();
        g_editor_enabled = 0;
        RaceTest::TearDown();
    }
};

}  // namespace

TEST_F(EditorRace, RaceStartSetsTheEditorUpWithTheTracksGradients)
{
    g_editor_enabled = 1;
    ASSERT_EQ(start({RACE_KIND_HUMAN}), 1);
    EXPECT_EQ(g_editor.terrain, g_terrain);
    EXPECT_STREQ(g_editor.status, "OK");
    EXPECT_EQ(g_editor.gradients.count, 2);  // rabbithill ships two
    EXPECT_EQ(g_editor.valid_count, 1);

    // A reload tears down and sets up again: gradients do not pile up.
    editor_gradient_new();
    g_track_reload_pending = 1;
    ASSERT_EQ(start({RACE_KIND_HUMAN}), 1);
    EXPECT_EQ(g_editor.terrain, g_terrain);
    EXPECT_EQ(g_editor.gradients.count, 2);
}

TEST_F(EditorRace, WithoutTheOptionTheEditorStaysDown)
{
    ASSERT_EQ(start({RACE_KIND_HUMAN}), 1);
    EXPECT_EQ(g_editor.terrain, nullptr);
}
