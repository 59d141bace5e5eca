// A FreeType face of one of Debian's DejaVu typefaces at a pixel size, for
// the groups that rasterise text (they link FreeType themselves). Header
// only, so the shared library needs no FreeType.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>

constexpr const char *FACE_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char *FACE_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;

    Face() = default;
    Face(const Face &) = delete;
    Face &operator=(const Face &) = delete;
    ~Face()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }

    // Opens `path` at `pixels` per em, widths scaled by `x_scale`. False (and
    // a message) when the typeface cannot be read.
    bool open(const char *path, int pixels, double x_scale = 1.0)
    {
        if (FT_Init_FreeType(&lib) || FT_New_Face(lib, path, 0, &face)) {
            fprintf(stderr, "datagen: cannot read the typeface %s\n", path);
            return false;
        }
        FT_Set_Pixel_Sizes(face, 0, (FT_UInt)pixels);
        FT_Matrix m = {(FT_Fixed)std::lround(x_scale * 65536), 0, 0, 0x10000};
        FT_Set_Transform(face, &m, nullptr);
        return true;
    }
    int ascender() const { return (int)((face->size->metrics.ascender + 63) >> 6); }
    int line() const
    {
        return (int)((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
    }
    // Renders `c`; its advance in pixels, -1 on failure.
    int render(unsigned char c)
    {
        if (FT_Load_Char(face, c, FT_LOAD_RENDER))
            return -1;
        return (int)((face->glyph->advance.x + 32) >> 6);
    }
};
