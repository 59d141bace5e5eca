// Track load and unload, the track digest, and the track folder list.
#include "track/track.h"

#include "files/vfs.h"
#include "platform/log.h"
#include "track/discover.h"
#include "track/terrain.h"
#include "track_fixture.h"
#include "util/ripemd160.h"

#include <cstring>
#include <list>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <zlib.h>

namespace {

using Files = std::map<std::string, std::string>;

// Writes small track folders to disk, loads them with track_load and checks the result through the
// track globals and a RIPEMD-160 digest of the loaded files. The TrackLoad tests start from
// digest_track, in some cases change a file, and hand the set to digest_of, which points
// g_track_dir at the new folder and returns the digest as hex. The shape files lie outside the
// track folders and are shared, so a test that changes one has to put it back. The discovery test
// has no fixture and cleans up after itself.
const char *const START_SHAPE = "1 0 2 0 1.5 1 1000 100\n";
const char *const POST_SHAPE = "2 0 1 0 0.5 1 500 50 0 3 0 0.5 1 500 50\n";
const char *const ROCK_SHAPE = "1 0 0 0 2 0.8 800 80\n";

// A complete small track: terrain, timing, scenery that shares one shape.
Files digest_track()
{
    Files f = trackfix::small_track_files();
    f["timing_gates"] = "startinggate:\n[100 0 40] 0\n[110 0 40] 0\n"
                        "checkpoints:\n8 [100 2 60] [0 0 1]\n8 [100 2 200] [0 0 -1]\n"
                        "firstlap:\n0 1\nnormallap:\n0 1\n";
    // The first two lines share post.shp, so its bytes may enter the digest only once. The bush
    // has no shape: it adds no shape bytes and stays out of the object grid.
    f["statues"] = "[50 0 50] 0 @dgs/post.zm @dgs/post.ppm @dgs/post.shp\n"
                   "[60 0 50] 0.5 @dgs/post.zm @dgs/post.ppm @dgs/post.shp\n"
                   "[70 0 70] 4 @dgs/rock.zm null @dgs/rock.shp\n"
                   "[80 0 70] 4 @dgs/bush.zm null null\n";
    f["billboards"] = "[30 0 30] 12 0.6 @tree.png\n";
    // A start flagger with two positions, a lap flagger with one, and a flagger with four
    // checkpoint indices. Each takes a billboard, but only the third is counted in g_flaggers.
    f["flaggers"] = "[90 0 40] [95 0 40] 6 0.5 2 @a.png @b.png @c.png @d.png @e.png\n"
                    "[120 0 120] 6 0.5 @a.png @b.png @c.png @d.png\n"
                    "[130 0 130] 6 0.5 0 1 -1 -1 @a.png @b.png\n";
    f["lighting"] = "sun_vector [1 2 1]\n";
    f["decals"] = "[10 10] 0 4 1 @skid.png\n";
    f["desc"] = "Digest Test Track\n";
    return f;
}

class TrackLoad : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        trackfix::put("startgate.shp", START_SHAPE);
        trackfix::put("dgs/post.shp", POST_SHAPE);
        trackfix::put("dgs/rock.shp", ROCK_SHAPE);
    }
    // g_track_dir points into dirs_, which dies with the fixture. It is cleared after the unload
    // so that the next test does not inherit a dangling pointer.
    void TearDown() override
    {
        track_unload();
        g_track_dir = nullptr;
    }
    // Loads `files` as track folder `dir` and returns its digest as hex ("" on failure).
    std::string digest_of(const std::string &dir, const Files &files)
    {
        EXPECT_TRUE(trackfix::put_track(dir, files));
        dirs_.push_back(dir);
        g_track_dir = dirs_.back().c_str();
        if (!track_load())
            return "";
        // 20 digest bytes give 40 hex digits, plus the terminator.
        char hex[41];
        ripemd160_to_hex(g_track_digest, hex);
        return hex;
    }
    // A list, because g_track_dir keeps a pointer into an element: adding a folder leaves the
    // earlier strings in place, while a growing vector could move them.
    std::list<std::string> dirs_;
};

TEST_F(TrackLoad, DigestCoversTheListedFilesAndEachShapeOnce)
{
    Files f = digest_track();
    std::string digest = digest_of("dg_base", f);
    ASSERT_FALSE(digest.empty());

    // The order matters: the five track files first, then each distinct shape by first use. The
    // start gates are the first statues, so START_SHAPE leads.
    std::string all = f["terrain.hf"] + f["texturelist"] + f["tilemap"] + f["timing_gates"] + f["statues"] +
                      START_SHAPE + POST_SHAPE + ROCK_SHAPE;
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, all.data(), all.size());
    ripemd160_final(&ctx);
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    EXPECT_EQ(digest, hex);

    // The pieces the load builds.
    EXPECT_STREQ(g_track_long_name, "dg_base");  // not discovered: the folder name
    EXPECT_EQ(g_start_gate_count, 2);
    EXPECT_EQ(g_checkpoint_count, 2);
    // The two start gates take statues 0 and 1, so the four lines of the statues file get 2 to 5,
    // which makes 6.
    EXPECT_EQ(g_first_file_statue, 2);
    EXPECT_EQ(g_statues.count, 6);
    // The three flagger lines put their billboards between the roost ones and those of the
    // billboards file, whose single line then makes + 4.
    EXPECT_EQ(g_first_file_billboard, TRACK_ROOST_BILLBOARDS + 3);
    EXPECT_EQ(g_billboards.count, TRACK_ROOST_BILLBOARDS + 4);
    EXPECT_EQ(g_track_roost_billboard[TRACK_ROOST_BILLBOARDS - 1], TRACK_ROOST_BILLBOARDS - 1);
    EXPECT_EQ(g_flaggers.count, 1);
    // [1 2 1] scaled to length 1: 2 / sqrt(6) = 0.8165.
    EXPECT_NEAR(g_lighting.sun[1], 0.81649658f, 1e-6f);
    // The object grid lists statues with shapes only, each once per cell.
    int entries = 0;
    bool bush = false;
    for (int z = 0; z < OBJGRID_CELLS; z++)
        for (int x = 0; x < OBJGRID_CELLS; x++) {
            entries += g_objgrid[z][x].count;
            // Statue 5 is the bush, the last line of the statues file.
            for (int i = 0; i < g_objgrid[z][x].count; i++)
                bush = bush || ((int *)g_objgrid[z][x].items)[i] == 5;
        }
    // Two gates, two posts and the rock have shapes. A statue reaching into several cells is
    // listed in each, so 5 is only the lower bound.
    EXPECT_GE(entries, 5);
    EXPECT_FALSE(bush);
}

TEST_F(TrackLoad, DigestTable)
{
    std::string base = digest_of("dg_ref", digest_track());
    ASSERT_FALSE(base.empty());
    track_unload();

    const struct {
        const char *label;
        const char *file;
        std::string content;  // replaces the file; "" removes it
        bool same;
    } cases[] = {
        {"billboards", "billboards", "[31 0 30] 12 0.6 @tree.png\n", true},
        {"no billboards", "billboards", "", true},
        {"lighting", "lighting", "sun_vector [2 1 1]\nfog [1 1 1] 0.1\n", true},
        {"flaggers", "flaggers", "", true},
        {"decals", "decals", "[12 10] 0 4 1 @skid.png\n", true},
        {"desc", "desc", "Another name\n", true},
        {"shading", "shading.ppm",
         "P6\n129 129\n255\n" + std::string((size_t)129 * 129 * 3 - 1, (char)128) + "\x81", true},
        {"statues byte", "statues", "", false},
        {"timing byte", "timing_gates", "", false},
        {"tilemap byte", "tilemap", std::string(64 * 64 - 1, '\0') + "\x01", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        Files f = digest_track();
        // The two "byte" rows are picked by label before the empty-content check, so their "" does
        // not remove the file. Here the second post's angle 0.5 becomes 1.5, with the file length
        // unchanged.
        if (strcmp(c.label, "statues byte") == 0) {
            f["statues"][f["statues"].find("0.5")] = '1';
        } else if (strcmp(c.label, "timing byte") == 0) {
            f["timing_gates"][f["timing_gates"].find("[110")] = '(';  // gate 2 ends the section
        } else if (c.content.empty()) {
            f.erase(c.file);
        } else {
            f[c.file] = c.content;
        }
        // A new folder for each case keeps a removed file from being found in the folder of the
        // case before. It also shows that the folder name is not part of the digest.
        std::string d = digest_of("dg_case" + std::to_string(n++), f);
        ASSERT_FALSE(d.empty());
        if (c.same)
            EXPECT_EQ(d, base);
        else
            EXPECT_NE(d, base);
        track_unload();
    }

    // One byte of a statue's shape file changes the digest.
    ASSERT_TRUE(trackfix::put("dgs/rock.shp", "1 0 0 0 2 0.8 800 81\n"));
    EXPECT_NE(digest_of("dg_shape", digest_track()), base);
    track_unload();
    // Restored for the other tests too, since the suite writes the shapes only once.
    ASSERT_TRUE(trackfix::put("dgs/rock.shp", ROCK_SHAPE));
    EXPECT_EQ(digest_of("dg_shape_back", digest_track()), base);
}

TEST_F(TrackLoad, GzipTerrainDigestsTheInflatedBytes)
{
    Files f = digest_track();
    std::string plain = digest_of("dg_plain", f);
    ASSERT_FALSE(plain.empty());
    track_unload();

    std::string hf = f["terrain.hf"];
    f.erase("terrain.hf");
    // Creates the folder for the compressed file. digest_of later writes the same set again, still
    // without a plain terrain.hf, so the load has to take the .gz.
    ASSERT_TRUE(trackfix::put_track("dg_gz", f));
    std::string gz_path = trackfix::home_path("dg_gz/terrain.hf.gz");
    gzFile gz = gzopen(gz_path.c_str(), "wb9");
    ASSERT_NE(gz, nullptr);
    ASSERT_EQ(gzwrite(gz, hf.data(), (unsigned)hf.size()), (int)hf.size());
    // Closing writes out the last compressed bytes, so it has to come before the load.
    ASSERT_EQ(gzclose(gz), Z_OK);
    EXPECT_EQ(digest_of("dg_gz", f), plain);
}

TEST_F(TrackLoad, FailedLoadThenUnloadIsClean)
{
    Files f = digest_track();
    f.erase("terrain.hf");
    EXPECT_EQ(digest_of("dg_broken", f), "");
    // A failed load clears g_track_dir itself, besides returning 0.
    EXPECT_EQ(g_track_dir, nullptr);
    EXPECT_EQ(g_track_long_name, nullptr);
    EXPECT_EQ(g_statues.count, 0);
    track_unload();
    track_unload();  // twice is harmless

    // Stepping up, an absolute path, a step up in the middle and an empty name are each refused.
    const char *bad[] = {"../dg_base", "/tmp", "dg_base/../dg_base", ""};
    for (const char *dir : bad) {
        SCOPED_TRACE(dir);
        g_track_dir = dir;
        EXPECT_EQ(track_load(), 0);
        EXPECT_EQ(g_track_dir, nullptr);
        track_unload();
    }
    g_track_dir = nullptr;
    EXPECT_EQ(track_load(), 0);
}

TEST_F(TrackLoad, LoadingAgainReplacesTheTrack)
{
    ASSERT_FALSE(digest_of("dg_again", digest_track()).empty());
    // No unload in between: the statue count has to stay 6, not grow to 12.
    ASSERT_FALSE(digest_of("dg_again", digest_track()).empty());
    EXPECT_EQ(g_statues.count, 6);
    EXPECT_EQ(g_billboards.count, TRACK_ROOST_BILLBOARDS + 4);
}

TEST_F(TrackLoad, DebugLogFollowsTheLoadStages)
{
    std::string log_path = test_make_dir("tracklog") + "/log.txt";
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());
    int saved = g_debug_level;
    g_debug_level = 1;
    std::string digest = digest_of("dg_log", digest_track());
    // Put back before the first assertion, which could leave the test early.
    g_debug_level = saved;
    log_close_file();
    log_reset_for_test();
    ASSERT_FALSE(digest.empty());
    std::string text = test_read_file(log_path);
    const char *const stages[] = {
        "Loading '@dg_log'\n",
        "bytes texture memory used after hf creation\n",
        "Found 2 timing gates, first lap has 2 gates, normal lap has 2\n",
        "bytes texture memory used after flagger creation\n",
        "bytes texture memory used after billboard creation\n",
        "bytes texture memory used after statue creation\n",
    };
    size_t at = 0;
    for (const char *stage : stages) {
        // Each search starts where the last stage was found, so the messages must also come in
        // this order.
        size_t found = text.find(stage, at);
        ASSERT_NE(found, std::string::npos) << stage << " in\n" << text;
        at = found;
    }
}

TEST(TrackFolders, DiscoveredTrackLoadsUnderItsDisplayName)
{
    Files f = trackfix::small_track_files();
    f["desc"] = "Zebra Hill\r\nsecond line\n";
    ASSERT_TRUE(trackfix::put_track("disc_a", f));
    vfs_reset_for_test();
    ASSERT_GT(discover_tracks(0), 0);
    ASSERT_EQ(track_is_discovered("disc_a"), 1);

    g_track_dir = "disc_a";
    ASSERT_EQ(track_load(), 1);
    // The name is the first line of desc without its carriage return. A track that was not
    // discovered gets its folder name instead.
    EXPECT_STREQ(g_track_long_name, "Zebra Hill");
    track_unload();
    EXPECT_EQ(g_track_long_name, nullptr);
    g_track_dir = nullptr;
    discover_free();
}

}  // namespace
