/*
 * Reads whole files, lists a folder tree, and puts new content in place only when it differs from
 * what is there. Both install functions compare complete contents in memory first. When they
 * differ, a sibling or caller-supplied temporary file is renamed over the target, which is itself
 * not opened for writing.
 */
#include "lib/install.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

bool install_read_file(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    // An empty file sets failbit on ss, not badbit on in, so it still yields an empty string and
    // true.
    return !in.bad();
}

bool install_temp_if_changed(const std::string &temp, const std::string &path)
{
    std::string old, fresh;
    std::error_code ec;
    if (!install_read_file(temp, &fresh)) {
        fprintf(stderr, "datagen: cannot read \"%s\"\n", temp.c_str());
        return false;
    }
    // The read result is tested too, so a missing target is not mistaken for an equal empty one.
    if (install_read_file(path, &old) && old == fresh) {
        fs::remove(temp, ec);
        return true;
    }
    fs::path p(path);
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    // This overwrites any error from create_directories; a folder that is still missing makes the
    // rename itself fail.
    fs::rename(temp, path, ec);
    if (ec) {
        fprintf(stderr, "datagen: cannot replace \"%s\"\n", path.c_str());
        return false;
    }
    return true;
}

bool install_if_changed(const std::string &path, const std::string &bytes)
{
    std::string old;
    if (install_read_file(path, &old) && old == bytes)
        return true;
    fs::path p(path);
    std::error_code ec;
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
        // Closing flushes the buffer, so a late write error shows in the test below, before the
        // rename.
        out.close();
        if (!out) {
            fprintf(stderr, "datagen: cannot write \"%s\"\n", temp.c_str());
            return false;
        }
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fprintf(stderr, "datagen: cannot replace \"%s\"\n", path.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> install_list_files(const std::string &root)
{
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(root, ec))
        return names;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file())
            names.push_back(fs::relative(it->path(), root).generic_string());
    }
    // Directory iteration order is unspecified; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}
