/*
 * Collects vertices and triangles in flat arrays and hands them to the model writer.
 * mesh_model_text wraps each part in a record that borrows its arrays, so the parts must stay
 * unchanged until model_text returns.
 */
#include "lib/mesh.h"

#include "gfx/model.h"

// Set `bones` before the first vertex: it fixes the stride that vertex_count divides by. With 2
// bones each vertex takes 10 values, so 30 values are 3 vertices and the last index is 2.
int MeshPart::add_vertex(Vec3 p, Vec3 n, double u, double v, const double *weights)
{
    const double fixed[8] = {p.x, p.y, p.z, n.x, n.y, n.z, u, v};
    values.insert(values.end(), fixed, fixed + 8);
    for (int b = 0; b < bones; b++)
        values.push_back(weights ? weights[b] : 0.0);
    return vertex_count() - 1;
}

void MeshPart::add_triangle(int a, int b, int c)
{
    triangles.push_back((uint32_t)a);
    triangles.push_back((uint32_t)b);
    triangles.push_back((uint32_t)c);
}

std::string mesh_model_text(const std::vector<const MeshPart *> &parts, const char *skeleton, int header_decimals,
                            int vertex_decimals, bool trim)
{
    std::vector<ModelTextPart> records;
    int bones = parts.empty() ? 0 : parts[0]->bones;
    for (const MeshPart *p : parts) {
        // One bone count is passed for the whole model, so a differing part yields the empty
        // string.
        if (p->bones != bones)
            return std::string();
        ModelTextPart r{};
        r.shininess = p->shininess;
        r.colour[0] = r.colour[1] = r.colour[2] = p->specular;
        r.colour[3] = 1.0;
        r.vertex_count = p->vertex_count();
        r.triangle_count = (int32_t)(p->triangles.size() / 3);
        r.vertices = p->values.data();
        r.triangles = p->triangles.data();
        records.push_back(r);
    }
    ModelTextStyle style{header_decimals, vertex_decimals, trim ? 1 : 0};
    return model_text(records.data(), (int)records.size(), bones, skeleton, style);
}
