// The texture and image caches: loading by file name, the lookups by id and
// pixels, and the purge by load generation.
#include "gfx/tex.h"

#include "files/vfs.h"
#include "gfx/image.h"
#include "platform/log.h"

#include <GL/gl.h>
#include <cstdlib>
#include <cstring>

// Turns image file names into texture ids and pixel blocks, and remembers the results in lists of
// heap records searched by name, id or pixel address. tex_load and tex_load_image look a name up
// first; on a miss they read the file, build a record, stamp it with g_texture_generation and
// append it. A later hit renews an older stamp unless it is 0. tex_purge_unused relies on those
// stamps: run after the loads of a new generation, it frees what they did not touch, while records
// stamped 0 stay.
GrowArray g_texture_list;
GrowArray g_image_list;
GrowArray g_animation_list;
int g_texture_generation;
unsigned g_texture_memory;
int g_texture_detail;

// ---- helpers -----------------------------------------------------------------------------

int tex_gl_available()
{
    // Without a current context the dispatch layer answers NULL.
    return glGetString(GL_VERSION) != nullptr;
}

static int ascii_lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

int tex_names_equal_ignoring_case(const char *a, const char *b)
{
    for (;; a++, b++) {
        if (ascii_lower((unsigned char)*a) != ascii_lower((unsigned char)*b))
            return 0;
        if (!*a)
            return 1;
    }
}

// 5 steps through 1, 2 and 4 and returns 8; 0 and negative values return 1. The 1 << 30 bound
// keeps the shift from overflowing int, so a larger n also gets 1 << 30.
int tex_next_pow2(int n)
{
    int p = 1;
    while (p < n && p < (1 << 30))
        p <<= 1;
    return p;
}

// A power of two has a single bit set: 64 & 63 is 0, while 96 & 95 is 64. Zero would pass the bit
// test, hence n > 0.
static bool is_pow2(int n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

// The dash and the dot belong to each pattern, so "-hrepeat." does not also match "-repeat.". A
// name holding both single-axis forms gets 3.
int tex_repeat_flags(const char *name)
{
    int flags = 0;
    if (strstr(name, "-hrepeat."))
        flags |= 1;
    if (strstr(name, "-vrepeat."))
        flags |= 2;
    if (strstr(name, "-repeat."))
        flags |= 3;
    return flags;
}

// Lists are created on first use; 0 when that fails.
static bool ensure_list(GrowArray *list)
{
    if (list->items)
        return true;
    return array_create(list, (int)sizeof(void *)) != 0;
}

// A copy of `name` behind a record of `record_bytes`, zeroed, from
// mem_alloc_or_die.
static void *alloc_named(size_t record_bytes, const char *name, const char **name_out)
{
    // Record and name share one allocation, so a single free releases both.
    size_t n = strlen(name) + 1;
    char *block = (char *)mem_alloc_or_die(record_bytes + n);
    memset(block, 0, record_bytes);
    memcpy(block + record_bytes, name, n);
    *name_out = block + record_bytes;
    return block;
}

// The first entry whose name is equal, or equal ignoring case (with the
// warning); -1 when none.
template <typename Entry> static int find_cached(GrowArray *list, const char *name)
{
    // Callers append a name only after a miss here, so a list holds no two names that differ in
    // case alone and the first match is the only one.
    for (int i = 0; i < list->count; i++) {
        Entry *e = *(Entry **)array_get(list, i);
        if (strcmp(e->name, name) == 0)
            return i;
        if (tex_names_equal_ignoring_case(e->name, name)) {
            con_printf("Warning: case mismatch on '%.900s'", name);
            return i;
        }
    }
    return -1;
}

// ---- textures ------------------------------------------------------------------------------

static int load_texture_file(const char *name, int detail, char **text)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f) {
        if (g_debug_level)
            con_printf("Can't open texture \"%.900s\"", name);
        return 0;
    }
    int repeat = tex_repeat_flags(name);
    int flags_s = (repeat & 1) ? TEX_REPEAT : 0;
    int flags_t = (repeat & 2) ? TEX_REPEAT : 0;
    int id = 0, width = 0, height = 0;
    bool animation = false;
    char token[16];
    // The first word selects the format. bpp doubles as the success mark: it stays 0 unless an
    // image was read, and ANIM1 is tried only after the image readers decline the token.
    if (vfs_scanf(f, "%15s", token) == 1) {
        uint8_t *pixels = nullptr;
        int bpp = 0;
        if (!img_read_after_token(token, f, IMG_KIND_PPM | IMG_KIND_PREDICTIVE, 0, &pixels, &width, &height,
                                  &bpp) &&
            strcmp(token, "ANIM1") == 0) {
            AnimatedTexture *anim = tex_read_animation(f);
            if (anim && ensure_list(&g_animation_list)) {
                const AnimFrame &fr = anim->frames[anim->shown];
                // The starting frame goes up at once, so the texture has content before the first
                // tex_update_animations. The detail setting is not applied to animations.
                anim->id = tex_upload_mip_chain(fr.pixels, fr.width, fr.height, fr.bytes_per_pixel,
                                                flags_s != 0, flags_t != 0);
                if (anim->id && array_append(&g_animation_list, &anim)) {
                    id = anim->id;
                    animation = true;
                    // The list owns the record now; clearing anim turns the tex_free_animation
                    // below into a no-op.
                    anim = nullptr;
                }
                // An animation that cannot be listed keeps its uploaded
                // first frame as a still texture.
                if (anim && anim->id)
                    id = anim->id;
            }
            tex_free_animation(anim);
        }
        if (bpp) {
            // The wrap flag travels in bit 16 of the size: a repeating width of 256 is passed as
            // 65792. The sizes go by value, so width and height still hold the file's own size for
            // the power-of-two warning.
            id = tex_create_reduced(pixels, width | flags_s, height | flags_t, bpp, detail);
            free(pixels);
        }
    }
    vfs_close(f);
    if (!id) {
        uint8_t *pixels = nullptr;
        int bpp = 0;
        // Reached whenever the steps above gave no texture, not just for PNG files. This reader
        // takes the name rather than f, and it is the only one here given text to fill.
        if (!img_read_png_texture(name, &pixels, &width, &height, &bpp, text))
            return 0;
        id = tex_create_reduced(pixels, width | flags_s, height | flags_t, bpp, detail);
        free(pixels);
    }
    if (id && !animation && (!is_pow2(width) || !is_pow2(height)))
        con_printf("Warning: Non power of 2 texture '%.950s'", name);
    return id;
}

// A name with and without "!" shares one entry, so whichever form is loaded first fixes the detail
// for both until the entry is purged. A failed load is not remembered; the next call tries the
// file again.
int tex_load(const char *name)
{
    if (!name || !tex_gl_available())
        return 0;
    int detail = g_texture_detail;
    if (name[0] == '!') {
        name++;
        detail = 0;
    }
    int hit = find_cached<TextureEntry>(&g_texture_list, name);
    if (hit >= 0) {
        TextureEntry *e = *(TextureEntry **)array_get(&g_texture_list, hit);
        if (e->generation != 0 && e->generation != g_texture_generation) {
            // The count restarts with each race, so a surviving texture has to be added again. The
            // new stamp keeps further hits in the same generation from adding it twice.
            g_texture_memory += (unsigned)e->bytes;
            e->generation = g_texture_generation;
        }
        return e->id;
    }
    unsigned before = g_texture_memory;
    char *text = nullptr;
    int id = load_texture_file(name, detail, &text);
    if (!id) {
        free(text);
        return 0;
    }
    const char *stored = nullptr;
    TextureEntry *e = (TextureEntry *)alloc_named(sizeof(TextureEntry), name, &stored);
    e->id = id;
    e->generation = g_texture_generation;
    e->bytes = (int32_t)(g_texture_memory - before);
    e->text = text;
    e->name = stored;
    // If listing fails the id is still returned, but it has no entry: tex_name_of does not know it
    // and the next tex_load reads the file anew.
    if (!ensure_list(&g_texture_list) || !array_append(&g_texture_list, &e)) {
        free(e->text);
        free(e);
    }
    return id;
}

// ---- images ----------------------------------------------------------------------------------

uint8_t *tex_read_image(const char *name, int detail, int *width, int *height)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f) {
        if (g_debug_level)
            con_printf("Can't open texture \"%.900s\"", name);
        return nullptr;
    }
    uint8_t *pixels = nullptr;
    int bpp = 0;
    char token[16];
    if (vfs_scanf(f, "%15s", token) == 1) {
        img_read_after_token(token, f, IMG_KIND_PPM | IMG_KIND_PREDICTIVE, 0, &pixels, width, height, &bpp);
    }
    vfs_close(f);
    if (!bpp && !img_read_png_texture(name, &pixels, width, height, &bpp, nullptr))
        return nullptr;
    // Reduction runs before the RGBA expansion, so fewer pixels are converted. It also updates
    // *width and *height, which the expansion needs to match the new block.
    pixels = tex_reduce_image_detail(pixels, width, height, bpp, detail);
    if (bpp == 3) {
        uint8_t *rgba = img_expand_rgb_to_rgba(pixels, *width, *height);
        free(pixels);
        pixels = rgba;
    }
    return pixels;
}

int tex_load_image(const char *name, uint8_t **pixels, int *width, int *height)
{
    if (!name)
        return 0;
    int detail = g_texture_detail;
    if (name[0] == '!') {
        name++;
        detail = 0;
    }
    int hit = find_cached<ImageEntry>(&g_image_list, name);
    if (hit >= 0) {
        ImageEntry *e = *(ImageEntry **)array_get(&g_image_list, hit);
        if (e->generation != 0 && e->generation != g_texture_generation)
            e->generation = g_texture_generation;
        *pixels = e->pixels;
        *width = e->width;
        *height = e->height;
        return 1;
    }
    int w = 0, h = 0;
    uint8_t *block = tex_read_image(name, detail, &w, &h);
    if (!block)
        return 0;
    const char *stored = nullptr;
    ImageEntry *e = (ImageEntry *)alloc_named(sizeof(ImageEntry), name, &stored);
    e->width = w;
    e->height = h;
    e->bytes_per_pixel = 4;
    e->pixels = block;
    e->generation = g_texture_generation;
    e->size = w * h * 4;
    e->name = stored;
    // An image that cannot be listed stays with the caller for good.
    if (!ensure_list(&g_image_list) || !array_append(&g_image_list, &e))
        free(e);
    *pixels = block;
    *width = w;
    *height = h;
    return 1;
}

// ---- names ---------------------------------------------------------------------------------------

static TextureEntry *entry_of(int id)
{
    if (!id)
        return nullptr;
    for (int i = 0; i < g_texture_list.count; i++) {
        TextureEntry *e = *(TextureEntry **)array_get(&g_texture_list, i);
        if (e->id == id)
            return e;
    }
    return nullptr;
}

const char *tex_name_of(int id)
{
    TextureEntry *e = entry_of(id);
    return e ? e->name : nullptr;
}

const char *tex_info_of(int id)
{
    TextureEntry *e = entry_of(id);
    return e ? e->text : nullptr;
}

const char *tex_image_name_of(const uint8_t *pixels)
{
    if (!pixels)
        return nullptr;
    for (int i = 0; i < g_image_list.count; i++) {
        ImageEntry *e = *(ImageEntry **)array_get(&g_image_list, i);
        if (e->pixels == pixels)
            return e->name;
    }
    return nullptr;
}

// No list is touched, so deleting a cached id would leave an entry that hands out the dead id on
// the next tex_load.
void tex_delete(int id)
{
    if (id <= 0 || !tex_gl_available())
        return;
    GLuint gl_id = (GLuint)id;
    glDeleteTextures(1, &gl_id);
}

// ---- purge -------------------------------------------------------------------------------------------

static bool outdated(int generation)
{
    return generation != 0 && generation != g_texture_generation;
}

// Textures go before animations because the last loop keeps an animation only while entry_of still
// finds its id. Each loop runs from the end, so a removal does not disturb the indices still to
// visit. g_texture_memory is left alone, since outdated entries are not part of the current
// generation's count.
void tex_purge_unused()
{
    bool gl = tex_gl_available();
    for (int i = g_texture_list.count - 1; i >= 0; i--) {
        TextureEntry *e = *(TextureEntry **)array_get(&g_texture_list, i);
        if (!outdated(e->generation))
            continue;
        if (g_debug_level)
            con_printf("deleting tid %d (%.900s)", e->id, e->name);
        if (gl) {
            GLuint id = (GLuint)e->id;
            glDeleteTextures(1, &id);
        }
        free(e->text);
        free(e);
        array_remove_at(&g_texture_list, i);
    }
    for (int i = g_image_list.count - 1; i >= 0; i--) {
        ImageEntry *e = *(ImageEntry **)array_get(&g_image_list, i);
        if (!outdated(e->generation))
            continue;
        if (g_debug_level)
            con_printf("deleting image %.900s", e->name);
        free(e->pixels);
        free(e);
        array_remove_at(&g_image_list, i);
    }
    for (int i = g_animation_list.count - 1; i >= 0; i--) {
        AnimatedTexture *a = *(AnimatedTexture **)array_get(&g_animation_list, i);
        if (entry_of(a->id))
            continue;
        if (g_debug_level)
            con_printf("deleting anim %d for tid %d", i, a->id);
        tex_free_animation(a);
        array_remove_at(&g_animation_list, i);
    }
}
