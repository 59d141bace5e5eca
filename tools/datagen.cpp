// Data generator entry: runs every data group into a staging folder, packs
// the staged members into "zzzz.saf", copies the staged game files into the
// game folder, and writes the identity header (RIPEMD-160 of the archive's
// first MiB) that the game is compiled with. Files whose bytes did not change
// are left untouched, so an unchanged data set rebuilds nothing.
//
// usage: vantaro_datagen <game folder> <identity header> <staging folder>
#include "datagen.h"

#include "gfx/image.h"
#include "util/ripemd160.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

struct DataGroup {
    const char *name;
    bool (*generate)();
};

// Every data group, in the order they run. A new group: one file under
// tools/ with its function declared in datagen.h, and one line here.
static const DataGroup s_groups[] = {
    {"base", datagen_group_base},
    {"testtrack", datagen_group_test_track},
    {"rabbithill", datagen_group_default_track},
    {"textures", datagen_group_textures},
    {"bike", datagen_group_bike},
    {"lines", datagen_group_lines},
    {"liveries", datagen_group_liveries},
};

static std::string s_member_root;  // staging folder of the archive members
static std::string s_game_root;    // staging folder of the game folder files

static constexpr int IDENTITY_BYTES = 1048576;

static VfsFile *open_staged(const std::string &root, const char *name)
{
    if (!vfs_name_is_safe(name) || name[0] == '@') {
        fprintf(stderr, "datagen: bad file name \"%s\"\n", name);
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

const char *datagen_game_root() { return s_game_root.c_str(); }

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

bool datagen_add_member(const char *name, const void *data, size_t n)
{
    VfsFile *f = datagen_open_member(name);
    if (!f)
        return false;
    bool ok = vfs_write(f, data, n) == n;
    return datagen_close(f) && ok;
}

static bool read_whole(const std::string &path, std::string *out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::stringstream ss;
    ss << in.rdbuf();
    *out = ss.str();
    return !in.bad();
}

// Writes `bytes` to `path` unless it holds them already.
static bool write_if_changed(const std::string &path, const std::string &bytes)
{
    std::string old;
    if (read_whole(path, &old) && old == bytes)
        return true;
    fs::path p(path);
    std::error_code ec;
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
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

// The staged files below `root`, as '/' separated relative names in byte order.
static std::vector<std::string> staged_files(const std::string &root)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file())
            names.push_back(fs::relative(it->path(), root).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The ".saf" archive of the staged members: "SIZE NAME\n" lines, the "-\n"
// line, then the members back to back in header order.
static bool pack_archive(std::string *archive)
{
    std::string header, body;
    for (const std::string &name : staged_files(s_member_root)) {
        std::string bytes;
        if (!read_whole(s_member_root + "/" + name, &bytes)) {
            fprintf(stderr, "datagen: cannot read staged \"%s\"\n", name.c_str());
            return false;
        }
        header += std::to_string(bytes.size()) + " " + name + "\n";
        body += bytes;
    }
    *archive = header + "-\n" + body;
    return true;
}

static std::string identity_header(const std::string &archive)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    size_t n = std::min(archive.size(), (size_t)IDENTITY_BYTES);
    ripemd160_update(&ctx, archive.data(), n);
    ripemd160_final(&ctx);
    char hex[41];
    ripemd160_to_hex(ctx.digest, hex);
    return std::string("// Written by the data generator: RIPEMD-160 of the first MiB of zzzz.saf.\n"
                       "#pragma once\n"
                       "#define VANTARO_DATA_IDENTITY \"") +
           hex + "\"\n";
}

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s <game folder> <identity header> <staging folder>\n", argv[0]);
        return 2;
    }
    std::string game = argv[1], header = argv[2], staging = argv[3];
    std::error_code ec;
    fs::remove_all(staging, ec);
    s_member_root = staging + "/zzzz";
    s_game_root = staging + "/game";
    fs::create_directories(s_member_root, ec);
    fs::create_directories(s_game_root, ec);
    // The generator's own search folders live in the staging folder, so
    // nothing of the user's files or of the build tree can reach the data.
    setenv("XDG_DATA_HOME", (staging + "/home").c_str(), 1);
    setenv("KT_HOME", (staging + "/install").c_str(), 1);
    fs::create_directories(staging + "/install", ec);

    for (const DataGroup &group : s_groups) {
        if (!group.generate()) {
            fprintf(stderr, "datagen: group \"%s\" failed\n", group.name);
            return 1;
        }
    }

    std::string archive;
    if (!pack_archive(&archive))
        return 1;
    bool ok = write_if_changed(game + "/zzzz.saf", archive);
    for (const std::string &name : staged_files(s_game_root)) {
        std::string bytes;
        ok = ok && read_whole(s_game_root + "/" + name, &bytes) && write_if_changed(game + "/" + name, bytes);
    }
    ok = ok && write_if_changed(header, identity_header(archive));
    return ok ? 0 : 1;
}

std::string datagen_predictive_image(int width, int height, int channels, const std::vector<uint8_t> &pixels)
{
    std::string out = channels == 4 ? "Z7\n" : "Z6\n";
    out += std::to_string(width) + " " + std::to_string(height) + "\n";
    auto at = [&](int x, int y, int c) { return (int)pixels[((size_t)y * width + x) * channels + c]; };
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < channels; c++) {
                int p;
                if (x == 0 && y == 0)
                    p = 0;
                else if (y == 0)
                    p = at(x - 1, y, c);
                else if (x == 0)
                    p = at(x, y - 1, c);
                else {
                    p = at(x - 1, y, c) + at(x, y - 1, c) - at(x - 1, y - 1, c);
                    p = p < 0 ? 0 : (p > 255 ? 255 : p);
                }
                out.push_back((char)(uint8_t)(at(x, y, c) - p));
            }
    return out;
}

std::string datagen_ppm_image(int width, int height, const std::vector<uint8_t> &rgb)
{
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    out.append((const char *)rgb.data(), rgb.size());
    return out;
}

bool datagen_write_png(const char *name, int width, int height, int channels,
                       const std::vector<uint8_t> &pixels, const char *options)
{
    VfsFile *f = datagen_open_member(name);
    if (!f)
        return false;
    // Plain buffers only between setjmp and a possible longjmp.
    char key[] = "options";
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_set_write_fn(png, f, img_png_write_cb, img_png_flush_cb);
        png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8,
                     channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (options && *options) {
            png_text text{};
            text.compression = PNG_TEXT_COMPRESSION_NONE;
            text.key = key;
            text.text = const_cast<char *>(options);
            text.text_length = strlen(options);
            png_set_text(png, info, &text, 1);
        }
        png_write_info(png, info);
        for (int y = 0; y < height; y++)
            png_write_row(png, &pixels[(size_t)y * width * channels]);
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    if (!ok)
        fprintf(stderr, "datagen: PNG \"%s\" failed\n", name);
    return datagen_close(f) && ok;
}
