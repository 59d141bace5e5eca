// Roost: dirt clods thrown by the wheels. Each flies as a camera-facing
// billboard (one of the track's roost billboards), slows, falls, and moves
// dirt: the ground is dug where a clod leaves and raised where it lands.
// The pool is fixed; the race start resets it, the race tick emits from
// every bike and then steps the flying clods. Drawing belongs to the world
// frame. Randomness comes from the game's one generator (rng_next). Main
// thread only.
#pragma once

#include <cstdint>

struct Bike;
struct BikeWheel;
struct RoostType;
struct Terrain;

constexpr int ROOST_POOL = 2000;

struct RoostParticle {
    float pos[3];               // ft
    float vel[3];               // ft/s
    int32_t billboard;          // index into g_billboards, -1 none
    uint8_t amount;             // dirt carried, 0..255 for 0..0.25 ft
    const RoostType *emitter;   // the tile emitter that threw it (terrain-owned)
    RoostParticle *next;
};

// Per race: the pool and its two lists (flying and free).
extern RoostParticle g_roost_pool[ROOST_POOL];
extern RoostParticle *g_roost_active;
extern RoostParticle *g_roost_free;

// Per program: particles per 100 wheel-ticks (0..1000; 250 until start-up
// sets Roost Density) and how much the clods move dirt (0..1,
// ROOST_DEFAULT_ERODE unless "--erode" says otherwise). The default keeps
// the start of a track rideable over a session of full races at the highest
// roost rate.
constexpr float ROOST_DEFAULT_ERODE = 0.002f;
extern int g_roost_frequency;
extern float g_erode;

// The ground deform brush (raises the heights round (x, z) by `amount` ft,
// negative digs). Registered at start-up by the graphics layer, which owns
// the brush; NULL (the default, and headless) leaves the ground alone.
using RoostDeformFn = void (*)(Terrain *t, float x, float z, float amount);
void roost_set_deform_hook(RoostDeformFn fn);

// Race start: nothing flying, every pool billboard hidden, the free list
// holding all particles in pool order. Particle k uses the track's roost
// billboard k (g_track_roost_billboard).
void roost_reset();

// Emission from both wheels of a bike: n = g_roost_frequency / 100 plus one
// with probability (g_roost_frequency mod 100) / 100; nothing when n is 0;
// the front wheel's spray at most pi/8 wide, the rear's 2 pi. fresh = 1
// when the wheels' contact records come from this tick's collision
// (simulated bikes); 0 finds the contact here (replayed or remote bikes).
void roost_emit_bike(Bike *bike, int fresh);

// One wheel's emission over the emitters of the tile under its contact, at
// most `limit` particles per emitter, wheel spray no wider than
// `spread_cap` rad. Nothing without a terrain or while the wheel does not
// touch.
void roost_emit_wheel(BikeWheel *wheel, int fresh, int limit, float spread_cap);

// Launches one particle carrying `amount` ft of dirt (clamped 0..0.25) and
// digs that much (times g_erode) out of the ground. 1, or 0 when the pool is
// empty or the position or velocity is not finite.
int roost_spawn(const float position[3], const float velocity[3], float amount,
                const RoostType *emitter);

// Once per tick after the world step: moves every flying particle (drag at
// most stops it within the tick), updates its billboard, and lands the ones
// that fell below the ground, depositing their dirt. Particles at a
// non-finite position or far outside the world are dropped without a
// deposit.
void roost_step();

// Flying particles (walks the list).
int roost_active_count();
