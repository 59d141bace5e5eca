// Textures of the main archive that every track names without shipping them:
// the default sky box with its sun and its environment image (a track whose
// "lighting" names no sky) and the roost clod of the default dirt spray. Everything is
// painted with integer arithmetic from a hashed lattice, so every run writes
// the same pixels.
#include "datagen.h"
#include "lib/noise.h"
#include "lib/picture.h"
#include "lib/sky.h"

namespace {

// ---- sky ------------------------------------------------------------------------------------

constexpr int SKY_SIDE = 256;
const int ZENITH[3] = {60, 110, 200};
const int HORIZON[3] = {196, 216, 236};
const int GROUND[3] = {96, 104, 72};
// The sun of the default lighting: toward (1, 1, 1).
const double SUN[3] = {1.0, 1.0, 1.0};

// The sky colour at elevation e (0 horizon .. 256 zenith) with clouds from
// the noise value c (0..255).
void sky_colour(int e, int c, int out[3])
{
    for (int k = 0; k < 3; k++)
        out[k] = HORIZON[k] + (ZENITH[k] - HORIZON[k]) * e / 256;
    int cloud = c > 150 ? (c - 150) * 2 : 0;  // 0..210
    cloud = cloud * (e < 32 ? e : 32) / 32;   // thinner near the horizon
    for (int k = 0; k < 3; k++)
        out[k] += (248 - out[k]) * cloud / 256;
}

// Side `index` (n, e, s, w) of the box: row 0 is the top edge, which meets
// the up image; the bottom row is the horizon. The clouds wrap around.
Picture paint_sky_side(int index)
{
    Picture pic(SKY_SIDE, SKY_SIDE, 3);
    for (int y = 0; y < SKY_SIDE; y++)
        for (int x = 0; x < SKY_SIDE; x++) {
            int e = (SKY_SIDE - 1 - y) * 256 / (SKY_SIDE - 1) / 2;  // the side spans 45 degrees
            int c = noise_fractal(x + index * SKY_SIDE, y, 64, 4 * SKY_SIDE, SKY_SIDE, 5);
            int rgb[3];
            sky_colour(e, c, rgb);
            pic.set(x, y, rgb[0], rgb[1], rgb[2]);
        }
    sky_add_sun(pic, index, SUN);
    return pic;
}

Picture paint_sky_up()
{
    Picture pic(SKY_SIDE, SKY_SIDE, 3);
    for (int y = 0; y < SKY_SIDE; y++)
        for (int x = 0; x < SKY_SIDE; x++) {
            int dx = x - SKY_SIDE / 2, dy = y - SKY_SIDE / 2;
            int d = dx > 0 ? dx : -dx;
            d = d > (dy > 0 ? dy : -dy) ? d : (dy > 0 ? dy : -dy);
            int e = 256 - d * 128 / (SKY_SIDE / 2);  // 128 at the edges, 256 in the middle
            int c = noise_fractal(x, y, 64, SKY_SIDE, SKY_SIDE, 6);
            int rgb[3];
            sky_colour(e, c, rgb);
            pic.set(x, y, rgb[0], rgb[1], rgb[2]);
        }
    sky_add_sun(pic, SKY_UP, SUN);
    return pic;
}

// The environment image seen by reflective parts: the zenith in the middle,
// the horizon on the circle of radius 1/4, the ground outside it.
Picture paint_sky_env()
{
    Picture pic(SKY_SIDE, SKY_SIDE, 3);
    const int horizon_radius = SKY_SIDE / 4;
    for (int y = 0; y < SKY_SIDE; y++)
        for (int x = 0; x < SKY_SIDE; x++) {
            int dx = x - SKY_SIDE / 2, dy = y - SKY_SIDE / 2;
            int r2 = dx * dx + dy * dy;
            int rgb[3];
            if (r2 < horizon_radius * horizon_radius) {
                int r = 0;
                while ((r + 1) * (r + 1) <= r2)
                    r++;
                sky_colour(256 - r * 256 / horizon_radius, 100, rgb);
            } else {
                int n = noise_fractal(x, y, 32, SKY_SIDE, SKY_SIDE, 8) - 128;
                for (int k = 0; k < 3; k++)
                    rgb[k] = GROUND[k] + n / 4;
            }
            pic.set(x, y, rgb[0], rgb[1], rgb[2]);
        }
    return pic;
}

// ---- objects -------------------------------------------------------------------------------------

// The clod of thrown dirt: a soft round blob.
Picture paint_roost()
{
    const int s = 32;
    Picture pic(s, s, 4);
    for (int y = 0; y < s; y++)
        for (int x = 0; x < s; x++) {
            int dx = 2 * x + 1 - s, dy = 2 * y + 1 - s;
            int r2 = dx * dx + dy * dy;  // up to 2 s²
            int edge = s * s;
            int n = noise_value(x, y, 8, s, s, 12) - 128;
            int a = r2 >= edge ? 0 : (edge - r2) * 255 / edge * 2;
            a += n / 2;
            pic.set(x, y, 118 + n / 4, 92 + n / 4, 64 + n / 5, r2 >= edge ? 0 : a);
        }
    return pic;
}

}  // namespace

bool datagen_generate()
{
    bool ok = true;
    const char *sides[4] = {"sky-n.ppm", "sky-e.ppm", "sky-s.ppm", "sky-w.ppm"};
    for (int i = 0; i < 4; i++)
        ok = picture_to_member(sides[i], paint_sky_side(i)) && ok;
    ok = picture_to_member("sky-u.ppm", paint_sky_up()) && ok;
    ok = picture_to_member("sky-env.ppm", paint_sky_env()) && ok;
    ok = picture_to_member("roost.png", paint_roost()) && ok;
    return ok;
}
