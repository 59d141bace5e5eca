// PPM, PGM and the predictive "Z6"/"Z7" format through every reader that
// takes them: the colour dispatch, the grey reader and the RGBA loader.
#include "files/vfs.h"
#include "fuzz_support.h"
#include "gfx/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = fuzz_write("image.ppm", data, size);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0;
    if (VfsFile *f = vfs_open(path.c_str(), "rb")) {
        if (img_read_rgb(f, &pixels, &w, &h))
            free(pixels);
        vfs_close(f);
    }
    if (VfsFile *f = vfs_open(path.c_str(), "rb")) {
        if (img_read_pgm(f, &pixels, &w, &h))
            free(pixels);
        vfs_close(f);
    }
    if (img_load_rgba("@image.ppm", &pixels, &w, &h))
        free(pixels);
    return 0;
}
