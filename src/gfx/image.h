// Image files: binary and text PPM (colour) and PGM (grey), the predictive
// "Z6" (RGB) / "Z7" (RGBA) format, PNG read as a colour texture with its text
// chunks and ".info" side file, PNG read and written as 16-bit grey, and 8-bit
// RGB PNG writing; plus mip chains built on the processor. Every reader works
// on the file layer (loose files, archives, gzip). Main thread only.
//
// Pixel block with mip chain: one allocation holding level 0 (rows top to
// bottom, R, G, B[, A] bytes per pixel), followed directly by each smaller
// level (sides halved, minimum 1) down to 1 x 1. Blocks come from
// mem_alloc_or_die and belong to the caller (free()).
//
// Every reader bounds the image size before allocating: 1..IMG_MAX_SIDE on a
// side and at most IMG_MAX_PIXELS pixels; larger or empty images are refused.
#pragma once

#include <cstddef>
#include <cstdint>

struct VfsFile;

constexpr int IMG_MAX_SIDE = 16384;
constexpr int64_t IMG_MAX_PIXELS = int64_t(1) << 26;
constexpr int IMG_ERROR_BYTES = 1024;
constexpr int IMG_FLAG_MAX_ALPHA = 1;  // img_make_next_mip: alpha = maximum of the block

// Per program: the failure text of the last PPM or PGM read that failed
// ("Can't parse PPM header", "Can't get PPM dimensions", "PPM samples
// missing", "Can't parse PGM header", "Can't get PGM dimensions", "PGM
// samples missing").
extern char g_img_last_error[IMG_ERROR_BYTES];

// 1 when width x height is an image size the readers accept.
int img_size_is_acceptable(int64_t width, int64_t height);

// Pixels in the mip chain of a width x height level 0 (levels down to 1 x 1).
size_t img_mip_chain_pixels(int width, int height);

// ---- readers over an open file -------------------------------------------------
// All return 1 with a new block and its size, or 0 with the outputs untouched.

// Image kinds named by a file's first token, for img_read_after_token.
constexpr int IMG_KIND_PPM = 1;         // "P3", "P6"
constexpr int IMG_KIND_PREDICTIVE = 2;  // "Z6", "Z7"

// The one dispatch by first token: reads the image that follows `token` when
// its kind is among `kinds`. PPM gives RGB; "Z6"/"Z7" are decoded to
// `bytes_per_pixel` (3 or 4), or with 0 to their own (3 for Z6, 4 for Z7).
// 1 with a block with mip chain and *out_bytes_per_pixel; 0 for any other
// token or a failed read (outputs untouched).
int img_read_after_token(const char *token, VfsFile *f, int kinds, int bytes_per_pixel, uint8_t **pixels,
                         int *width, int *height, int *out_bytes_per_pixel);

// Reads the first token (at most 15 characters) and dispatches: "P3"/"P6" to
// img_read_ppm, "Z6"/"Z7" to img_read_predictive with 3 bytes per pixel.
// Gives an RGB block with mip chain.
int img_read_rgb(VfsFile *f, uint8_t **pixels, int *width, int *height);

// PPM after its token ("P6" binary, "P3" text): RGB block with mip chain.
// Binary samples are one byte each up to maxval 255, two bytes (most
// significant first) above it, scaled by 255/maxval to 8 bits when maxval is
// not 255; an image whose file ends before all its samples is refused
// ("PPM samples missing"); a binary maxval above 65535 is refused. Text
// samples that do not parse count as -1 before scaling. Header numbers that
// are negative or do not fit in 31 bits are refused.
int img_read_ppm(const char *token, VfsFile *f, uint8_t **pixels, int *width, int *height);

// "Z6"/"Z7" after its token, decoded to `bytes_per_pixel` (3: a Z7 alpha is
// dropped; 4: a Z6 image is opaque). A file that ends before every residual
// is refused. Block with mip chain (mean alpha).
int img_read_predictive(const char *token, VfsFile *f, int bytes_per_pixel, uint8_t **pixels,
                        int *width, int *height);

// PGM ("P5" binary, "P2" text): width x height grey bytes, no mip chain;
// samples and header numbers as for PPM ("PGM samples missing").
int img_read_pgm(VfsFile *f, uint8_t **pixels, int *width, int *height);

// ---- readers by file name (file-layer names) -----------------------------------

// PNG as a texture: block with mip chain of 3 or 4 bytes per pixel (4 when the
// image has alpha or transparency). `text` (may be NULL to discard it) gets
// the text chunk values followed by the content of "<name>.info", or NULL when
// there is neither; free() it. "[mip_max_alpha]" builds the chain with maximum
// alpha; "[mip_custom]" takes the levels from the image itself (level 0 the top
// two thirds; the height must be a multiple of 3, else a console warning and
// automatic levels).
int img_read_png_texture(const char *name, uint8_t **pixels, int *width, int *height,
                         int *bytes_per_pixel, char **text);

// RGBA block with mip chain from a PNG, else from a "Z6"/"Z7" file.
int img_load_rgba(const char *name, uint8_t **pixels, int *width, int *height);

// PNG of any kind as 16-bit grey: width x height samples, rows top to bottom,
// little-endian in memory (8-bit samples v become v * 257).
int img_read_png_gray16(const char *name, uint16_t **samples, int *width, int *height);

// ---- writers ---------------------------------------------------------------------------

// 16-bit grey PNG of `samples` (little-endian in memory, rows top to bottom).
// 1 written; 0 when the file cannot be opened or any write fails.
int img_write_png_gray16(const char *name, const uint16_t *samples, int width, int height);

// The same onto a handle already open for writing (for example a save handle);
// the handle stays open. 1 when every byte was handed to the file layer.
int img_write_png_gray16_to(VfsFile *f, const uint16_t *samples, int width, int height);

// 8-bit RGB PNG of `pixels` whose rows are stored bottom to top (as read back
// from the frame buffer); the file shows them upright. 1 written, 0 on failure.
int img_write_png_rgb(const char *name, const uint8_t *pixels, int width, int height);

// ---- mip chains ---------------------------------------------------------------------------

// Fill every level after level 0 of an RGB / RGBA block (RGBA alpha-weighted,
// mean alpha).
void img_build_mips_rgb(uint8_t *block, int width, int height);
void img_build_mips_rgba(uint8_t *block, int width, int height);

// Writes the level after the width x height level at `level` directly behind
// it. Four bytes per pixel: colours weighted by alpha, alpha the mean or (flag
// IMG_FLAG_MAX_ALPHA) the maximum; three: plain means. Odd sizes lose their
// last column or row. A 1 x 1 level writes nothing.
void img_make_next_mip(uint8_t *level, int width, int height, int bytes_per_pixel, int flags);

// Halves an RGBA strip of `length` pixels (alpha-weighted) into the
// length/2 pixels directly behind it.
void img_halve_strip_rgba(uint8_t *strip, int length, int flags);

// A new RGBA block with mip chain from an RGB one (alpha 255 on every level);
// the RGB block is not freed.
uint8_t *img_expand_rgb_to_rgba(const uint8_t *rgb, int width, int height);

// ---- writers onto an open file (image_write.cpp, image_png.cpp) -------------------------
// Each writes onto `f` (open for writing; it stays open) pixels stored rows top
// to bottom. 1 when every byte was handed to the file layer; 0 when the size
// is not one the readers accept, the channel count is wrong or a write fails.

// Binary PPM ("P6", maxval 255) of RGB pixels, as img_read_rgb reads it.
int img_write_ppm(VfsFile *f, const uint8_t *rgb, int width, int height);

// Binary PGM ("P5", maxval 255) of grey bytes, as img_read_pgm reads it.
int img_write_pgm(VfsFile *f, const uint8_t *grey, int width, int height);

// Predictive image of `channels` 3 ("Z6", RGB) or 4 ("Z7", RGBA) bytes per
// pixel: per channel the residual from the clamped planar prediction of the
// left, upper and upper-left neighbours, as img_read_predictive decodes it.
int img_write_predictive(VfsFile *f, const uint8_t *pixels, int width, int height, int channels);

// 8-bit PNG of `channels` 3 (RGB) or 4 (RGBA), with one uncompressed text
// chunk `key` = `text` when both are given and the text is not empty (the
// options img_read_png_texture hands back).
int img_write_png_to(VfsFile *f, const uint8_t *pixels, int width, int height, int channels,
                     const char *key, const char *text);
