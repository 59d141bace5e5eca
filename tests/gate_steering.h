// The scripted riders of the race tests and benchmarks aim at their next gate.
#pragma once

#include "race/lap.h"
#include "sim/bike.h"
#include "track/track.h"

#include <cmath>
#include <ode/ode.h>

// Heading error, radians (positive: the aim lies to the bike's right), from
// the bike's frame to a point 10 ft past the next gate of its lap sequence
// along the gate's direction, so that a bike steering at it crosses the gate.
// Needs the track's checkpoints.
inline double gate_steering_error(Bike *b)
{
    const Checkpoint &c = g_checkpoints[lap_checkpoint_of(lap_get_progress(b))];
    dBodyID frame = bike_get_frame_body(b);
    const dReal *p = dBodyGetPosition(frame);
    dVector3 forward, right;
    dBodyVectorToWorld(frame, 0, 0, -1, forward);
    dBodyVectorToWorld(frame, 1, 0, 0, right);
    const double tx = c.x + c.dx * 10 - p[0], tz = c.z + c.dz * 10 - p[2];
    return std::atan2(tx * right[0] + tz * right[2], tx * forward[0] + tz * forward[2]);
}
