// Double-precision 3-vectors for building models and shapes (feet).
#pragma once

#include <cmath>

struct Vec3 {
    double x, y, z;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double k) { return {a.x * k, a.y * k, a.z * k}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
// The unit vector along `a`; straight up for the zero vector.
inline Vec3 unit(Vec3 a)
{
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : Vec3{0, 1, 0};
}
inline Vec3 mirror_x(Vec3 a) { return {-a.x, a.y, a.z}; }

constexpr Vec3 VEC_X{1, 0, 0}, VEC_Y{0, 1, 0}, VEC_Z{0, 0, 1};

// atan2 from arithmetic and square roots (two half-angle reductions and a
// short series, accurate to about 1e-12), so that generated angles are the
// same whatever the C library's trigonometry.
double det_atan2(double y, double x);
