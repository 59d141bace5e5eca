// The one rigid-body world of the game and its contact joint group.
//
// Every bike, rider and the dozer rig live in g_physics_world. Temporary
// joints (contacts, one-step motors, springs and tethers) go into
// g_contact_group, which physics_world_step empties right after the world
// step, so each of them acts in exactly one step. Main thread only.
#pragma once

#include <ode/ode.h>

// One simulation step, seconds (1/128 s). The frame loop grants time in
// steps of this length.
constexpr double g_tick_seconds = 0.0078125;

// World gravity, ft/s^2 along y.
constexpr double PHYSICS_GRAVITY_Y = -32.0;

// Per program: the world (0 before physics_world_create and after destroy).
extern dWorldID g_physics_world;
// Per program: the joint group of one-step joints (0 when not created).
extern dJointGroupID g_contact_group;

// Initialises the physics library, creates the world with gravity
// (0, PHYSICS_GRAVITY_Y, 0) and the contact joint group. Calling it while a
// world exists does nothing.
void physics_world_create();

// Destroys the contact joint group (it is emptied first); the world stays.
// Nothing when there is no group.
void physics_contact_group_destroy();

// Destroys the contact joint group if still present, then the world, then
// closes the physics library. Every body and joint of the world goes with it,
// so free the bikes first. Nothing when there is no world.
void physics_world_destroy();

// One simulation step: the world advances by g_tick_seconds (1/128 s), then
// the contact joint group is emptied. The race tick and the tests share it.
void physics_world_step();

// The soft-contact constants of one step h = g_tick_seconds for a spring kp
// (lbf/ft) and damping kd (lbf*s/ft): ERP = h*kp / (h*kp + kd),
// CFM = 1 / (h*kp + kd), both rounded to float. 0, 0 when h*kp + kd is not
// positive.
void physics_soft_erp_cfm(float kp, float kd, float *erp, float *cfm);

// A one-step soft contact: the constraint row along `normal` at `pos` that
// pushes the first body away from the second by `depth`, behaving like a
// spring `spring` with damping `damping`. World coordinates, feet.
struct PhysicsSoftContact {
    dReal pos[3];
    dReal normal[3];    // unit for a plain contact; its length scales the row
    dReal depth;
    float spring;       // lbf/ft
    float damping;      // lbf*s/ft
    float mu;           // friction (0: none)
    float mu2;          // second friction, with dContactMu2 in `mode`
    dReal fdir1[3];     // first friction direction, with dContactFDir1
    int mode;           // surface mode bits besides soft ERP and soft CFM
};

// Creates the contact joint of `c` in g_contact_group and attaches it to
// (first, second); either may be 0 (the static world). No joint (0) without
// a world or group, or when spring and damping make no soft constants (both
// 0: an infinitely soft contact holds nothing).
dJointID physics_add_soft_contact(dBodyID first, dBodyID second, const PhysicsSoftContact &c);
