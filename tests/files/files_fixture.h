// A fresh pair of search folders for each test: the home folder under a new
// XDG_DATA_HOME and a new install folder as KT_HOME, with the index and the
// folder list forgotten before and after.
#pragma once

#include "files/home.h"
#include "files/vfs.h"
#include "test_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

class FilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        data_ = test_make_dir("data");
        install_ = test_make_dir("install") + "/";
        home_ = data_ + "/Vantaro/";
        setenv("XDG_DATA_HOME", data_.c_str(), 1);
        setenv("KT_HOME", install_.c_str(), 1);
        vfs_reset_for_test();
    }
    void TearDown() override { vfs_reset_for_test(); }

    // Everything `name` ("@" name or path) delivers, or "<none>" when it
    // does not open.
    static std::string read_all(const std::string &name)
    {
        VfsFile *f = vfs_open(name.c_str(), "rb");
        if (!f)
            return "<none>";
        std::string out;
        char buffer[777];
        size_t n;
        while ((n = vfs_read(f, buffer, sizeof buffer)) > 0)
            out.append(buffer, n);
        vfs_close(f);
        return out;
    }

    // A handle over the text `content` written to a new file.
    VfsFile *open_text(const std::string &content)
    {
        std::string path = test_make_dir("text") + "/t.txt";
        test_write_file(path, content);
        return vfs_open(path.c_str(), "rb");
    }

    std::string data_, home_, install_;
};

// The bytes of a ".saf" archive holding the given members in order.
inline std::string make_archive(std::initializer_list<std::pair<std::string, std::string>> members)
{
    std::string header, body;
    for (const auto &m : members) {
        header += std::to_string(m.second.size()) + " " + m.first + "\n";
        body += m.second;
    }
    return header + "-\n" + body;
}
