// Bike snapshots: the packed state of one bike in 39 bytes, enough to draw it
// and to drive a replayed or remote copy, not enough to resume its
// simulation exactly. Demo files hold one per rider per tick and the
// multiplayer protocol carries them. An older 26-byte form (version 4) is
// still decoded; the encoder always writes version 5.
//
// Quantisation is over the loaded terrain (g_terrain): W = world_size,
// Hmin = stored_min_height, the minimum as read or saved. Hmin must not follow
// the ground dug during a race: the recording would then be read against
// another reference on a freshly loaded track. Multi-byte fields are
// little-endian and unsigned.
// Version 5 layout (byte offsets):
//    0  3  frame x       floor(clamp(x, 0, W) / W * 16777215)
//    3  3  frame y       floor((clamp(y, Hmin, Hmin + W) - Hmin) / W * 16777215)
//    6  3  frame z       as x
//    9  8  frame quaternion w, x, y, z: floor((clamp(q, -1, 1) + 1) / 2 * 65535)
//   17  1  steering head angle over -pi/4..pi/4
//   18  1  swingarm angle over -S..0 (S = swingarm_travel), bit 0 always 1
//   19  1  fork slider position over -T..0 (T = fork_travel) in bits 1-7
//   20  6  rider offset from the frame, world x, y, z over -16..16 ft
//   26  8  rider quaternion as at 9
//   34  1  front axle angle over -pi..pi
//   35  1  rear axle angle, the same
//   36  1  controls: riding bits 0-2 gear (0..6), bit 3 foot down, bits 4-7
//          throttle * 15; crashed bits 0-2 = 7, bits 4-7 the crash timer
//   37  2  engine rpm over 0..32768
// Version 4 (26 bytes): bytes 0-19 as above, 20 rider slide along the
// model's slide axis, 21-25 as 34-38 of version 5.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include <ode/ode.h>

struct Bike;

constexpr int SNAPSHOT_BYTES = 39;     // version 5
constexpr int SNAPSHOT_V4_BYTES = 26;  // version 4
constexpr int SNAPSHOT_CRASHED_GEAR = 7;

// Packs `bike` into out[SNAPSHOT_BYTES] as version 5. 1 on success; 0 (out
// all zero) without a loaded terrain or when its world size is not a
// positive finite number, since positions are stored as fractions of it.
int snapshot_encode(const Bike *bike, uint8_t out[SNAPSHOT_BYTES]);

// Poses all seven bodies of `bike` from a snapshot of `version` (4 or 5)
// whose `length` must be that version's size (SNAPSHOT_V4_BYTES or
// SNAPSHOT_BYTES): the frame and rider from their stored poses, the other
// bodies from the joint bytes. A crashed snapshot throws the rider off a
// riding bike; a riding one remounts a crashed bike at once. Controls,
// foot-down and engine speed follow the bytes; the crash limbs take one
// limb_step. With steps > 0 and g_race_tick > 0 the bodies' velocities are
// the change of pose over `steps` ticks; steps 0 leaves velocities as they
// were. stored_positions becomes the new body positions. Decoded
// quaternions are normalised (identity when too short). 1 on success; 0
// changes nothing (wrong version or length, no terrain, NULL arguments).
int snapshot_decode(Bike *bike, const uint8_t *bytes, size_t length, int version, int steps);

// Blends two version-5 snapshots at fraction f (0 gives a, bit for bit):
// positions, joint bytes, rider offset and rpm linearly, orientations along
// the shorter way and renormalised, wheel angles the short way round the
// turn, the controls' high nibble from a and its low nibble blended.
// `out` may alias a or b.
void snapshot_interpolate(uint8_t out[SNAPSHOT_BYTES], const uint8_t a[SNAPSHOT_BYTES],
                          const uint8_t b[SNAPSHOT_BYTES], float f);

// ---- received-state history (written by the multiplayer client) -------------------

constexpr int SNAPSHOT_HISTORY = 128;
constexpr int SNAPSHOT_SLOTS = 160;

struct SnapshotHistoryEntry {
    uint8_t bytes[SNAPSHOT_BYTES];
    int32_t tick;  // server tick it belongs to, -1 = empty
};

struct SnapshotHistory {
    SnapshotHistoryEntry entries[SNAPSHOT_HISTORY];
    int32_t newest;  // index of the newest entry, 0..SNAPSHOT_HISTORY-1
};

// Per race: one ring per slot. snapshot_history_clear empties them.
extern SnapshotHistory g_snapshot_states[SNAPSHOT_SLOTS];

// Every entry of every slot empty (tick -1), newest 0.
void snapshot_history_clear();

// Stores a received state as the slot's newest entry (slots outside
// 0..SNAPSHOT_SLOTS-1 are ignored).
void snapshot_history_push(int slot, const uint8_t bytes[SNAPSHOT_BYTES], int32_t tick);

// The slot's state at tick t from its history: the newest entry below t when
// that is the newest of all (the live bike's encoding, g_race_bikes[slot],
// when it is empty); the live bike's encoding, or zeros without a bike,
// when every entry is at or after t; else the entry after it, blended
// toward from the one below when it lies after t.
void snapshot_at_tick(int slot, uint8_t out[SNAPSHOT_BYTES], int32_t t);

// ---- helpers --------------------------------------------------------------------

// Row-major 3x3 rotation of the unit quaternion q (w, x, y, z).
void geom_quat_to_matrix(const double q[4], double m[9]);

// Takes from `vector` its component along `axis`, normalises the axis
// (flipped so that change . (axis x vector) >= 0) and the vector, and turns
// the axis into axis * the angle between vector and vector + change.
void geom_rotation_between(double axis[3], double vector[3], const double change[3]);

// The rotation vector (unit axis * angle) that turns orientation q0 into q1,
// divided by the tick length (rad/s); zero when they are equal.
void geom_angular_velocity_between(const double q0[4], const double q1[4], double out[3]);

// 51 floats: per body in BikeBody order position (3) and quaternion (4),
// then gear as an integer bit pattern, then rpm. The apply side sets each
// body's pose (velocities from the change over one tick when g_race_tick >
// 0), reads float 50 as throttle (0..1, 0 while crashed) and 51 as rpm.
constexpr int SNAPSHOT_POSE_FLOATS = 51;
void bike_store_pose_floats(const Bike *bike, float out[SNAPSHOT_POSE_FLOATS]);
void bike_apply_pose_floats(Bike *bike, const float in[SNAPSHOT_POSE_FLOATS]);
