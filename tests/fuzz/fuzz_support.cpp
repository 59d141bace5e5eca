/*
 * Gives the fuzz harnesses a throwaway disk layout, so that raw input bytes reach the file layer
 * as real files. The other helpers get the install folder from the setup function, which creates
 * it on the first call and keeps it in a static string for the life of the process. Files
 * therefore outlive one input unless their folder is removed, which unpacking a bundle does first.
 * The file index is reset after writing, so that a later open finds the new files.
 */
#include "fuzz_support.h"

#include "files/vfs.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

const std::string &fuzz_setup()
{
    static std::string install;
    if (install.empty()) {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable array,
        // not a pointer to a literal.
        char pattern[] = "/tmp/vantaro-fuzz-XXXXXX";
        const char *root = mkdtemp(pattern);
        if (!root)
            abort();
        std::string base = root;
        fs::create_directories(base + "/home");
        fs::create_directories(base + "/data/Vantaro");
        fs::create_directories(base + "/install");
        setenv("HOME", (base + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        setenv("KT_HOME", (base + "/install/").c_str(), 1);
        // Set last, since a non-empty string is what marks the setup as done.
        install = base + "/install/";
    }
    vfs_reset_for_test();
    return install;
}

std::string fuzz_write(const std::string &name, const uint8_t *data, size_t size)
{
    std::string path = fuzz_setup() + name;
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)data, (std::streamsize)size);
    // Closing flushes the stream, so the whole body is on disk before the index is reset and the
    // file can be opened.
    out.close();
    vfs_reset_for_test();
    return path;
}

void fuzz_remove(const std::string &folder)
{
    std::error_code error;
    fs::remove_all(fuzz_setup() + folder, error);
}

static bool plain_name(const std::string &name)
{
    // Both dot names pass the character test below, so they are refused here. With '/' refused as
    // well, a name stays directly inside its folder.
    if (name.empty() || name.size() > 64 || name == "." || name == "..")
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_'))
            return false;
    return true;
}

int fuzz_unpack(const uint8_t *data, size_t size, const std::string &folder)
{
    fuzz_remove(folder);
    fs::create_directories(fuzz_setup() + folder);
    struct Entry {
        size_t size;
        std::string name;
    };
    Entry entries[32];
    int count = 0;
    size_t at = 0;
    for (;;) {
        size_t end = at;
        while (end < size && data[end] != '\n')
            end++;
        // A header that ends before its "-" line makes the bundle invalid: nothing is written, but
        // the folder has already been emptied.
        if (end >= size)
            return 0;
        std::string line((const char *)data + at, end - at);
        at = end + 1;
        if (line == "-")
            break;
        char *rest = nullptr;
        unsigned long n = strtoul(line.c_str(), &rest, 10);
        // Refuses a line without leading digits, one without a blank right after the number, a
        // 33rd entry, and a size larger than the whole input.
        if (rest == line.c_str() || *rest != ' ' || count == 32 || n > size)
            return 0;
        entries[count++] = {n, rest + 1};
    }
    int written = 0;
    for (int i = 0; i < count; i++) {
        // A body is cut to the bytes left. With "5 a", "3 b" and "-" as header (10 bytes) and 16
        // bytes of input, a gets 5 bytes and b gets 1.
        size_t n = entries[i].size < size - at ? entries[i].size : size - at;
        if (plain_name(entries[i].name)) {
            fuzz_write(folder + "/" + entries[i].name, data + at, n);
            written++;
        }
        // Skipped names still use up their body, which keeps the later bodies aligned with their
        // headers.
        at += n;
    }
    vfs_reset_for_test();
    return written;
}

long fuzz_drain(const char *name, size_t limit)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return -1;
    char block[4096];
    size_t total = 0, n;
    while (total < limit && (n = vfs_read(f, block, sizeof block)) > 0)
        total += n;
    vfs_close(f);
    return (long)total;
}
