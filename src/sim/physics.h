// The one rigid-body world of the game and its contact joint group.
//
// Every bike, rider and the dozer rig live in g_physics_world. Temporary
// joints (contacts, one-step motors, springs and tethers) go into
// g_contact_group, which physics_world_step empties right after the world
// step, so each of them acts in exactly one step. Main thread only.
#pragma once

#include <ode/ode.h>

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
