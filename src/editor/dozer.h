// A tracked earth-moving rig: a box chassis on eight motorised wheels (skid
// steering, four per side) in g_physics_world, with a blade in front that
// cuts, pushes, fills or smooths the terrain and paints the worked tiles.
// Nothing in the game creates one (g_dozer_rig stays NULL); a caller creates
// the rig, resets it, sets its controls and, in each simulation step, runs
// dozer_work_terrain before the world steps and dozer_update_blade once.
// Terrain writes obey the edit lock and set heights-modified and the stored
// extremes. Main thread, within the simulation step.
#pragma once

#include <ode/ode.h>

struct Terrain;

constexpr float DOZER_WIDTH = 10.0f;        // wheel layout, feet
constexpr float DOZER_LENGTH = 10.0f;
constexpr float DOZER_START_HEIGHT = 2.0f;  // chassis height at reset; blade drop below it
constexpr float DOZER_BLADE_WIDTH = 12.0f;
constexpr float DOZER_BLADE_REACH = 7.0f;
constexpr float DOZER_MOTOR_FORCE = 10000.0f;

enum DozerBladeMode {
    DOZER_PUSH = 0,    // cut and push the dirt ahead
    DOZER_CUT = 1,     // cut, the dirt disappears
    DOZER_FILL = 2,    // fill up to the blade
    DOZER_SMOOTH = 3,
};

struct DozerRig {
    dBodyID wheels[8];   // even left (x = -5), odd right; pair k at z = (k/3 - 0.5) * length
    dBodyID chassis;
    dJointID hinges[8];  // chassis-wheel, same order
    float turn;          // speed difference between the sides
    float blade_lift;    // vertical component of the blade direction, -1..1
    float lift_target;
    float lift_rate;     // manual lift change per second
    int blade_mode;      // DozerBladeMode
};

// The game's rig: NULL, nothing creates one.
extern DozerRig *g_dozer_rig;

// A new rig in g_physics_world at its start pose (turn 0, the reset control
// values); NULL, with the world untouched, when the record cannot be
// allocated or there is no world.
DozerRig *dozer_create();
// Destroys the nine bodies and eight hinges and frees the record; NULL does nothing.
void dozer_destroy(DozerRig *rig);
// Bodies back to their start poses with zero velocities; turn 0, blade lift
// 0.5, lift target 0.5, lift rate 0, mode 0.
void dozer_reset(DozerRig *rig);
// Adds the offset to the positions of all nine bodies.
void dozer_move(DozerRig *rig, float dx, float dy, float dz);
void dozer_set_turn(DozerRig *rig, float value);
// Left wheel motors to speed - turn, right ones to speed + turn (rad/s),
// each with a maximum force of 10000.
void dozer_set_track_speeds(DozerRig *rig, float speed);
void dozer_set_blade_target(DozerRig *rig, float value);
void dozer_set_blade_rate(DozerRig *rig, float value);
void dozer_set_blade_mode(DozerRig *rig, int mode);
// One step of the blade lift: toward the target by half the travelled
// fraction of the blade reach, then the manual rate, clamped to -1..1.
void dozer_update_blade(DozerRig *rig);
// The wheel contacts (into g_contact_group) and the blade's work on
// g_terrain for this step. A rig whose pose is not finite does nothing.
void dozer_work_terrain(DozerRig *rig);
dBodyID dozer_get_chassis_body(const DozerRig *rig);

// Paints tile (x, z) with terrain type `type` and fixes its eight neighbours.
void dozer_paint_tile(Terrain *t, int x, int z, int type);
// As the editor's corner fix without its early stop and flags; refused
// while the edit lock is set.
void dozer_fix_tile_corners(Terrain *t, int x, int z, int type, int mask);
// Lets `amount` feet of dirt come to rest downhill from sample (i, j) in
// the direction (dx, dz) (signs only); the first point is passed over when
// `skip_first`. The walk is bounded; what is left at its end stays there.
void dozer_deposit_dirt(Terrain *t, int i, int j, const float direction[3], float amount, int skip_first);
