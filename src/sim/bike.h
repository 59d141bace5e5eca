// Bikes: the built-in model catalogue, the Bike record of one rider on the
// track, its creation and release, the pose utilities of the race logic and
// the accessors and setters through which everything else talks to a bike.
//
// Units: feet, slugs, seconds, radians; forces in lbf, torques in ft*lbf.
// Bike axes: x to the rider's right, y up, z backwards (forward is -z).
// Main thread only, between world steps.
#pragma once

#include <cstdint>

#include <ode/ode.h>

#include "util/util.h"

struct CollisionShape;  // track/shape.h
struct Model;           // the text-model cache's record

// ---- the model catalogue -------------------------------------------------------

constexpr int BIKE_TORQUE_POINTS = 50;      // 0, 500, ... 24500 rpm
constexpr float BIKE_TORQUE_RPM_STEP = 500.0f;
constexpr int BIKE_GEARS = 6;               // a ratio <= 0 marks a missing gear
constexpr int BIKE_FILE_COUNT = 23;
constexpr int BIKE_FILE_NAME_BYTES = 32;    // longest part-file name + 1
constexpr int BIKE_MODEL_COUNT = 33;

// Indices into BikeModel::files.
enum BikeFile {
    BIKE_FILE_FRAME_MODEL = 0,
    BIKE_FILE_FRAME_SHAPE,
    BIKE_FILE_BIKE_TEXTURE,
    BIKE_FILE_FORK_UPPER_MODEL,
    BIKE_FILE_FORK_UPPER_SHAPE,
    BIKE_FILE_FORK_LOWER_MODEL,
    BIKE_FILE_FORK_LOWER_SHAPE,
    BIKE_FILE_SWINGARM_MODEL,
    BIKE_FILE_SWINGARM_SHAPE,
    BIKE_FILE_FRONT_WHEEL_MODEL,
    BIKE_FILE_FRONT_WHEEL_SHAPE,
    BIKE_FILE_REAR_WHEEL_MODEL,
    BIKE_FILE_REAR_WHEEL_SHAPE,
    BIKE_FILE_WHEELS_TEXTURE,
    BIKE_FILE_HEAD_MODEL,
    BIKE_FILE_HELMET_TEXTURE,
    BIKE_FILE_BODY_MODEL,
    BIKE_FILE_BODY_FP_MODEL,
    BIKE_FILE_RIDER_SHAPE,
    BIKE_FILE_GEAR_TEXTURE,  // riding gear
    BIKE_FILE_SIDE_PLATES_MODEL,
    BIKE_FILE_FRONT_PLATE_MODEL,
    BIKE_FILE_RIDER_PLATE_MODEL,
};

// One bike model; the catalogue's records are constant and the simulation
// works on the copy inside each Bike. Positions are the rest positions of the
// bodies in bike coordinates; "setting 1" damping is the value at the
// middle of the player's adjustment.
struct BikeModel {
    const char *name;          // lookup key, e.g. "ve250f(2009)"
    const char *engine_class;  // "450f", "250", "250f", "125" or "50"

    float front_wheel_pos[3];
    float front_rim_radius;    // wheel centre to tyre-tube centre
    float front_tube_radius;
    float front_ring_mass;     // tyre and rim
    float front_hub_radius;
    float front_hub_mass;
    float rear_wheel_pos[3];
    float rear_rim_radius;
    float rear_tube_radius;
    float rear_ring_mass;
    float rear_hub_radius;
    float rear_hub_mass;

    float frame_pos[3];
    float frame_mass;          // without the rider's share
    float frame_box[3];        // mass box edges x, y, z
    float fork_upper_pos[3];   // also the steering-head anchor
    float swingarm_pos[3];
    float swingarm_pivot[3];
    float fork_lower_pos[3];   // steering axis runs from here to fork_upper_pos
    float fork_leg_spacing;
    float fork_length;
    float fork_mass;           // of each fork body
    float fork_spring_min, fork_spring_max;    // lbf/ft
    float fork_preload_min, fork_preload_max;  // ft
    float fork_air_gap[2];     // air-column length at oil level 0 and 1, ft
    float fork_compression_damping, fork_rebound_damping;  // lbf*s/ft
    float fork_travel;
    float swingarm_arm_mass;   // of each of the two arms
    float shock_spring_min, shock_spring_max;
    float shock_preload_min, shock_preload_max;
    float shock_compression_damping, shock_rebound_damping;
    float swingarm_travel;     // rad, full extension to full compression
    float shock_ratio_extended, shock_ratio_compressed;

    float primary_ratio;
    float countershaft_teeth, rear_sprocket_teeth;
    float gear_ratio[BIKE_GEARS];
    float engine_inertia;       // slug*ft^2
    float driveline_stiffness;  // ft*lbf per rad of twist at the wheel
    float driveline_damping;    // ft*lbf*s/rad
    float torque_closed[BIKE_TORQUE_POINTS];  // ft*lbf at 0, 500, ... rpm
    float torque_full[BIKE_TORQUE_POINTS];
    float downshift_rpm, upshift_rpm;
    float max_rpm;

    float rider_slide_axis[3];
    float rider_pos[3];
    float rider_slide_min, rider_slide_max;
    float rider_mass;

    char files[BIKE_FILE_COUNT][BIKE_FILE_NAME_BYTES];  // index: BikeFile

    float head_point[3];                      // rider-body relative
    float shoulder_left[3], shoulder_right[3];
    float hip_left[3], hip_right[3];
    float grip_left[3], grip_right[3];        // fork-upper relative
    float peg_left[3], peg_right[3];          // frame relative
    float upper_arm, forearm, thigh, shin;
    const float (*rider_skin_points)[3];      // nine points; set by rider drawing
};

// Per program: the 33 models, newest first, then NULL.
extern const BikeModel *const g_bike_models[BIKE_MODEL_COUNT + 1];

// The model whose name equals `name` exactly, or NULL (also for NULL).
const BikeModel *bike_model_find(const char *name);

// What the setup menu shows for a 0..1 setting x (clamped; NaN counts as 0):
// the model's pair interpolated, in kg/mm per fork leg, kg/mm for the shock,
// and mm for lengths.
float bike_model_fork_spring_kgmm(const BikeModel *model, float x);
float bike_model_fork_preload_mm(const BikeModel *model, float x);
float bike_model_fork_oil_level_mm(const BikeModel *model, float x);
float bike_model_shock_spring_kgmm(const BikeModel *model, float x);
float bike_model_shock_preload_mm(const BikeModel *model, float x);
// The stock tooth counts.
float bike_model_countershaft_teeth(const BikeModel *model);
float bike_model_rear_sprocket_teeth(const BikeModel *model);

// ---- the Bike record --------------------------------------------------------------

enum BikeBody {
    BIKE_BODY_FRAME = 0,
    BIKE_BODY_FRONT_WHEEL,
    BIKE_BODY_REAR_WHEEL,
    BIKE_BODY_FORK_UPPER,
    BIKE_BODY_FORK_LOWER,
    BIKE_BODY_SWINGARM,
    BIKE_BODY_RIDER,
    BIKE_BODY_COUNT
};

enum BikeJoint {
    BIKE_JOINT_FRONT_AXLE = 0,  // hinge: fork lower, front wheel
    BIKE_JOINT_REAR_AXLE,       // hinge: swingarm, rear wheel
    BIKE_JOINT_STEERING_HEAD,   // hinge: fork upper, frame
    BIKE_JOINT_FORK_SLIDER,     // slider: fork upper, fork lower
    BIKE_JOINT_SWINGARM_PIVOT,  // hinge: swingarm, frame
    BIKE_JOINT_RIDER_MOUNT,     // hinge-2: rider, frame
    BIKE_JOINT_COUNT
};

// Bits of Bike::flags.
constexpr uint8_t BIKE_FLAG_AIR_STEERING = 0x01;
constexpr uint8_t BIKE_FLAG_WHEELIE_TORQUE_CUT = 0x02;  // stop-wheelies mode bit 0
constexpr uint8_t BIKE_FLAG_WHEELIE_BRAKE_CUT = 0x04;   // stop-wheelies mode bit 1
constexpr uint8_t BIKE_FLAG_FRONT_ANTILOCK = 0x08;
constexpr uint8_t BIKE_FLAG_REAR_ANTILOCK = 0x10;
constexpr uint8_t BIKE_FLAG_AUTO_SHIFT = 0x20;
constexpr uint8_t BIKE_FLAG_DAB_WHEN_STOPPED = 0x40;
constexpr uint8_t BIKE_FLAG_ARCADE = 0x80;
constexpr uint8_t BIKE_FLAGS_DEFAULT = 0x0d;

constexpr int BIKE_NUMBER_BYTES = 8;             // at most 7 characters + 0
constexpr int BIKE_TEXTURE_NAME_BYTES = 401;     // longest checked file name + 1
constexpr int BIKE_LINE_SAMPLE_BYTES = 20;       // element size of the line arrays
constexpr int BIKE_CRASH_TICKS = 512;            // crash_timer on an ejection
constexpr float BIKE_SLOW_SPEED = 15.0f;         // ft/s
constexpr float BIKE_STOPPED_SPEED = 5.0f;       // ft/s
constexpr float BIKE_RPM_PER_RAD_S = 9.549296585513721f;

// One wheel's contact record. The terrain contact code writes the contact
// fields and points the ground-contact joint's feedback at `feedback` every
// tick; the drivetrain, brakes, dab, roost and auto pilot read them.
struct BikeWheel {
    dBodyID body;
    float axle[3];          // body relative, always (1, 0, 0)
    float rim_radius;
    float tube_radius;
    float contact_point[3];     // world
    float contact_velocity[3];  // of the wheel body at the contact point
    float contact_normal[3];    // unit, from the ground towards the wheel
    float depth;                // > 0 while touching
    dJointFeedback feedback;    // of the ground-contact joint
};

// A free crash limb point (a foot) with its velocity, world coordinates.
struct BikeLimb {
    float pos[3];
    float vel[3];
};

// One rider on the track. Created by bike_create, freed by bike_free. The
// Bike owns its bodies, joints, arrays, shape copies and number-plate
// texture; part models and textures belong to their caches.
struct Bike {
    BikeModel model;  // full copy of the chosen model
    dBodyID bodies[BIKE_BODY_COUNT];
    dJointID joints[BIKE_JOINT_COUNT];
    dJointFeedback joint_feedback[BIKE_JOINT_COUNT];
    BikeWheel front_wheel, rear_wheel;

    // Control inputs (setters clamp them).
    float throttle;     // 0..1
    float clutch;       // 0..1, 1 = fully engaged
    float front_brake;  // 0..1
    float rear_brake;   // 0..1
    float steer;        // -1..1, > 0 asks for a right turn
    float dab;          // 0..1 sit/dab
    float foot_down;    // 0..1 blend of the dabbing foot toward the ground
    float back_up;      // 0..1 walk backwards
    float lean;         // -1..1, -1 forward

    // Drivetrain.
    int32_t gear;          // 0..5, 0 = first
    int32_t last_shift;    // -1..1, last shift request (edge trigger)
    float drive_angle;     // rad at the rear wheel, kept in -pi..pi
    float engine_speed;    // crankshaft rad/s
    float engine_inertia;  // copy of the model's
    float final_drive;     // rear / countershaft teeth after the offsets

    // Suspension in use.
    float fork_compression, fork_rebound;
    float fork_spring, fork_preload, fork_air;
    float shock_compression, shock_rebound, shock_spring, shock_preload;
    float rider_vertical_spring, rider_vertical_damping;  // 0..1
    float rider_forward_spring, rider_forward_damping;    // 0..1

    // Race progress.
    int32_t gates_passed;
    GrowArray gate_ticks;        // uint32 tick of each gate passed
    GrowArray line_buffers[2];   // racing-line recording, 20-byte samples
    int32_t line_buffer_invalid; // bit set of unusable recording buffers

    // Auto pilot.
    GrowArray route;             // 20-byte line samples
    int32_t route_segment;
    int32_t route_target;
    int32_t route_advance_tick;
    int32_t recovery;            // 0..3, 0 = normal driving
    int32_t personality;         // 0..4, 0 = human
    float reaction_time;         // s
    float throttle_memory;
    int32_t curve_limit_tick;    // -999999 after a reset
    int32_t chosen_ids[4];
    // Recovery: the nearest the rider came to its target (x-z ft) and when;
    // while escape_until_tick lies ahead it walks the bike to escape_point
    // (backing off an obstacle or another bike); escapes counts them.
    float recovery_best_distance;
    int32_t recovery_progress_tick;
    int32_t escape_until_tick;
    float escape_point[3];
    int32_t escapes;

    float total_mass;  // sum of the seven body masses, set at creation

    // Rider setup (setters clamp to the ranges shown).
    float roll_damping;            // 0..200
    float leveling;                // 0..200
    float roll_limit_factor;       // 0..64
    float roll_limit_angle;        // 0..pi
    float steering_damping;        // 0..100
    float steering_strength;       // 0..200
    float max_steering_force;      // 0..1000
    float direct_steering;         // 0..1
    float slow_damping_speed;      // 0..100 ft/s
    float slow_damping_factor;     // 1..10
    float landing_damping_falloff; // 0..1 s
    float landing_damping_factor;  // 1..3
    float auto_clutch_rpm;         // 0..5000
    float front_brake_torque;      // 0..500 ft*lbf at full input
    float rear_brake_torque;       // 0..500
    float max_dab_speed;           // 7..30 ft/s

    // Part handles. Models and textures come from their caches (texture id
    // 0 = none); the shapes are private copies owned by the bike.
    Model *frame_model;
    CollisionShape *frame_shape;
    uint32_t bike_texture, bike_normal_map, bike_specular_map;
    Model *fork_upper_model;
    CollisionShape *fork_upper_shape;
    Model *fork_lower_model;
    CollisionShape *fork_lower_shape;
    Model *swingarm_model;
    CollisionShape *swingarm_shape;
    Model *front_wheel_model;
    CollisionShape *front_wheel_shape;
    Model *rear_wheel_model;
    CollisionShape *rear_wheel_shape;
    uint32_t wheels_texture, wheels_normal_map, wheels_specular_map;
    Model *head_model;
    Model *body_model;
    Model *body_fp_model;  // first-person body
    CollisionShape *rider_shape;
    uint32_t helmet_texture, helmet_normal_map, helmet_specular_map;
    uint32_t gear_texture, gear_normal_map, gear_specular_map;  // riding gear
    Model *side_plates_model;
    Model *front_plate_model;
    Model *rider_plate_model;
    uint32_t number_plate_texture;
    // Bytes the number-plate upload added to the texture memory count; the
    // release subtracts exactly this.
    int64_t number_plate_texture_bytes;

    // The four texture names in use (checked names or the model's own).
    char gear_texture_name[BIKE_TEXTURE_NAME_BYTES];
    char helmet_texture_name[BIKE_TEXTURE_NAME_BYTES];
    char bike_texture_name[BIKE_TEXTURE_NAME_BYTES];
    char wheels_texture_name[BIKE_TEXTURE_NAME_BYTES];

    uint8_t plate_background[3];  // number-plate colours, RGB
    uint8_t plate_foreground[3];
    char number[BIKE_NUMBER_BYTES];
    int32_t slot;                 // rider slot 0..159

    // Race and crash state.
    int32_t last_contact_tick;   // last contact with another bike, -1 none
    int32_t rider_down;          // set when the bike stops or crashes
    float landing_multiplier;    // roll-damping multiplier after a landing
    int32_t crash_timer;         // 0 riding; 512 on a crash, counting down
    BikeLimb limb_left, limb_right;
    float rider_velocity_ring[4][3];  // rider velocity, index tick mod 4
    int32_t finished;            // 1 once the rider has finished
    float bump_timer;            // > 0 bumped, < 0 bumped another; -> 0 by 1/tick
    float stored_positions[BIKE_BODY_COUNT][3];
    float saved_linear_velocity[BIKE_BODY_COUNT][3];
    float saved_angular_velocity[BIKE_BODY_COUNT][3];
    uint8_t flags;               // BIKE_FLAG_*
    // 1 from an ejection until the first crash step after it.
    int32_t crash_first_tick;
};

// Where the top stops of the fork slider (ft) and the swingarm pivot (rad)
// sit: a hair beyond full extension (position 0, where the suspension's own
// force has faded out).
constexpr double BIKE_TOP_STOP = 1.0 / (1 << 20);

// ---- creation, release, poses ------------------------------------------------------

// A ready bike in g_physics_world (which must exist): the model named
// `model_name` (exactly; otherwise the substitute model, with a console
// line), rider `slot`, the first 7 characters of `number_text` (NULL: empty),
// and the riding-gear, helmet, bike and wheels texture names (NULL or a name
// that fails the file-name check: the model's own). Shapes are private
// copies; part models and textures come from their caches, each group (bike,
// wheels, riding gear, helmet) falling back to the model's own texture and
// files when its texture or its main model is missing ("Warning: Can't load
// ..." for each missing model); without an OpenGL context texture ids are 0
// and a texture counts as there when its file opens. Never fails. Free with
// bike_free.
Bike *bike_create(const char *model_name, int slot, const char *number_text,
                  const char *gear_texture, const char *helmet_texture,
                  const char *bike_texture, const char *wheels_texture);

// Destroys the bodies and joints, frees the arrays, the shape copies, the
// number plate (g_texture_memory loses what the plate's upload added, never
// going below 0) and the record; models and textures stay in their caches.
// NULL is accepted. Always returns NULL.
Bike *bike_free(Bike *bike);

// The default setup of the bike's model (called by bike_create).
void bike_init_settings(Bike *bike);

// Every body at rest with identity rotation and no motion, the rider mount
// attached again, the driving, race and auto-pilot state cleared.
void bike_reset_pose(Bike *bike);

// Puts the rider body at its rest point in the frame's coordinates, turned
// like the frame, and attaches the rider mount again (the end of the reset
// pose and the remount after a crash).
void bike_put_rider_on_frame(Bike *b);

// Adds (dx, dy, dz) to the positions of all seven bodies.
void bike_translate(Bike *bike, float dx, float dy, float dz);

// Rotates the whole bike about the world origin by `angle` about the axis
// (ax, ay, az): every body's rotation becomes R and its position R x
// position. Meant for right after bike_reset_pose (identity rotations).
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle);

// Disables or enables all seven bodies (remote riders online are disabled).
void bike_disable_bodies(Bike *bike);
void bike_enable_bodies(Bike *bike);

// Copies the bodies' linear and angular velocities into
// saved_linear_velocity / saved_angular_velocity and back.
void bike_save_velocities(Bike *bike);
void bike_restore_velocities(Bike *bike);

// Re-places a remote bike from stored_positions moved by its frame's motion
// over n ticks, lifted so that the bottom of the rear rim is not below the
// ground of g_terrain.
void bike_replace_on_ground(Bike *bike, int n);

// The most lifts the placement below tries (0.25 ft each, 128 ft in all).
constexpr int BIKE_PLACE_MAX_LIFTS = 512;

// Places the bike clear of the ground: at most BIKE_PLACE_MAX_LIFTS + 1
// times bike_reset_pose, bike_rotate about y by `angle`, bike_translate to
// (x, y, z) and `touches(bike)` (the ground contact test), with y raised by
// 0.25 ft after every test that touched; g_contact_group is emptied after
// each test. Returns the number of lifts, or -1 when the bike still touched
// at the last height tried (where it is left).
int bike_place_clear_of_ground(Bike *bike, float x, float y, float z, float angle,
                               int (*touches)(Bike *bike));

// Raises the bike as it stands by 0.25 ft while `touches(bike)` reports
// contact, emptying g_contact_group after each test, at most
// BIKE_PLACE_MAX_LIFTS times. Returns the number of lifts, or -1 when it
// still touched after the last one.
int bike_lift_clear_of_ground(Bike *bike, int (*touches)(Bike *bike));

// Sets the mass of a wheel body: the hub sphere plus 16 spheres of the tube
// radius and a sixteenth of the ring mass each, one rim radius from the
// axle, pi/8 apart about x; centred on the body.
void bike_set_wheel_mass(dBodyID wheel_body, float rim_radius, float tube_radius, float ring_mass,
                         float hub_radius, float hub_mass);

// The part-file name of a texture's livery variant: NULL when `base` has no
// '.' after its last '/', or the last path component of `texture_name` holds
// fewer than two '-'; else base without its extension + the text from the
// first '-' of that component up to the second + suffix. "@ve250f_frame.zm"
// with "@ve250f-red-2.png" and ".zm" gives "@ve250f_frame-red.zm". New text
// from mem_alloc_or_die; the caller frees it.
char *bike_variant_file_name(const char *base, const char *texture_name, const char *suffix);

// The part model of `file` for a bike whose texture is `texture_name`
// (NULL: none). A livery texture (bike_variant_file_name gives a variant V
// of `file` with ".zm") takes only its own model: V, else, when the texture
// name has a folder, that folder + V's last component; a variant that loads
// from neither gives NULL ("Warning: Can't load V" or "... V or <path>").
// Otherwise `file` itself ("Warning: Can't load <file>" when it fails).
// Warnings go to the console only with `warn`. The model belongs to the
// model cache.
Model *bike_load_part_model(const char *file, const char *texture_name, int warn);

// The normal map of a texture: the extension of `name`, then of `other`,
// replaced by "_norm.seq", "_norm.png" and "_norm.ppm" in turn; the first
// texture that loads. 0 when none does, without an OpenGL context, or when
// shader programs are on with fewer than 2 texture units. Either name may be
// NULL.
int bike_find_normal_map(const char *name, const char *other);
// The same with "_spec.seq", "_spec.png", "_spec.ppm" and 3 texture units.
int bike_find_specular_map(const char *name, const char *other);

// Side of the square number-plate texture, pixels.
constexpr int BIKE_PLATE_SIDE = 128;

// Reads the number-plate tags "[numberbackground:r,g,b" and
// "[numberforeground:r,g,b" of a texture's info text: each number clamped to
// 0..1 and scaled to 0..255 (truncated). A tag whose three numbers do not all
// read leaves its colour unchanged. NULL info changes nothing.
void bike_parse_plate_colours(const char *info, uint8_t background[3], uint8_t foreground[3]);

// ---- accessors --------------------------------------------------------------------

// 1 when rider_down is set and the rider has not finished.
int bike_incident_pending(const Bike *bike);
int bike_get_flag_bit0(const Bike *bike);        // air steering
int bike_get_stop_wheelies(const Bike *bike);    // 0..3
int bike_get_front_antilock(const Bike *bike);
int bike_get_rear_antilock(const Bike *bike);
int bike_get_auto_shift(const Bike *bike);
int bike_get_dab_when_stopped(const Bike *bike);
int bike_get_arcade(const Bike *bike);
float bike_get_direct_steering(const Bike *bike);
float bike_get_slow_damping_speed(const Bike *bike);
float bike_get_slow_damping_factor(const Bike *bike);
float bike_get_leveling(const Bike *bike);
float bike_get_max_steering_force(const Bike *bike);
float bike_get_roll_damping(const Bike *bike);
float bike_get_roll_limit_angle(const Bike *bike);
float bike_get_roll_limit_factor(const Bike *bike);
float bike_get_steering_damping(const Bike *bike);
float bike_get_steering_strength(const Bike *bike);
float bike_get_clutch(const Bike *bike);
dBodyID bike_get_rider_body(const Bike *bike);
dBodyID bike_get_frame_body(const Bike *bike);
int bike_get_gear(const Bike *bike);  // 0 = first
// Forward speed of the frame in mph (negative when rolling backwards).
float bike_get_speed_mph(const Bike *bike);
const char *bike_get_model_name(const Bike *bike);
const char *bike_get_number_text(const Bike *bike);
float bike_get_max_rpm(const Bike *bike);
float bike_get_throttle(const Bike *bike);
// The file names of the four textures in use (owned by the bike).
const char *bike_get_body_texture_name(const Bike *bike);  // riding gear
const char *bike_get_helmet_texture_name(const Bike *bike);
const char *bike_get_bike_texture_name(const Bike *bike);
const char *bike_get_wheels_texture_name(const Bike *bike);
const char *bike_get_engine_class(const Bike *bike);
float bike_get_engine_rpm(const Bike *bike);
// Engine torque (ft*lbf) at the current engine speed and throttle from the
// two torque curves, after the wheelie cut of the stop-wheelies mode (the
// engine sound's load).
float bike_engine_torque(const Bike *bike);

// Angle (rad) between the front wheel's travel and its own direction, seen
// in the upper fork's frame; 0 below about 1 ft/s. Negative when the wheel
// moves to its right.
float bike_front_slip_angle(const Bike *bike);

// Arcade steering: a torque factor in -2/3..2/3 driving the steering-head
// angle towards `target` (rad), with dead bands and rate damping.
float bike_steering_controller(const Bike *bike, float target);

// Lean of a body from upright (rad), positive leaning to its left; 0 when
// its forward axis points straight up or down.
float body_lean_angle(dBodyID body);

// A horizontal force of up to `force` lbf pulling the body's velocity
// towards `velocity` (ft/s): nothing within 0.25 ft/s, full force from
// 1.5 ft/s off.
void body_push_toward_velocity(dBodyID body, float force, const float velocity[3]);

// World positions of both feet and how far each is down (0 on the peg, 1 on
// the ground); either blend pointer may be NULL. Pegs while riding, the
// ground beside the bike while dabbing, the crash limbs while crashed.
void rider_foot_targets(const Bike *bike, float left[3], float *left_blend, float right[3],
                        float *right_blend);

// Tick at which gate n was passed, 0xFFFFFFFF when n is outside the list.
uint32_t bike_get_gate_tick(const Bike *bike, int n);

// 1 once the rider has finished: already finished, or the race's last gate
// (from final_lap, first_lap_gates and lap_gates; final_lap 0 means gate 0)
// has been passed by `leader` (the first bike of the race order) at tick t,
// and this bike's latest lap line was crossed at or after t (finished is then
// set). 0 otherwise, also without a leader.
int bike_check_finished(Bike *bike, const Bike *leader, int final_lap, int first_lap_gates,
                        int lap_gates);

// ---- setters (NaN counts as 0; values are clamped to the ranges shown) -----------

void bike_set_throttle(Bike *bike, float value);    // 0..1; 0 while crashed
void bike_set_clutch(Bike *bike, float value);      // 0..1
void bike_set_front_brake(Bike *bike, float value); // 0..1
void bike_set_rear_brake(Bike *bike, float value);  // 0..1
void bike_set_steer(Bike *bike, float value);       // -1..1
void bike_set_dab(Bike *bike, float value);         // 0..1; 0 while crashed
void bike_set_back_up(Bike *bike, float value);     // 0..1; 0 while crashed
void bike_set_lean(Bike *bike, float value);        // -1..1; 0 while crashed
void bike_set_flag_bit0(Bike *bike, int value);     // bit 0 of value
void bike_set_stop_wheelies(Bike *bike, int mode);  // mode AND 3
void bike_set_front_antilock(Bike *bike, int value);
void bike_set_rear_antilock(Bike *bike, int value);
void bike_set_auto_shift(Bike *bike, int value);
void bike_set_dab_when_stopped(Bike *bike, int value);
void bike_set_arcade(Bike *bike, int value);
void bike_set_max_dab_speed(Bike *bike, float value);           // 7..30 ft/s
void bike_set_direct_steering(Bike *bike, float value);         // 0..1
void bike_set_slow_damping_speed(Bike *bike, float value);      // 0..100
void bike_set_slow_damping_factor(Bike *bike, float value);     // 1..10
void bike_set_landing_damping_falloff(Bike *bike, float value); // 0..1
void bike_set_landing_damping_factor(Bike *bike, float value);  // 1..3
void bike_set_auto_clutch_rpm(Bike *bike, float value);         // 0..5000
void bike_set_front_brake_torque(Bike *bike, float value);      // 0..500
void bike_set_rear_brake_torque(Bike *bike, float value);       // 0..500
void bike_set_leveling(Bike *bike, float value);                // 0..200
void bike_set_max_steering_force(Bike *bike, float value);      // 0..1000
void bike_set_roll_damping(Bike *bike, float value);            // 0..200
void bike_set_roll_limit_angle(Bike *bike, float value);        // 0..pi
void bike_set_roll_limit_factor(Bike *bike, float value);       // 0..64
void bike_set_steering_damping(Bike *bike, float value);        // 0..100
void bike_set_steering_strength(Bike *bike, float value);       // 0..200
void bike_set_rider_springs(Bike *bike, float vertical, float forward);  // 0..1 each
void bike_set_rider_damping(Bike *bike, float vertical, float forward);  // 0..1 each

// Gear n clamped to 0..5 and lowered past missing gears.
void bike_set_gear(Bike *bike, int n);
// request -1 down, 0 none, +1 up. Acts only on a change of request and not
// while crashed; a held shift key thus shifts once.
void bike_shift_gear(Bike *bike, int request);
// final_drive from the stock tooth counts plus the offsets, each count at
// least 3.
void bike_set_sprockets(Bike *bike, float front_offset, float rear_offset);
// Damping factors 0..2 of the model's coefficients; spring, preload and oil
// level 0..1 across the model's ranges.
void bike_set_fork(Bike *bike, float compression, float rebound, float spring, float preload,
                   float oil_level);
void bike_set_shock(Bike *bike, float compression, float rebound, float spring, float preload);

// Share x of the rider's mass on the rider body, the rest on the frame;
// total_mass is unchanged. x is kept within BIKE_RIDER_SPLIT_MIN..1 so that
// neither body's mass can reach 0.
constexpr float BIKE_RIDER_SPLIT_MIN = 0.01f;
void bike_set_rider_mass_split(Bike *bike, float x);

// The player's bike-setup settings as bike_apply_setup reads them: slider
// values as shown in the menu and choice indices.
struct BikeSetup {
    double leveling, roll_damping;
    double roll_limit_angle;  // degrees
    double roll_limit_factor, steering_damping, steering_strength, max_steering_force;
    double direct_steering, slow_damping_speed, slow_damping_factor;
    double land_damping_falloff, land_damping_factor;
    int arcade;         // No 0, Yes 1
    int front_brake;    // Normal 0, Antilock 1
    int rear_brake;     // Normal 0, Antilock 1
    int stop_wheelies;  // No 0, Yes 1, Front Only 2
    int auto_shift;     // No 0, Yes 1
    int auto_dab;       // No 0, Yes 1
    double auto_clutch_rpms;
    double brake_torque, rear_brake_torque;
    double max_dab_speed;  // mph
    double front_sprocket_adjustment, rear_sprocket_adjustment;  // teeth
    double fork_compression_adjustment, fork_rebound_adjustment;  // 0..100
    double fork_spring_rate_adjustment, fork_preload_adjustment, fork_oil_level_adjustment;
    double shock_compression_adjustment, shock_rebound_adjustment;
    double shock_spring_rate_adjustment, shock_preload_adjustment;
    double rider_yspring, rider_ydamping, rider_zspring, rider_zdamping;  // 0..100
    double rider_mass_distribution;
};

// The settings' built-in defaults.
void bike_setup_defaults(BikeSetup *setup);

// Copies the player's setup into the bike through the setters above;
// no_arcade (the server forbids arcade physics) keeps arcade mode off.
void bike_apply_setup(Bike *bike, const BikeSetup *setup, int no_arcade);

// ---- the bike step ----------------------------------------------------------------

// The race tick and the gate drop (g_race_tick, g_race_start_tick) and the
// race order the dab reads belong to the race (race/race.h, race/lap.h).

// One tick of the bike's own dynamics, called after the world step and the
// contacts of the tick so that its forces, motors and springs act in the
// next world step: stop detection, walking backwards, the rider's springs,
// fork and shock, steering and stability aids, drivetrain and brakes,
// steering damping and the joint-force correction. local 0 (a remote or
// replayed bike) only runs the stop detection and clears the bodies' forces.
// Temporary joints go into g_contact_group; nothing is allocated otherwise.
void bike_step(Bike *bike, int local);

// ---- dab, stopped bike and the rider's feet (bike_dab.cpp) ----------------------

// The stopped-bike dab of the bike step (run when "dab when stopped" is on
// and the rider is not walking backwards): raises dab as the bike slows and
// holds a stopped bike on both brakes while the throttle or the clutch is
// released. The brake and dab overrides are for this tick only (the bike
// step restores them). Nothing while crashed.
void bike_step_stopped_dab(Bike *bike);
