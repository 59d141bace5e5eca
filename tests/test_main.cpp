// Test entry: each test process gets its own temporary HOME, XDG_DATA_HOME and
// KT_HOME, removed when the process ends.
#include "gfx/ground.h"
#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const std::string &root = test_temp_root();
    std::filesystem::create_directories(root + "/home");
    std::filesystem::create_directories(root + "/data");
    std::filesystem::create_directories(root + "/install");
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("KT_HOME", (root + "/install").c_str(), 1);
    setenv("VANTARO_NO_MESSAGE_BOX", "1", 1);
    // Mesa's software renderer draws on the calling thread: no pool of helper
    // threads for LeakSanitizer's exit check to stop (its thread tracer
    // crashed now and then on llvmpipe's pool under load).
    setenv("LP_NUM_THREADS", "0", 0);
    unsetenv("TOVA_LOGFILE");
    unsetenv("TOVA_OPTIONS");
    // As the game's start-up: track loads make the ground textures.
    ground_register();
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return result;
}
