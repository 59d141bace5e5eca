// Helpers shared by the tests.
#pragma once

#include <string>

// The temporary root made for this test process (holds home/, data/, install/).
const std::string &test_temp_root();

// A new empty folder under the temporary root, unique per call.
std::string test_make_dir(const std::string &hint);

// Writes `data` to `path`, creating missing folders. True on success.
bool test_write_file(const std::string &path, const std::string &data);

// The whole content of `path`, or an empty string when it cannot be read.
std::string test_read_file(const std::string &path);
