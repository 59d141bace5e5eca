#include "lib/sky.h"

#include <cmath>

namespace {

// The corners of each face and the texture coordinates the world frame
// gives them: corner 0 at (1/128, 1/128), 1 at (1/128, 127/128), 3 at
// (127/128, 1/128).
const double CORNERS[SKY_FACES][4][3] = {
    {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
    {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
    {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
};

// Cosines of the disc's radius (3 degrees) and of the glow's reach (25).
constexpr double DISC_COS = 0.99862953475;
constexpr double GLOW_COS = 0.90630778704;

}  // namespace

void sky_direction(int face, double s, double t, double out[3])
{
    // Texture coordinate to the fraction along the face's edges.
    const double a = (s - 1.0 / 128.0) * 128.0 / 126.0, b = (t - 1.0 / 128.0) * 128.0 / 126.0;
    const double(*c)[3] = CORNERS[face];
    double l = 0.0;
    for (int k = 0; k < 3; k++) {
        out[k] = c[0][k] + a * (c[3][k] - c[0][k]) + b * (c[1][k] - c[0][k]);
        l += out[k] * out[k];
    }
    l = std::sqrt(l);
    for (int k = 0; k < 3; k++)
        out[k] /= l;
}

void sky_add_sun(Picture &pic, int face, const double sun[3])
{
    const double l = std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]);
    const double u[3] = {sun[0] / l, sun[1] / l, sun[2] / l};
    static const int WARM[3] = {255, 244, 214};
    for (int y = 0; y < pic.height; y++)
        for (int x = 0; x < pic.width; x++) {
            double d[3];
            sky_direction(face, (x + 0.5) / pic.width, (y + 0.5) / pic.height, d);
            const double c = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
            if (c <= GLOW_COS)
                continue;
            uint8_t *p = pic.at(x, y);
            if (c >= DISC_COS) {
                p[0] = p[1] = p[2] = 255;
                continue;
            }
            // 0 at the glow's reach .. 1 at the disc's rim, steep near the rim.
            double w = (c - GLOW_COS) / (DISC_COS - GLOW_COS);
            w = w * w * w * 0.85;
            for (int k = 0; k < 3; k++)
                p[k] = Picture::clamp((int)(p[k] + (WARM[k] - p[k]) * w + 0.5));
        }
}
