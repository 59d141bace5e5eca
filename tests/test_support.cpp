/*
 * Gives tests file helpers around one temporary folder per process, which is made on first use and
 * under which test_make_dir puts its numbered folders.
 */
#include "test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string &test_temp_root()
{
    // A static local runs its initialiser once, so later calls return the same folder. mkdtemp
    // overwrites the X's in place and therefore needs the writable buffer.
    static std::string root = [] {
        std::string tmpl = (fs::temp_directory_path() / "vantaro-test-XXXXXX").string();
        char *made = mkdtemp(tmpl.data());
        return std::string(made ? made : "/tmp");
    }();
    return root;
}

std::string test_make_dir(const std::string &hint)
{
    // Counts across all hints, so "a" then "b" give a-1 and b-2.
    static int counter;
    std::string path = test_temp_root() + "/" + hint + "-" + std::to_string(++counter);
    fs::create_directories(path);
    return path;
}

bool test_write_file(const std::string &path, const std::string &data)
{
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), (std::streamsize)data.size());
    return (bool)out;
}

std::string test_read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
