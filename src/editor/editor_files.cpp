// The editor's files in the track folder: "edinfo" (the gradients) and
// "track.pov" (a ray-tracer scene of the statues, billboards and ground),
// and the save of all track files.
#include "editor/editor_internal.h"

#include "files/vfs.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "track/terrain.h"
#include "track/track.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <cstdio>

// "@" + folder + "/" + file: the terrain's own track path, else g_track_dir.
static std::string track_file(const char *file)
{
    // With neither folder known the result is an empty string, and callers test for that before
    // they open anything. Otherwise a name such as "/edinfo" at the root would be asked for.
    const Terrain *t = g_editor.terrain;
    std::string folder;
    if (t && t->track_path[0])
        folder = t->track_path;
    else if (g_track_dir)
        folder = std::string("@") + g_track_dir;
    else
        return std::string();
    return folder + "/" + file;
}

// ---- edinfo -------------------------------------------------------------------------------

// The keyword followed by white space or the end; the text after both.
static const char *after_keyword(const char *line, const char *word)
{
    const size_t n = std::strlen(word);
    if (std::strncmp(line, word, n) != 0)
        return nullptr;
    // The character after the word decides: "add_point 0 10 5" yields "0 10 5", while "add_pointer
    // 1" is refused because an 'e' follows. A keyword alone on its line yields an empty string,
    // not null, so the caller's number count rejects it.
    const char *p = line + n;
    if (*p && !std::isspace((unsigned char)*p))
        return nullptr;
    while (*p && std::isspace((unsigned char)*p))
        p++;
    return p;
}

// Up to `count` numbers from `p`; the count read.
static int read_numbers(const char *p, double *out, int count)
{
    for (int i = 0; i < count; i++) {
        // strtod skips leading white space and leaves end at p when it finds no number. That stops
        // the loop at the first bad word, so "1 2 x" gives 2. Entries of out past the returned
        // count are left unset.
        char *end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
            return i;
        out[i] = v;
        p = end;
    }
    return count;
}

// Points in ascending distance, one per distance (the first of equal ones).
static void tidy_profile(EditorGradient *g)
{
    // Both arrays are cut to the shorter length first, because point i and segment type i belong
    // together and are moved as a pair below.
    const int n = g->points.count < g->segment_types.count ? g->points.count : g->segment_types.count;
    g->points.count = g->segment_types.count = n;
    EditorProfilePoint *p = (EditorProfilePoint *)g->points.items;
    uint8_t *s = (uint8_t *)g->segment_types.items;
    for (int i = 1; i < n; i++) {
        const EditorProfilePoint key = p[i];
        const uint8_t type = s[i];
        int j = i - 1;
        // Insertion sort with a strict comparison, so points at equal distances keep their file
        // order. The pass below relies on this to keep the first of them: distances 0, 20, 10, 20
        // become 0, 10, 20, 20 and then 0, 10, 20.
        while (j >= 0 && p[j].distance > key.distance) {
            p[j + 1] = p[j];
            s[j + 1] = s[j];
            j--;
        }
        p[j + 1] = key;
        s[j + 1] = type;
    }
    int kept = 0;
    for (int i = 0; i < n; i++) {
        // After sorting, duplicates are neighbours, so comparing with the last kept point is
        // enough. Ascending distances without repeats are what the profile lookup needs to find a
        // segment of non-zero width.
        if (kept > 0 && p[i].distance == p[kept - 1].distance)
            continue;
        p[kept] = p[i];
        s[kept] = s[i];
        kept++;
    }
    g->points.count = g->segment_types.count = kept;
}

// Adds the gradients of the file to those already present. Each add_gradient line creates and
// selects a gradient, and the add_point lines after it go to the selected one, so the order of
// lines matters. Lines with another keyword or too few numbers are skipped.
void editor_read_edinfo_from(VfsFile *f)
{
    EditorState &e = g_editor;
    char line[1000];
    // Remembers where the new entries begin, so that the tidying at the end leaves gradients that
    // were there before untouched.
    const int first_new = e.gradients.count;
    while (vfs_gets(f, line, (int)sizeof line)) {
        const char *p = line;
        while (*p && std::isspace((unsigned char)*p))
            p++;
        double v[4];
        if (const char *rest = after_keyword(p, "add_gradient")) {
            if (read_numbers(rest, v, 4) != 4)
                continue;
            // strtod also accepts "nan" and "inf", which must not reach the map coordinates. The
            // 1e30 bound keeps the narrowing to float within its range of about 3.4e38.
            if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]) || !std::isfinite(v[3]) ||
                std::fabs(v[0]) > 1e30 || std::fabs(v[1]) > 1e30 || std::fabs(v[2]) > 1e30 ||
                std::fabs(v[3]) > 1e30)
                continue;
            if (!editor_gradient_new())
                continue;
            EditorGradient *g = editor_selected_gradient();
            g->start_x = (float)v[0];
            g->start_z = (float)v[1];
            g->end_x = (float)v[2];
            g->end_z = (float)v[3];
            // A new gradient arrives with a flat two-point profile. It is emptied here so that the
            // points from the file don't mix with it.
            g->points.count = 0;
            g->segment_types.count = 0;
        } else if (const char *rest2 = after_keyword(p, "add_point")) {
            if (read_numbers(rest2, v, 3) != 3)
                continue;
            EditorGradient *g = editor_selected_gradient();
            if (!g || !std::isfinite(v[1]) || !std::isfinite(v[2]) || std::fabs(v[1]) > 1e30 ||
                std::fabs(v[2]) > 1e30)
                continue;
            const EditorProfilePoint pt = {(float)v[1], (float)v[2]};
            // The first number of add_point picks the segment type: exactly 1 means a curve, any
            // other value a straight line. It describes the segment that starts at this point.
            const uint8_t type = v[0] == 1.0 ? EDITOR_SEGMENT_CURVE : EDITOR_SEGMENT_LINE;
            if (!array_append(&g->points, &pt))
                continue;
            // If the type can't be stored, its point is taken back too, which keeps the two arrays
            // the same length.
            if (!array_append(&g->segment_types, &type))
                array_remove_last(&g->points);
        }
    }
    // Tidying waits until the whole file is read, because points arrive one line at a time and may
    // come in any order. The index loop fetches each gradient afresh, since the array may have
    // moved while it grew.
    for (int i = first_new; i < e.gradients.count; i++)
        tidy_profile((EditorGradient *)array_get(&e.gradients, i));
}

void editor_read_edinfo()
{
    const std::string name = track_file("edinfo");
    if (name.empty())
        return;
    VfsFile *f = vfs_open(name.c_str(), "rb");
    if (!f)
        return;
    editor_read_edinfo_from(f);
    vfs_close(f);
}

int editor_write_edinfo_to(VfsFile *f)
{
    return editor_write_gradients_to(f, (const EditorGradient *)g_editor.gradients.items, g_editor.gradients.count);
}

// Writes the format that the reader above takes: one add_gradient line, then its points in order.
// The list is passed in, so gradients other than the editor's own can be written too.
int editor_write_gradients_to(VfsFile *f, const EditorGradient *gradients, int count)
{
    bool ok = true;
    for (int i = 0; i < count; i++) {
        const EditorGradient *g = &gradients[i];
        // The write stands before "&& ok", so it still runs after an earlier failure while the
        // result stays false once it has become false.
        ok = vfs_printf(f, "add_gradient %f %f %f %f\n", g->start_x, g->start_z, g->end_x, g->end_z) >= 0 && ok;
        for (int k = 0; k < g->points.count; k++) {
            const EditorProfilePoint *p = (const EditorProfilePoint *)array_get(&g->points, k);
            const uint8_t *type = (const uint8_t *)array_get(&g->segment_types, k);
            ok = vfs_printf(f, "add_point %d %f %f\n", type ? *type : 0, p->distance, p->height) >= 0 && ok;
        }
    }
    return ok ? 1 : 0;
}

// Writes `file` of the track folder through a temporary file; the console
// names it on failure.
static int save_track_file(const char *file, int (*writer)(VfsFile *))
{
    const std::string name = track_file(file);
    // An empty name skips the open and ends in the same "Can't open" message as a failed one.
    VfsFile *f = name.empty() ? nullptr : vfs_save_begin(name.c_str());
    if (!f) {
        con_printf("Can't open '%s'\n", file);
        return 0;
    }
    // A failed writer drops the temporary file, so half-written text doesn't replace the old file.
    // Once commit has been called the handle is not used again here, whatever the outcome.
    if (!writer(f)) {
        vfs_save_abort(f);
        con_printf("Error writing '%s'\n", file);
        return 0;
    }
    if (!vfs_save_commit(f)) {
        con_printf("Error writing '%s'\n", file);
        return 0;
    }
    return 1;
}

int editor_write_edinfo() { return save_track_file("edinfo", editor_write_edinfo_to); }

// ---- track.pov --------------------------------------------------------------------------------

static std::string ident_of(const char *name)
{
    std::string out;
    if (!name)
        return out;
    if (*name == '@')
        name++;
    // The search stops on the slash itself, which the loop below turns into '_'. So "@tex/oak.png"
    // gives "_oak" and "oak.png" gives "oak".
    const char *begin = std::strrchr(name, '/');
    if (!begin)
        begin = name;
    const char *dot = std::strrchr(begin, '.');
    const char *end = dot ? dot : begin + std::strlen(begin);
    // A scene identifier can't begin with a digit, so "9oak.png" becomes "_9oak". After a folder
    // the leading slash already supplies the underscore.
    if (begin < end && std::isdigit((unsigned char)*begin))
        out.push_back('_');
    for (const char *p = begin; p < end; p++)
        out.push_back(std::isalnum((unsigned char)*p) ? *p : '_');
    return out;
}

void editor_pov_write_ident(VfsFile *f, const char *name)
{
    const std::string id = ident_of(name);
    vfs_write(f, id.data(), id.size());
}

namespace {

// Identifiers of the file names of one scene: distinct names that come out
// alike get "_2", "_3", ... so that no declaration replaces another.
struct PovIdents {
    std::map<std::string, std::string> by_name;
    // Seeded with the names the scene declares for itself, so a model file "ground.x" gets
    // "ground_2" instead of clashing with the height field.
    std::set<std::string> used = {"statues", "billboards", "ground"};

    const std::string &get(const char *name)
    {
        // A name seen before returns its first identifier, so the declaration and each later use
        // agree. The reference stays valid as more names are added, since map entries don't move.
        auto it = by_name.find(name);
        if (it != by_name.end())
            return it->second;
        const std::string base = ident_of(name);
        std::string id = base.empty() ? std::string("_") : base;
        // Counts up until the identifier is free: "oak-1.png" and "oak_1.png" both reduce to
        // "oak_1", and the second one asked for becomes "oak_1_2".
        for (int n = 2; used.count(id); n++)
            id = base + "_" + std::to_string(n);
        used.insert(id);
        return by_name[name] = id;
    }
};

}  // namespace

// A name inside a scene string: quotes and backslashes escaped.
static std::string escaped(const char *s)
{
    std::string out;
    for (; *s; s++) {
        if (*s == '"' || *s == '\\')
            out.push_back('\\');
        out.push_back(*s);
    }
    return out;
}

// Prefers the name of the loaded texture. With id 0, or when the lookup gives no name, the name
// kept with the object is used; callers still test the result for null.
static const char *texture_file(int id, const char *kept)
{
    const char *name = id ? tex_name_of(id) : nullptr;
    return name ? name : kept;
}

static const char *model_file(const Statue *s)
{
    const char *name = s->model ? model_name(s->model) : nullptr;
    return name ? name : s->model_name;
}

int editor_export_pov_to(VfsFile *f)
{
    // The editor's terrain comes first, then the game's, so the ground can also be described when
    // the editor holds none.
    const Terrain *t = g_editor.terrain ? g_editor.terrain : g_terrain;
    PovIdents ids;
    bool ok = true;
    auto put = [&](const char *text) { ok = vfs_puts(f, text) >= 0 && ok; };

    if (g_statues.count > 0) {
        // Two passes over the statues: the first declares each model file once, the second places
        // the instances. A ray-tracer scene is read from top to bottom, so the meshes must stand
        // before the union that uses them.
        std::set<std::string> declared;
        for (int i = 0; i < g_statues.count; i++) {
            const Statue *s = (const Statue *)array_get(&g_statues, i);
            const char *file = model_file(s);
            if (!s->model || !file || declared.count(file))
                continue;
            declared.insert(file);
            put("#declare ");
            put(ids.get(file).c_str());
            put(" = ");
            ok = model_export_mesh2(s->model, f) && ok;
        }
        put("#declare statues = union {\n");
        for (int i = 0; i < g_statues.count; i++) {
            const Statue *s = (const Statue *)array_get(&g_statues, i);
            const char *file = model_file(s);
            if (!s->model || !file)
                continue;
            put("\tobject {\n\t\t");
            put(ids.get(file).c_str());
            put("\n");
            if (const char *tex = texture_file(s->texture, s->texture_name)) {
                const size_t n = std::strlen(tex);
                // The length test asks for at least one character before ".ppm", and the
                // comparison is case-sensitive. Every other name is declared as png.
                const bool ppm = n >= 5 && std::strcmp(tex + n - 4, ".ppm") == 0;
                const std::string path = escaped(tex[0] == '@' ? tex + 1 : tex);
                ok = vfs_printf(f, "\t\ttexture { uv_mapping pigment { image_map { %s \"%s\"} } scale <1,-1,1> }\n",
                                ppm ? "ppm" : "png", path.c_str()) >= 0 && ok;
            }
            const float *m = s->rotation;
            // The nine values go out transposed, as the scene language lists the images of the x,
            // y and z axes in turn. A stored 0,0,1, 0,1,0, -1,0,0 is written as 0,0,-1, 0,1,0,
            // 1,0,0. The position follows as a separate translate, so the last three entries are
            // zero.
            ok = vfs_printf(f, "\t\tmatrix <%f,%f,%f,%f,%f,%f,%f,%f,%f,0,0,0>\n", m[0], m[3], m[6], m[1], m[4], m[7],
                            m[2], m[5], m[8]) >= 0 && ok;
            ok = vfs_printf(f, "\t\ttranslate <%f,%f,%f>\n", s->x, s->y, s->z) >= 0 && ok;
            put("\t}\n");
        }
        put("}\n");
    }

    put("#declare billboards = union {\n");
    // The generated billboards (roost, marshals) are not part of the scene.
    for (int i = g_first_file_billboard < 0 ? 0 : g_first_file_billboard; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)array_get(&g_billboards, i);
        const char *tex = texture_file(b->texture, b->texture_name);
        if (!tex)
            continue;
        put("object {\n\t");
        // The identifier is followed by "()", a macro call in the scene language. The text written
        // here doesn't define these macros, so the scene that includes it has to.
        put(ids.get(tex).c_str());
        ok = vfs_printf(f, "()\n\ttranslate <%f,%f,%f>\n", b->x, b->y, b->z) >= 0 && ok;
        put("}\n");
    }
    put("}\n");

    const float w = t ? t->world_size : 0.0f;
    const float lo = t ? t->min_height : 0.0f, hi = t ? t->max_height : 0.0f;
    put("#declare ground = height_field {\n\tpng \"terrain.png\"\n");
    // A height field fills the unit cube. Its z is mirrored and moved back into 0..1, so 0.25
    // becomes 0.75, and then it is stretched to the world size. With heights from 10 to 60 the
    // full value 1 is scaled to 50 and lifted by 10 to 60.
    ok = vfs_printf(f, "\tscale <1, 1, -1>\n\ttranslate <0, 0, 1>\n\tscale <%f,%f,%f>\n", w, hi - lo, w) >= 0 && ok;
    ok = vfs_printf(f, "\ttranslate <0,%f,0>\n}\n", lo) >= 0 && ok;
    return ok ? 1 : 0;
}

int editor_export_pov()
{
    // Heights edited since the last save: "terrain.png" and the stored
    // extremes the height field is scaled by no longer match the track.
    if (g_editor.unsaved) {
        editor_set_status("Save first");
        return 0;
    }
    return save_track_file("track.pov", editor_export_pov_to);
}

// ---- saving ------------------------------------------------------------------------------------

static int write_billboards_file(VfsFile *f)
{
    std::vector<TrackBillboardLine> lines;
    // A negative first index counts as 0. Entries before it are generated ones and stay out of the
    // file.
    for (int i = g_first_file_billboard < 0 ? 0 : g_first_file_billboard; i < g_billboards.count; i++) {
        const Billboard *b = (const Billboard *)array_get(&g_billboards, i);
        // The offset above the ground is stored, not the y position, and the texture goes in by
        // its kept name rather than that of the loaded texture.
        lines.push_back({b->x, b->height_offset, b->z, b->height, b->width_factor, {b->tint[0], b->tint[1], b->tint[2]},
                         b->texture_name});
    }
    return track_write_billboards_to(f, lines.data(), (int)lines.size());
}

static int write_statues_file(VfsFile *f)
{
    std::vector<TrackStatueLine> lines;
    for (int i = g_first_file_statue < 0 ? 0 : g_first_file_statue; i < g_statues.count; i++) {
        // As with the billboards, the height offset is written instead of y, and the angle instead
        // of the rotation matrix.
        const Statue *s = (const Statue *)array_get(&g_statues, i);
        lines.push_back({s->x, s->height_offset, s->z, s->angle, s->model_name, s->texture_name, s->shape_name});
    }
    return track_write_statues_to(f, lines.data(), (int)lines.size());
}

static int write_timing_file(VfsFile *f)
{
    TrackTiming timing{};
    timing.start_gate_pos = g_start_gate_pos;
    timing.start_gate_angle = g_start_gate_angle;
    timing.start_gate_count = g_start_gate_count;
    timing.checkpoints = g_checkpoints;
    // A missing array forces its count to 0, so the writer is not handed a null pointer with gates
    // to read.
    timing.checkpoint_count = g_checkpoints ? g_checkpoint_count : 0;
    timing.first_lap = g_lap_gates;
    timing.first_lap_count = g_lap_gates ? g_first_lap_gate_count : 0;
    // Both laps share one array, first-lap gates in front. With 3 first-lap and 5 normal gates,
    // the normal lap starts at index 3 and covers 3 to 7.
    timing.normal_lap = g_lap_gates ? g_lap_gates + g_first_lap_gate_count : nullptr;
    timing.normal_lap_count = g_lap_gates ? g_lap_gate_count : 0;
    return track_write_timing_to(f, timing);
}

// One file of the save, written in full under its temporary name.
static VfsFile *begin_track_file(const char *file, int (*writer)(VfsFile *))
{
    const std::string name = track_file(file);
    VfsFile *f = name.empty() ? nullptr : vfs_save_begin(name.c_str());
    if (!f) {
        con_printf("Can't open '%s'\n", file);
        return nullptr;
    }
    // The flush brings out errors of buffered writes now, while the whole save can still be
    // dropped, instead of during the common commit.
    if (!writer(f) || vfs_flush(f) != 0) {
        vfs_save_abort(f);
        con_printf("Error writing '%s'\n", file);
        return nullptr;
    }
    return f;
}

int editor_save()
{
    Terrain *t = g_editor.terrain;
    // Every file of the track folder is written first and the folder then
    // takes all of them or none, so a failure part-way leaves the old track
    // whole instead of a mix that may no longer load.
    constexpr int kMaxFiles = TERRAIN_SAVE_FILES + 4;
    VfsFile *files[kMaxFiles] = {};
    const char *names[kMaxFiles] = {};
    int count = 0;
    const char *failed_name = nullptr;
    // After the first failure the later calls do nothing. count advances only for an open file, so
    // files[0] to files[count - 1] are exactly the handles left to abort or commit.
    auto add = [&](const char *file, int (*writer)(VfsFile *)) {
        if (failed_name)
            return;
        names[count] = file;
        files[count] = begin_track_file(file, writer);
        if (!files[count])
            failed_name = file;
        else
            count++;
    };
    add("billboards", write_billboards_file);
    add("timing_gates", write_timing_file);
    if (!failed_name) {
        // The terrain puts its handles and names into the next free slots and returns how many it
        // used. A missing terrain fails the save like an error does, and a negative result leaves
        // count as it was.
        const int n = t ? terrain_save_begin(t, files + count, names + count, TERRAIN_SAVE_FILES) : -1;
        if (n < 0)
            failed_name = "terrain.hf";
        else
            count += n;
    }
    add("statues", write_statues_file);
    add("edinfo", editor_write_edinfo_to);
    if (failed_name) {
        for (int i = 0; i < count; i++)
            vfs_save_abort(files[i]);
    } else {
        int failed = 0;
        if (!vfs_save_commit_all(files, count, &failed)) {
            // The index reported by the commit is checked against the list before it is used, and
            // falls back to the first name.
            failed_name = names[failed >= 0 && failed < count ? failed : 0];
            con_printf("Error writing '%s'\n", failed_name);
        }
    }
    if (failed_name) {
        char text[EDITOR_STATUS_BYTES];
        std::snprintf(text, sizeof text, "Save failed: %s", failed_name);
        editor_set_status(text);
        return 0;
    }
    // Cleared only after every file has been taken over, since the scene export relies on this
    // flag to know that the files match the track.
    g_editor.unsaved = 0;
    editor_set_status("Saved!");
    return 1;
}
