// PNG as a texture (with its text chunks) and as 16-bit grey.
#include "fuzz_support.h"
#include "gfx/image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write("image.png", data, size);
    uint8_t *pixels = nullptr;
    int w = 0, h = 0, bpp = 0;
    char *text = nullptr;
    if (img_read_png_texture("@image.png", &pixels, &w, &h, &bpp, &text)) {
        free(pixels);
        free(text);
    }
    uint16_t *samples = nullptr;
    if (img_read_png_gray16("@image.png", &samples, &w, &h))
        free(samples);
    return 0;
}
