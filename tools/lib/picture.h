// In-memory pictures of the generator: 8-bit grey, RGB or RGBA pixels, rows
// top to bottom, written with the game's own image writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Rgb {
    int r, g, b;
};

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<uint8_t> px;

    Picture(int w, int h, int c) : width(w), height(h), channels(c), px((size_t)w * h * c) {}
    uint8_t *at(int x, int y) { return &px[((size_t)y * width + x) * channels]; }
    // Sets the pixel, each value clamped to 0..255; alpha only with 4 channels.
    void set(int x, int y, int r, int g, int b, int a = 255)
    {
        uint8_t *p = at(x, y);
        p[0] = clamp(r);
        p[1] = clamp(g);
        p[2] = clamp(b);
        if (channels == 4)
            p[3] = clamp(a);
    }
    void set(int x, int y, Rgb c) { set(x, y, c.r, c.g, c.b); }
    // Every pixel the same colour.
    void clear(Rgb c, int a = 255)
    {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                set(x, y, c.r, c.g, c.b, a);
    }
    static uint8_t clamp(int v) { return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v)); }
};

inline Rgb shade(Rgb c, int d) { return {c.r + d, c.g + d, c.b + d}; }

// Writes the picture as the member / game file `name` in the format its
// extension names: ".png" (with the text chunk "options" = `png_options`
// when not empty), ".ppm" (RGB), ".pgm" (grey), ".z6" (RGB) or ".z7" (RGBA).
// False (and a message) on failure or when the picture does not fit the format.
bool picture_to_member(const char *name, const Picture &pic, const char *png_options = nullptr);
bool picture_to_game_file(const char *name, const Picture &pic);
