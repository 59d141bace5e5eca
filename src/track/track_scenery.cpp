// Scenery: billboards, statues and flaggers, their files and writers, and
// the object grid of statues.
#include "track/track.h"

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "track/shape.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Holds the billboards, statues and flaggers of a track, reads them from text files, writes
// billboards and statues back, and enters statues into the object grid. track_scenery_create has
// to run first, because the adders refuse arrays whose element size is not set. Readers check the
// numbers and names, then go through track_add_billboard and track_add_statue, which take heights
// from g_terrain, so the terrain must be in place before. Flaggers refer to their billboards by
// index.
TrackLoaders g_track_loaders;
// Holds two entries for each billboard, so its count is twice that of g_billboards.
GrowArray g_billboard_sort;
GrowArray g_billboards;
GrowArray g_statues;
GrowArray g_flaggers;
// A billboard index of -1, here and in g_lap_flagger, means there is no such flagger.
StartFlagger g_start_flagger;
LapFlagger g_lap_flagger;
// The writers start at this index and at g_first_file_billboard; entries below them are not saved.
int g_first_file_statue;
int g_first_file_billboard;

// From this value up, a statue's angle also encodes a distance; see track_add_statue.
static constexpr float FACE_CAMERA_ANGLE = 3.25f;

// ---- helpers -----------------------------------------------------------------------

static int load_texture(const char *name)
{
    return name && g_track_loaders.texture ? g_track_loaders.texture(name) : 0;
}

static float ground_height(float x, float z)
{
    return terrain_height_at(g_terrain, x, z);
}

static bool all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A name read from a scenery file: NULL for "null" or a name that fails the
// file-name check (with a warning naming the file); else the pooled name.
static const char *file_name_or_null(const char *name, const char *path)
{
    // "null" is what track_write_statues puts down for an absent name, so a written file reads
    // back to the same null pointers.
    if (!name || !name[0] || strcmp(name, "null") == 0)
        return nullptr;
    if (!vfs_name_is_safe(name)) {
        con_printf("Warning: '%.400s': bad file name '%.400s' ignored", path, name);
        return nullptr;
    }
    // The readers reuse their name buffers for the next entry, so the text must move to the pool
    // to outlive the call.
    return str_pool_intern(name);
}

// Guards the strtoul call on a tint, which by itself would also take leading spaces, a sign or an
// "0x" prefix.
static bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// "@" + g_track_dir + "/" + name, or an empty text when no track folder is set.
static std::string track_file_name(const char *name)
{
    // The writers take the empty text as a failed open and return 0.
    if (!g_track_dir)
        return std::string();
    return std::string("@") + g_track_dir + "/" + name;
}

// ---- arrays -------------------------------------------------------------------------

int track_scenery_create()
{
    // Using &= instead of && lets the remaining arrays be created even after one fails, while the
    // result still reports the failure.
    int ok = array_create(&g_billboard_sort, (int)sizeof(int32_t));
    ok &= array_create(&g_billboards, (int)sizeof(Billboard));
    ok &= array_create(&g_statues, (int)sizeof(Statue));
    ok &= array_create(&g_flaggers, (int)sizeof(Flagger));
    ok &= array_create(&g_lens_flares, (int)sizeof(LensFlare));
    return ok;
}

void track_scenery_free()
{
    // Each statue owns its shape copy, and the only pointer to it is in the array, so the copies
    // must be freed before g_statues is released.
    for (int i = 0; i < g_statues.count; i++) {
        Statue *s = (Statue *)array_get(&g_statues, i);
        shape_free_copy(s->shape);
        s->shape = nullptr;
    }
    array_release(&g_lens_flares);
    array_release(&g_statues);
    array_release(&g_billboards);
    array_release(&g_billboard_sort);
    array_release(&g_flaggers);
    // Old start indices would make the writers skip entries of the next track.
    g_first_file_statue = g_first_file_billboard = 0;
}

// ---- billboards ------------------------------------------------------------------------

int track_add_billboard(float x, float offset, float z, float height, float width_factor,
                        const char *name)
{
    // The element sizes match only after track_scenery_create; before that the call fails without
    // touching the arrays.
    if (g_billboards.element_size != (int)sizeof(Billboard) ||
        g_billboard_sort.element_size != (int)sizeof(int32_t))
        return -1;
    Billboard b;
    memset(&b, 0, sizeof(b));
    b.tint[0] = b.tint[1] = b.tint[2] = b.tint[3] = 255;
    // Splits a tint off the name: "#ff8000#tree.png" gives 0xff8000, so the tint is 255, 128, 0
    // and the name "tree.png". The length test comes first so that name[7] lies inside the text.
    // If one of the six characters is not a hex digit, the whole text stays the name.
    if (name && strlen(name) > 7 && name[0] == '#' && name[7] == '#') {
        bool hex = true;
        for (int i = 1; i <= 6; i++)
            hex = hex && is_hex_digit(name[i]);
        if (hex) {
            unsigned long rgb = strtoul(std::string(name + 1, 6).c_str(), nullptr, 16);
            b.tint[0] = (uint8_t)(rgb >> 16);
            b.tint[1] = (uint8_t)(rgb >> 8);
            b.tint[2] = (uint8_t)rgb;
            name += 8;
        }
    }
    // The name can be empty here even if the argument was not, as with "#ff8000#" alone.
    b.texture_name = name && name[0] ? str_pool_intern(name) : nullptr;
    b.texture = load_texture(b.texture_name);
    b.x = x;
    // The ground height is added once, at creation. The bare offset is kept too, because that is
    // what track_write_billboards saves; saving y would add the ground height again on the next
    // read.
    b.y = ground_height(x, z) + offset;
    b.z = z;
    b.height = height;
    b.height_offset = offset;
    b.width_factor = width_factor;

    // Both arrays must take the billboard, or neither does.
    int32_t zero = 0;
    int sort_count = g_billboard_sort.count;
    // The billboard goes in last, so a failure at any of the three steps leaves at most the sort
    // entries to undo, and resetting their count does that.
    if (!array_append(&g_billboard_sort, &zero) || !array_append(&g_billboard_sort, &zero) ||
        !array_append(&g_billboards, &b)) {
        g_billboard_sort.count = sort_count;
        return -1;
    }
    return g_billboards.count - 1;
}

void track_read_billboards(const char *path)
{
    VfsFile *f = vfs_open(path, "rb");
    if (!f)
        return;
    float v[5];
    char name[TRACK_NAME_BYTES];
    // Six conversions make an entry: five numbers and a name. The loop ends at the first entry
    // that does not fit the pattern, as well as at the end of the file.
    while (vfs_scanf(f, "[ %f %f %f ] %f %f %1023s ", &v[0], &v[1], &v[2], &v[3], &v[4], name) == 6) {
        if (!all_finite(v, 5)) {
            con_printf("Warning: '%.800s': billboard with a bad number ignored", path);
            // The entry has been consumed in full, so reading can go on with the next one.
            continue;
        }
        // The check applies to the file name behind a tint prefix.
        const char *file = name;
        if (strlen(name) > 7 && name[0] == '#' && name[7] == '#')
            file = name + 8;
        if (!vfs_name_is_safe(file)) {
            con_printf("Warning: '%.400s': bad file name '%.400s' ignored", path, name);
            continue;
        }
        if (track_add_billboard(v[0], v[1], v[2], v[3], v[4], name) < 0) {
            con_printf("Warning: '%.800s': no room for more billboards", path);
            break;
        }
    }
    vfs_close(f);
}

int track_write_billboards()
{
    std::string name = track_file_name("billboards");
    VfsFile *f = name.empty() ? nullptr : vfs_save_begin(name.c_str());
    if (!f) {
        con_print("Can't open 'billboards'\n");
        return 0;
    }
    for (int i = g_first_file_billboard; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)array_get(&g_billboards, i);
        // A line without a name would break the six-field pattern, and the reader would take the
        // start of the next line for the name.
        if (!b->texture_name)
            continue;
        vfs_printf(f, "[%f %f %f] %f %f ", b->x, b->height_offset, b->z, b->height, b->width_factor);
        // White is the untinted state, so the prefix is left out. A tint of 255, 128, 0 is written
        // as "#ff8000#", the form track_add_billboard splits off again.
        if (b->tint[0] != 255 || b->tint[1] != 255 || b->tint[2] != 255)
            vfs_printf(f, "#%02x%02x%02x#%s\n", b->tint[0], b->tint[1], b->tint[2], b->texture_name);
        else
            vfs_printf(f, "%s\n", b->texture_name);
    }
    // Success is reported only once the commit has worked, so a failed write also returns 0.
    if (!vfs_save_commit(f)) {
        con_print("Can't write 'billboards'\n");
        return 0;
    }
    return 1;
}

// ---- statues ---------------------------------------------------------------------------

int track_load_texture_variant(const char *name, const char *tail, const char *replacement)
{
    if (!name || !tail || !replacement)
        return 0;
    // The variant is a heap string owned here; it has to stay alive until the load returns and is
    // freed on the way out.
    char *variant = str_replace_suffix(name, tail, replacement);
    if (!variant)
        return 0;
    int id = load_texture(variant);
    free(variant);
    return id;
}

static bool ends_with(const char *text, const char *suffix)
{
    size_t n = strlen(text), m = strlen(suffix);
    // The length test has to come first: with a text shorter than the suffix, n - m would wrap
    // around and point outside it.
    return n >= m && memcmp(text + n - m, suffix, m) == 0;
}

// Tries `name` with its tail from the last `mark` replaced by `kind` + each
// of the three extensions (after `middle`), in the order .seq, .png, .ppm.
static int try_variants(const char *name, char mark, const char *kind, const char *middle)
{
    // With "wall.png", mark '.', kind "_norm" and an empty middle, the names tried are
    // "wall_norm.seq", "wall_norm.png" and "wall_norm.ppm". The first non-zero id wins. A name
    // without the mark gives 0 and no load is tried.
    const char *tail = strrchr(name, mark);
    if (!tail)
        return 0;
    static const char *const extensions[] = {".seq", ".png", ".ppm"};
    for (const char *ext : extensions) {
        std::string replacement = std::string(kind) + middle + ext;
        int id = track_load_texture_variant(name, tail, replacement.c_str());
        if (id)
            return id;
    }
    return 0;
}

// The normal ("_norm") or specular ("_spec") map that goes with a statue's
// texture, or with its model when the texture has none.
static int find_statue_map(const char *texture_name, const char *model_name, const char *kind)
{
    int id;
    // The "-repeat" ending has to stay last in the map's name, so the cut is made at the last '-'
    // and not at the dot: "brick-repeat.png" leads to "brick_norm-repeat.seq" and so on.
    if (ends_with(texture_name, "-repeat.png") || ends_with(texture_name, "-repeat.ppm") ||
        ends_with(texture_name, "-repeat.seq"))
        id = try_variants(texture_name, '-', kind, "-repeat");
    else
        id = try_variants(texture_name, '.', kind, "");
    if (!id && model_name)
        id = try_variants(model_name, '.', kind, "");
    return id;
}

// Derives y and the rotation from x, z, angle and height_offset, so those four must be set before
// the call. Calling it again after one of them or the terrain has changed gives a fresh placement.
void track_place_statue(Statue *statue)
{
    statue->y = ground_height(statue->x, statue->z) + statue->height_offset;
    terrain_object_basis(statue->rotation, statue->x, statue->z, statue->angle);
}

int track_add_statue(float x, float offset, float z, float angle, const char *model_name,
                     const char *texture_name, const char *shape_name)
{
    if (g_statues.element_size != (int)sizeof(Statue))
        return -1;
    Statue s;
    memset(&s, 0, sizeof(s));
    s.model_name = model_name ? str_pool_intern(model_name) : nullptr;
    s.texture_name = texture_name ? str_pool_intern(texture_name) : nullptr;
    s.shape_name = shape_name ? str_pool_intern(shape_name) : nullptr;
    // An angle of 5 gives a distance of 32, while 1.5 is below the limit and gives 0. The angle
    // itself is stored unchanged further down, so the writer can save it as it was read.
    s.face_camera_distance = angle >= FACE_CAMERA_ANGLE ? powf(2.0f, angle) : 0.0f;
    if (s.model_name && g_track_loaders.model)
        s.model = g_track_loaders.model(s.model_name);
    // Without a model the texture and both maps keep the 0 from the memset.
    if (s.model && s.texture_name) {
        s.texture = load_texture(s.texture_name);
        if (!g_shaders_enabled || g_texture_units >= 2)
            s.normal_map = find_statue_map(s.texture_name, s.model_name, "_norm");
        if (!g_shaders_enabled || g_texture_units >= 3)
            s.specular_map = find_statue_map(s.texture_name, s.model_name, "_spec");
    }
    if (s.shape_name) {
        // A missing shape is not fatal: the statue is still added, but track_objgrid_insert will
        // pass over it.
        s.shape = shape_load_copy(s.shape_name);
        if (!s.shape)
            con_printf("Warning: missing shape file %.900s", s.shape_name);
    }
    s.x = x;
    s.z = z;
    s.height_offset = offset;
    s.angle = angle;
    s.last_contact_tick = 0;
    track_place_statue(&s);
    if (!array_append(&g_statues, &s)) {
        // The failed statue was the only owner of its shape copy, so the copy has to be freed
        // here.
        shape_free_copy(s.shape);
        return -1;
    }
    return g_statues.count - 1;
}

void track_read_statues(const char *path)
{
    VfsFile *f = vfs_open(path, "rb");
    if (!f)
        return;
    float v[4];
    char model[TRACK_NAME_BYTES], texture[TRACK_NAME_BYTES], shape[TRACK_NAME_BYTES];
    while (vfs_scanf(f, "[ %f %f %f ] %f %1023s %1023s %1023s ", &v[0], &v[1], &v[2], &v[3], model,
                     texture, shape) == 7) {
        if (!all_finite(v, 4)) {
            con_printf("Warning: '%.800s': statue with a bad number ignored", path);
            continue;
        }
        if (track_add_statue(v[0], v[1], v[2], v[3], file_name_or_null(model, path),
                             file_name_or_null(texture, path), file_name_or_null(shape, path)) < 0) {
            con_printf("Warning: '%.800s': no room for more statues", path);
            break;
        }
    }
    vfs_close(f);
}

int track_write_statues()
{
    std::string name = track_file_name("statues");
    VfsFile *f = name.empty() ? nullptr : vfs_save_begin(name.c_str());
    if (!f) {
        con_print("Can't open 'statues'\n");
        return 0;
    }
    // Saves the offset and not y, for the same reason as with billboards. The "null" words keep
    // seven fields on the line, which the reader insists on.
    for (int i = g_first_file_statue; i < g_statues.count; i++) {
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        vfs_printf(f, "[%f %f %f] %f %s %s %s\n", s->x, s->height_offset, s->z, s->angle,
                   s->model_name ? s->model_name : "null", s->texture_name ? s->texture_name : "null",
                   s->shape_name ? s->shape_name : "null");
    }
    if (!vfs_save_commit(f)) {
        con_print("Can't write 'statues'\n");
        return 0;
    }
    return 1;
}

// ---- flaggers ----------------------------------------------------------------------------

// Reads `count` names; false when one is missing or fails the name check.
static bool read_names(VfsFile *f, const char *path, char names[][TRACK_NAME_BYTES], int count)
{
    for (int i = 0; i < count; i++) {
        // On failure part of the names may already be consumed; the callers give up the rest of
        // the file.
        if (vfs_scanf(f, " %1023s ", names[i]) != 1)
            return false;
        if (!vfs_name_is_safe(names[i])) {
            con_printf("Warning: '%.400s': bad file name '%.400s'", path, names[i]);
            return false;
        }
    }
    return true;
}

// Brings an index into -1 .. g_checkpoint_count - 1. With 5 checkpoints, 9 becomes 4 and -7
// becomes -1; with none, the result is -1 for every index.
static int clamp_checkpoint_index(int index)
{
    if (index < -1)
        return -1;
    return index < g_checkpoint_count - 1 ? index : g_checkpoint_count - 1;
}

void track_read_flaggers(const char *path)
{
    // Reset before the file is opened, so a missing or broken file leaves no flagger of an earlier
    // track behind.
    g_start_flagger.billboard = -1;
    memset(g_start_flagger.textures, 0, sizeof(g_start_flagger.textures));
    memset(g_start_flagger.start, 0, sizeof(g_start_flagger.start));
    memset(g_start_flagger.end, 0, sizeof(g_start_flagger.end));
    g_start_flagger.walk_time = 1.0f;
    g_lap_flagger.billboard = -1;
    memset(g_lap_flagger.textures, 0, sizeof(g_lap_flagger.textures));

    VfsFile *f = vfs_open(path, "rb");
    if (!f)
        return;
    char names[5][TRACK_NAME_BYTES];
    float v[9];
    // Start flagger.
    if (vfs_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                  &v[6], &v[7], &v[8]) != 9 ||
        !read_names(f, path, names, 5)) {
        vfs_close(f);
        return;
    }
    if (!all_finite(v, 9)) {
        con_printf("Warning: '%.800s': start flagger with a bad number", path);
        vfs_close(f);
        return;
    }
    // The flagger first stands at its start point with the first of its five textures. v[6] and
    // v[7] are the height and width factor, v[8] the walk time. A failed add gives -1, the same
    // value as no flagger.
    g_start_flagger.billboard = track_add_billboard(v[0], v[1], v[2], v[6], v[7], names[0]);
    for (int i = 0; i < 3; i++) {
        // The middle number was passed above as the offset from the ground, so it is not an
        // absolute height.
        g_start_flagger.start[i] = v[i];
        g_start_flagger.end[i] = v[3 + i];
    }
    g_start_flagger.walk_time = v[8];
    for (int i = 0; i < 5; i++)
        g_start_flagger.textures[i] = load_texture(names[i]);

    // Lap flagger.
    if (vfs_scanf(f, " [ %f %f %f ] %f %f ", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5 ||
        !read_names(f, path, names, 4)) {
        vfs_close(f);
        return;
    }
    if (!all_finite(v, 5)) {
        con_printf("Warning: '%.800s': lap flagger with a bad number", path);
        vfs_close(f);
        return;
    }
    g_lap_flagger.billboard = track_add_billboard(v[0], v[1], v[2], v[3], v[4], names[0]);
    for (int i = 0; i < 4; i++)
        g_lap_flagger.textures[i] = load_texture(names[i]);

    // Flaggers at checkpoints.
    int index[4];
    // Five numbers and four indices make nine. The names are read only after the numbers fit, and
    // before the finite check below, so skipping a bad entry leaves the position at the next one.
    while (vfs_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &v[0], &v[1], &v[2], &v[3], &v[4], &index[0],
                     &index[1], &index[2], &index[3]) == 9 &&
           read_names(f, path, names, 2)) {
        if (!all_finite(v, 5)) {
            con_printf("Warning: '%.800s': flagger with a bad number ignored", path);
            continue;
        }
        Flagger fl;
        // The first name serves both as the billboard's own picture and as the normal texture.
        fl.billboard = track_add_billboard(v[0], v[1], v[2], v[3], v[4], names[0]);
        if (fl.billboard < 0)
            break;
        fl.normal_texture = load_texture(names[0]);
        fl.alert_texture = load_texture(names[1]);
        for (int i = 0; i < 4; i++)
            fl.checkpoints[i] = clamp_checkpoint_index(index[i]);
        if (!array_append(&g_flaggers, &fl))
            break;
    }
    vfs_close(f);
}

// ---- object grid -------------------------------------------------------------------------

void track_objgrid_insert(int index)
{
    const Statue *s = (const Statue *)array_get(&g_statues, index);
    // A statue without a shape has no bound radius to insert, so it stays out of the grid.
    if (!s || !s->shape)
        return;
    objgrid_insert_bound(index, s->x, s->z, shape_get_bound_radius(s->shape));
}

void track_objgrid_rebuild()
{
    // The grid refers to statues by array index. Without clearing first, each statue would be
    // entered a second time and old indices would remain.
    objgrid_clear();
    for (int i = 0; i < g_statues.count; i++)
        track_objgrid_insert(i);
}
