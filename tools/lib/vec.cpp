// The generator's own arctangent.
#include "lib/vec.h"

static constexpr double kPi = 3.14159265358979323846;

static double det_atan(double x)
{
    bool invert = x > 1.0 || x < -1.0;
    if (invert)
        x = 1.0 / x;
    // Each pass maps x to the tangent of half its angle, so 1 shrinks to about 0.199 and twelve
    // terms suffice; the factor 4 undoes both.
    for (int i = 0; i < 2; i++)
        x = x / (1.0 + std::sqrt(1.0 + x * x));
    double x2 = x * x, term = x, sum = 0.0;
    for (int k = 0; k < 12; k++) {
        sum += term / (2 * k + 1);
        term *= -x2;
    }
    sum *= 4.0;
    if (invert)
        sum = (sum > 0.0 ? kPi / 2.0 : -kPi / 2.0) - sum;
    return sum;
}

double det_atan2(double y, double x)
{
    if (x > 0.0)
        return det_atan(y / x);
    // The quotient loses the quadrant: y = 1, x = -1 gives -pi/4 + pi = 3pi/4.
    if (x < 0.0)
        return det_atan(y / x) + (y >= 0.0 ? kPi : -kPi);
    return y > 0.0 ? kPi / 2.0 : (y < 0.0 ? -kPi / 2.0 : 0.0);
}
