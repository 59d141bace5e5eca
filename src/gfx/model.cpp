// ".zm" reading, tangents, skinning, the model cache with its levels of
// detail, the purge and the mesh2 export. The drawing lives in model_draw.cpp.
#include "gfx/model.h"

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/tex.h"
#include "platform/log.h"

#include <GL/gl.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// Loads models from text files into linked parts, keeps them in a list keyed by name, poses boned
// ones and frees those no longer requested. A model is a chain of parts through `next`, and its
// first part also heads the chain of coarser levels through `next_lod`; only first parts of full
// models enter the list. Looking a model up stamps it with the current generation, which the purge
// later compares. Parts with bones hold two copies of positions, normals and tangents: the front
// one is the current pose, the back one the rest pose that skinning reads.
GrowArray g_model_list;
// Stamped into a model on each lookup. The purge drops models whose stamp differs from this value,
// except those stamped 0.
int g_model_generation;

static bool s_model_list_created;

// Smallest texture-coordinate determinant taken as a real one, and the length
// of the tangent a degenerate triangle contributes.
static constexpr float TANGENT_EPSILON = 1.0f / 1048576.0f;

// ---- allocation ------------------------------------------------------------------

static size_t align8(size_t n)
{
    // Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16.
    return (n + 7) & ~size_t(7);
}

// One allocation for the record, its arrays and its name. Counts are bounded
// by the caller, so the sizes cannot overflow.
static Model *alloc_part(const char *name, int vertices, int triangles, int bones)
{
    // With bones the three vector arrays are doubled, the rest pose starting `vertices * 3` floats
    // in. Texture coordinates do not change with the pose and are kept once.
    size_t copies = bones > 0 ? 2 : 1;
    size_t v = (size_t)vertices, t = (size_t)triangles;
    size_t name_bytes = strlen(name) + 1;
    size_t off_pos = align8(sizeof(Model));
    size_t off_nrm = off_pos + align8(v * 3 * copies * sizeof(float));
    size_t off_tan = off_nrm + align8(v * 3 * copies * sizeof(float));
    size_t off_uv = off_tan + align8(v * 3 * copies * sizeof(float));
    size_t off_w = off_uv + align8(v * 2 * sizeof(float));
    size_t off_tri = off_w + align8(v * (size_t)bones * sizeof(float));
    size_t off_name = off_tri + align8(t * 3 * sizeof(uint32_t));
    size_t total = off_name + name_bytes;
    char *block = (char *)mem_alloc_or_die(total);
    // Zeroing everything before the name leaves the links, display list and generation empty, so a
    // part can be freed or linked without further setup.
    memset(block, 0, off_name);
    Model *m = (Model *)block;
    m->positions = (float *)(block + off_pos);
    m->normals = (float *)(block + off_nrm);
    m->tangents = (float *)(block + off_tan);
    m->texcoords = (float *)(block + off_uv);
    m->weights = bones > 0 ? (float *)(block + off_w) : nullptr;
    m->triangles = (uint32_t *)(block + off_tri);
    memcpy(block + off_name, name, name_bytes);
    m->name = block + off_name;
    m->vertex_count = vertices;
    m->triangle_count = triangles;
    m->bone_count = bones;
    return m;
}

// The arrays and the name lie inside the part's own block, so one free releases them all. The
// display list belongs to OpenGL and is deleted separately, and only while OpenGL is available.
static void free_one_part(Model *part)
{
    if (part->display_list && tex_gl_available())
        glDeleteLists(part->display_list, 1);
    free(part);
}

// Frees one level's parts only; `next_lod` is not followed, so a caller must deal with the coarser
// levels before the first part is gone.
void model_free_parts(Model *part)
{
    while (part) {
        Model *next = part->next;
        free_one_part(part);
        part = next;
    }
}

void model_free_lods(Model *level)
{
    while (level) {
        Model *next = level->next_lod;
        model_free_parts(level);
        level = next;
    }
}

// ---- reading -----------------------------------------------------------------------

static bool read_floats(VfsFile *f, float *out, int n)
{
    for (int i = 0; i < n; i++) {
        // The %f conversion also accepts "nan" and "inf", which would spread through tangents and
        // skinning, so they count as read failures.
        if (vfs_scanf(f, "%f", &out[i]) != 1 || !std::isfinite(out[i]))
            return false;
    }
    return true;
}

static bool counts_acceptable(int vertices, int triangles, int bones)
{
    if (vertices < 0 || vertices > MODEL_MAX_VERTICES)
        return false;
    if (triangles < 0 || triangles > MODEL_MAX_TRIANGLES)
        return false;
    if (bones < 0 || bones > MODEL_MAX_BONES)
        return false;
    // The weight array needs vertices times bones entries. The product is taken in 64 bits because
    // two counts that pass on their own could still overflow an int together.
    return (int64_t)vertices * bones <= MODEL_MAX_WEIGHTS;
}

// The vertex records and triangles of a part whose counts are known. NULL
// (nothing kept) on any fault.
static Model *read_part_body(VfsFile *f, const char *name, int vertices, int triangles, int bones)
{
    if (!counts_acceptable(vertices, triangles, bones)) {
        log_printf("Model '%.900s': part with %d vertices, %d triangles, %d bones refused\n", name,
                   vertices, triangles, bones);
        return nullptr;
    }
    Model *m = alloc_part(name, vertices, triangles, bones);
    size_t rest = (size_t)vertices * 3;  // offset of the rest-pose copy
    for (int i = 0; i < vertices; i++) {
        // A record is position, normal and texture coordinate: 3 + 3 + 2 floats, followed by one
        // weight per bone when the part has bones.
        float record[8];
        if (!read_floats(f, record, 8))
            goto fail;
        memcpy(&m->positions[i * 3], record, 3 * sizeof(float));
        memcpy(&m->normals[i * 3], record + 3, 3 * sizeof(float));
        // The rest pose is filled here for positions and normals; its tangents are copied later,
        // by model_compute_tangents.
        if (bones > 0) {
            memcpy(&m->positions[rest + i * 3], record, 3 * sizeof(float));
            memcpy(&m->normals[rest + i * 3], record + 3, 3 * sizeof(float));
        }
        m->texcoords[i * 2] = record[6];
        // The vertical texture coordinate is flipped on reading, so 0.25 in the file is held as
        // 0.75.
        m->texcoords[i * 2 + 1] = 1.0f - record[7];
        if (bones > 0) {
            float *w = &m->weights[(size_t)i * bones];
            if (!read_floats(f, w, bones))
                goto fail;
            float sum = 0;
            for (int b = 0; b < bones; b++)
                sum += w[b];
            for (int b = 0; b < bones; b++) {
                // Weights are scaled to add up to 1: 2, 1, 1 become 0.5, 0.25, 0.25. If they sum
                // to zero, each bone gets an equal share, such as 0.25 with four bones.
                w[b] = sum == 0 ? 1.0f / (float)bones : w[b] / sum;
                // Dividing by a very small sum can overflow to infinity, which refuses the part.
                if (!std::isfinite(w[b]))
                    goto fail;
            }
        }
    }
    for (int i = 0; i < triangles; i++) {
        int a, b, c;
        if (vfs_scanf(f, "%d %d %d", &a, &b, &c) != 3)
            goto fail;
        // Tested while still signed, since a negative index would become a huge one once cast to
        // unsigned. Later code indexes the vertex arrays without checking again.
        if (a < 0 || a >= vertices || b < 0 || b >= vertices || c < 0 || c >= vertices) {
            log_printf("Model '%.900s': triangle %d uses a vertex outside 0..%d\n", name, i,
                       vertices - 1);
            goto fail;
        }
        m->triangles[i * 3] = (uint32_t)a;
        m->triangles[i * 3 + 1] = (uint32_t)b;
        m->triangles[i * 3 + 2] = (uint32_t)c;
    }
    // Needs the positions, texture coordinates and triangles complete, so it comes after both
    // loops.
    model_compute_tangents(m);
    return m;
fail:
    // No display list has been compiled at this point, so releasing the block is enough.
    free(m);
    return nullptr;
}

// Reads one part at the file's current position. NULL stands for both the end of the file and a
// faulty part, and the loader's loop stops on either.
Model *model_read_part(VfsFile *f, const char *name, int bone_count)
{
    float shininess, alpha, r, g, b;
    int vertices, triangles;
    if (vfs_scanf(f, "%f %f %f %f %f %d %d", &shininess, &alpha, &r, &g, &b, &vertices,
                  &triangles) != 7)
        return nullptr;
    if (!std::isfinite(shininess) || !std::isfinite(alpha) || !std::isfinite(r) ||
        !std::isfinite(g) || !std::isfinite(b))
        return nullptr;
    Model *m = read_part_body(f, name, vertices, triangles, bone_count);
    if (!m)
        return nullptr;
    m->shininess = shininess;
    m->reflective = shininess == MODEL_SHININESS_REFLECTIVE;
    m->colour[0] = r;
    m->colour[1] = g;
    m->colour[2] = b;
    // The file's alpha counts only when shininess is negative; otherwise the part is opaque.
    m->colour[3] = shininess >= 0 ? 1.0f : alpha;
    // A display list records the vertices as they are when it is compiled, so parts with bones,
    // whose vertices model_skin rewrites, get none.
    if (bone_count == 0 && (g_shaders_enabled || shininess >= 0))
        model_compile_display_list(m);
    return m;
}

Model *model_read_headerless(VfsFile *f, const char *name)
{
    int vertices, triangles;
    if (vfs_scanf(f, "%d %d", &vertices, &triangles) != 2)
        return nullptr;
    Model *m = read_part_body(f, name, vertices, triangles, 0);
    if (!m)
        return nullptr;
    m->shininess = 32;
    for (float &c : m->colour)
        c = 1;
    model_compile_display_list(m);
    return m;
}

Model *model_load_file(const char *name)
{
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return nullptr;
    Model *first = nullptr;
    int version = 0;
    int header = vfs_scanf(f, " ZM%d", &version);
    if (header == 1) {
        int bones = 0;
        bool ok = version == 1 || version == 2;
        if (ok && version == 2) {
            char skeleton[1024];
            // The skeleton name is read only to move past it. The width 1023 leaves room for the
            // terminator in the buffer.
            ok = vfs_scanf(f, "%d %1023s", &bones, skeleton) == 2 && bones >= 0 &&
                 bones <= MODEL_MAX_BONES;
        }
        if (ok) {
            Model **tail = &first;
            // Appends through `tail`, which keeps the parts in file order. A faulty part ends the
            // loop, and the parts read before it are kept as the model.
            while (Model *part = model_read_part(f, name, bones)) {
                *tail = part;
                tail = &part->next;
                // The first part's flag stands for the whole model, so model_has_reflective_part
                // need not walk the chain.
                if (part->reflective)
                    first->reflective = 1;
            }
        } else {
            log_printf("Model '%.900s': unknown header ZM%d\n", name, version);
        }
    } else if (header < 0) {
        first = model_read_headerless(f, name);
    }
    vfs_close(f);
    return first;
}

// ---- tangents ---------------------------------------------------------------------

static void sub3(const float *a, const float *b, float *out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

static void cross3(const float *a, const float *b, float *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

static float dot3(const float *a, const float *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

static void normalise3(float *v)
{
    float len = std::sqrt(dot3(v, v));
    if (len > 0) {
        v[0] /= len;
        v[1] /= len;
        v[2] /= len;
    }
}

// Sums a tangent from each triangle into its three corners, then normalises the sums. It works on
// the front copies and overwrites the rest-pose tangents, so with bones it must run while the
// front copies still hold the rest pose.
void model_compute_tangents(Model *part)
{
    size_t n = (size_t)part->vertex_count * 3;
    memset(part->tangents, 0, n * sizeof(float));
    for (int i = 0; i < part->triangle_count; i++) {
        const uint32_t *tri = &part->triangles[i * 3];
        const float *p0 = &part->positions[tri[0] * 3];
        const float *p1 = &part->positions[tri[1] * 3];
        const float *p2 = &part->positions[tri[2] * 3];
        const float *uv0 = &part->texcoords[tri[0] * 2];
        const float *uv1 = &part->texcoords[tri[1] * 2];
        const float *uv2 = &part->texcoords[tri[2] * 2];
        float e1[3], e2[3], t[3];
        sub3(p1, p0, e1);
        sub3(p2, p0, e2);
        float s1 = uv1[0] - uv0[0], t1 = uv1[1] - uv0[1];
        float s2 = uv2[0] - uv0[0], t2 = uv2[1] - uv0[1];
        // Determinant of the triangle's texture-coordinate edges. Near zero, the texture mapping
        // has no usable direction and the division below would blow up.
        float d = s1 * t2 - s2 * t1;
        if (std::fabs(d) >= TANGENT_EPSILON) {
            float bt[3], tb[3], face[3];
            for (int k = 0; k < 3; k++) {
                // Solves e1 = s1*t + t1*bt and e2 = s2*t + t2*bt for the directions in which the
                // two texture coordinates grow.
                t[k] = (e1[k] * t2 - e2[k] * t1) / d;
                bt[k] = (e2[k] * s1 - e1[k] * s2) / d;
            }
            cross3(t, bt, tb);
            cross3(e1, e2, face);
            // The cross product of t and bt equals the face normal divided by d, so this turns the
            // tangent round where the texture is mirrored, that is, where d is negative.
            if (dot3(tb, face) <= 0) {
                for (float &c : t)
                    c = -c;
            }
        } else {
            // Without a usable mapping the longer edge gives the direction, scaled to a tiny
            // length so that it hardly disturbs real tangents sharing the vertex, yet still gives
            // a direction if nothing else contributes.
            float l1 = dot3(e1, e1), l2 = dot3(e2, e2);
            const float *longer = l1 >= l2 ? e1 : e2;
            float len = std::sqrt(l1 >= l2 ? l1 : l2);
            if (len > 0) {
                for (int k = 0; k < 3; k++)
                    t[k] = longer[k] / len * TANGENT_EPSILON;
            } else {
                // Both edges from the first corner have zero length, so a fixed axis stands in.
                t[0] = TANGENT_EPSILON;
                t[1] = 0;
                t[2] = 0;
            }
        }
        for (int c = 0; c < 3; c++) {
            float *dst = &part->tangents[tri[c] * 3];
            dst[0] += t[0];
            dst[1] += t[1];
            dst[2] += t[2];
        }
    }
    for (int i = 0; i < part->vertex_count; i++)
        normalise3(&part->tangents[i * 3]);
    if (part->bone_count > 0)
        memcpy(part->tangents + n, part->tangents, n * sizeof(float));
}

// ---- skinning -----------------------------------------------------------------------

static void rotate_by_bone(const float *m, const float *v, float *out)
{
    // The matrix is stored by columns: m[0..2] is where the x axis goes, m[3..5] the y axis and
    // m[6..8] the z axis.
    out[0] = m[0] * v[0] + m[3] * v[1] + m[6] * v[2];
    out[1] = m[1] * v[0] + m[4] * v[1] + m[7] * v[2];
    out[2] = m[2] * v[0] + m[5] * v[1] + m[8] * v[2];
}

// Rebuilds the front copies from the rest pose on each call, so poses do not accumulate and
// rounding errors do not build up. Each bone takes 3 floats in `origins` and `positions` and 9 in
// `rotations`. A bone count that differs from the part's leaves it unchanged.
void model_skin(Model *part, const float *origins, const float *positions, const float *rotations,
                int bone_count)
{
    if (!part || bone_count != part->bone_count || bone_count <= 0)
        return;
    size_t rest = (size_t)part->vertex_count * 3;
    for (int i = 0; i < part->vertex_count; i++) {
        const float *rest_pos = &part->positions[rest + i * 3];
        const float *rest_nrm = &part->normals[rest + i * 3];
        const float *rest_tan = &part->tangents[rest + i * 3];
        const float *w = &part->weights[(size_t)i * bone_count];
        float pos[3] = {0, 0, 0}, nrm[3] = {0, 0, 0}, tan[3] = {0, 0, 0};
        for (int b = 0; b < bone_count; b++) {
            if (!(w[b] > 0))
                continue;
            const float *m = &rotations[b * 9];
            float local[3], moved[3];
            sub3(rest_pos, &origins[b * 3], local);
            rotate_by_bone(m, local, moved);
            // The vertex is taken relative to the bone's rest origin, turned, then moved to the
            // bone's current position. With origin (1,0,0), vertex (3,0,0) and a quarter turn
            // about z, (2,0,0) becomes (0,2,0) before the position is added.
            for (int k = 0; k < 3; k++)
                pos[k] += w[b] * (moved[k] + positions[b * 3 + k]);
            rotate_by_bone(m, rest_nrm, moved);
            for (int k = 0; k < 3; k++)
                nrm[k] += w[b] * moved[k];
            rotate_by_bone(m, rest_tan, moved);
            for (int k = 0; k < 3; k++)
                tan[k] += w[b] * moved[k];
        }
        // A weighted sum of differently turned unit vectors is shorter than 1, so the length is
        // restored after blending.
        normalise3(nrm);
        normalise3(tan);
        memcpy(&part->positions[i * 3], pos, sizeof pos);
        memcpy(&part->normals[i * 3], nrm, sizeof nrm);
        memcpy(&part->tangents[i * 3], tan, sizeof tan);
    }
}

// ---- cache ---------------------------------------------------------------------------

// Attaches the "_lod<n>" files listed beside an "@" name, nearest first.
static void attach_levels(Model *model, const char *name)
{
    if (name[0] != '@')
        return;
    std::string base(name + 1);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos)
        base.resize(dot);
    // For "@models/tree.zm" the prefix is "models/tree_lod", compared with listed names that carry
    // no "@".
    std::string prefix = base + "_lod";
    const char *const *names = vfs_list_names();
    if (!names)
        return;
    for (int i = 0; names[i]; i++) {
        const char *listed = names[i];
        if (strncmp(listed, prefix.c_str(), prefix.size()) != 0)
            continue;
        const char *number = listed + prefix.size();
        char *end = nullptr;
        double n = strtod(number, &end);
        if (end == number || !std::isfinite(n))
            continue;
        // The number in the file name is an exponent: "_lod5" gives a distance of 32, and "_lod-1"
        // gives 0.5.
        double distance = std::exp2(n);
        if (!std::isfinite(distance) || !std::isfinite((float)distance))
            continue;
        std::string file = std::string("@") + listed;
        if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0)
            file.resize(file.size() - 3);
        // A loose file and its ".gz" form are one level.
        bool seen = false;
        for (Model *l = model->next_lod; l; l = l->next_lod)
            seen = seen || file == l->name;
        if (seen)
            continue;
        // Loaded directly rather than through model_get, so a level is not in the list and does
        // not look for levels of its own. It belongs to the model it hangs on.
        Model *level = model_load_file(file.c_str());
        if (!level)
            continue;
        level->lod_distance = (float)distance;
        Model **link = &model->next_lod;
        // Keeps the chain in order of increasing distance, whatever order the names are listed in.
        while (*link && (*link)->lod_distance < level->lod_distance)
            link = &(*link)->next_lod;
        level->next_lod = *link;
        *link = level;
    }
}

// Returns the cached model or loads it together with its levels. The list keeps ownership, so
// callers must not free the result. A failed load is not remembered, and the next request tries
// the file again.
Model *model_get(const char *name)
{
    if (!name)
        return nullptr;
    if (!s_model_list_created) {
        if (!array_create(&g_model_list, (int)sizeof(Model *)))
            return nullptr;
        s_model_list_created = true;
    }
    for (int i = 0; i < g_model_list.count; i++) {
        Model *m = *(Model **)array_get(&g_model_list, i);
        bool hit = strcmp(m->name, name) == 0;
        if (!hit && tex_names_equal_ignoring_case(m->name, name)) {
            con_printf("Warning: case mismatch on '%.900s'", name);
            hit = true;
        }
        if (hit) {
            // Stamping on every hit is what keeps a model in use from being purged.
            m->generation = g_model_generation;
            return m;
        }
    }
    Model *m = model_load_file(name);
    if (!m)
        return nullptr;
    m->lod_distance = 0;
    m->next_lod = nullptr;
    m->generation = g_model_generation;
    attach_levels(m, name);
    if (!array_append(&g_model_list, &m)) {
        // Not cached: it stays with the caller's pointer for the program's run.
        log_printf("Model '%.900s' could not be cached\n", name);
    }
    return m;
}

void model_purge_unused()
{
    // Goes backwards so that removing an entry does not shift those still to be visited.
    for (int i = g_model_list.count - 1; i >= 0; i--) {
        Model *m = *(Model **)array_get(&g_model_list, i);
        // Only the first part's stamp is examined; its other parts and levels share its fate.
        if (m->generation == 0 || m->generation == g_model_generation)
            continue;
        if (g_debug_level)
            con_printf("deleting model %.900s", m->name);
        // The levels go first because `next_lod` is stored in the part that the following call
        // frees.
        model_free_lods(m->next_lod);
        model_free_parts(m);
        array_remove_at(&g_model_list, i);
    }
}

int model_has_reflective_part(const Model *model)
{
    return model ? model->reflective : 0;
}

// The string lies inside the model's own block and is valid only until the model is freed.
const char *model_name(const Model *model)
{
    return model ? model->name : nullptr;
}

// ---- export ---------------------------------------------------------------------------

int model_export_mesh2(const Model *part, VfsFile *f)
{
    bool ok = vfs_puts(f, "mesh2 {\n") >= 0;
    int v = part->vertex_count, t = part->triangle_count;
    const char *blocks[2] = {"\tvertex_vectors {\n", "\tnormal_vectors {\n"};
    // These are the front copies, so a skinned part is exported in its current pose.
    const float *arrays[2] = {part->positions, part->normals};
    for (int k = 0; k < 2; k++) {
        // The write stands before `ok` in the condition so that it still runs after an earlier
        // failure; `ok` only remembers that one occurred.
        ok = vfs_puts(f, blocks[k]) >= 0 && ok;
        ok = vfs_printf(f, "\t\t%d\n", v) >= 0 && ok;
        for (int i = 0; i < v; i++) {
            const float *p = &arrays[k][i * 3];
            // Entries are separated by commas, with none after the last.
            ok = vfs_printf(f, "\t\t<%f,%f,%f>%s\n", p[0], p[1], p[2], i + 1 < v ? "," : "") >= 0 &&
                 ok;
        }
        ok = vfs_puts(f, "\t}\n") >= 0 && ok;
    }
    ok = vfs_puts(f, "\tuv_vectors {\n") >= 0 && ok;
    ok = vfs_printf(f, "\t\t%d\n", v) >= 0 && ok;
    for (int i = 0; i < v; i++) {
        const float *uv = &part->texcoords[i * 2];
        ok = vfs_printf(f, "\t\t<%f,%f>%s\n", uv[0], uv[1], i + 1 < v ? "," : "") >= 0 && ok;
    }
    ok = vfs_puts(f, "\t}\n") >= 0 && ok;
    ok = vfs_puts(f, "\tface_indices {\n") >= 0 && ok;
    ok = vfs_printf(f, "\t\t%d\n", t) >= 0 && ok;
    for (int i = 0; i < t; i++) {
        const uint32_t *tri = &part->triangles[i * 3];
        // The casts to int lose nothing, since reading limited each index to below the vertex
        // count.
        ok = vfs_printf(f, "\t\t<%d,%d,%d>%s\n", (int)tri[0], (int)tri[1], (int)tri[2],
                        i + 1 < t ? "," : "") >= 0 &&
             ok;
    }
    ok = vfs_puts(f, "\t}\n") >= 0 && ok;
    ok = vfs_puts(f, "}\n") >= 0 && ok;
    return ok ? 1 : 0;
}
