// What the race start and the race tick share, and their tests.
#pragma once

struct Bike;

// Reads one demo frame: one snapshot per replayed rider, applied to the
// rider's bike (engine level 1) or, for a short read, leaving its pose
// (engine level 0); the frames of riders without a bike are read and
// dropped. Nothing without a demo being played.
void race_read_demo_frame();

// Places `bike` clear of the ground at (x, z) turned by `angle`, starting
// at the terrain sample under it.
void race_place_bike(Bike *bike, float x, float z, float angle);
