// The Terrain record and the files of a track folder: load, save and free.
#include "track/terrain_internal.h"

#include "files/vfs.h"
#include "gfx/image.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "util/bucket.h"
#include "util/ripemd160.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// ---- per program -------------------------------------------------------------------

static Terrain s_terrain;
Terrain *g_terrain = &s_terrain;
float g_terrain_detail = 0.125f;
TerrainGroundSteps g_terrain_ground;
TerrainLight g_terrain_light = {
    {0.57735026f, 0.57735026f, 0.57735026f}, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};

static void log_texture_memory(const char *when)
{
    log_printf("%lu bytes texture memory used %s\n", (unsigned long)g_texture_memory, when);
}

// ---- record lifecycle ----------------------------------------------------------------

static void reset_record(Terrain *t)
{
    // The pointers are overwritten, not freed, so terrain_free has to release their blocks before
    // it calls this.
    t->heights = nullptr;
    t->node_errors = nullptr;
    t->node_errors_next = nullptr;
    t->shading = nullptr;
    t->shadows = nullptr;
    t->tile_map = nullptr;
    t->decals = nullptr;
    memset(t->decal_buckets, 0, sizeof t->decal_buckets);
    memset(t->decal_merge, 0, sizeof t->decal_merge);
    memset(t->tile_textures, 0, sizeof t->tile_textures);
    memset(t->tile_images, 0, sizeof t->tile_images);
    memset(t->tile_image_width, 0, sizeof t->tile_image_width);
    memset(t->tile_image_height, 0, sizeof t->tile_image_height);
    memset(&t->error_pass, 0, sizeof t->error_pass);
    t->tile_count = 0;
    t->levels = 0;
    t->samples = 0;
    t->world_size = 0.0f;
    t->spacing = 0.0f;
    t->inverse_spacing = 0.0f;
    t->tile_size = 0.0f;
    t->heights_modified = 0;
    t->edit_lock = 0;
    t->ground_texture_method = TERRAIN_METHOD_NONE;
    // An empty path marks a record without a track; terrain_save_begin refuses to save it.
    t->track_path[0] = 0;
}

// The one record starts out as "no track loaded".
static const bool s_terrain_reset = (reset_record(&s_terrain), true);

// Works on a complete, partly loaded or empty record, because free() accepts null and every owned
// pointer starts out null. The record is reset at the end, so a second call finds nothing left to
// free.
void terrain_free(Terrain *t)
{
    // The hook runs first, while the record still holds its data.
    if (g_terrain_ground.release)
        g_terrain_ground.release(t);
    // A non-null decal array stands for the whole decal index: create_decal_index sets up the
    // merge arrays and the buckets along with it.
    if (t->decals) {
        // Each decal owns its pixels. Its name comes from the string pool and is not freed here.
        for (int i = 0; i < t->decals->count; i++)
            free(((Decal *)array_get(t->decals, i))->pixels);
        array_release(t->decals);
        free(t->decals);
        array_release(&t->decal_merge[0]);
        array_release(&t->decal_merge[1]);
        bucket_grid_release(t->decal_buckets);
    }
    // Goes over every slot, not just tile_count of them; unused slots are null.
    for (int i = 0; i < TERRAIN_MAX_TILES; i++)
        free(t->tile_images[i]);
    free(t->shadows);
    free(t->tile_map);
    free(t->shading);
    free(t->heights);
    free(t->node_errors);
    free(t->node_errors_next);
    reset_record(t);
}

// Returns null when the open fails, and prints a message only if `required` is set. Callers with a
// fallback or an optional file pass 0 and stay quiet.
VfsFile *terrain_open_track_file(const char *track_path, const char *name, const char *mode,
                                 int required)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", track_path, name);
    VfsFile *f = vfs_open(path, mode);
    if (!f && required)
        con_printf("Can't open '%.950s'", path);
    return f;
}

// ---- pieces of the load --------------------------------------------------------------

static bool header_is_valid(int n, float spacing, float min_height, float max_height)
{
    // The level count is checked first because it becomes an exponent here and a shift count in
    // load_height_field.
    if (n < TERRAIN_MIN_LEVELS || n > TERRAIN_MAX_LEVELS)
        return false;
    if (!std::isfinite(spacing) || !(spacing > 0.0f))
        return false;
    // Two finite heights can still overflow when subtracted, for example 3e38 and -3e38, and the
    // height scale is built from that difference.
    if (!std::isfinite(min_height) || !std::isfinite(max_height) ||
        !std::isfinite(max_height - min_height))
        return false;
    // This is the world size that load_height_field computes, 2 * 2^n * spacing; it must fit in a
    // float too.
    return std::isfinite(std::ldexp(spacing, n + 1));
}

// The body of "terrain.hf" after its ':': U*U little-endian 16-bit samples,
// read whole before anything is allocated for the grid. False when the file
// ends early: a header that promises a large field costs only what the file
// holds.
static bool read_inline_body(VfsFile *f, size_t bytes, std::vector<uint8_t> *out)
{
    out->clear();
    uint8_t chunk[1 << 16];
    while (out->size() < bytes) {
        // The last request is cut to what remains: 100000 bytes are read as 65536 and then 34464.
        const size_t want = std::min(sizeof chunk, bytes - out->size());
        const size_t got = vfs_read(f, chunk, want);
        out->insert(out->end(), chunk, chunk + got);
        if (got < want)
            return false;
    }
    return true;
}

// Expects body to hold two bytes for each of the U*U samples, which read_inline_body has ensured.
// The digest covers the raw bytes, before any scaling.
static void inline_heights(Terrain *t, const std::vector<uint8_t> &body, Ripemd160Ctx *digest)
{
    const size_t u = (size_t)t->samples;
    const float scale = (t->max_height - t->min_height) * TERRAIN_HEIGHT_QUANTUM;
    ripemd160_update(digest, body.data(), body.size());
    // The low byte comes first: 0x34 0x12 gives 0x1234 = 4660, so the height is the minimum plus
    // 4660 * scale.
    for (size_t i = 0; i < u * u; i++)
        t->heights[i] = t->min_height + (float)(body[2 * i] | (body[2 * i + 1] << 8)) * scale;
}

// Heights from "terrain.png" (any PNG read as 16-bit grey); a smaller image
// repeats its last column and row. Without a readable image every height is
// the minimum.
static void read_png_heights(Terrain *t, const char *track_path, Ripemd160Ctx *digest)
{
    char name[1024];
    snprintf(name, sizeof name, "%s/terrain.png", track_path);
    uint16_t *samples = nullptr;
    int w = 0, h = 0;
    size_t u = (size_t)t->samples;
    // On this path the digest receives no data at all.
    if (!img_read_png_gray16(name, &samples, &w, &h)) {
        for (size_t i = 0; i < u * u; i++)
            t->heights[i] = t->min_height;
        return;
    }
    float scale = (t->max_height - t->min_height) * TERRAIN_HEIGHT_QUANTUM;
    uint8_t *bytes = (uint8_t *)mem_alloc_or_die(u * 2);
    for (size_t z = 0; z < u; z++) {
        // Rows past the end of the image use its last one: with h = 3, z = 5 reads row 2. A larger
        // image contributes only its first U rows and columns.
        const uint16_t *src = samples + (z < (size_t)h ? z : (size_t)h - 1) * (size_t)w;
        float *out = t->heights + z * u;
        for (size_t x = 0; x < u; x++) {
            uint16_t v = src[x < (size_t)w ? x : (size_t)w - 1];
            // The samples are put back into low-byte-first order for the digest, so a PNG and an
            // inline body with the same samples give the same digest.
            bytes[2 * x] = (uint8_t)(v & 0xff);
            bytes[2 * x + 1] = (uint8_t)(v >> 8);
            out[x] = t->min_height + (float)v * scale;
        }
        ripemd160_update(digest, bytes, u * 2);
    }
    free(bytes);
    free(samples);
}

// Reads a shading image into a temporary block and copies it when it is
// exactly U x U; `halve` for "shading.ppm". 0 after the failure message.
static int read_shading(Terrain *t, VfsFile *f, int halve)
{
    uint8_t *image = nullptr;
    int w = 0, h = 0;
    if (!img_read_rgb(f, &image, &w, &h)) {
        con_print("Error reading shading");
        return 0;
    }
    // t->shading has room for exactly U*U*3 bytes, so the size must match before anything is
    // copied.
    if (w != t->samples || h != t->samples) {
        con_printf("Bad shading dimensions (%dx%d)", w, h);
        free(image);
        return 0;
    }
    size_t n = (size_t)w * (size_t)h * 3;
    // write_shading doubles the values again for "shading.ppm", but the lowest bit is lost: 201 is
    // kept as 100 and saved as 200.
    if (halve)
        for (size_t i = 0; i < n; i++)
            t->shading[i] = (uint8_t)(image[i] >> 1);
    else
        memcpy(t->shading, image, n);
    free(image);
    return 1;
}

static int read_shadows(Terrain *t, VfsFile *f)
{
    uint8_t *image = nullptr;
    int w = 0, h = 0;
    if (!img_read_pgm(f, &image, &w, &h)) {
        con_print("Error reading shadows");
        return 0;
    }
    if (w != t->samples || h != t->samples) {
        log_printf("Bad shadow dimensions (%dx%d)\n", w, h);
        free(image);
        return 0;
    }
    size_t n = (size_t)w * (size_t)h;
    // Inverted so that white (255) becomes 0, the same value load_shadows fills in when there is
    // no file.
    for (size_t i = 0; i < n; i++)
        t->shadows[i] = (uint8_t)(255 - image[i]);
    free(image);
    return 1;
}

// On failure the record is left as it is; the caller's fail_load releases whatever was created.
static bool create_decal_index(Terrain *t)
{
    t->decals = (GrowArray *)mem_alloc_or_die(sizeof(GrowArray));
    bool ok = array_create(t->decals, (int)sizeof(Decal)) != 0;
    // The call stands before `&& ok`, so each part is created even if an earlier one failed.
    // terrain_free releases all of them together and relies on that.
    ok = array_create(&t->decal_merge[0], (int)sizeof(int32_t)) && ok;
    ok = array_create(&t->decal_merge[1], (int)sizeof(int32_t)) && ok;
    ok = bucket_grid_create(t->decal_buckets) && ok;
    return ok;
}

// One decal per line; reading stops at the first line that does not give all
// six fields. A decal whose image is missing keeps its name (so a save writes
// it back); one with non-finite numbers is dropped.
static void read_decals(Terrain *t, VfsFile *f)
{
    char line[2048];
    // 1023 characters from the %1023s below plus the terminating NUL.
    char *name = (char *)mem_alloc_or_die(1024);
    while (vfs_gets(f, line, sizeof line)) {
        float v[5];
        // A blank in the format matches any amount of white space, even none, so the "[%f %f]"
        // form that write_decals produces reads back. The name ends at the first white space.
        if (sscanf(line, " [ %f %f ] %f %f %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], name) != 6)
            break;
        bool finite = true;
        for (float x : v)
            finite = finite && std::isfinite(x);
        if (!finite) {
            con_printf("Warning: bad decal values for '%.900s'", name);
            continue;
        }
        Decal d;
        // Clears the image fields as well, so they have defined values before the image is loaded.
        memset(&d, 0, sizeof d);
        d.x = v[0];
        d.z = v[1];
        d.angle = v[2];
        d.size = v[3];
        d.aspect = v[4];
        d.sin_angle = std::sin(d.angle);
        d.cos_angle = std::cos(d.angle);
        // The name buffer is reused for the next line, so the decal needs the pooled string
        // instead.
        d.name = str_pool_intern(name);
        terrain_load_ground_image(t, name, &d.pixels, &d.width, &d.height, &d.texture);
        // The array keeps its own copy of the decal, pixels pointer included. If the append fails,
        // nothing else refers to the pixels, so they are freed here.
        if (!array_append(t->decals, &d))
            free(d.pixels);
    }
    free(name);
}

// Leaves the record empty after a failed step, so a caller never sees half a track. The 0 lets
// terrain_load return the result directly.
static int fail_load(Terrain *t)
{
    terrain_free(t);
    return 0;
}

// ---- the load, one step per file ------------------------------------------------------------
//
// Each step reads one file (or a file and its fallback) into the record and
// gives 1, or 0 after its console message; the caller then frees the record.

// "terrain.hf": the grid parameters, the heights (inline or from
// "terrain.png") and their digest; the loaded step computes the node errors.
static int load_height_field(Terrain *t, const char *track_path)
{
    VfsFile *f = terrain_open_track_file(track_path, "terrain.hf", "rb", 1);
    if (!f)
        return 0;
    int n = 0;
    float spacing = 0.0f, min_height = 0.0f, max_height = 0.0f;
    // The blank at the end of the format skips white space after the fourth number, so the next
    // byte read is the marker.
    if (vfs_scanf(f, "%d %f %f %f ", &n, &spacing, &min_height, &max_height) != 4 ||
        !header_is_valid(n, spacing, min_height, max_height)) {
        con_print("Bad height field parameters");
        con_print("Error reading heights");
        vfs_close(f);
        return 0;
    }
    int marker = vfs_getc(f);
    std::vector<uint8_t> body;
    const size_t u = (size_t)terrain_samples_for_levels(n);
    // The body is read before the record is changed or the grid allocated. Any marker other than
    // ':', including the end of the file, means the heights come from "terrain.png".
    if (marker == ':' && !read_inline_body(f, u * u * 2, &body)) {
        con_print("Height field cut short");
        con_print("Error reading heights");
        vfs_close(f);
        return 0;
    }
    // terrain_load has checked the length, so the path is not cut.
    snprintf(t->track_path, sizeof t->track_path, "%s", track_path);
    t->levels = n;
    t->spacing = spacing;
    t->inverse_spacing = 1.0f / spacing;
    t->samples = terrain_samples_for_levels(n);
    // World size over tile size is 2^n, the tiles along one side. With n = 8 and spacing 1 the
    // world is 512 wide and a tile 2, giving 256 tiles a side, which agrees with the 4^n entries
    // of the tile map.
    t->world_size = 2.0f * (float)(1 << n) * spacing;
    t->tile_size = 2.0f * spacing;
    // A threshold of 0 or below would divide every node error by zero.
    t->detail_threshold =
        g_terrain_detail > 0.0f && std::isfinite(g_terrain_detail) ? g_terrain_detail : 0.125f;
    t->max_height = max_height;
    t->min_height = min_height;
    t->stored_min_height = min_height;
    t->error_pass.generation_wanted = 1;
    t->error_pass.generation = 0;
    t->error_pass.level = n;
    size_t nodes = (size_t)terrain_node_count(n);
    t->heights = (float *)mem_alloc_array_or_die(u * u, sizeof(float));

    Ripemd160Ctx digest;
    ripemd160_init(&digest);
    if (marker == ':')
        inline_heights(t, body, &digest);
    else
        read_png_heights(t, track_path, &digest);
    ripemd160_final(&digest);
    if (g_debug_level == 2) {
        // A RIPEMD-160 digest has 20 bytes: 40 hex digits and a NUL.
        char hex[41];
        ripemd160_to_hex(digest.digest, hex);
        log_printf("%s\n", hex);
    }

    t->node_errors = (float *)mem_alloc_array_or_die(nodes, sizeof(float));
    t->node_errors_next = (float *)mem_alloc_array_or_die(nodes, sizeof(float));
    memset(t->node_errors, 0, nodes * sizeof(float));
    memset(t->node_errors_next, 0, nodes * sizeof(float));
    vfs_close(f);
    return 1;
}

// "shadingx2.ppm", else "shading.ppm" at half scale.
static int load_shading(Terrain *t, const char *track_path)
{
    size_t u = (size_t)t->samples;
    // Three bytes per sample. If a later step fails, terrain_free releases the block.
    t->shading = (uint8_t *)mem_alloc_array_or_die(u * u, 3);
    VfsFile *f = terrain_open_track_file(track_path, "shadingx2.ppm", "rb", 0);
    int halve = 0;
    // "shadingx2.ppm" wins when both files exist. Only the second open reports a missing file, so
    // the message names "shading.ppm".
    if (!f) {
        f = terrain_open_track_file(track_path, "shading.ppm", "rb", 1);
        halve = 1;
        if (!f)
            return 0;
    }
    int ok = read_shading(t, f, halve);
    vfs_close(f);
    return ok;
}

// "tileinfo", else "texturelist"; a track needs at least one tile.
static int load_tiles(Terrain *t, const char *track_path)
{
    if (g_debug_level)
        log_texture_memory("before ground tiles loaded");
    VfsFile *f = terrain_open_track_file(track_path, "tileinfo", "rb", 0);
    if (f) {
        terrain_read_tileinfo(t, f);
    } else {
        f = terrain_open_track_file(track_path, "texturelist", "rb", 1);
        if (!f)
            return 0;
        terrain_read_texturelist(t, f);
    }
    vfs_close(f);
    if (g_debug_level)
        log_texture_memory("after ground tiles loaded");
    // load_tile_map clamps to tile_count - 1, so an empty tile list has to be refused before it
    // runs.
    if (t->tile_count < 1) {
        con_printf("No ground tiles in '%.950s'", track_path);
        return 0;
    }
    return 1;
}

// "tilemap": 4^n tile indices, each clamped below the tile count; missing
// entries are tile 0.
static int load_tile_map(Terrain *t, const char *track_path)
{
    VfsFile *f = terrain_open_track_file(track_path, "tilemap", "rb", 1);
    if (!f)
        return 0;
    // 4^n written as a shift by 2n: 3 levels give 64 entries.
    size_t tiles = (size_t)1 << (2 * t->levels);
    t->tile_map = (uint8_t *)mem_alloc_or_die(tiles);
    size_t got = vfs_read(f, t->tile_map, tiles);
    // A short file leaves the rest of the block unset, so it is zeroed before the clamp reads
    // every entry.
    memset(t->tile_map + got, 0, tiles - got);
    // With 4 tiles, an index of 9 becomes 3.
    for (size_t i = 0; i < tiles; i++)
        if (t->tile_map[i] >= t->tile_count)
            t->tile_map[i] = (uint8_t)(t->tile_count - 1);
    vfs_close(f);
    return 1;
}

// "shadows.pgm" (optional; none means fully lit).
static int load_shadows(Terrain *t, const char *track_path)
{
    size_t u = (size_t)t->samples;
    t->shadows = (uint8_t *)mem_alloc_or_die(u * u);
    VfsFile *f = terrain_open_track_file(track_path, "shadows.pgm", "rb", 0);
    if (!f) {
        // 0 means no shadow, as in the inverted values from read_shadows.
        memset(t->shadows, 0, u * u);
        return 1;
    }
    int ok = read_shadows(t, f);
    vfs_close(f);
    return ok;
}

// "decals" (optional: without it the decal array stays absent).
static int load_decals(Terrain *t, const char *track_path)
{
    VfsFile *f = terrain_open_track_file(track_path, "decals", "rb", 0);
    // A missing file counts as success. t->decals stays null, and a save then writes no "decals"
    // file.
    if (!f)
        return 1;
    if (!create_decal_index(t)) {
        con_print("Error reading decals");
        vfs_close(f);
        return 0;
    }
    read_decals(t, f);
    vfs_close(f);
    return 1;
}

// Returns 1 with a complete record, or 0 with an empty one. The order is fixed: the height field
// sets the sample and level counts that size the later blocks, and the tiles must be loaded before
// the tile map is clamped to their number.
int terrain_load(Terrain *t, const char *track_path, int method)
{
    // The old track is dropped before the path is checked, so a refused path also leaves no track
    // loaded. It clears t->track_path too, so that buffer must not be passed as `track_path`.
    terrain_free(t);
    if (!track_path || strlen(track_path) >= sizeof t->track_path || !vfs_name_is_safe(track_path)) {
        con_printf("Can't open '%.950s/terrain.hf'", track_path ? track_path : "");
        return 0;
    }
    if (!load_height_field(t, track_path))
        return fail_load(t);
    // The hook sees the grid and the heights but no images yet. Its answer is stored before the
    // tiles are read.
    t->ground_texture_method =
        g_terrain_ground.begin ? g_terrain_ground.begin(t, method) : TERRAIN_METHOD_SOFTWARE;
    if (!load_shading(t, track_path) || !load_tiles(t, track_path) || !load_tile_map(t, track_path) ||
        !load_shadows(t, track_path))
        return fail_load(t);
    // Shading, tiles, tile map and shadows are all in place here; decals are not.
    if (g_terrain_ground.make)
        g_terrain_ground.make(t);
    if (!load_decals(t, track_path))
        return fail_load(t);
    // Called only once nothing can fail any more, with the decals present if the track has them.
    if (g_terrain_ground.loaded)
        g_terrain_ground.loaded(t);
    return 1;
}

// ---- the save ---------------------------------------------------------------------------

enum SaveFile { SAVE_HF, SAVE_PNG, SAVE_SHADING, SAVE_SHADINGX2, SAVE_TILEMAP, SAVE_DECALS, SAVE_COUNT };
static_assert(SAVE_COUNT == TERRAIN_SAVE_FILES, "the save names every terrain file");

// Indexed by SaveFile, so both lists must keep the same order. The decals have to stay last
// because terrain_save_begin leaves them out by shortening its count.
static const char *const s_save_names[SAVE_COUNT] = {
    "terrain.hf", "terrain.png", "shading.ppm", "shadingx2.ppm", "tilemap", "decals",
};

// Writes a binary PPM. `doubled` undoes the halving that load_shading applies to "shading.ppm";
// without it the stored bytes go out unchanged.
static bool write_shading(VfsFile *f, const Terrain *t, int doubled)
{
    if (vfs_printf(f, "P6\n%d %d\n255\n", t->samples, t->samples) < 0)
        return false;
    size_t n = (size_t)t->samples * (size_t)t->samples * 3;
    if (!doubled)
        return vfs_write(f, t->shading, n) == n;
    uint8_t buffer[4096];
    for (size_t at = 0; at < n;) {
        size_t chunk = n - at < sizeof buffer ? n - at : sizeof buffer;
        for (size_t i = 0; i < chunk; i++) {
            // Doubling can pass the byte range, so it is capped: 100 becomes 200, but 200 becomes
            // 255, not 400.
            unsigned b = (unsigned)t->shading[at + i] * 2;
            buffer[i] = (uint8_t)(b > 255 ? 255 : b);
        }
        if (vfs_write(f, buffer, chunk) != chunk)
            return false;
        at += chunk;
    }
    return true;
}

static bool write_heights_png(VfsFile *f, const Terrain *t)
{
    size_t n = (size_t)t->samples * (size_t)t->samples;
    uint16_t *q = (uint16_t *)mem_alloc_array_or_die(n, sizeof(uint16_t));
    float range = t->max_height - t->min_height;
    for (size_t i = 0; i < n; i++) {
        if (range > 0.0f) {
            // Maps the height range to 0..65535, and the added 0.5 rounds to the nearest step.
            // With a range of 0 to 100, a height of 50 gives 32767.5 + 0.5 = 32768.
            float v = (t->heights[i] - t->min_height) * 65535.0f / range + 0.5f;
            // Written as !(v > 0) so that a NaN also becomes 0; converting one to int would be
            // undefined.
            q[i] = (uint16_t)(!(v > 0.0f) ? 0 : (v >= 65535.0f ? 65535 : (int)v));
        } else {
            // A flat field has no range to divide by. Sample 0 loads back as the minimum, which is
            // the height of the whole field.
            q[i] = 0;
        }
    }
    int ok = img_write_png_gray16_to(f, q, t->samples, t->samples);
    free(q);
    return ok != 0;
}

static bool write_decals(VfsFile *f, const Terrain *t)
{
    for (int i = 0; i < t->decals->count; i++) {
        const Decal *d = (const Decal *)array_get(t->decals, i);
        // One line per decal in the field order read_decals expects. The sine and cosine are left
        // out because loading computes them from the angle.
        if (vfs_printf(f, "[%f %f] %f %f %f %s\n", d->x, d->z, d->angle, d->size, d->aspect,
                       d->name ? d->name : "") < 0)
            return false;
    }
    return true;
}

// Writes every file in full without replacing the old ones. On success it returns the number of
// files, and the caller must then commit or abort them. On failure it has aborted them itself,
// printed a message and returned -1. Shadows and the tile list are not among the files saved.
int terrain_save_begin(Terrain *t, VfsFile **files, const char **names, int capacity)
{
    if (!t->heights || !t->shading || !t->tile_map || !t->track_path[0] || capacity < TERRAIN_SAVE_FILES) {
        con_print("Can't open 'terrain.hf'");
        return -1;
    }
    // Non-finite heights (never written by the game) are left out of the
    // range and stored as the minimum, so the saved track stays loadable.
    size_t n = (size_t)t->samples * (size_t)t->samples;
    // The limits start out crossed, so the first finite height sets both.
    float lo = INFINITY, hi = -INFINITY;
    for (size_t i = 0; i < n; i++) {
        float h = t->heights[i];
        if (!std::isfinite(h))
            continue;
        lo = h < lo ? h : lo;
        hi = h > hi ? h : hi;
    }
    // Still crossed means that no height was finite.
    if (!(lo <= hi))
        lo = hi = 0.0f;
    // Stored before any file is written, because the header and the PNG samples must use the same
    // range for the heights to load back correctly.
    t->min_height = lo;
    t->stored_min_height = lo;
    t->max_height = hi;

    int count = t->decals ? SAVE_COUNT : SAVE_DECALS;
    // Null marks a file that was never opened, which the cleanup below relies on.
    for (int i = 0; i < capacity; i++)
        files[i] = nullptr;
    bool ok = true;
    // Stays -1 when a file cannot be opened, since that case has already printed its own message.
    int failed = -1;
    for (int i = 0; i < count && ok; i++) {
        char path[1024];
        snprintf(path, sizeof path, "%s/%s", t->track_path, s_save_names[i]);
        names[i] = s_save_names[i];
        files[i] = vfs_save_begin(path);
        if (!files[i]) {
            con_printf("Can't open '%s'", s_save_names[i]);
            ok = false;
            break;
        }
        VfsFile *f = files[i];
        switch (i) {
        case SAVE_HF:
            // No ':' follows the numbers, so a later load takes the heights from "terrain.png",
            // which is written next.
            ok = vfs_printf(f, "%d %f %f %f\n", t->levels, t->spacing, t->min_height, t->max_height) >= 0;
            break;
        case SAVE_PNG:
            ok = write_heights_png(f, t);
            break;
        case SAVE_SHADING:
            ok = write_shading(f, t, 1);
            break;
        case SAVE_SHADINGX2:
            ok = write_shading(f, t, 0);
            break;
        case SAVE_TILEMAP: {
            size_t tiles = (size_t)1 << (2 * t->levels);
            ok = vfs_write(f, t->tile_map, tiles) == tiles;
            break;
        }
        case SAVE_DECALS:
            ok = write_decals(f, t);
            break;
        }
        // Flushing makes an error in buffered data show up here, while every file can still be
        // abandoned.
        ok = ok && vfs_flush(f) == 0;
        if (!ok)
            failed = i;
    }
    if (!ok) {
        if (failed >= 0)
            con_printf("Error writing '%s'", s_save_names[failed]);
        // One failure abandons the files already written as well, so the track on disk never mixes
        // old and new data.
        for (int i = 0; i < count; i++) {
            if (files[i])
                vfs_save_abort(files[i]);
            files[i] = nullptr;
        }
        return -1;
    }
    return count;
}

// Returns 1 when all files were replaced, and 0 after a console message.
int terrain_save(Terrain *t)
{
    VfsFile *files[TERRAIN_SAVE_FILES];
    const char *names[TERRAIN_SAVE_FILES];
    const int count = terrain_save_begin(t, files, names, TERRAIN_SAVE_FILES);
    // terrain_save_begin has already cleaned up and reported the problem.
    if (count < 0)
        return 0;
    // Everything is written; the new files replace the old ones only when
    // every one of them is safely on disk.
    int failed = 0;
    if (!vfs_save_commit_all(files, count, &failed)) {
        con_printf("Error writing '%s'", names[failed]);
        return 0;
    }
    return 1;
}
