// The images of the folder: ground tiles, the sun flare, the bush billboard
// and the flaggers; the sky box is sky.cpp's.
#include "rabbithill/circuit.h"

#include "gen_ground.h"

#include "lib/noise.h"
#include "lib/picture.h"

namespace {

// A soft round glow with alpha, for the sun flare.
Picture flare_image()
{
    Picture pic(16, 16, 4);
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            double dx = (x - 7.5) / 7.5, dy = (y - 7.5) / 7.5;
            double a = 1.0 - (dx * dx + dy * dy);
            a = a < 0.0 ? 0.0 : a * a;
            pic.set(x, y, 255, 245, 220, (int)(255 * a));
        }
    return pic;
}

// A marshal with a flag of colour (r, g, b); `raised` holds the flag up.
Picture flagger_image(int r, int g, int b, bool raised)
{
    Picture pic(16, 32, 4);  // transparent
    auto set = [&](int x, int y, int cr, int cg, int cb) {
        if (x >= 0 && x < pic.width && y >= 0 && y < pic.height)
            pic.set(x, y, cr, cg, cb);
    };
    for (int y = 2; y < 6; y++)
        for (int x = 6; x < 10; x++)
            set(x, y, 230, 190, 160);  // head
    for (int y = 6; y < 18; y++)
        for (int x = 5; x < 11; x++)
            set(x, y, 240, 120, 20);   // vest
    for (int y = 18; y < 31; y++) {
        set(6, y, 40, 40, 70);
        set(7, y, 40, 40, 70);
        set(9, y, 40, 40, 70);
        set(10, y, 40, 40, 70);
    }
    int top = raised ? 0 : 10;
    for (int y = top; y < top + 14; y++)
        set(12, y, 90, 70, 50);        // pole
    for (int y = top; y < top + 6; y++)
        for (int x = 13; x < 16; x++)
            set(x, y, r, g, b);
    return pic;
}

// A round bush with alpha; tinted per billboard.
Picture bush_image()
{
    Picture pic(16, 16, 4);
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            double dx = (x - 7.5) / 7.5, dy = (y - 9.0) / 7.0;
            bool in = dx * dx + dy * dy < 1.0 && y < 15;
            int n = noise_grain(x, y, 31, 8);
            pic.set(x, y, 150 + n * 4, 200 + n * 3, 140 + n * 4, in ? 255 : 0);
        }
    return pic;
}

bool write(const char *file, const Picture &pic)
{
    return picture_to_game_file(folder_file(file).c_str(), pic);
}

}  // namespace

bool write_track_images()
{
    bool ok = gen_ground_write_tiles(FOLDER) && write_sky_images() && write("flare.z7", flare_image()) &&
              write("bush.z7", bush_image());
    const struct {
        const char *name;
        int r, g, b;
        bool raised;
    } flags[] = {
        {"flag-idle.z7", 240, 200, 40, false},   {"flag-yellow.z7", 250, 220, 0, true},
        {"flag-board.z7", 250, 250, 250, true},  {"flag-sideways.z7", 250, 250, 250, false},
        {"flag-green.z7", 30, 190, 60, true},    {"flag-halfway.z7", 40, 90, 220, true},
        {"flag-white.z7", 255, 255, 255, true},  {"flag-chequer.z7", 20, 20, 20, true},
    };
    for (const auto &f : flags)
        ok = ok && write(f.name, flagger_image(f.r, f.g, f.b, f.raised));
    return ok;
}
