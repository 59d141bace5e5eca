// The inner loops of the Software method: decal blending spans, the shading
// span, and the decal scan conversion. The "MMX" forms keep the arithmetic of
// packed 16-bit integer code (products truncated to 16 bits, divisions by 255
// done as shifts by 8); they are portable code, chosen by g_cpu_has_mmx.
#include "gfx/ground_internal.h"

#include <cmath>

// ---- texel sampling --------------------------------------------------------------------

static inline const uint8_t *texel(const uint8_t *image, int width, int height, int x, int y)
{
    // Positions outside the image repeat its border texels. quad_at relies on this too: in an
    // image one texel wide it asks for x + 1 = 1, which becomes 0 here.
    x = ground_clamp(x, 0, width - 1);
    y = ground_clamp(y, 0, height - 1);
    return image + ((size_t)y * (size_t)width + (size_t)x) * 4;
}

// 8.8 coordinate of a 16.16 texel position after removing half a texel,
// clamped so that the texel to its right or below still exists.
static inline int bilinear_coord(int32_t c, int size)
{
    // Widened to 64 bits so that removing half a texel cannot overflow near INT32_MIN. Example:
    // 65536, one texel from the edge, gives 32768 >> 8 = 128, halfway between the centres of
    // texels 0 and 1.
    int64_t v = ((int64_t)c - 32768) >> 8;
    // The largest result is texel size - 2 with fraction 255: size 4 gives 767 = 2 * 256 + 255.
    // Size 1 would give -1, so it is raised to 0.
    int hi = 256 * size - 257;
    if (hi < 0)
        hi = 0;
    return (int)(v < 0 ? 0 : (v > hi ? hi : v));
}

static inline void blend_plain(uint8_t *d, const uint8_t *s)
{
    unsigned a = s[3];
    // Alpha 255 copies the colour and alpha 0 leaves the destination alone; other values are
    // weighted and rounded down. Example: 200 over 100 at alpha 128 gives 38300 / 255 = 150.
    if (a == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else if (a) {
        for (int k = 0; k < 3; k++)
            d[k] = (uint8_t)((s[k] * a + d[k] * (255 - a)) / 255);
    }
}

static inline void blend_mmx(uint8_t *d, const uint8_t *s)
{
    unsigned a = s[3];
    // The copy is needed for an exact result, because the shift below would turn an opaque 255
    // into 65025 >> 8 = 254.
    if (a == 255) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
    } else if (a) {
        // The weighted sum is at most 255 * 255 = 65025, so the 16-bit mask loses nothing.
        // Shifting instead of dividing by 255 comes out slightly darker: 200 over 100 at alpha 128
        // gives 38300 >> 8 = 149, where blend_plain gives 150.
        for (int k = 0; k < 3; k++)
            d[k] = (uint8_t)(((unsigned)(s[k] * a + d[k] * (255 - a)) & 0xffffu) >> 8);
    }
}

// ---- blending spans ------------------------------------------------------------------------

// One span: each pixel's sample at (u, v) in 16.16 texels, blended into dst.
// Sample(image, width, height, u, v, out) fills out[4]; Blend(dst, src).
template <typename Sample, typename Blend>
static void blend_span(uint8_t *dst, int count, const uint8_t *image, int width, int height, int32_t u,
                       int32_t v, int32_t du, int32_t dv, Sample sample, Blend blend)
{
    // The sample is taken before stepping, so u and v must already belong to the centre of the
    // first pixel. dst advances three bytes per pixel, while samples carry a fourth byte, the
    // alpha.
    for (int i = 0; i < count; i++, dst += 3) {
        uint8_t s[4];
        sample(image, width, height, u, v, s);
        blend(dst, s);
        u += du;
        v += dv;
    }
}

static inline void sample_nearest(const uint8_t *image, int width, int height, int32_t u, int32_t v,
                                  uint8_t out[4])
{
    // The shift rounds down, so a slightly negative position becomes texel -1 and is clamped to 0.
    // No half texel is removed here, unlike in bilinear_coord, since texel n covers n up to n + 1.
    const uint8_t *p = texel(image, width, height, u >> 16, v >> 16);
    for (int k = 0; k < 4; k++)
        out[k] = p[k];
}

// The four texels around (u, v) and the fractions between them.
struct Quad {
    // These point into the caller's image and own nothing. The first digit is the column and the
    // second the row, so p10 is the right neighbour of p00.
    const uint8_t *p00, *p10, *p01, *p11;
    // Fractions 0..255 in units of 1/256, so the far texel never gets the full weight.
    int fx, fy;
};

static inline Quad quad_at(const uint8_t *image, int width, int height, int32_t u, int32_t v)
{
    int cu = bilinear_coord(u, width), cv = bilinear_coord(v, height);
    int x = cu >> 8, y = cv >> 8;
    return {texel(image, width, height, x, y), texel(image, width, height, x + 1, y),
            texel(image, width, height, x, y + 1), texel(image, width, height, x + 1, y + 1), cu & 255,
            cv & 255};
}

static inline void sample_bilinear(const uint8_t *image, int width, int height, int32_t u, int32_t v,
                                   uint8_t out[4])
{
    const Quad q = quad_at(image, width, height, u, v);
    unsigned fx = (unsigned)q.fx, fy = (unsigned)q.fy;
    // The four weights add up to 65536, which the shift by 16 divides out again. The largest sum,
    // 255 * 65536, fits in 32 bits.
    unsigned w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
    for (int k = 0; k < 4; k++)
        out[k] = (uint8_t)((q.p00[k] * w00 + q.p10[k] * w10 + q.p01[k] * w01 + q.p11[k] * w11) >> 16);
}

// Linear step of packed code: a + ((b - a) * f >> 8) with an arithmetic shift.
static inline int lerp8(int a, int b, int f)
{
    // The shift rounds down for falling steps as well: from 10 to 5 at f = 128, -640 >> 8 is -3
    // and the result is 7. The result stays between a and b.
    return a + (((b - a) * f) >> 8);
}

static inline void sample_bilinear_mmx(const uint8_t *image, int width, int height, int32_t u, int32_t v,
                                       uint8_t out[4])
{
    const Quad q = quad_at(image, width, height, u, v);
    // Blends along x in both rows, then along y, dropping fractions at each step, so it can come
    // out lower than sample_bilinear. Texels 0, 1 above 1, 2 at fractions of 128 give 0 here and 1
    // there.
    for (int k = 0; k < 4; k++)
        out[k] = (uint8_t)lerp8(lerp8(q.p00[k], q.p10[k], q.fx), lerp8(q.p01[k], q.p11[k], q.fx), q.fy);
}

void ground_blend_span_nearest(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                               int32_t u, int32_t v, int32_t du, int32_t dv)
{
    blend_span(dst, count, image, width, height, u, v, du, dv, sample_nearest, blend_plain);
}

void mmx_blend_span_nearest(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                            int32_t u, int32_t v, int32_t du, int32_t dv)
{
    blend_span(dst, count, image, width, height, u, v, du, dv, sample_nearest, blend_mmx);
}

void ground_blend_span_bilinear(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                                int32_t u, int32_t v, int32_t du, int32_t dv)
{
    blend_span(dst, count, image, width, height, u, v, du, dv, sample_bilinear, blend_plain);
}

void mmx_blend_span_bilinear(uint8_t *dst, int count, const uint8_t *image, int width, int height,
                             int32_t u, int32_t v, int32_t du, int32_t dv)
{
    blend_span(dst, count, image, width, height, u, v, du, dv, sample_bilinear_mmx, blend_mmx);
}

// ---- shading spans ---------------------------------------------------------------------------

void ground_shade_span_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples,
                                int32_t sx, int32_t sz, int32_t step)
{
    // shading is a square grid of samples x samples RGB entries, addressed in 8.8 positions.
    // samples must be at least 2, so that hi is not negative and the entries to the right and
    // below exist.
    int hi = 256 * samples - 257;
    int pz = ground_clamp(sz, 0, hi);
    int z = pz >> 8;
    unsigned fz = (unsigned)pz & 255u;
    // sz is constant along the span, so both grid rows are chosen once and only sx moves.
    const uint8_t *row0 = shading + (size_t)z * (size_t)samples * 3;
    const uint8_t *row1 = row0 + (size_t)samples * 3;
    for (int i = 0; i < count; i++, dst += 3, sx += step) {
        int px = ground_clamp(sx, 0, hi);
        int x = px >> 8;
        unsigned fx = (unsigned)px & 255u;
        unsigned w00 = (256 - fx) * (256 - fz), w10 = fx * (256 - fz), w01 = (256 - fx) * fz, w11 = fx * fz;
        const uint8_t *a = row0 + x * 3, *b = row1 + x * 3;
        for (int k = 0; k < 3; k++) {
            uint32_t shade = a[k] * w00 + a[k + 3] * w10 + b[k] * w01 + b[k + 3] * w11;
            // A shade of 128 leaves the pixel unchanged, because shade carries 16 fraction bits
            // and 7 more divide by 128. Brighter shades can nearly double it, hence the clamp: 200
            // with shade 192 gives 300, stored as 255. The largest product, 255 * 255 * 65536,
            // still fits in 32 bits.
            uint32_t v = (dst[k] * shade) >> 23;
            dst[k] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
}

static inline uint32_t mulhi(uint32_t a, uint32_t b)
{
    // Both factors must be at most 65535, so that the product fits in 32 bits.
    return (a * b) >> 16;
}

void mmx_shade_span_bilinear(uint8_t *dst, int count, const uint8_t *shading, int samples, int32_t sx,
                             int32_t sz, int32_t step)
{
    int hi = 256 * samples - 257;
    int pz = ground_clamp(sz, 0, hi);
    int z = pz >> 8;
    // Multiplying by 257 spreads 0..255 over 0..65535, which makes 65535 - fz the matching weight
    // of the other row.
    uint32_t fz = (uint32_t)(pz & 255) * 257u;
    const uint8_t *row0 = shading + (size_t)z * (size_t)samples * 3;
    const uint8_t *row1 = row0 + (size_t)samples * 3;
    for (int i = 0; i < count; i++, dst += 3, sx += step) {
        int px = ground_clamp(sx, 0, hi);
        int x = px >> 8;
        uint32_t fx = (uint32_t)(px & 255) * 257u;
        const uint8_t *a = row0 + x * 3, *b = row1 + x * 3;
        for (int k = 0; k < 3; k++) {
            // The two weights add up to 65535, so top and bottom stay within 16 bits and can be
            // passed to mulhi again.
            uint32_t top = mulhi(a[k] * 257u, 65535u - fx) + mulhi(a[k + 3] * 257u, fx);
            uint32_t bottom = mulhi(b[k] * 257u, 65535u - fx) + mulhi(b[k + 3] * 257u, fx);
            uint32_t shade = mulhi(top, 65535u - fz) + mulhi(bottom, fz);
            // 128 is again the neutral shade. Example: pixel 100 on a flat 128 grid at zero
            // fractions gives shade 32894, then 25600 * 32894 >> 16 = 12849, and >> 7 gives 100.
            uint32_t v = mulhi((uint32_t)dst[k] << 8, shade) >> 7;
            dst[k] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
}

// ---- decal scan conversion ---------------------------------------------------------------------

static int32_t fixed_16(double v)
{
    double f = v * 65536.0;
    // Written as a negated comparison so that NaN also ends here. Saturating first matters because
    // converting an out-of-range double to an integer is undefined.
    if (!(f > -2147483648.0))
        return INT32_MIN;
    return f < 2147483647.0 ? (int32_t)f : INT32_MAX;
}

void decal_blit(uint8_t *dst, int edge, const uint8_t *image, int width, int height,
                const float corners[8], const float step_x[2], const float step_y[2])
{
    float ymin = corners[1], ymax = corners[1];
    for (int i = 1; i < 4; i++) {
        ymin = corners[2 * i + 1] < ymin ? corners[2 * i + 1] : ymin;
        ymax = corners[2 * i + 1] > ymax ? corners[2 * i + 1] : ymax;
    }
    // Leaves when the outline has no height or when step_x[0] is NaN, the one value that differs
    // from itself.
    if (!(ymax > ymin) || !(step_x[0] == step_x[0]))
        return;
    // A step shorter than one texel along either screen axis means the image is magnified there,
    // so texels are interpolated.
    bool bilinear = std::hypot(step_x[0], step_x[1]) < 1.0f || std::hypot(step_y[0], step_y[1]) < 1.0f;
    // A row is drawn when its centre y + 0.5 lies within ymin..ymax. Example: 2.3 to 5.5 gives
    // rows 2 to 5.
    int y0 = (int)std::ceil(std::fmax(ymin - 0.5f, 0.0f));
    int y1 = (int)std::floor(std::fmin(ymax - 0.5f, (float)(edge - 1)));
    for (int y = y0; y <= y1; y++) {
        double yc = y + 0.5;
        double xl = 1e30, xr = -1e30;
        for (int e = 0; e < 4; e++) {
            double ax = corners[2 * e], ay = corners[2 * e + 1];
            // The mask wraps the last edge back to corner 0: for e = 3 the indices 8 and 9 become
            // 0 and 1.
            double bx = corners[(2 * e + 2) & 7], by = corners[(2 * e + 3) & 7];
            if ((ay <= yc && by >= yc) || (by <= yc && ay >= yc)) {
                // A level edge lying on the row centre would divide by zero, so it contributes
                // both its ends instead. Otherwise x is interpolated: from (2, 0) to (6, 8) at yc
                // = 2.5 it is 3.25. Only the outermost crossings are kept, so the outline is
                // filled as if convex.
                double x = ay == by ? (ax < bx ? ax : bx) : ax + (yc - ay) * (bx - ax) / (by - ay);
                double x2 = ay == by ? (ax < bx ? bx : ax) : x;
                xl = x < xl ? x : xl;
                xr = x2 > xr ? x2 : xr;
            }
        }
        int px0 = (int)std::ceil(std::fmax(xl - 0.5, 0.0));
        int px1 = (int)std::floor(std::fmin(xr - 0.5, (double)(edge - 1)));
        // A sliver may contain no pixel centre: 3.6 to 4.4 gives px0 = 4 and px1 = 3.
        if (px1 < px0)
            continue;
        // Corner 0 is the texture origin. u and v are worked out afresh for each row from the
        // first pixel centre, so the rounding of du and dv builds up along one row only.
        double rx = px0 + 0.5 - corners[0], ry = yc - corners[1];
        int32_t u = fixed_16(rx * step_x[0] + ry * step_y[0]);
        int32_t v = fixed_16(rx * step_x[1] + ry * step_y[1]);
        int32_t du = fixed_16(step_x[0]), dv = fixed_16(step_x[1]);
        uint8_t *row = dst + ((size_t)y * (size_t)edge + (size_t)px0) * 3;
        int count = px1 - px0 + 1;
        if (bilinear)
            (g_cpu_has_mmx ? mmx_blend_span_bilinear : ground_blend_span_bilinear)(row, count, image, width,
                                                                                  height, u, v, du, dv);
        else
            (g_cpu_has_mmx ? mmx_blend_span_nearest : ground_blend_span_nearest)(row, count, image, width,
                                                                                height, u, v, du, dv);
    }
}
