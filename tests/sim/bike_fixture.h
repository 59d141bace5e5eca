// A fresh physics world for every test, and fresh search folders so that
// shape files written by a test are the only ones found.
#pragma once

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "files/vfs.h"
#include "sim/bike.h"
#include "sim/bike_internal.h"
#include "sim/physics.h"
#include "test_support.h"

class BikeTest : public testing::Test {
protected:
    std::string old_data_, old_install_;
    void SetUp() override
    {
        old_data_ = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
        old_install_ = getenv("KT_HOME") ? getenv("KT_HOME") : "";
        data_ = test_make_dir("data");
        home_ = data_ + "/Vantaro/";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("KT_HOME", test_make_dir("install").c_str(), 1);
        vfs_reset_for_test();
        physics_world_create();
    }

    void TearDown() override
    {
        for (Bike *&b : bikes_)
            b = bike_free(b);
        physics_world_destroy();
        vfs_reset_for_test();
        // Later tests of the same process find the folders they started with.
        setenv("XDG_DATA_HOME", old_data_.c_str(), 1);
        setenv("KT_HOME", old_install_.c_str(), 1);
    }

    // A bike freed by the fixture.
    Bike *make(const char *model, const char *number = "12", const char *gear = nullptr,
               const char *helmet = nullptr, const char *bike_tex = nullptr,
               const char *wheels = nullptr)
    {
        EXPECT_LT(count_, kMaxBikes);
        Bike *b = bike_create(model, 3, number, gear, helmet, bike_tex, wheels);
        bikes_[count_++] = b;
        return b;
    }

    static constexpr int kMaxBikes = 40;
    Bike *bikes_[kMaxBikes] = {};
    int count_ = 0;
    std::string data_, home_;
};
