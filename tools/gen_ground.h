// The ground look of a generated track: tile images and the ground decals
// (ruts, tyre marks, grass edges along the track) that make it read as a
// worked dirt track from a rider's height (gen_ground.cpp).
#pragma once

#include <string>
#include <vector>

// One point of a track's centre line, in lap order (world feet).
struct GroundLinePoint {
    double x, z;
    double half_width;  // feet from the centre to the track edge
};

// Writes the four tile images "grass.z6", "grass2.z6", "dirt.z6" and
// "packed.z6" into the game folder `folder` (no trailing '/'). False on a
// failed write.
bool gen_ground_write_tiles(const std::string &folder);

// Writes the decal images and the "decals" file of `folder`: ruts and tyre
// marks along `lap` (closed when `closed`) and `start`, grass fringes along
// both edges of each. False on a failed write.
bool gen_ground_write_decals(const std::string &folder, const std::vector<GroundLinePoint> &lap, bool closed,
                             const std::vector<GroundLinePoint> &start);
