// The physics world and its one step.
#include "sim/physics.h"

#include "shell/loop.h"

dWorldID g_physics_world = nullptr;
dJointGroupID g_contact_group = nullptr;

void physics_world_create()
{
    if (g_physics_world)
        return;
    dInitODE2(0);
    g_physics_world = dWorldCreate();
    dWorldSetGravity(g_physics_world, 0, PHYSICS_GRAVITY_Y, 0);
    g_contact_group = dJointGroupCreate(0);
}

void physics_contact_group_destroy()
{
    if (!g_contact_group)
        return;
    dJointGroupDestroy(g_contact_group);
    g_contact_group = nullptr;
}

void physics_world_destroy()
{
    if (!g_physics_world)
        return;
    physics_contact_group_destroy();
    dWorldDestroy(g_physics_world);
    g_physics_world = nullptr;
    dCloseODE();
}

void physics_world_step()
{
    dWorldStep(g_physics_world, g_tick_seconds);
    dJointGroupEmpty(g_contact_group);
}
