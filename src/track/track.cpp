// Track load and unload and the track digest.
#include "track/track.h"

#include "files/vfs.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "track/shape.h"
#include "track/terrain.h"
#include "util/ripemd160.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Builds the current track from the folder in g_track_dir and tears it down again, with the
// results in module-wide globals. track_load works in a fixed order: terrain, timing gates, roost
// billboards, flaggers, file billboards, statues, lighting, map and then the object grid over the
// finished statues. On the way it feeds chosen files to one RIPEMD-160 context, where the order of
// input affects the result. s_track_arrays tells whether the arrays exist, so a new load first
// clears what an earlier one left, even a failed one.
const char *g_track_dir;
char **g_track_dirs;
char **g_track_names;
int g_track_count;
int g_track_ground_method = TERRAIN_METHOD_SOFTWARE;

const char *g_track_long_name;
uint8_t g_track_digest[20];
int g_map_texture;
int g_track_roost_billboard[TRACK_ROOST_BILLBOARDS];

// 1 from the creation of the track arrays to the unload.
static int s_track_arrays;

static constexpr int DIGEST_BLOCK = 1024;

// "@" + dir + "/" + name.
static std::string track_path(const char *dir, const char *name)
{
    return std::string("@") + dir + "/" + name;
}

// Feeds the whole content of `name` (decompressed when gzip) to the digest;
// a file that cannot be opened adds nothing.
static void digest_file(Ripemd160Ctx *ctx, const std::string &name)
{
    VfsFile *f = vfs_open(name.c_str(), "rb");
    if (!f)
        return;
    unsigned char block[DIGEST_BLOCK];
    size_t n;
    while ((n = vfs_read(f, block, sizeof(block))) > 0)
        ripemd160_update(ctx, block, n);
    vfs_close(f);
}

static void log_texture_memory(const char *when)
{
    if (g_debug_level)
        log_printf("%lu bytes texture memory used after %s creation\n", (unsigned long)g_texture_memory,
                   when);
}

int track_is_discovered(const char *folder)
{
    // A null folder ends the loop at once and gives 0.
    for (int i = 0; folder && i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], folder) == 0)
            return 1;
    return 0;
}

const char *track_display_name(const char *folder)
{
    for (int i = 0; folder && i < g_track_count; i++)
        if (strcmp(g_track_dirs[i], folder) == 0)
            return g_track_names[i];
    return folder;
}

static int method_for_terrain()
{
    int m = g_track_ground_method;
    return m >= TERRAIN_METHOD_SOFTWARE && m <= TERRAIN_METHOD_HARDWARE_DIRECT ? m : TERRAIN_METHOD_SOFTWARE;
}

int track_load()
{
    if (s_track_arrays)
        track_unload();
    // track_unload leaves g_track_dir alone, so the folder chosen by the caller is still there
    // after the unload above.
    const char *dir = g_track_dir;
    g_track_long_name = dir ? track_display_name(dir) : nullptr;

    Ripemd160Ctx digest;
    ripemd160_init(&digest);
    track_scenery_create();
    objgrid_create();
    // Set before the first failure return, so the arrays just created are freed by the next load.
    s_track_arrays = 1;

    // The folder name comes from outside (command line, settings, a peer).
    if (!dir || !vfs_name_is_safe(track_path(dir, "terrain.hf").c_str())) {
        if (dir)
            con_printf("Bad track folder name '%.900s'", dir);
        g_track_long_name = nullptr;
        g_track_dir = nullptr;
        return 0;
    }

    static const char *const TERRAIN_FILES[] = {"terrain.hf", "terrain.png", "texturelist", "tilemap",
                                                "tileinfo"};
    // A missing file leaves no mark in the digest, and reordering this list would change the
    // result.
    for (const char *name : TERRAIN_FILES)
        digest_file(&digest, track_path(dir, name));

    std::string folder = std::string("@") + dir;
    if (g_debug_level)
        log_printf("Loading '%s'\n", folder.c_str());
    if (!terrain_load(g_terrain, folder.c_str(), method_for_terrain())) {
        g_track_long_name = nullptr;
        g_track_dir = nullptr;
        return 0;
    }
    log_texture_memory("hf");

    std::string gates = track_path(dir, "timing_gates");
    digest_file(&digest, gates);
    track_read_timing_gates(gates.c_str());

    // Added before the flaggers and file billboards, so the roost gets the first indices of
    // g_billboards.
    for (int k = 0; k < TRACK_ROOST_BILLBOARDS; k++)
        g_track_roost_billboard[k] = track_add_billboard(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, nullptr);

    track_read_flaggers(track_path(dir, "flaggers").c_str());
    log_texture_memory("flagger");
    // Taken after the start-gate statues and flagger billboards exist and before the files are
    // read, so the writers can tell generated objects from those of the files.
    g_first_file_statue = g_statues.count;
    g_first_file_billboard = g_billboards.count;
    track_read_billboards(track_path(dir, "billboards").c_str());
    log_texture_memory("billboard");

    std::string statues = track_path(dir, "statues");
    digest_file(&digest, statues);
    track_read_statues(statues.c_str());
    log_texture_memory("statue");

    track_read_lighting(track_path(dir, "lighting").c_str());
    g_map_texture = g_track_loaders.texture ? g_track_loaders.texture(track_path(dir, "map.png").c_str()) : 0;
    track_objgrid_rebuild();

    // Each distinct shape file once, in statue order.
    std::vector<const char *> shapes;
    for (int i = 0; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        if (!s->shape)
            continue;
        const char *name = shape_get_name(s->shape);
        bool seen = false;
        // Compared by text, because each statue holds its own copy of a shape. Statues with shapes
        // a, b, a add file a and then b.
        for (const char *other : shapes)
            seen = seen || strcmp(other, name) == 0;
        if (!seen) {
            shapes.push_back(name);
            digest_file(&digest, name);
        }
    }
    // The flaggers, billboards, lighting and map are not part of the digest. A failed load returns
    // earlier and leaves g_track_digest as it was.
    ripemd160_final(&digest);
    memcpy(g_track_digest, digest.digest, sizeof(g_track_digest));
    return 1;
}

void track_unload()
{
    log_printf("Deallocating track\n");
    track_free_timing();
    objgrid_free();
    track_scenery_free();
    g_start_gate_count = 0;
    // The billboards these indices pointed to were freed above.
    g_start_flagger.billboard = -1;
    g_lap_flagger.billboard = -1;
    g_map_texture = 0;
    g_track_long_name = nullptr;
    terrain_free(g_terrain);
    s_track_arrays = 0;
    log_printf("Finished deallocating track\n");
}
