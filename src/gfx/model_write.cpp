// The ".zm" text-model writer; model.cpp holds the reader.
#include "gfx/model.h"

#include "files/vfs.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns parts held in memory into model text and writes it to an open file. model_text checks the
// arguments and every part before it builds anything, so a refused model gives an empty string and
// no partial text. All header and vertex values go through append_number, which applies the chosen
// decimals and trimming, while counts and indices are written as plain integers. model_write_text
// takes the empty string as the sign of failure.
static void append_number(std::string *out, double v, int decimals, bool trim)
{
    char buffer[64];
    snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
    std::string s = buffer;
    if (trim) {
        // Only text with a decimal point is shortened: "1.500" becomes "1.5" and "2.000" becomes
        // "2", but "100" written with 0 decimals keeps its zeros.
        if (s.find('.') != std::string::npos) {
            while (s.back() == '0')
                s.pop_back();
            if (s.back() == '.')
                s.pop_back();
        }
        // Tested after trimming, since a tiny negative value starts out as "-0.000".
        if (s == "-0")
            s = "0";
    }
    *out += s;
}

// The counts are checked first because the loops below use them as unsigned sizes and array
// bounds. The weight limit can bite before the vertex limit: with 64 bones a part may have at most
// 65536 vertices.
static bool part_is_valid(const ModelTextPart &p, int bone_count)
{
    if (p.vertex_count < 0 || p.vertex_count > MODEL_MAX_VERTICES || p.triangle_count < 0 ||
        p.triangle_count > MODEL_MAX_TRIANGLES ||
        (int64_t)p.vertex_count * bone_count > MODEL_MAX_WEIGHTS ||
        (p.vertex_count > 0 && !p.vertices) || (p.triangle_count > 0 && !p.triangles))
        return false;
    if (!std::isfinite(p.shininess))
        return false;
    for (double c : p.colour)
        if (!std::isfinite(c))
            return false;
    size_t values = (size_t)p.vertex_count * (size_t)(8 + bone_count);
    for (size_t i = 0; i < values; i++)
        if (!std::isfinite(p.vertices[i]))
            return false;
    for (size_t i = 0; i < (size_t)p.triangle_count * 3; i++)
        if (p.triangles[i] >= (uint32_t)p.vertex_count)
            return false;
    return true;
}

std::string model_text(const ModelTextPart *parts, int part_count, int bone_count, const char *skeleton,
                       const ModelTextStyle &style)
{
    if (part_count < 0 || (part_count > 0 && !parts) || bone_count < 0 || bone_count > MODEL_MAX_BONES ||
        style.header_decimals < 0 || style.header_decimals > 17 || style.vertex_decimals < 0 ||
        style.vertex_decimals > 17)
        return std::string();
    // White space separates the fields of the file, so a name containing any would be read as
    // several. Without bones the name is not used and not checked.
    if (bone_count > 0 && (!skeleton || !skeleton[0] || strpbrk(skeleton, " \t\r\n")))
        return std::string();
    for (int i = 0; i < part_count; i++)
        if (!part_is_valid(parts[i], bone_count))
            return std::string();

    const bool trim = style.trim != 0;
    std::string out = bone_count > 0 ? "ZM2\n" + std::to_string(bone_count) + " " + skeleton + "\n" : "ZM1\n";
    for (int i = 0; i < part_count; i++) {
        const ModelTextPart &p = parts[i];
        // Alpha is last in the colour array but second in the file, right after shininess.
        const double header[5] = {p.shininess, p.colour[3], p.colour[0], p.colour[1], p.colour[2]};
        for (double v : header) {
            append_number(&out, v, style.header_decimals, trim);
            out += ' ';
        }
        out += std::to_string(p.vertex_count) + " " + std::to_string(p.triangle_count) + "\n";
        const int per_vertex = 8 + bone_count;
        for (int v = 0; v < p.vertex_count; v++) {
            const double *values = p.vertices + (size_t)v * (size_t)per_vertex;
            for (int k = 0; k < per_vertex; k++) {
                if (k > 0)
                    out += ' ';
                append_number(&out, values[k], style.vertex_decimals, trim);
            }
            out += '\n';
        }
        for (int t = 0; t < p.triangle_count; t++) {
            const uint32_t *tri = p.triangles + (size_t)t * 3;
            out += std::to_string(tri[0]) + " " + std::to_string(tri[1]) + " " + std::to_string(tri[2]) + "\n";
        }
    }
    return out;
}

int model_write_text(VfsFile *f, const ModelTextPart *parts, int part_count, int bone_count,
                     const char *skeleton, const ModelTextStyle &style)
{
    std::string text = model_text(parts, part_count, bone_count, skeleton, style);
    // A successful text has at least its "ZM1" or "ZM2" line, even with no parts, so empty can
    // only mean refusal.
    if (!f || text.empty())
        return 0;
    return vfs_write(f, text.data(), text.size()) == text.size() ? 1 : 0;
}
