// The sun in the generated sky boxes: where a pixel of a sky face lies as
// seen from the eye, and a sun disc painted there, so that the sky shows the
// sun where the track's lighting puts it (the lens flares of the world frame
// show only over a bright enough sky).
#pragma once

#include "lib/picture.h"

// The faces of a sky box in the order of the lighting file and the world
// frame: north (-z), east (+x), south (+z), west (-x), up (+y).
enum SkyFace { SKY_NORTH, SKY_EAST, SKY_SOUTH, SKY_WEST, SKY_UP, SKY_FACES };

// The unit direction from the eye through the point (s, t) of face `face`
// (s across, t down the picture, 0..1 over the whole picture, row 0 at
// t = 0) as the world frame's sky cube draws it.
void sky_direction(int face, double s, double t, double out[3]);

// Paints the sun toward `sun` (any length, not 0) into face `face` (RGB):
// a white disc of 3 degrees radius, every channel 255, in a warm glow that
// fades out within 25 degrees.
void sky_add_sun(Picture &pic, int face, const double sun[3]);
