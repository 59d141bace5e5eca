// The folder's sky box: a vertical gradient with the sun painted where the
// lighting puts it, so that the sun flare shows when a rider looks at it.
#include "rabbithill/circuit.h"

#include "lib/noise.h"
#include "lib/picture.h"
#include "lib/sky.h"

namespace {

constexpr int SKY_SIZE = 128;

// The gradient, horizon at the bottom (all zenith when `up`), with grain.
Picture gradient(bool up, int seed)
{
    Picture pic(SKY_SIZE, SKY_SIZE, 3);
    for (int y = 0; y < SKY_SIZE; y++)
        for (int x = 0; x < SKY_SIZE; x++) {
            double t = up ? 0.0 : (double)y / (SKY_SIZE - 1);  // 0 zenith .. 1 horizon
            int n = noise_grain(x, y, seed, 8) / 4;
            pic.set(x, y, (int)(70 + 120 * t) + n, (int)(125 + 90 * t) + n, (int)(205 + 40 * t) + n);
        }
    return pic;
}

// Face `face` (SkyFace order); the up image is the zenith, the sides run
// from it at the top to the horizon at the bottom.
Picture sky_image(int face)
{
    Picture pic = gradient(face == SKY_UP, 11 + face);
    const double sun[3] = {SUN_VECTOR[0], SUN_VECTOR[1], SUN_VECTOR[2]};
    sky_add_sun(pic, face, sun);
    return pic;
}

}  // namespace

bool write_sky_images()
{
    static const char *const names[SKY_FACES] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm", "sky-u.ppm"};
    bool ok = true;
    for (int face = 0; face < SKY_FACES && ok; face++)
        ok = picture_to_game_file(folder_file(names[face]).c_str(), sky_image(face));
    // Reflections see the sky without the sun.
    return ok && picture_to_game_file(folder_file("sky-env.ppm").c_str(), gradient(false, 16));
}
