// Roost particles: emission from the wheels, flight and landing.
#include "sim/roost.h"

#include <cmath>
#include <cstring>

#include "race/race.h"
#include "sim/physics.h"
#include "sim/bike.h"
#include "sim/collide.h"
#include "track/terrain.h"
#include "track/track.h"
#include "util/util.h"

// Keeps clods in a fixed array threaded onto two linked lists, flying and free, and a particle is
// on exactly one of them once roost_reset has run. Per tick, roost_emit_bike picks a draw limit,
// roost_emit_wheel settles the contact and walks the tile's emitters, and splash or spray turns
// each draw into a roost_spawn call. roost_step then moves the flying list and returns landed or
// lost particles to the free list. Ground changes all pass through deform, and billboards are
// looked up by index each time.
RoostParticle g_roost_pool[ROOST_POOL];
RoostParticle *g_roost_active = nullptr;
RoostParticle *g_roost_free = nullptr;
int g_roost_frequency = 250;
float g_erode = ROOST_DEFAULT_ERODE;

namespace {

constexpr float kDt = (float)g_tick_seconds;
constexpr float kGravity = 32.0f;
constexpr float kMaxAmount = 0.25f;
// 255 / 0.25, so the largest carried amount exactly fills the byte.
constexpr float kAmountScale = 1020.0f;  // byte per ft of dirt
constexpr float kMaxDepthDug = 0.1f;
constexpr float kFrontCap = kPiF / 8;
constexpr float kRearCap = 2 * kPiF;
constexpr float kRollingSpread = kPiF / 64;
constexpr float kSplashShare = 0.70710677f;

RoostDeformFn g_deform = nullptr;

// Uniform in 0..1 from the game's generator.
float uniform()
{
    // Of a 32-bit value the shift leaves 24 bits, which a float holds exactly, so the result stays
    // below 1.
    return (float)(rng_next() >> 8) * (1.0f / 16777216.0f);
}

Billboard *billboard(int index)
{
    if (index < 0 || index >= g_billboards.count || !g_billboards.items)
        return nullptr;
    return (Billboard *)g_billboards.items + index;
}

void deform(float x, float z, float amount)
{
    if (g_deform && g_terrain && g_erode != 0 && amount != 0)
        g_deform(g_terrain, x, z, amount);
}

bool finite3(const float v[3])
{
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

void cross(const float a[3], const float b[3], float out[3])
{
    const float c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                        a[0] * b[1] - a[1] * b[0]};
    // Going through the temporary lets out be the same array as a or b.
    memcpy(out, c, sizeof c);
}

float dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Far enough outside the world that the particle can only be lost.
bool far_off(const float p[3])
{
    // The margin is one world width on each side: with world_size 1000, x may run from -1000 to
    // 2000. A NaN fails all these comparisons, so roost_step tests finite3 first.
    const Terrain *t = g_terrain;
    if (!t || !(t->world_size > 0))
        return false;
    const float w = t->world_size;
    return p[0] < -w || p[0] > 2 * w || p[2] < -w || p[2] > 2 * w ||
           p[1] < t->min_height - w || p[1] > t->max_height + w;
}

void hide(RoostParticle *p)
{
    if (Billboard *b = billboard(p->billboard))
        b->texture = 0;
}

int draws_for(float count, int limit)
{
    if (!(count > 0))
        return 0;
    const float whole = std::floor(count);
    // Clamping while still a float keeps a huge count from overflowing the int conversion.
    int k = (int)(whole > (float)limit ? (float)limit : whole);
    // The fraction becomes a chance of one more: 2.3 gives 2, and 3 in about 30% of calls, if
    // limit allows it.
    if (uniform() < count - whole)
        k++;
    return k < limit ? k : limit;
}

void jitter(float r[3])
{
    for (int k = 0; k < 3; k++)
        r[k] = uniform() - 0.5f;
}

void splash(const BikeWheel *w, const RoostType *e, int k, float amount)
{
    const dReal *bv = dBodyGetLinearVel(w->body);
    const float v[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    const float *n = w->contact_normal;
    const float along = dot(v, n);
    // Removes the part of the velocity along the normal, leaving travel along the ground. At zero
    // speed t stays zero, the division is skipped and both directions below come out zero.
    float t[3] = {v[0] - along * n[0], v[1] - along * n[1], v[2] - along * n[2]};
    const float speed = std::sqrt(dot(t, t));
    if (speed > 0)
        for (float &c : t)
            c /= speed;
    float side[3];
    cross(n, t, side);
    float d[2][3];
    for (int c = 0; c < 3; c++) {
        // side and n are perpendicular, so their sum is √2 long for a unit normal; kSplashShare
        // brings it back to the wheel's ground speed, aimed 45 degrees up to one side.
        d[0][c] = (side[c] + n[c]) * speed * kSplashShare;
        d[1][c] = (n[c] - side[c]) * speed * kSplashShare;
    }
    for (int i = 0; i < k; i++) {
        // Alternates sides within a tick, and the tick's low bit swaps the starting side, so a
        // single draw per tick still reaches both.
        const float *dir = d[((g_race_tick ^ i) & 1)];
        float pos[3], vel[3], r[3];
        // Spreads the launches over the tick: with k = 4 they start 0, 1/4, 1/2 and 3/4 of a step
        // along their path instead of in one clump.
        const float lead = (float)i * kDt / (float)k;
        for (int c = 0; c < 3; c++)
            pos[c] = w->contact_point[c] + dir[c] * lead;
        jitter(r);
        const float u = uniform();
        for (int c = 0; c < 3; c++)
            vel[c] = (dir[c] + r[c] * e->randomize) * (u * e->vscale);
        roost_spawn(pos, vel, amount, e);
    }
}

void spray(const BikeWheel *w, const RoostType *e, int k, float amount, float spread_cap)
{
    const float *cv = w->contact_velocity;
    if (std::sqrt(dot(cv, cv)) < e->slip_threshold)
        return;
    const dReal *bv = dBodyGetLinearVel(w->body);
    const float v[3] = {(float)bv[0], (float)bv[1], (float)bv[2]};
    float spread;
    // A contact patch moving against the wheel's travel means it spins faster than it rolls; only
    // then does the spread depend on spin.
    if (dot(v, cv) >= 0) {
        spread = kRollingSpread;
    } else {
        const dReal *av = dBodyGetAngularVel(w->body);
        const float spin2 = (float)(av[0] * av[0] + av[1] * av[1] + av[2] * av[2]);
        const float lo = e->slow_speed * e->slow_speed, hi = e->fast_speed * e->fast_speed;
        // Blends on squared speeds, which needs no root: slow 10, fast 20 and spin 15 give (225 -
        // 100) / 300, about 0.42. Equal limits would divide by zero, so they become a plain
        // switch.
        float f = hi != lo ? (spin2 - lo) / (hi - lo) : (spin2 >= hi ? 1.0f : 0.0f);
        f = !(f > 0) ? 0 : (f > 1 ? 1 : f);
        spread = e->slow_angle + (e->fast_angle - e->slow_angle) * f;
        // The negated test also replaces a NaN spread with the cap.
        if (!(spread <= spread_cap))
            spread = spread_cap;
    }
    const dReal *centre = dBodyGetPosition(w->body);
    dVector3 axle;
    dBodyVectorToWorld(w->body, 1, 0, 0, axle);
    const float a[3] = {(float)axle[0], (float)axle[1], (float)axle[2]};
    const float r0[3] = {w->contact_point[0] - (float)centre[0],
                         w->contact_point[1] - (float)centre[1],
                         w->contact_point[2] - (float)centre[2]};
    float axr[3];
    cross(a, r0, axr);
    const float ar = dot(a, r0);
    for (int i = 0; i < k; i++) {
        const float theta = uniform() * spread;
        const float c = std::cos(theta), s = std::sin(theta);
        float p[3];
        // Rotates the contact offset about the axle (the body's local x axis) by theta, so the
        // clod leaves from a point further round the tread; theta 0 is the contact point itself.
        for (int j = 0; j < 3; j++)
            p[j] = (float)centre[j] + r0[j] * c + axr[j] * s + a[j] * ar * (1 - c);
        dVector3 pv;
        // Velocity at that tread point includes the wheel's spin, so the throw direction follows
        // from where the clod leaves.
        dBodyGetPointVel(w->body, p[0], p[1], p[2], pv);
        float pos[3], vel[3], r[3];
        const float lead = (float)i * kDt / (float)k;
        jitter(r);
        for (int j = 0; j < 3; j++) {
            pos[j] = p[j] + (float)pv[j] * lead;
            vel[j] = ((float)pv[j] + r[j] * e->randomize) * e->vscale;
        }
        roost_spawn(pos, vel, amount, e);
    }
}

}  // namespace

void roost_set_deform_hook(RoostDeformFn fn)
{
    g_deform = fn;
}

void roost_reset()
{
    g_roost_active = nullptr;
    for (int k = 0; k < ROOST_POOL; k++) {
        RoostParticle *p = &g_roost_pool[k];
        memset(p, 0, sizeof *p);
        // Must come after the memset and before hide, which finds the billboard through this
        // index.
        p->billboard = g_track_roost_billboard[k];
        hide(p);
        p->next = k + 1 < ROOST_POOL ? &g_roost_pool[k + 1] : nullptr;
    }
    g_roost_free = &g_roost_pool[0];
}

int roost_spawn(const float position[3], const float velocity[3], float amount,
                const RoostType *emitter)
{
    RoostParticle *p = g_roost_free;
    // Tested before the free list is touched, so a refused launch loses no particle.
    if (!p || !emitter || !finite3(position) || !finite3(velocity))
        return 0;
    g_roost_free = p->next;
    memcpy(p->pos, position, sizeof p->pos);
    memcpy(p->vel, velocity, sizeof p->vel);
    p->emitter = emitter;
    // Written so that a NaN amount becomes 0.
    const float a = !(amount > 0) ? 0 : (amount > kMaxAmount ? kMaxAmount : amount);
    const int byte = (int)(a * kAmountScale);
    p->amount = (uint8_t)(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
    // Digs by the stored byte, not by amount, so landing returns the same dirt while g_erode is
    // unchanged: 0.1 ft is byte 102, and at g_erode 0.002 moves 0.0002 ft.
    deform(position[0], position[2], -(float)p->amount * g_erode / kAmountScale);
    if (Billboard *b = billboard(p->billboard)) {
        b->x = position[0];
        b->y = position[1];
        b->z = position[2];
        b->height = emitter->size;
        b->texture = emitter->texture;
        memcpy(b->tint, emitter->colour, sizeof b->tint);
    }
    p->next = g_roost_active;
    g_roost_active = p;
    return 1;
}

void roost_emit_wheel(BikeWheel *wheel, int fresh, int limit, float spread_cap)
{
    const Terrain *t = g_terrain;
    if (!t || !wheel || !wheel->body || limit <= 0)
        return;
    // The contact found here is written into the wheel, because splash and spray read it from
    // there in both cases.
    if (!fresh) {
        GeomContact c;
        if (!collide_wheel_terrain(t, wheel, &c)) {
            wheel->depth = 0;
        } else {
            wheel->depth = c.depth;
            memcpy(wheel->contact_point, c.point, sizeof c.point);
            memcpy(wheel->contact_normal, c.normal, sizeof c.normal);
            dVector3 v;
            dBodyGetPointVel(wheel->body, c.point[0], c.point[1], c.point[2], v);
            for (int k = 0; k < 3; k++)
                wheel->contact_velocity[k] = (float)v[k];
        }
    }
    if (!(wheel->depth > 0) || !finite3(wheel->contact_point))
        return;
    const int tile = collide_tile_at(t, wheel->contact_point[0], wheel->contact_point[2]);
    // Penetration depth stands in for the dirt picked up, capped before the emitter's dig factor;
    // roost_spawn clamps the product again.
    const float amount = (wheel->depth < kMaxDepthDug ? wheel->depth : kMaxDepthDug);
    for (int i = 0; i < TERRAIN_ROOST_TYPES; i++) {
        const RoostType *e = &t->roost_types[tile][i];
        // Mode 0 ends the tile's list, so entries after it are not looked at.
        if (e->mode == 0)
            break;
        const int k = draws_for(e->count, limit);
        if (k <= 0)
            continue;
        if (e->mode == 2)
            splash(wheel, e, k, amount * e->dig);
        else
            spray(wheel, e, k, amount * e->dig, spread_cap);
    }
}

void roost_emit_bike(Bike *bike, int fresh)
{
    if (!bike)
        return;
    // A negative frequency would give a negative remainder below.
    const int f = g_roost_frequency < 0 ? 0 : g_roost_frequency;
    // At 250, n is 2, or 3 half the time. It is a ceiling for each emitter, whose own count may
    // draw fewer.
    int n = f / 100;
    if ((int)(rng_next() % 100) < f % 100)
        n++;
    if (n == 0)
        return;
    roost_emit_wheel(&bike->front_wheel, fresh, n, kFrontCap);
    roost_emit_wheel(&bike->rear_wheel, fresh, n, kRearCap);
}

void roost_step()
{
    // link points at whichever pointer leads to p, the list head or a previous next, so unlinking
    // needs no special case for the first particle.
    RoostParticle **link = &g_roost_active;
    while (RoostParticle *p = *link) {
        // Read on every tick of the flight, so the terrain that owns the emitter must outlive its
        // flying clods.
        const RoostType *e = p->emitter;
        // More drag than stops the clod within one tick would reverse it.
        float slow = e->drag * kDt;
        slow = !(slow > 0) ? 0 : (slow > 1 ? 1 : slow);
        for (int k = 0; k < 3; k++) {
            p->pos[k] += p->vel[k] * kDt;
            p->vel[k] -= p->vel[k] * slow;
        }
        // Applied after the drag, so this tick's 0.25 ft/s of fall is not damped until the next.
        p->vel[1] -= kGravity * kDt;
        Billboard *b = billboard(p->billboard);
        // Comes before the billboard update and the height lookup, so neither sees a bad position.
        if (!finite3(p->pos) || !finite3(p->vel) || far_off(p->pos)) {
            hide(p);
            *link = p->next;
            p->next = g_roost_free;
            g_roost_free = p;
            continue;
        }
        if (b) {
            b->x = p->pos[0];
            b->y = p->pos[1];
            b->z = p->pos[2];
            b->height += e->grow * kDt;
            for (int c = 0; c < 4; c++) {
                // Summed as int and clamped, since a byte would wrap from dark to bright.
                const int v = (int)b->tint[c] + e->fade[c];
                b->tint[c] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
            }
        }
        // Only a falling clod can land; one launched at or just under the surface gets to rise out
        // first.
        if (p->vel[1] < 0 && g_terrain && terrain_height_at(g_terrain, p->pos[0], p->pos[2]) > p->pos[1]) {
            hide(p);
            deform(p->pos[0], p->pos[2], (float)p->amount * g_erode / kAmountScale);
            *link = p->next;
            // Overwrites next, so the list must already have been joined past p.
            p->next = g_roost_free;
            g_roost_free = p;
            continue;
        }
        // Advances only past a kept particle; after a removal link already leads to the next one.
        link = &p->next;
    }
}

int roost_active_count()
{
    int n = 0;
    for (const RoostParticle *p = g_roost_active; p; p = p->next)
        n++;
    return n;
}
