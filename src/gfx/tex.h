// The texture manager: image files turned into OpenGL textures (cached by
// name), processor-side RGBA images (cached by name), and animated textures
// (".seq" files); mip-chain upload with per-axis wrap modes and a border
// colour, detail reduction, power-of-two resampling, the number-plate texture
// and the purge by load generation.
//
// Names: a leading "!" loads at full detail (the cached name is without it);
// "-repeat." in a name repeats both axes, "-hrepeat." s only, "-vrepeat." t
// only. Names equal ignoring letter case are one entry ("Warning: case
// mismatch on '...'" on the console).
//
// Without an OpenGL context every call that makes a texture returns id 0 and
// changes nothing (no entry, no memory count); processor-side images load
// all the same. Main thread only.
#pragma once

#include "platform/log.h"
#include "util/util.h"

#include <cstdint>

struct VfsFile;

// Texture id: 0 means no texture.

// Bit 16 of a width or height given to tex_create / tex_create_reduced: that
// axis repeats.
constexpr int TEX_REPEAT = 0x10000;
// Side at or below which detail reduction stops dropping levels.
constexpr int TEX_DETAIL_MIN_SIDE = 128;
// ".seq" bounds: sequence length, frame count, bytes of all frame blocks.
constexpr int TEX_SEQ_MAX_LENGTH = 65536;
constexpr int TEX_SEQ_MAX_FRAMES = 256;
constexpr int64_t TEX_SEQ_MAX_BYTES = int64_t(1) << 28;

struct TextureEntry {
    int32_t id;          // OpenGL texture id
    int32_t generation;  // load generation, 0 = permanent
    int32_t bytes;       // texture memory of its upload
    char *text;          // PNG text values and ".info" content (owned), or NULL
    const char *name;    // as requested without "!", in the entry's allocation
};

struct ImageEntry {
    int32_t width;
    int32_t height;
    int32_t bytes_per_pixel;  // always 4
    uint8_t *pixels;          // RGBA block with mip chain (owned)
    int32_t generation;
    int32_t size;             // level 0 bytes: width × height × 4
    const char *name;         // in the entry's allocation
};

struct AnimFrame {
    int32_t width;
    int32_t height;
    int32_t bytes_per_pixel;
    uint8_t *pixels;  // block with mip chain (own allocation, owned by the record)
};

// One ".seq" file. The record, its frames and its sequence are one
// allocation; each frame's pixels are their own.
struct AnimatedTexture {
    int32_t id;              // the texture id (shared with its TextureEntry)
    int32_t length;          // sequence length L
    int32_t shown;           // frame shown now (index into frames)
    int32_t ticks_per_step;  // > 0
    int32_t loop;
    int32_t start_tick;
    int32_t stopped;
    int32_t frame_count;     // N
    AnimFrame *frames;       // N frames
    int32_t *sequence;       // L frame indices, each 0..N−1
};

// ---- state ------------------------------------------------------------------------------

// Per program: the three caches (GrowArray of pointers), created on first use.
extern GrowArray g_texture_list;    // TextureEntry *
extern GrowArray g_image_list;      // ImageEntry *
extern GrowArray g_animation_list;  // AnimatedTexture *
// Per race: the current load generation (advanced by the race start) and the
// texture memory counted for it in bytes (zeroed by the race start).
extern int g_texture_generation;
extern unsigned g_texture_memory;
// Per program (settings): top mip levels to drop, 0..4.
extern int g_texture_detail;

// ---- helpers -------------------------------------------------------------------------------

// 1 when an OpenGL context is current on this thread.
int tex_gl_available();
// 1 when the names are equal ignoring ASCII letter case.
int tex_names_equal_ignoring_case(const char *a, const char *b);
// Smallest power of two >= n (n >= 1).
int tex_next_pow2(int n);
// Repeat flags a name asks for (bit 0 s, bit 1 t).
int tex_repeat_flags(const char *name);

// ---- loading ---------------------------------------------------------------------------------

// The texture of a file (Z7, Z6, P3/P6, ANIM1 ".seq", then PNG), cached by
// name; a hit moves an old-generation entry to the current one and counts
// its bytes again. 0 when nothing could be read or without a context.
int tex_load(const char *name);

// The processor-side RGBA image of a file (Z7, Z6, P3/P6, else PNG), detail
// reduced (unless the name begins with "!"), cached by name. 1 with the
// cache's block (owned by the cache; do not free) and its size; else 0.
int tex_load_image(const char *name, uint8_t **pixels, int *width, int *height);

// The RGBA image of a file (Z7, Z6, P3/P6, else PNG) with `detail` top mip
// levels dropped, not cached: a new block with mip chain the caller frees,
// or NULL when nothing could be read.
uint8_t *tex_read_image(const char *name, int detail, int *width, int *height);

// ---- textures from pixels (not cached) -------------------------------------------------------

// A texture from a block with mip chain; width and height each carry
// TEX_REPEAT for a repeating axis; 3 or 4 bytes per pixel. Non-power-of-two
// sizes are resampled first. The block stays the caller's. 0 without a context.
int tex_create(const uint8_t *pixels, int width, int height, int bytes_per_pixel);
// The same after dropping up to `drop` top levels while both sides exceed 128.
int tex_create_reduced(const uint8_t *pixels, int width, int height, int bytes_per_pixel, int drop);

// Uploads every level of the block (level 0 down to 1 × 1) into a new
// texture: wrap GL_REPEAT or clamp to edge per axis, GL_LINEAR_MIPMAP_NEAREST
// minification, GL_LINEAR magnification, border colour (transparent black for
// RGBA, the dominant border colour for RGB). g_texture_memory grows by the
// bytes of every level. The texture is unbound afterwards. 0 without a context.
int tex_upload_mip_chain(const uint8_t *pixels, int width, int height, int bytes_per_pixel,
                         int repeat_s, int repeat_t);

// Drops up to `drop` top levels (while both sides exceed 128), then resamples
// a non-power-of-two level to powers of two. Consumes `pixels`: returns it
// unchanged when nothing changes, else a new block (the old one freed).
// *width and *height become the new size.
uint8_t *tex_reduce_image_detail(uint8_t *pixels, int *width, int *height, int bytes_per_pixel,
                                 int drop);

// The power-of-two sizes a width x height image (1..IMG_MAX_SIDE a side) is
// resampled to: the next powers of two, the longer side halved while they
// hold more than IMG_MAX_PIXELS.
void tex_pow2_size(int width, int height, int *pow2_width, int *pow2_height);

// A new block with mip chain of the tex_pow2_size sizes: output pixel (x, y)
// copies source pixel (x·w/W, y·h/H); the chain has mean alpha.
uint8_t *tex_resample_pow2(const uint8_t *level0, int width, int height, int bytes_per_pixel,
                           int *new_width, int *new_height);

// The dominant colour of the border of an RGB level 0 (top and bottom rows,
// left and right columns, corners twice) over 8 × 8 × 8 bins, as
// (r/7, g/7, b/7, 0); ties go to the lowest bin.
void tex_border_colour(const uint8_t *rgb, int width, int height, float out[4]);

// The number-plate texture: `text` drawn with the digit fonts into a
// width × height RGBA image tinted from `foreground` (black) to `background`
// (white), with a transparent one-pixel frame on every level; both axes
// clamped. 0 without a context.
int tex_create_number_plate(const char *text, int width, int height, const uint8_t background[3],
                            const uint8_t foreground[3]);

// Deletes a texture made by tex_create, tex_create_reduced,
// tex_upload_mip_chain or tex_create_number_plate (never a cached one). The
// memory count is left to the caller, who knows what the upload added.
// Nothing for id 0 or without a context.
void tex_delete(int id);

// ---- names -------------------------------------------------------------------------------------

// File name of the entry of a texture id / texture text; NULL when unknown.
const char *tex_name_of(int id);
const char *tex_info_of(int id);
// File name of the image entry owning this block; NULL when unknown.
const char *tex_image_name_of(const uint8_t *pixels);

// ---- animations ----------------------------------------------------------------------------------

// Reads a ".seq" after its "ANIM1" token: "L N ticks loop", L frame indices,
// N frames ("Z7" + image, or "PNG <file name>"). Counts, indices and ticks
// are checked; every fault is reported on the console and gives NULL with
// nothing kept. The record has id 0, shows sequence[0] and is not listed.
AnimatedTexture *tex_read_animation(VfsFile *f);
// Frees a record and its frame blocks; NULL does nothing.
void tex_free_animation(AnimatedTexture *anim);

// The sequence step due at `tick` for an animation started at `start_tick`:
// max(0, tick − start) / ticks_per_step, modulo length with loop, else at
// most length − 1.
int tex_animation_step(int tick, int start_tick, int ticks_per_step, int length, int loop);

// Once per frame with the race tick (nothing for a negative tick): every
// running animation shows its due frame, uploading only on a change.
void tex_update_animations(int tick);
// Clears the stopped flag and sets the start tick of the animation of `id`.
void tex_start_animation(int id, int start_tick);
// Sets the stopped flag of the animation of `id`.
void tex_stop_animation(int id);

// ---- purge -----------------------------------------------------------------------------------------

// Deletes textures and images whose generation is neither 0 nor current (last
// entry first), then animations whose texture no longer has an entry.
void tex_purge_unused();
