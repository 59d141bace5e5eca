// The main of every group program: runs the group into a fresh staging
// folder ("members/" for archive members, "game/" for game-folder files),
// then copies the staged game files into the game folder, leaving unchanged
// files untouched. The staged members stay for the pack step.
//
// usage: <group program> <staging folder> <game folder> [--read-game]
// With --read-game the game folder is the install folder of the file layer
// (the group reads what the groups it runs after wrote); otherwise nothing of
// the user's files or of the build tree can reach the data.
#include "datagen.h"

#include "lib/install.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

static std::string s_member_root;  // staging folder of the archive members
static std::string s_game_root;    // staging folder of the game folder files

static VfsFile *open_staged(const std::string &root, const char *name)
{
    if (!name || !vfs_name_is_safe(name) || name[0] == '@' || name[0] == '!') {
        fprintf(stderr, "datagen: bad file name \"%s\"\n", name ? name : "");
        return nullptr;
    }
    std::string path = root + "/" + name;
    VfsFile *f = (VfsFile *)calloc(1, sizeof(VfsFile));
    if (!f || !vfs_open_path(f, path.c_str(), "wb")) {
        fprintf(stderr, "datagen: cannot write \"%s\"\n", path.c_str());
        free(f);
        return nullptr;
    }
    return f;
}

VfsFile *datagen_open_member(const char *name)
{
    return open_staged(s_member_root, name);
}

VfsFile *datagen_open_game_file(const char *name)
{
    return open_staged(s_game_root, name);
}

bool datagen_close(VfsFile *f)
{
    if (!f)
        return false;
    if (!vfs_close(f)) {
        fprintf(stderr, "datagen: a write failed\n");
        return false;
    }
    return true;
}

static bool write_with(VfsFile *f, const char *name, const std::function<bool(VfsFile *)> &write)
{
    if (!f)
        return false;
    bool ok = write(f);
    ok = datagen_close(f) && ok;
    if (!ok)
        fprintf(stderr, "datagen: writing \"%s\" failed\n", name);
    return ok;
}

bool datagen_write_member(const char *name, const std::function<bool(VfsFile *)> &write)
{
    return write_with(datagen_open_member(name), name, write);
}

bool datagen_write_game_file(const char *name, const std::function<bool(VfsFile *)> &write)
{
    return write_with(datagen_open_game_file(name), name, write);
}

static bool write_bytes(VfsFile *f, const std::string &bytes)
{
    return vfs_write(f, bytes.data(), bytes.size()) == bytes.size();
}

bool datagen_add_member(const std::string &name, const std::string &bytes)
{
    return datagen_write_member(name.c_str(), [&](VfsFile *f) { return write_bytes(f, bytes); });
}

bool datagen_add_game_file(const std::string &name, const std::string &bytes)
{
    return datagen_write_game_file(name.c_str(), [&](VfsFile *f) { return write_bytes(f, bytes); });
}

bool datagen_add_member_gzip(const std::string &name, const std::string &bytes)
{
    return datagen_write_member((name + ".gz").c_str(),
                                [&](VfsFile *f) { return vfs_write_gzip(f, bytes.data(), bytes.size()) == 1; });
}

int main(int argc, char **argv)
{
    bool read_game = argc == 4 && !strcmp(argv[3], "--read-game");
    if (argc != 3 && !read_game) {
        fprintf(stderr, "usage: %s <staging folder> <game folder> [--read-game]\n", argv[0]);
        return 2;
    }
    std::string staging = argv[1], game = argv[2];
    std::error_code ec;
    fs::remove_all(staging, ec);
    s_member_root = staging + "/members";
    s_game_root = staging + "/game";
    fs::create_directories(s_member_root, ec);
    fs::create_directories(s_game_root, ec);
    fs::create_directories(staging + "/install", ec);
    setenv("XDG_DATA_HOME", (staging + "/home").c_str(), 1);
    setenv("KT_HOME", read_game ? (game + "/").c_str() : (staging + "/install/").c_str(), 1);

    if (!datagen_generate()) {
        fprintf(stderr, "datagen: %s failed\n", argv[0]);
        return 1;
    }
    bool ok = true;
    for (const std::string &name : install_list_files(s_game_root)) {
        std::string bytes;
        ok = ok && install_read_file(s_game_root + "/" + name, &bytes) && install_if_changed(game + "/" + name, bytes);
    }
    return ok ? 0 : 1;
}
