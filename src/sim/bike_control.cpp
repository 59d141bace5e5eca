// The accessors and setters of a bike and the copying of the player's setup.
#include <cmath>
#include <cstring>

#include "sim/bike.h"

namespace
{

// Clamps to lo..hi; NaN counts as 0 (and is then clamped too).
float clamp_input(float v, float lo, float hi)
{
    // NaN fails both comparisons below and would pass straight through, so it is replaced first.
    // Where lo is above 0 the result is lo: a range of 1..10 turns NaN into 1.
    if (std::isnan(v))
        v = 0;
    // Infinities need no special case, since they compare normally and end at one of the two
    // bounds.
    return v < lo ? lo : (v > hi ? hi : v);
}

// The throttle, dab, back-up and lean setters store 0 while this holds, and shift requests are
// dropped. Clutch, brakes and steering are still accepted.
bool crashed(const Bike *bike) { return bike->crash_timer > 0; }

// Reduces the masked bit to 0 or 1, so callers never see the bit's position in the byte.
int flag(const Bike *bike, uint8_t bit) { return (bike->flags & bit) ? 1 : 0; }

void set_flag(Bike *bike, uint8_t bit, int value)
{
    // Only the lowest bit of value counts: 1 and 3 set the flag, 0 and 2 clear it.
    if (value & 1)
        bike->flags = static_cast<uint8_t>(bike->flags | bit);
    else
        bike->flags = static_cast<uint8_t>(bike->flags & ~bit);
}

// Lowers a gear past the missing ones (ratio <= 0) after clamping to 0..5.
int usable_gear(const BikeModel &m, int n)
{
    // Both clamps come before the loop because it indexes gear_ratio with n.
    if (n < 0)
        n = 0;
    if (n > BIKE_GEARS - 1)
        n = BIKE_GEARS - 1;
    // Written as a negated test so that a NaN ratio also counts as missing. Gear 0 is accepted
    // without looking at its ratio, which guarantees an end. With gears 4 and 5 missing, a request
    // for 7 becomes 5, then 4, then 3.
    while (n > 0 && !(m.gear_ratio[n] > 0))
        n--;
    return n;
}

// x is not limited here; the fork and shock setters clamp it to 0..1 first, so their results stay
// between the two model values.
float lerp(float first, float second, float x) { return first + x * (second - first); }

// 2^(v * 0.02 - 1): the menu's 0..100 maps to half to double the damping.
float damping_factor(double v) { return static_cast<float>(std::pow(2.0, v * 0.02 - 1.0)); }

// Maps a 0..100 menu value to a 0..1 fraction; limiting it is left to the setter that receives it.
float percent(double v) { return static_cast<float>(v * 0.01); }

} // namespace

// ---- accessors --------------------------------------------------------------------

int bike_incident_pending(const Bike *bike) { return bike->rider_down && !bike->finished ? 1 : 0; }

int bike_get_flag_bit0(const Bike *bike) { return flag(bike, BIKE_FLAG_AIR_STEERING); }
// A two-bit field in bits 1 and 2 rather than a single flag, so the result is 0..3.
// bike_set_stop_wheelies writes the same two bits.
int bike_get_stop_wheelies(const Bike *bike) { return (bike->flags >> 1) & 3; }
int bike_get_front_antilock(const Bike *bike) { return flag(bike, BIKE_FLAG_FRONT_ANTILOCK); }
int bike_get_rear_antilock(const Bike *bike) { return flag(bike, BIKE_FLAG_REAR_ANTILOCK); }
int bike_get_auto_shift(const Bike *bike) { return flag(bike, BIKE_FLAG_AUTO_SHIFT); }
int bike_get_dab_when_stopped(const Bike *bike) { return flag(bike, BIKE_FLAG_DAB_WHEN_STOPPED); }
int bike_get_arcade(const Bike *bike) { return flag(bike, BIKE_FLAG_ARCADE); }
float bike_get_direct_steering(const Bike *bike) { return bike->direct_steering; }
float bike_get_slow_damping_speed(const Bike *bike) { return bike->slow_damping_speed; }
float bike_get_slow_damping_factor(const Bike *bike) { return bike->slow_damping_factor; }
float bike_get_leveling(const Bike *bike) { return bike->leveling; }
float bike_get_max_steering_force(const Bike *bike) { return bike->max_steering_force; }
float bike_get_roll_damping(const Bike *bike) { return bike->roll_damping; }
float bike_get_roll_limit_angle(const Bike *bike) { return bike->roll_limit_angle; }
float bike_get_roll_limit_factor(const Bike *bike) { return bike->roll_limit_factor; }
float bike_get_steering_damping(const Bike *bike) { return bike->steering_damping; }
float bike_get_steering_strength(const Bike *bike) { return bike->steering_strength; }
float bike_get_clutch(const Bike *bike) { return bike->clutch; }
dBodyID bike_get_rider_body(const Bike *bike) { return bike->bodies[BIKE_BODY_RIDER]; }
dBodyID bike_get_frame_body(const Bike *bike) { return bike->bodies[BIKE_BODY_FRAME]; }
int bike_get_gear(const Bike *bike) { return bike->gear; }

// Signed speed along the frame's own axis: positive going forward, negative rolling back. Sideways
// motion does not count.
float bike_get_speed_mph(const Bike *bike)
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal *v = dBodyGetLinearVel(frame);
    const dReal *r = dBodyGetRotation(frame); // 3 x 4, row-major
    // Elements 2, 6 and 10 are the third column of the rotation, the frame's local z axis in world
    // coordinates. The dot product gives the speed along +z, which points to the rear of the bike.
    const double backward = v[0] * r[2] + v[1] * r[6] + v[2] * r[10];
    // 22 feet per second are 15 miles per hour. Unrotated and moving at -44 along z, backward is
    // -44 and the result is 30.
    return static_cast<float>(-backward * 15.0 / 22.0);
}

const char *bike_get_model_name(const Bike *bike) { return bike->model.name; }
const char *bike_get_number_text(const Bike *bike) { return bike->number; }
float bike_get_max_rpm(const Bike *bike) { return bike->model.max_rpm; }
float bike_get_throttle(const Bike *bike) { return bike->throttle; }
const char *bike_get_body_texture_name(const Bike *bike) { return bike->gear_texture_name; }
const char *bike_get_helmet_texture_name(const Bike *bike) { return bike->helmet_texture_name; }
const char *bike_get_bike_texture_name(const Bike *bike) { return bike->bike_texture_name; }
const char *bike_get_wheels_texture_name(const Bike *bike) { return bike->wheels_texture_name; }
const char *bike_get_engine_class(const Bike *bike) { return bike->model.engine_class; }

float bike_get_engine_rpm(const Bike *bike) { return bike->engine_speed * BIKE_RPM_PER_RAD_S; }

// Returns 0xFFFFFFFF when there is no entry for gate n. Callers must test for it or, like
// bike_check_finished, read it as signed -1.
uint32_t bike_get_gate_tick(const Bike *bike, int n)
{
    const void *tick = array_get(&bike->gate_ticks, n);
    if (!tick)
        return 0xFFFFFFFFu;
    // The element is an untyped pointer, so copying the bytes avoids assumptions about its
    // alignment or type.
    uint32_t value;
    std::memcpy(&value, tick, sizeof value);
    return value;
}

// A bike is finished once its latest lap line was crossed no earlier than the tick at which the
// leader crossed the final one. Lapped riders therefore finish at their next lap line without
// riding the remaining laps.
int bike_check_finished(Bike *bike, const Bike *leader, int final_lap, int first_lap_gates,
                        int lap_gates)
{
    // The result is latched: once set, later calls return 1 without looking at the leader again.
    if (bike->finished)
        return 1;
    if (!leader)
        return 0;
    // 64 bits: the final lap of a timed race is a large placeholder until
    // it is known.
    const int64_t last_gate =
        final_lap == 0 ? 0 : ((int64_t)final_lap - 1) * lap_gates + first_lap_gates - 1;
    // Gate indexes start at 0, so gate n is passed when the count exceeds n. With 10 gates in the
    // first lap, 12 in later ones and 3 laps, last_gate is 2 * 12 + 10 - 1 = 33 and the leader
    // needs 34 gates. Returning here also keeps a huge placeholder from reaching the narrowing
    // cast below.
    if (leader->gates_passed <= last_gate)
        return 0;
    const uint32_t leader_tick = bike_get_gate_tick(leader, (int)last_gate);
    // Read as signed, the missing tick would be -1 and nearly any bike would pass the comparison
    // below, so it must be caught here.
    if (leader_tick == 0xFFFFFFFFu)
        return 0;
    // Index of the last lap line this bike has reached; it stays at gate 0 until the first lap is
    // complete.
    int lap_line = 0;
    if (bike->gates_passed >= first_lap_gates) {
        lap_line = first_lap_gates - 1;
        // Guards the division. The integer division drops the unfinished lap: with 10 and 12 gates
        // as above, 25 gates passed give 9 + 15 / 12 * 12 = 21.
        if (lap_gates > 0)
            lap_line += (bike->gates_passed - first_lap_gates) / lap_gates * lap_gates;
    }
    // A lap line not crossed yet is no finish: the missing tick reads -1.
    const auto own_tick = static_cast<int32_t>(bike_get_gate_tick(bike, lap_line));
    // An equal tick counts as finished, which is what lets the leader itself finish when it is
    // passed as both bikes.
    if (own_tick < static_cast<int32_t>(leader_tick))
        return 0;
    bike->finished = 1;
    return 1;
}

// ---- setters ----------------------------------------------------------------------

void bike_set_throttle(Bike *bike, float value)
{
    // The crash is checked when the control is set, so the stored throttle drops to 0 on the next
    // call rather than at the moment of the crash.
    bike->throttle = crashed(bike) ? 0 : clamp_input(value, 0, 1);
}

void bike_set_clutch(Bike *bike, float value) { bike->clutch = clamp_input(value, 0, 1); }
void bike_set_front_brake(Bike *bike, float value) { bike->front_brake = clamp_input(value, 0, 1); }
void bike_set_rear_brake(Bike *bike, float value) { bike->rear_brake = clamp_input(value, 0, 1); }
void bike_set_steer(Bike *bike, float value) { bike->steer = clamp_input(value, -1, 1); }

void bike_set_dab(Bike *bike, float value)
{
    bike->dab = crashed(bike) ? 0 : clamp_input(value, 0, 1);
}

void bike_set_back_up(Bike *bike, float value)
{
    bike->back_up = crashed(bike) ? 0 : clamp_input(value, 0, 1);
}

void bike_set_lean(Bike *bike, float value)
{
    // Signed like steering, with 0 as the neutral position that a crash forces.
    bike->lean = crashed(bike) ? 0 : clamp_input(value, -1, 1);
}

void bike_set_flag_bit0(Bike *bike, int value) { set_flag(bike, BIKE_FLAG_AIR_STEERING, value); }

void bike_set_stop_wheelies(Bike *bike, int mode)
{
    // 0x06 covers bits 1 and 2. Masking mode to two bits before the shift keeps larger values out
    // of the neighbouring flags: mode 2 stores 0x04, mode 3 stores 0x06.
    bike->flags = static_cast<uint8_t>((bike->flags & ~0x06) | ((mode & 3) << 1));
}

void bike_set_front_antilock(Bike *bike, int value)
{
    set_flag(bike, BIKE_FLAG_FRONT_ANTILOCK, value);
}
void bike_set_rear_antilock(Bike *bike, int value)
{
    set_flag(bike, BIKE_FLAG_REAR_ANTILOCK, value);
}
void bike_set_auto_shift(Bike *bike, int value) { set_flag(bike, BIKE_FLAG_AUTO_SHIFT, value); }
void bike_set_dab_when_stopped(Bike *bike, int value)
{
    set_flag(bike, BIKE_FLAG_DAB_WHEN_STOPPED, value);
}
void bike_set_arcade(Bike *bike, int value) { set_flag(bike, BIKE_FLAG_ARCADE, value); }

void bike_set_max_dab_speed(Bike *bike, float value)
{
    // The value is in feet per second; bike_apply_setup converts from miles per hour. The lower
    // bound is not 0, so neither 0 nor NaN can set a limit below 7.
    bike->max_dab_speed = clamp_input(value, 7, BIKE_SLOW_SPEED + 15);
}

void bike_set_direct_steering(Bike *bike, float value)
{
    bike->direct_steering = clamp_input(value, 0, 1);
}
void bike_set_slow_damping_speed(Bike *bike, float value)
{
    bike->slow_damping_speed = clamp_input(value, 0, 100);
}
void bike_set_slow_damping_factor(Bike *bike, float value)
{
    // The lower bound of 1 means the factor can leave a value unchanged or raise it, but not
    // reduce it.
    bike->slow_damping_factor = clamp_input(value, 1, 10);
}
void bike_set_landing_damping_falloff(Bike *bike, float value)
{
    bike->landing_damping_falloff = clamp_input(value, 0, 1);
}
void bike_set_landing_damping_factor(Bike *bike, float value)
{
    bike->landing_damping_factor = clamp_input(value, 1, 3);
}
void bike_set_auto_clutch_rpm(Bike *bike, float value)
{
    bike->auto_clutch_rpm = clamp_input(value, 0, 5000);
}
void bike_set_front_brake_torque(Bike *bike, float value)
{
    bike->front_brake_torque = clamp_input(value, 0, 500);
}
void bike_set_rear_brake_torque(Bike *bike, float value)
{
    bike->rear_brake_torque = clamp_input(value, 0, 500);
}
void bike_set_leveling(Bike *bike, float value) { bike->leveling = clamp_input(value, 0, 200); }
void bike_set_max_steering_force(Bike *bike, float value)
{
    bike->max_steering_force = clamp_input(value, 0, 1000);
}
void bike_set_roll_damping(Bike *bike, float value)
{
    bike->roll_damping = clamp_input(value, 0, 200);
}
void bike_set_roll_limit_angle(Bike *bike, float value)
{
    // In radians, up to half a turn; the setup stores degrees.
    bike->roll_limit_angle = clamp_input(value, 0, kPiF);
}
void bike_set_roll_limit_factor(Bike *bike, float value)
{
    bike->roll_limit_factor = clamp_input(value, 0, 64);
}
void bike_set_steering_damping(Bike *bike, float value)
{
    bike->steering_damping = clamp_input(value, 0, 100);
}
void bike_set_steering_strength(Bike *bike, float value)
{
    bike->steering_strength = clamp_input(value, 0, 200);
}

void bike_set_rider_springs(Bike *bike, float vertical, float forward)
{
    bike->rider_vertical_spring = clamp_input(vertical, 0, 1);
    bike->rider_forward_spring = clamp_input(forward, 0, 1);
}

void bike_set_rider_damping(Bike *bike, float vertical, float forward)
{
    bike->rider_vertical_damping = clamp_input(vertical, 0, 1);
    bike->rider_forward_damping = clamp_input(forward, 0, 1);
}

// Selects a gear directly, whether or not the bike has crashed, and leaves last_shift untouched.
void bike_set_gear(Bike *bike, int n) { bike->gear = usable_gear(bike->model, n); }

// Takes -1, 0 or 1 as the state of the shift control and acts only on a change, so holding it
// shifts once. Two upshifts in a row need a 0 between them.
void bike_shift_gear(Bike *bike, int request)
{
    // A request dropped during a crash is not stored in last_shift, so one still held afterwards
    // counts as new and shifts then.
    if (crashed(bike) || request == bike->last_shift || request < -1 || request > 1)
        return;
    bike->last_shift = request;
    // A request of 0 passes through here too and keeps a usable gear as it is. An upshift into a
    // missing gear falls back to the one below.
    bike->gear = usable_gear(bike->model, bike->gear + request);
}

void bike_set_sprockets(Bike *bike, float front_offset, float rear_offset)
{
    // NaN must be removed before the addition. Otherwise the sum would be NaN, and clamp_input
    // would turn it into 3 teeth instead of the model's own count.
    if (std::isnan(front_offset))
        front_offset = 0;
    if (std::isnan(rear_offset))
        rear_offset = 0;
    float rear = bike->model.rear_sprocket_teeth + rear_offset;
    float front = bike->model.countershaft_teeth + front_offset;
    // Also keeps an infinite offset from reaching the drivetrain.
    rear = clamp_input(rear, 3, 1000);
    // The minimum of 3 also keeps the divisor away from 0.
    front = clamp_input(front, 3, 1000);
    // Rear teeth over front teeth: 48 and 12 give 4. A larger rear or a smaller front sprocket
    // raises the ratio.
    bike->final_drive = rear / front;
}

void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil_level)
{
    const BikeModel &m = bike->model;
    // Computed from the model's damping and not from the bike's current value, so repeated calls
    // do not accumulate. A factor of 1 gives the model's figure.
    bike->fork_compression = clamp_input(compression, 0, 2) * m.fork_compression_damping;
    bike->fork_rebound = clamp_input(rebound, 0, 2) * m.fork_rebound_damping;
    bike->fork_spring = lerp(m.fork_spring_min, m.fork_spring_max, clamp_input(spring, 0, 1));
    bike->fork_preload = lerp(m.fork_preload_min, m.fork_preload_max, clamp_input(preload, 0, 1));
    // Oil level 0 selects the first air gap and 1 the second, with a linear blend between.
    bike->fork_air = lerp(m.fork_air_gap[0], m.fork_air_gap[1], clamp_input(oil_level, 0, 1));
}

void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload)
{
    const BikeModel &m = bike->model;
    // Same scheme as the fork: damping scales the model's value, while spring and preload blend
    // between the model's limits.
    bike->shock_compression = clamp_input(compression, 0, 2) * m.shock_compression_damping;
    bike->shock_rebound = clamp_input(rebound, 0, 2) * m.shock_rebound_damping;
    bike->shock_spring = lerp(m.shock_spring_min, m.shock_spring_max, clamp_input(spring, 0, 1));
    bike->shock_preload =
        lerp(m.shock_preload_min, m.shock_preload_max, clamp_input(preload, 0, 1));
}

// Divides the rider's mass between two bodies: x goes to the rider body and the rest is added to
// the frame. The total stays the same. A rider mass of 150 with x = 0.33 puts 49.5 on the rider
// body and 100.5 on the frame.
void bike_set_rider_mass_split(Bike *bike, float x)
{
    const BikeModel &m = bike->model;
    // ODE needs a positive mass, and x = 0 would leave the rider sphere with none, so the range
    // starts at BIKE_RIDER_SPLIT_MIN.
    x = clamp_input(x, BIKE_RIDER_SPLIT_MIN, 1);
    dMass mass;
    dMassSetBoxTotal(&mass, m.frame_mass + (1 - x) * m.rider_mass, m.frame_box[0], m.frame_box[1],
                     m.frame_box[2]);
    dBodySetMass(bike->bodies[BIKE_BODY_FRAME], &mass);
    // The call fills the whole dMass again, so nothing of the frame's box remains. The sphere has
    // radius 1, which sets the rider body's inertia.
    dMassSetSphereTotal(&mass, x * m.rider_mass, 1.0);
    dBodySetMass(bike->bodies[BIKE_BODY_RIDER], &mass);
}

// ---- the player's setup -----------------------------------------------------------

void bike_setup_defaults(BikeSetup *s)
{
    *s = BikeSetup{};
    s->leveling = 20;
    s->roll_damping = 60;
    // In degrees, converted to radians when applied.
    s->roll_limit_angle = 45;
    s->roll_limit_factor = 10;
    s->steering_damping = 45;
    s->steering_strength = 75;
    s->max_steering_force = 400;
    s->direct_steering = 1;
    s->slow_damping_speed = 40;
    s->slow_damping_factor = 2;
    s->land_damping_falloff = 0.25;
    s->land_damping_factor = 2;
    s->arcade = 1;
    // This and rear_brake are the antilock switches, not braking strength; the torques are set
    // further down.
    s->front_brake = 1;
    s->rear_brake = 0;
    s->stop_wheelies = 0;
    s->auto_shift = 1;
    s->auto_dab = 1;
    s->auto_clutch_rpms = 5000;
    s->brake_torque = 250;
    s->rear_brake_torque = 250;
    // In miles per hour, converted when applied.
    s->max_dab_speed = 20;
    // Sprocket adjustments are tooth counts added to the model's, so 0 keeps the standard gearing.
    s->front_sprocket_adjustment = 0;
    s->rear_sprocket_adjustment = 0;
    // On the 0..100 scale, 50 gives a damping factor of 2^0 = 1, the model's own damping. For
    // springs, preload and oil level it gives the midpoint of the model's range.
    s->fork_compression_adjustment = 50;
    s->fork_rebound_adjustment = 50;
    s->fork_spring_rate_adjustment = 50;
    s->fork_preload_adjustment = 50;
    s->fork_oil_level_adjustment = 50;
    s->shock_compression_adjustment = 50;
    s->shock_rebound_adjustment = 50;
    s->shock_spring_rate_adjustment = 50;
    s->shock_preload_adjustment = 50;
    s->rider_yspring = 50;
    s->rider_ydamping = 50;
    s->rider_zspring = 50;
    s->rider_zdamping = 50;
    // Already a fraction, unlike the 0..100 values above.
    s->rider_mass_distribution = 0.33;
}

// Passes each value through its setter, so out-of-range or NaN entries are limited there. The
// model must be filled in and the frame and rider bodies must exist beforehand, because the
// sprocket, suspension and mass setters use them.
void bike_apply_setup(Bike *bike, const BikeSetup *s, int no_arcade)
{
    bike_set_leveling(bike, static_cast<float>(s->leveling));
    bike_set_roll_damping(bike, static_cast<float>(s->roll_damping));
    bike_set_roll_limit_factor(bike, static_cast<float>(s->roll_limit_factor));
    bike_set_steering_damping(bike, static_cast<float>(s->steering_damping));
    bike_set_steering_strength(bike, static_cast<float>(s->steering_strength));
    bike_set_max_steering_force(bike, static_cast<float>(s->max_steering_force));
    bike_set_direct_steering(bike, static_cast<float>(s->direct_steering));
    bike_set_slow_damping_speed(bike, static_cast<float>(s->slow_damping_speed));
    bike_set_slow_damping_factor(bike, static_cast<float>(s->slow_damping_factor));
    bike_set_landing_damping_falloff(bike, static_cast<float>(s->land_damping_falloff));
    bike_set_landing_damping_factor(bike, static_cast<float>(s->land_damping_factor));
    bike_set_auto_clutch_rpm(bike, static_cast<float>(s->auto_clutch_rpms));
    // Degrees to radians: the default 45 becomes about 0.785.
    bike_set_roll_limit_angle(bike, static_cast<float>(s->roll_limit_angle * 0.017453292519943295));
    bike_set_front_brake_torque(bike, static_cast<float>(s->brake_torque));
    bike_set_rear_brake_torque(bike, static_cast<float>(s->rear_brake_torque));
    // Miles per hour to feet per second, a factor of 22/15: the default 20 becomes about 29.3.
    bike_set_max_dab_speed(bike, static_cast<float>(s->max_dab_speed * 1.4666666666666666));
    // A nonzero no_arcade overrides the player's choice.
    bike_set_arcade(bike, no_arcade ? 0 : s->arcade);
    bike_set_front_antilock(bike, s->front_brake);
    bike_set_rear_antilock(bike, s->rear_brake);
    // Translates the menu index to the two-bit mode, whose numbering differs: Yes sets both bits,
    // Front Only just the upper one.
    static const int kStopWheelieModes[3] = {0, 3, 2}; // No, Yes, Front Only
    const int choice = s->stop_wheelies;
    // The index is checked before the lookup; a choice outside 0..2 turns the feature off.
    bike_set_stop_wheelies(bike, choice >= 0 && choice < 3 ? kStopWheelieModes[choice] : 0);
    bike_set_auto_shift(bike, s->auto_shift);
    bike_set_dab_when_stopped(bike, s->auto_dab);
    bike_set_sprockets(bike, static_cast<float>(s->front_sprocket_adjustment),
                       static_cast<float>(s->rear_sprocket_adjustment));
    // Damping settings go through the exponential mapping, the others through the linear one. A
    // setting of 100 gives a factor of 2, exactly the limit of bike_set_fork, so higher values
    // have no further effect.
    bike_set_fork(bike, damping_factor(s->fork_compression_adjustment),
                  damping_factor(s->fork_rebound_adjustment),
                  percent(s->fork_spring_rate_adjustment), percent(s->fork_preload_adjustment),
                  percent(s->fork_oil_level_adjustment));
    bike_set_shock(bike, damping_factor(s->shock_compression_adjustment),
                   damping_factor(s->shock_rebound_adjustment),
                   percent(s->shock_spring_rate_adjustment), percent(s->shock_preload_adjustment));
    // The setup's y values are the vertical ones and its z values the forward ones.
    bike_set_rider_springs(bike, percent(s->rider_yspring), percent(s->rider_zspring));
    bike_set_rider_damping(bike, percent(s->rider_ydamping), percent(s->rider_zdamping));
    bike_set_rider_mass_split(bike, static_cast<float>(s->rider_mass_distribution));
}
