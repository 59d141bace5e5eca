// The race on the generated tracks of the build's game folder, with a fresh
// home folder and physics world per test.
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/vfs.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "sim/physics.h"
#include "sound/sound.h"
#include "test_support.h"
#include "track/discover.h"
#include "track/track.h"

// `text` with the digits after "Date=" replaced by "*".
inline std::string mask_date(const std::string &text)
{
    const size_t at = text.find("Date=");
    if (at == std::string::npos)
        return text;
    // Starts just past the five characters of "Date=", so "Date=123 x" becomes "Date=* x". With no
    // digits there the star is still put in, and a second "Date=" stays as it is.
    size_t end = at + 5;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        end++;
    return text.substr(0, at + 5) + "*" + text.substr(end);
}

// The lines of `text` ended by CR LF.
inline std::vector<std::string> crlf_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    // What follows the last CR LF is dropped: "a\r\nb" gives just "a". A lone LF stays inside its
    // line.
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// The race lives in globals, so SetUp and TearDown both put the hooks, pieces and environment into
// a known state, and one test can't colour the next.
class RaceTest : public testing::Test {
protected:
    std::string old_data_, old_install_, home_;
    const char *track_ = "rabbithill";

    void SetUp() override
    {
        // Copied into strings because a later setenv may overwrite what getenv pointed to.
        old_data_ = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        old_install_ = getenv("KT_HOME") ? getenv("KT_HOME") : "";
        home_ = test_make_dir("data");
        setenv("XDG_DATA_HOME", home_.c_str(), 1);
        setenv("KT_HOME", VANTARO_GAME_DIR, 1);
        vfs_reset_for_test();
        ASSERT_GE(discover_tracks(0), 1);
        physics_world_create();
        collide_objects_create();
        // The defaults go in first; assigned after the two hook lines below, they would wipe them
        // out.
        g_race_hooks = RaceHooks();
        g_race_pieces = RacePieces();
        g_race_hooks.chosen_track = [] { return (const char *)"rabbithill"; };
        sound_install_race_hooks();
        g_race_online = nullptr;
        g_race_tick = 0;
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: race, track, collision objects, and the
        // physics world after them.
        race_shutdown();
        track_unload();
        g_track_dir = nullptr;
        collide_objects_free();
        physics_world_destroy();
        discover_free();
        g_race_hooks = RaceHooks();
        g_race_pieces = RacePieces();
        setenv("XDG_DATA_HOME", old_data_.c_str(), 1);
        setenv("KT_HOME", old_install_.c_str(), 1);
        vfs_reset_for_test();
    }

    // race_start with `kinds` given as the first slots (the rest 0).
    int start(std::initializer_list<int32_t> first, int32_t time_limit = 0, int32_t laps = 2)
    {
        // Slots not named stay 0. `first` must not hold more than RACE_MAX_SLOTS kinds, as the
        // copy has no bound of its own.
        int32_t kinds[RACE_MAX_SLOTS] = {};
        int i = 0;
        for (int32_t k : first)
            kinds[i++] = k;
        return race_start(kinds, 0, 0, time_limit, laps, 0);
    }

    static void frame_position(const Bike *b, float out[3])
    {
        // ODE returns a pointer into the body, which moves with it; the copy in `out` keeps the
        // position of this moment.
        const dReal *p = dBodyGetPosition(bike_get_frame_body(b));
        for (int k = 0; k < 3; k++)
            out[k] = (float)p[k];
    }
};
