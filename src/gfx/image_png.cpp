// PNG reading and writing through libpng on the file layer.
//
// libpng reports errors with longjmp back to the setjmp of the function that
// called it. Every function here that sets a jump point holds no object with
// a destructor, and everything it must release afterwards lives in a
// heap-allocated job record, so nothing is skipped or left indeterminate when
// the jump lands.
#include "gfx/image.h"
#include "gfx/image_internal.h"

#include "files/vfs.h"
#include "platform/log.h"
#include "util/util.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

constexpr size_t TEXT_LIMIT = 1 << 20;  // texture text kept at most, bytes
// Longest ancillary chunk (and inflated text) read, and how many are kept.
constexpr png_alloc_size_t PNG_CHUNK_BYTES_MAX = 4 << 20;
constexpr png_uint_32 PNG_CHUNK_COUNT_MAX = 256;

void img_png_read_cb(png_struct_def *png, unsigned char *data, size_t length)
{
    VfsFile *f = (VfsFile *)png_get_io_ptr(png);
    if (vfs_read(f, data, length) != length)
        png_error(png, "unexpected end of file");
}

void img_png_write_cb(png_struct_def *png, unsigned char *data, size_t length)
{
    VfsFile *f = (VfsFile *)png_get_io_ptr(png);
    if (vfs_write(f, data, length) != length)
        png_error(png, "write failed");
}

void img_png_flush_cb(png_struct_def *png)
{
    VfsFile *f = (VfsFile *)png_get_io_ptr(png);
    if (vfs_flush(f) != 0)
        png_error(png, "flush failed");
}

static void png_error_cb(png_structp png, png_const_charp message)
{
    log_printf("libpng: %s\n", message);
    png_longjmp(png, 1);
}

static void png_warning_cb(png_structp, png_const_charp)
{
}

// Everything a read or write must release, kept off the stack of the
// function holding the jump point.
struct PngJob {
    VfsFile *file;
    int close_file;
    png_structp png;
    png_infop info;
    png_infop end_info;
    int writing;
    uint8_t *block;         // image being read
    png_bytep *rows;
    char *text;
    size_t text_length;
};

static PngJob *job_new(VfsFile *f, int close_file, int writing)
{
    PngJob *job = (PngJob *)mem_alloc_or_die(sizeof(PngJob));
    memset(job, 0, sizeof *job);
    job->file = f;
    job->close_file = close_file;
    job->writing = writing;
    return job;
}

// Releases the job. Keeps block and text when the caller took them (set to
// NULL). Returns the close result of an owned write handle (1 otherwise).
static int job_end(PngJob *job)
{
    if (job->writing) {
        png_destroy_write_struct(&job->png, &job->info);
    } else {
        png_destroy_read_struct(job->png ? &job->png : nullptr, job->info ? &job->info : nullptr,
                                job->end_info ? &job->end_info : nullptr);
    }
    free(job->block);
    free(job->rows);
    free(job->text);
    int closed = 1;
    if (job->close_file)
        closed = vfs_close(job->file);
    free(job);
    return closed;
}

static void text_append(PngJob *job, const char *data, size_t length)
{
    if (job->text_length + length > TEXT_LIMIT)
        length = TEXT_LIMIT - job->text_length;
    char *grown = (char *)realloc(job->text, job->text_length + length + 1);
    if (!grown)
        mem_out_of_memory_exit();
    memcpy(grown + job->text_length, data, length);
    job->text_length += length;
    grown[job->text_length] = 0;
    job->text = grown;
}

static void text_append_chunks(PngJob *job, png_infop info)
{
    png_textp chunks = nullptr;
    int count = 0;
    if (png_get_text(job->png, info, &chunks, &count) > 0)
        for (int i = 0; i < count; i++)
            if (chunks[i].text)
                text_append(job, chunks[i].text, strlen(chunks[i].text));
}

// Opens `name`, checks the 8-byte signature and sets up a read job; NULL when
// the file is missing or no PNG.
static PngJob *read_job_open(const char *name)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return nullptr;
    unsigned char signature[8];
    if (vfs_read(f, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
        vfs_close(f);
        return nullptr;
    }
    PngJob *job = job_new(f, 1, 0);
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_cb, png_warning_cb);
    if (job->png) {
        job->info = png_create_info_struct(job->png);
        job->end_info = png_create_info_struct(job->png);
    }
    if (!job->png || !job->info || !job->end_info) {
        job_end(job);
        return nullptr;
    }
    png_set_read_fn(job->png, f, img_png_read_cb);
    png_set_sig_bytes(job->png, 8);
    png_set_user_limits(job->png, IMG_MAX_SIDE, IMG_MAX_SIDE);
    // Every image is outside input. A chunk longer than the limit must fail
    // the image before libpng allocates its declared length (by default that
    // is only a warning, and the allocation follows); the same goes for the
    // number of ancillary chunks kept.
    png_set_chunk_malloc_max(job->png, PNG_CHUNK_BYTES_MAX);
    png_set_chunk_cache_max(job->png, PNG_CHUNK_COUNT_MAX);
    png_set_benign_errors(job->png, 0);
    return job;
}

// Reads the header and the image into a new chain block. 1 read; 0 when the
// size is refused or the transformed rows are not what was planned. Errors
// inside libpng jump to the caller's jump point.
static int read_texture_image(PngJob *job, int *width, int *height, int *bytes_per_pixel)
{
    png_structp png = job->png;
    png_infop info = job->info;
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    if (!img_size_is_acceptable(w, h))
        return 0;
    int colour = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    int bpp = (colour & PNG_COLOR_MASK_ALPHA) ? 4 : 3;
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
        bpp = 4;
    }
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != (size_t)w * (size_t)bpp)
        return 0;

    job->block = (uint8_t *)mem_alloc_array_or_die(img_mip_chain_pixels((int)w, (int)h), (size_t)bpp);
    job->rows = (png_bytep *)mem_alloc_array_or_die(h, sizeof(png_bytep));
    for (png_uint_32 y = 0; y < h; y++)
        job->rows[y] = job->block + (size_t)y * w * (size_t)bpp;
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    *width = (int)w;
    *height = (int)h;
    *bytes_per_pixel = bpp;
    return 1;
}

// Rearranges a file image holding its own mip levels (level 0 the top two
// thirds) into a chain block for width x 2h/3. NULL when a level's rectangle
// would leave the file image.
static uint8_t *custom_mip_chain(const uint8_t *image, int width, int file_height, int bpp)
{
    int base_height = file_height / 3 * 2;
    uint8_t *chain = (uint8_t *)mem_alloc_array_or_die(img_mip_chain_pixels(width, base_height),
                                                       (size_t)bpp);
    uint8_t *out = chain;
    int row = 0, col = 0;
    int m = width, d = base_height;
    for (;;) {
        if (row + d > file_height || col + m > width) {
            free(chain);
            return nullptr;
        }
        for (int y = 0; y < d; y++) {
            memcpy(out, image + ((size_t)(row + y) * (size_t)width + (size_t)col) * (size_t)bpp,
                   (size_t)m * (size_t)bpp);
            out += (size_t)m * (size_t)bpp;
        }
        if (m == 1 && d == 1)
            break;
        if (row + d < file_height)
            row += d;
        else
            col += m;
        m = m > 1 ? m / 2 : 1;
        d = d > 1 ? d / 2 : 1;
    }
    return chain;
}

// Appends the whole content of `name` + ".info" when that file exists.
static void append_info_file(PngJob *job, const char *name)
{
    size_t length = strlen(name);
    char *info_name = (char *)mem_alloc_or_die(length + 6);
    memcpy(info_name, name, length);
    memcpy(info_name + length, ".info", 6);
    VfsFile *f = vfs_open(info_name, "rb");
    free(info_name);
    if (!f)
        return;
    if (!job->text)
        text_append(job, "", 0);
    char buffer[4096];
    size_t got;
    while (job->text_length < TEXT_LIMIT && (got = vfs_read(f, buffer, sizeof buffer)) > 0)
        text_append(job, buffer, got);
    vfs_close(f);
}

int img_read_png_texture(const char *name, uint8_t **pixels, int *width, int *height,
                         int *bytes_per_pixel, char **text)
{
    PngJob *job = read_job_open(name);
    if (!job)
        return 0;
    int w = 0, h = 0, bpp = 0;
    if (setjmp(png_jmpbuf(job->png))) {
        job_end(job);
        return 0;
    }
    if (!read_texture_image(job, &w, &h, &bpp)) {
        job_end(job);
        return 0;
    }
    text_append_chunks(job, job->info);
    text_append_chunks(job, job->end_info);
    append_info_file(job, name);

    int max_alpha = job->text && strstr(job->text, "[mip_max_alpha]");
    int custom = job->text && strstr(job->text, "[mip_custom]");
    uint8_t *block = job->block;
    if (custom) {
        uint8_t *chain = nullptr;
        if (h % 3 == 0)
            chain = custom_mip_chain(block, w, h, bpp);
        if (chain) {
            free(block);
            block = chain;
            h = h / 3 * 2;
        } else {
            con_printf("Warning: Invalid height for custom MIP map in '%.950s'", name);
            custom = 0;
        }
    }
    if (!custom) {
        uint8_t *level = block;
        int lw = w, lh = h;
        while ((int64_t)lw * lh > 1) {
            img_make_next_mip(level, lw, lh, bpp, max_alpha ? IMG_FLAG_MAX_ALPHA : 0);
            level += (size_t)lw * (size_t)lh * (size_t)bpp;
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
        }
    }
    job->block = nullptr;
    if (text) {
        *text = job->text;
        job->text = nullptr;
    }
    job_end(job);
    *pixels = block;
    *width = w;
    *height = h;
    *bytes_per_pixel = bpp;
    return 1;
}

static int read_gray16_image(PngJob *job, int *width, int *height)
{
    png_structp png = job->png;
    png_infop info = job->info;
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    if (!img_size_is_acceptable(w, h))
        return 0;
    int colour = png_get_color_type(png, info);
    int depth = png_get_bit_depth(png, info);
    if (colour == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (depth == 16)
        png_set_swap(png);
    // A palette's transparency is expanded to alpha along with the palette,
    // so it is stripped like an alpha channel.
    if ((colour & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_strip_alpha(png);
    if (colour == PNG_COLOR_TYPE_RGB || colour == PNG_COLOR_TYPE_RGB_ALPHA ||
        colour == PNG_COLOR_TYPE_PALETTE)
        png_set_rgb_to_gray_fixed(png, 1, -1, -1);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int out_depth = png_get_bit_depth(png, info);
    size_t row_bytes = (size_t)w * 2;
    if (png_get_rowbytes(png, info) != (out_depth == 16 ? row_bytes : (size_t)w) ||
        png_get_channels(png, info) != 1)
        return 0;

    job->block = (uint8_t *)mem_alloc_array_or_die((size_t)w * h, 2);
    job->rows = (png_bytep *)mem_alloc_array_or_die(h, sizeof(png_bytep));
    for (png_uint_32 y = 0; y < h; y++)
        job->rows[y] = job->block + (size_t)y * row_bytes;
    png_read_image(png, job->rows);
    png_read_end(png, job->end_info);
    if (out_depth < 16)
        for (png_uint_32 y = 0; y < h; y++) {
            uint8_t *row = job->rows[y];
            for (size_t x = w; x-- > 0;) {
                uint8_t v = row[x];
                row[2 * x] = v;
                row[2 * x + 1] = v;
            }
        }
    *width = (int)w;
    *height = (int)h;
    return 1;
}

int img_read_png_gray16(const char *name, uint16_t **samples, int *width, int *height)
{
    PngJob *job = read_job_open(name);
    if (!job)
        return 0;
    int w = 0, h = 0;
    if (setjmp(png_jmpbuf(job->png))) {
        job_end(job);
        return 0;
    }
    if (!read_gray16_image(job, &w, &h)) {
        job_end(job);
        return 0;
    }
    // The bytes are little-endian samples, which is this platform's order.
    uint16_t *out = (uint16_t *)job->block;
    job->block = nullptr;
    job_end(job);
    *samples = out;
    *width = w;
    *height = h;
    return 1;
}

// ---- writers -----------------------------------------------------------------------

static PngJob *write_job_open(VfsFile *f, int close_file)
{
    PngJob *job = job_new(f, close_file, 1);
    job->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_error_cb, png_warning_cb);
    if (job->png)
        job->info = png_create_info_struct(job->png);
    if (!job->png || !job->info) {
        job_end(job);
        return nullptr;
    }
    png_set_write_fn(job->png, f, img_png_write_cb, img_png_flush_cb);
    return job;
}

// Writes the rows of job->rows (already set up). Errors jump to the caller.
static void write_rows(PngJob *job, int width, int height, int depth, int colour, int swap)
{
    png_set_IHDR(job->png, job->info, (png_uint_32)width, (png_uint_32)height, depth, colour,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    if (swap)
        png_set_swap(job->png);
    png_write_image(job->png, job->rows);
    png_write_end(job->png, nullptr);
}

static int write_gray16(VfsFile *f, int close_file, const uint16_t *samples, int width, int height)
{
    if (!img_size_is_acceptable(width, height)) {
        if (close_file)
            vfs_close(f);
        return 0;
    }
    PngJob *job = write_job_open(f, close_file);
    if (!job)
        return 0;
    job->rows = (png_bytep *)mem_alloc_array_or_die((size_t)height, sizeof(png_bytep));
    for (int y = 0; y < height; y++)
        job->rows[y] = (png_bytep)(samples + (size_t)y * (size_t)width);
    if (setjmp(png_jmpbuf(job->png))) {
        job_end(job);
        return 0;
    }
    write_rows(job, width, height, 16, PNG_COLOR_TYPE_GRAY, 1);
    return job_end(job);
}

int img_write_png_gray16(const char *name, const uint16_t *samples, int width, int height)
{
    VfsFile *f = vfs_open(name, "wb");
    if (!f)
        return 0;
    return write_gray16(f, 1, samples, width, height);
}

int img_write_png_gray16_to(VfsFile *f, const uint16_t *samples, int width, int height)
{
    return write_gray16(f, 0, samples, width, height);
}

int img_write_png_rgb(const char *name, const uint8_t *pixels, int width, int height)
{
    if (!img_size_is_acceptable(width, height))
        return 0;
    VfsFile *f = vfs_open(name, "wb");
    if (!f)
        return 0;
    PngJob *job = write_job_open(f, 1);
    if (!job)
        return 0;
    job->rows = (png_bytep *)mem_alloc_array_or_die((size_t)height, sizeof(png_bytep));
    for (int y = 0; y < height; y++)
        job->rows[y] = (png_bytep)(pixels + (size_t)(height - 1 - y) * (size_t)width * 3);
    if (setjmp(png_jmpbuf(job->png))) {
        job_end(job);
        return 0;
    }
    write_rows(job, width, height, 8, PNG_COLOR_TYPE_RGB, 0);
    return job_end(job);
}

int img_write_png_to(VfsFile *f, const uint8_t *pixels, int width, int height, int channels,
                     const char *key, const char *text)
{
    if (!f || !pixels || (channels != 3 && channels != 4) || !img_size_is_acceptable(width, height))
        return 0;
    bool with_text = key && key[0] && text && text[0];
    if (with_text && strlen(key) > 79)
        return 0;
    PngJob *job = write_job_open(f, 0);
    if (!job)
        return 0;
    job->rows = (png_bytep *)mem_alloc_array_or_die((size_t)height, sizeof(png_bytep));
    for (int y = 0; y < height; y++)
        job->rows[y] = (png_bytep)(pixels + (size_t)y * (size_t)width * (size_t)channels);
    // libpng keeps its own copy of the chunk; the job owns the key's copy.
    if (with_text)
        text_append(job, key, strlen(key));
    if (setjmp(png_jmpbuf(job->png))) {
        job_end(job);
        return 0;
    }
    if (with_text) {
        png_text chunk;
        memset(&chunk, 0, sizeof chunk);
        chunk.compression = PNG_TEXT_COMPRESSION_NONE;
        chunk.key = job->text;
        chunk.text = const_cast<char *>(text);
        chunk.text_length = strlen(text);
        png_set_text(job->png, job->info, &chunk, 1);
    }
    write_rows(job, width, height, 8, channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, 0);
    int ok = job_end(job);
    return ok;
}
