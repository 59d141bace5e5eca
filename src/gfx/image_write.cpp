// Writers of the plain image formats the readers of image.cpp take: binary
// PPM and PGM and the predictive Z6/Z7 format. PNG writing lives with the
// PNG reader in image_png.cpp.
#include "gfx/image.h"

#include "files/vfs.h"

#include <vector>

// "<token>\n<width> <height>\n" and, for the netpbm forms, "255\n".
static bool write_header(VfsFile *f, const char *token, int width, int height, bool maxval)
{
    return vfs_printf(f, "%s\n%d %d\n", token, width, height) >= 0 && (!maxval || vfs_puts(f, "255\n") >= 0);
}

// Sends the header and then all samples in one write, with no padding between rows. Failure
// returns 0, and bytes already written stay in the file.
static int write_netpbm(VfsFile *f, const char *token, const uint8_t *data, int width, int height,
                        size_t bytes_per_pixel)
{
    if (!f || !data || !img_size_is_acceptable(width, height))
        return 0;
    size_t n = (size_t)width * (size_t)height * bytes_per_pixel;
    return write_header(f, token, width, height, true) && vfs_write(f, data, n) == n ? 1 : 0;
}

int img_write_ppm(VfsFile *f, const uint8_t *rgb, int width, int height)
{
    return write_netpbm(f, "P6", rgb, width, height, 3);
}

int img_write_pgm(VfsFile *f, const uint8_t *grey, int width, int height)
{
    return write_netpbm(f, "P5", grey, width, height, 1);
}

// Stores each byte as its difference from a prediction built only from bytes earlier in the same
// order, so a reader can repeat the prediction and add the difference back. "Left" means the same
// channel of the previous pixel, hence the offset of `channels`.
int img_write_predictive(VfsFile *f, const uint8_t *pixels, int width, int height, int channels)
{
    if (!f || !pixels || (channels != 3 && channels != 4) || !img_size_is_acceptable(width, height))
        return 0;
    if (!write_header(f, channels == 4 ? "Z7" : "Z6", width, height, false))
        return 0;
    const size_t row_bytes = (size_t)width * (size_t)channels;
    std::vector<uint8_t> residuals(row_bytes);
    for (size_t y = 0; y < (size_t)height; y++) {
        const uint8_t *row = pixels + y * row_bytes;
        const uint8_t *above = y > 0 ? row - row_bytes : nullptr;
        for (size_t i = 0; i < row_bytes; i++) {
            int p;
            // The first row has only left neighbours and the first pixel of a later row only the
            // one above, so the very first pixel is stored unchanged.
            if (y == 0)
                p = i < (size_t)channels ? 0 : row[i - channels];
            else if (i < (size_t)channels)
                p = above[i];
            else {
                p = row[i - channels] + above[i] - above[i - channels];
                p = p < 0 ? 0 : (p > 255 ? 255 : p);
            }
            // The difference wraps modulo 256. With left 200, above 180 and above-left 100, the
            // prediction 280 is clamped to 255; a value of 250 gives -5, stored as 251, and 255 +
            // 251 wraps back to 250.
            residuals[i] = (uint8_t)(row[i] - p);
        }
        if (vfs_write(f, residuals.data(), row_bytes) != row_bytes)
            return 0;
    }
    return 1;
}
