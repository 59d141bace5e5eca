// One part of a text model as the generator builds it: vertex values and
// triangles, written with the game's model writer (gfx/model.h).
#pragma once

#include "lib/vec.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MeshPart {
    double shininess = 16.0;
    double specular = 0.3;   // the grey specular colour; alpha is 1
    int bones = 0;           // weights per vertex
    std::vector<double> values;       // 8 + bones per vertex: position, normal, u, v, weights
    std::vector<uint32_t> triangles;  // 3 per triangle

    int vertex_count() const { return (int)(values.size() / (size_t)(8 + bones)); }
    // Appends a vertex (`weights` holds `bones` values, or NULL for none);
    // returns its index.
    int add_vertex(Vec3 p, Vec3 n, double u, double v, const double *weights = nullptr);
    void add_triangle(int a, int b, int c);
};

// The ".zm" text of the parts (all with the same bone count; ZM2 with the
// skeleton name when it is not 0). `header_decimals` and `vertex_decimals`
// as ModelTextStyle, `trim` likewise. Empty when the model writer refuses.
std::string mesh_model_text(const std::vector<const MeshPart *> &parts, const char *skeleton, int header_decimals,
                            int vertex_decimals, bool trim);
