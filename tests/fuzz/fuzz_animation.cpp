// Texture animations (".seq"): the reader after the "ANIM1" token, with
// frames inline or named PNG files.
#include "files/vfs.h"
#include "fuzz_support.h"
#include "gfx/tex.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("fuzz.seq", data, size);
    VfsFile *f = vfs_open(path.c_str(), "rb");
    if (!f)
        return 0;
    char token[16];
    if (vfs_scanf(f, "%15s", token) == 1 && strcmp(token, "ANIM1") == 0)
        tex_free_animation(tex_read_animation(f));
    vfs_close(f);
    return 0;
}
