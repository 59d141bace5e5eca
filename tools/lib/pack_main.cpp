// The pack step: "zzzz.saf" from the staged members of every archive group,
// in byte order of their names, and the identity header the game is compiled
// with. Neither file is rewritten when its bytes stay the same.
//
// usage: vantaro_datagen_pack <archive> <identity header> <member folder>...
#include "files/vfs.h"
#include "lib/install.h"
#include "util/ripemd160.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

static constexpr size_t IDENTITY_BYTES = 1048576;

static std::string identity_header(const std::string &archive)
{
    Ripemd160Ctx ctx;
    ripemd160_init(&ctx);
    ripemd160_update(&ctx, archive.data(), std::min(archive.size(), IDENTITY_BYTES));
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
    if (argc < 3) {
        fprintf(stderr, "usage: %s <archive> <identity header> <member folder>...\n", argv[0]);
        return 2;
    }
    std::string archive_path = argv[1], header_path = argv[2];
    // Every member once: two groups writing the same name is a fault of the
    // generator, not a choice between them.
    std::map<std::string, std::string> members;
    for (int i = 3; i < argc; i++) {
        for (const std::string &name : install_list_files(argv[i])) {
            std::string bytes;
            if (!install_read_file(std::string(argv[i]) + "/" + name, &bytes)) {
                fprintf(stderr, "datagen: cannot read staged \"%s\"\n", name.c_str());
                return 1;
            }
            if (!members.emplace(name, std::move(bytes)).second) {
                fprintf(stderr, "datagen: member \"%s\" is written by two groups\n", name.c_str());
                return 1;
            }
        }
    }
    std::vector<VfsArchiveMember> list;
    for (const auto &m : members)
        list.push_back({m.first.c_str(), m.second.data(), m.second.size()});

    std::string temp = archive_path + ".tmp";
    VfsFile *f = (VfsFile *)calloc(1, sizeof(VfsFile));
    if (!f || !vfs_open_path(f, temp.c_str(), "wb")) {
        fprintf(stderr, "datagen: cannot write \"%s\"\n", temp.c_str());
        free(f);
        return 1;
    }
    bool ok = vfs_write_archive(f, list.data(), (int)list.size()) == 1;
    ok = vfs_close(f) && ok;
    if (!ok) {
        fprintf(stderr, "datagen: writing \"%s\" failed\n", temp.c_str());
        remove(temp.c_str());
        return 1;
    }
    std::string archive;
    ok = install_read_file(temp, &archive) && install_temp_if_changed(temp, archive_path) &&
         install_if_changed(header_path, identity_header(archive));
    return ok ? 0 : 1;
}
