// The physics world and its one step.
#include "sim/physics.h"

#include <cstring>

// Owns the lifetime of the single ODE world and advances it. The world must be created before it
// is stepped; joints that physics_add_soft_contact puts into the group act in the next
// physics_world_step, which then empties the group. Both globals are nulled on destruction, so the
// null tests turn a repeated create or destroy into a no-op.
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
    // The group goes while the world its joints belong to still exists.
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

void physics_soft_erp_cfm(float kp, float kd, float *erp, float *cfm)
{
    const double h = g_tick_seconds;
    const double sum = h * kp + kd;
    // Written as a negation so that a NaN sum also ends here. For kp = 1280 and kd = 10, h * kp is
    // 10 and the sum 20, giving ERP 0.5 and CFM 0.05.
    if (!(sum > 0)) {
        *erp = 0;
        *cfm = 0;
        return;
    }
    *erp = (float)(h * kp / sum);
    *cfm = (float)(1.0 / sum);
}

dJointID physics_add_soft_contact(dBodyID first, dBodyID second, const PhysicsSoftContact &c)
{
    if (!g_physics_world || !g_contact_group)
        return nullptr;
    float erp, cfm;
    physics_soft_erp_cfm(c.spring, c.damping, &erp, &cfm);
    if (!(cfm > 0))
        return nullptr;
    dContact contact;
    // Surface fields that are not set below have to read as zero.
    std::memset(&contact, 0, sizeof contact);
    contact.surface.mode = dContactSoftERP | dContactSoftCFM | c.mode;
    contact.surface.mu = c.mu;
    contact.surface.mu2 = c.mu2;
    contact.surface.soft_erp = erp;
    contact.surface.soft_cfm = cfm;
    for (int k = 0; k < 3; k++) {
        contact.geom.pos[k] = c.pos[k];
        contact.geom.normal[k] = c.normal[k];
        contact.fdir1[k] = c.fdir1[k];
    }
    contact.geom.depth = c.depth;
    dJointID j = dJointCreateContact(g_physics_world, g_contact_group, &contact);
    dJointAttach(j, first, second);
    return j;
}
