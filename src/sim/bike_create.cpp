// Bike creation and release, the default setup, the rest pose and the pose
// utilities of the race logic.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/vfs.h"
#include "gfx/glcaps.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "sim/bike.h"
#include "sim/physics.h"
#include "track/shape.h"
#include "track/terrain.h"

// Builds a bike from a model record as seven physics bodies tied by joints, with its own collision
// shapes, textures and settings, and later takes it apart again. Creation runs in a fixed order:
// names are chosen, models and textures loaded, bodies placed and weighted, joints made from those
// positions, settings filled in, and the rest pose applied last. The pose functions move every
// body alike, which keeps the joints satisfied. Placing a bike means resetting it, turning it
// about the world origin, then shifting it to its spot. The texture helpers derive the names of
// livery parts and maps from the texture's own name.
static_assert(BIKE_TEXTURE_NAME_BYTES > VFS_NAME_MAX, "texture names must fit a checked name");

namespace {

// Bodies in the order the rest pose visits them.
constexpr int kResetOrder[BIKE_BODY_COUNT] = {
    BIKE_BODY_FORK_UPPER, BIKE_BODY_FORK_LOWER, BIKE_BODY_SWINGARM, BIKE_BODY_FRAME,
    BIKE_BODY_FRONT_WHEEL, BIKE_BODY_REAR_WHEEL, BIKE_BODY_RIDER,
};

// Returns a pointer into the model record, so it is valid only as long as that record is. The
// default case serves the rider and would also catch a body index added without a case of its own.
const float *rest_position(const BikeModel &m, int body)
{
    switch (body) {
    case BIKE_BODY_FRAME: return m.frame_pos;
    case BIKE_BODY_FRONT_WHEEL: return m.front_wheel_pos;
    case BIKE_BODY_REAR_WHEEL: return m.rear_wheel_pos;
    case BIKE_BODY_FORK_UPPER: return m.fork_upper_pos;
    case BIKE_BODY_FORK_LOWER: return m.fork_lower_pos;
    case BIKE_BODY_SWINGARM: return m.swingarm_pos;
    default: return m.rider_pos;
    }
}

// Clears velocity, force and torque as well as the pose, so nothing gathered before the reset can
// push the body in the next physics step.
void place_at_rest(dBodyID body, const float *pos)
{
    dMatrix3 identity;
    dRSetIdentity(identity);
    dBodySetPosition(body, pos[0], pos[1], pos[2]);
    dBodySetRotation(body, identity);
    dBodySetLinearVel(body, 0, 0, 0);
    dBodySetAngularVel(body, 0, 0, 0);
    dBodySetForce(body, 0, 0, 0);
    dBodySetTorque(body, 0, 0, 0);
}

// The physics library insists on a mass centred on the body origin; the
// composite masses are symmetric, so this only removes rounding.
void set_centred_mass(dBodyID body, dMass *mass)
{
    dMassTranslate(mass, -mass->c[0], -mass->c[1], -mass->c[2]);
    dBodySetMass(body, mass);
}

// The edges are the full side lengths along the body's x, y and z, and the mass is spread evenly
// through the box.
void set_box_mass(dBodyID body, float total, const float *edges)
{
    dMass m;
    dMassSetBoxTotal(&m, total, edges[0], edges[1], edges[2]);
    set_centred_mass(body, &m);
}

void set_sphere_mass(dBodyID body, float total, float radius)
{
    dMass m;
    dMassSetSphereTotal(&m, total, radius);
    set_centred_mass(body, &m);
}

// Models a fork body as two upright cylinders side by side that together weigh fork_mass. It is
// called once for the upper and once for the lower body, so each of them gets that mass. The two
// fork positions must differ in height, because dy is a divisor.
void set_fork_mass(dBodyID body, const BikeModel &m)
{
    const double dy = m.fork_upper_pos[1] - m.fork_lower_pos[1];
    const double dz = m.fork_upper_pos[2] - m.fork_lower_pos[2];
    dMass total, leg;
    dMassSetZero(&total);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetCylinderTotal(&leg, m.fork_mass / 2, 2, m.fork_leg_spacing / 8,
                              m.fork_length * 2.0 / 3.0);
        // The legs sit at plus and minus half the spacing, so their common centre stays at x = 0.
        // The later turn is about x and leaves these side offsets alone.
        dMassTranslate(&leg, side * m.fork_leg_spacing / 2, 0, 0);
        dMassAdd(&total, &leg);
    }
    dMatrix3 r;
    // The cylinders were made along y (direction 2). Turning y about the x axis by atan(dz / dy)
    // lays them along the line from the lower to the upper fork position: dy = 2 and dz = 1 give
    // about 26.6 degrees.
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(&total, r);
    set_centred_mass(body, &total);
}

// Two equal boxes run along z and are then tilted to follow the line from pivot to rear axle. Each
// box gets the whole swingarm_arm_mass, so the body weighs twice that. The axle must lie at a
// different z than the pivot, because dz is a divisor.
void set_swingarm_mass(dBodyID body, const BikeModel &m)
{
    const double dx = m.rear_wheel_pos[0] - m.swingarm_pivot[0];
    const double dy = m.rear_wheel_pos[1] - m.swingarm_pivot[1];
    const double dz = m.rear_wheel_pos[2] - m.swingarm_pivot[2];
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const double side_edge = m.frame_box[0] / 4;
    dMass total, arm;
    dMassSetZero(&total);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetBoxTotal(&arm, m.swingarm_arm_mass, side_edge, side_edge, length);
        dMassTranslate(&arm, side * m.frame_box[0] / 2, 0, 0);
        dMassAdd(&total, &arm);
    }
    dMatrix3 r;
    // A positive turn about x carries +z towards -y, hence the minus sign: an axle below and
    // behind the pivot needs the arm to slope down by atan(dy / dz).
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(&total, r);
    set_centred_mass(body, &total);
}

// The bodies are attached before the anchor and axis are set because the library converts both
// from world space into each attached body's own frame. The bodies must already stand in the rest
// pose, which then becomes angle 0 of the hinge.
dJointID make_hinge(dBodyID first, dBodyID second, const float *anchor, double ax, double ay,
                    double az)
{
    dJointID j = dJointCreateHinge(g_physics_world, nullptr);
    dJointAttach(j, first, second);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, ax, ay, az);
    return j;
}

// Needs the bodies from create_bodies, still in their rest pose: each anchor, axis and zero
// position is taken from where the bodies stand now. The order of the two bodies in an attachment
// decides the sign of the joint's angle or position, and so which stop is which.
void create_joints(Bike *b)
{
    const BikeModel &m = b->model;
    dBodyID *body = b->bodies;
    // Points from the lower to the upper fork body. The steering hinge and the fork slider share
    // it, so the fork slides along the same line it steers about. The library normalises it, so
    // its length does not matter.
    const double steer_axis[3] = {m.fork_upper_pos[0] - m.fork_lower_pos[0],
                                  m.fork_upper_pos[1] - m.fork_lower_pos[1],
                                  m.fork_upper_pos[2] - m.fork_lower_pos[2]};

    b->joints[BIKE_JOINT_FRONT_AXLE] = make_hinge(body[BIKE_BODY_FORK_LOWER],
                                                  body[BIKE_BODY_FRONT_WHEEL], m.front_wheel_pos,
                                                  1, 0, 0);
    b->joints[BIKE_JOINT_REAR_AXLE] = make_hinge(body[BIKE_BODY_SWINGARM],
                                                 body[BIKE_BODY_REAR_WHEEL], m.rear_wheel_pos, 1,
                                                 0, 0);

    dJointID steer = make_hinge(body[BIKE_BODY_FORK_UPPER], body[BIKE_BODY_FRAME],
                                m.fork_upper_pos, steer_axis[0], steer_axis[1], steer_axis[2]);
    // The bars turn at most 45 degrees to either side of straight ahead.
    dJointSetHingeParam(steer, dParamLoStop, -kPi / 4);
    dJointSetHingeParam(steer, dParamHiStop, kPi / 4);
    b->joints[BIKE_JOINT_STEERING_HEAD] = steer;

    dJointID slider = dJointCreateSlider(g_physics_world, nullptr);
    dJointAttach(slider, body[BIKE_BODY_FORK_UPPER], body[BIKE_BODY_FORK_LOWER]);
    dJointSetSliderAxis(slider, steer_axis[0], steer_axis[1], steer_axis[2]);
    dJointSetSliderParam(slider, dParamBounce, 0);
    // A slider's stops are lengths, so fork_travel is a distance here, while the same kind of stop
    // on the swingarm hinge below is an angle in radians.
    dJointSetSliderParam(slider, dParamLoStop, -m.fork_travel);
    // The top stops sit a hair beyond full extension. A fork or swingarm
    // resting exactly on its stop with no load (a bike in the air at an exact
    // heading of 0, every axis on a world axis) leaves the stop's solver row
    // with a residual of exactly 0, and the first contact that loads it (the
    // rider's vertical spring) then makes the solver give up for the whole
    // bike.
    dJointSetSliderParam(slider, dParamHiStop, BIKE_TOP_STOP);
    b->joints[BIKE_JOINT_FORK_SLIDER] = slider;

    dJointID pivot = make_hinge(body[BIKE_BODY_SWINGARM], body[BIKE_BODY_FRAME], m.swingarm_pivot,
                                1, 0, 0);
    dJointSetHingeParam(pivot, dParamBounce, 0);
    dJointSetHingeParam(pivot, dParamLoStop, -m.swingarm_travel);
    dJointSetHingeParam(pivot, dParamHiStop, BIKE_TOP_STOP);
    b->joints[BIKE_JOINT_SWINGARM_PIVOT] = pivot;

    // The far-forward anchor turns axis 2 into a near-vertical slide of the
    // rider; axis 1 carries the rider's suspension.
    dJointID mount = dJointCreateHinge2(g_physics_world, nullptr);
    dJointAttach(mount, body[BIKE_BODY_RIDER], body[BIKE_BODY_FRAME]);
    // The anchor is level with the rider, so a turn about axis 2 moves the rider almost straight
    // up or down. At a radius of 50 ft, a rise of 1 ft is a turn of only about 1.15 degrees.
    dJointSetHinge2Anchor(mount, 0, m.rider_pos[1], -50);
    const dReal axis1[3] = {0, 1, 1};
    const dReal axis2[3] = {1, 0, 0};
    dJointSetHinge2Axes(mount, axis1, axis2);
    // Both stops at 0 lock the turn about axis 1, which leaves the turn about axis 2 as the
    // mount's free rotation.
    dJointSetHinge2Param(mount, dParamLoStop, 0);
    dJointSetHinge2Param(mount, dParamHiStop, 0);
    b->joints[BIKE_JOINT_RIDER_MOUNT] = mount;

    // The library keeps these pointers and writes the joint forces through them at each step. The
    // Bike must therefore stay at the same address while its joints exist, and bike_free destroys
    // the joints before it frees the memory.
    for (int i = 0; i < BIKE_JOINT_COUNT; i++)
        dJointSetFeedback(b->joints[i], &b->joint_feedback[i]);
}

void create_bodies(Bike *b)
{
    const BikeModel &m = b->model;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        b->bodies[i] = dBodyCreate(g_physics_world);
        place_at_rest(b->bodies[i], rest_position(m, i));
    }
    // The wheels spin fast enough that the library's default small-angle update of the orientation
    // would drift; finite rotation mode costs more but stays accurate at high spin.
    dBodySetFiniteRotationMode(b->bodies[BIKE_BODY_FRONT_WHEEL], 1);
    dBodySetFiniteRotationMode(b->bodies[BIKE_BODY_REAR_WHEEL], 1);

    // The rider's mass is split: two thirds ride rigidly in the frame and one third is the
    // separate rider body below. A rider mass of 180 puts 120 into the frame and 60 into the rider
    // body, so the total is unchanged.
    set_box_mass(b->bodies[BIKE_BODY_FRAME], m.frame_mass + m.rider_mass * 2.0f / 3.0f,
                 m.frame_box);
    bike_set_wheel_mass(b->bodies[BIKE_BODY_FRONT_WHEEL], m.front_rim_radius, m.front_tube_radius,
                        m.front_ring_mass, m.front_hub_radius, m.front_hub_mass);
    bike_set_wheel_mass(b->bodies[BIKE_BODY_REAR_WHEEL], m.rear_rim_radius, m.rear_tube_radius,
                        m.rear_ring_mass, m.rear_hub_radius, m.rear_hub_mass);
    set_fork_mass(b->bodies[BIKE_BODY_FORK_UPPER], m);
    set_fork_mass(b->bodies[BIKE_BODY_FORK_LOWER], m);
    set_swingarm_mass(b->bodies[BIKE_BODY_SWINGARM], m);
    set_sphere_mass(b->bodies[BIKE_BODY_RIDER], m.rider_mass / 3.0f, 1.0f);

    BikeWheel *wheels[2] = {&b->front_wheel, &b->rear_wheel};
    const float rims[2][2] = {{m.front_rim_radius, m.front_tube_radius},
                              {m.rear_rim_radius, m.rear_tube_radius}};
    // Index 0 is the front wheel and 1 the rear in both tables. The axle is written as the x axis,
    // matching the hinge axes that create_joints uses for the wheels.
    for (int w = 0; w < 2; w++) {
        wheels[w]->body = b->bodies[w == 0 ? BIKE_BODY_FRONT_WHEEL : BIKE_BODY_REAR_WHEEL];
        wheels[w]->axle[0] = 1;
        wheels[w]->axle[1] = 0;
        wheels[w]->axle[2] = 0;
        wheels[w]->rim_radius = rims[w][0];
        wheels[w]->tube_radius = rims[w][1];
    }
}

// Running out of memory ends the program here, so callers do not check a result.
void create_array(GrowArray *array, int element_size)
{
    if (!array_create(array, element_size))
        mem_out_of_memory_exit();
}

// Tries the exact name first, then the first model in the table whose name contains the same
// class, \"125\" or else \"250f\", and at last the first model. An unknown \"foo125\" thus takes
// the first 125. The table ends with a null entry and must hold at least one model, since the
// result is used without a check.
const BikeModel *find_model_or_substitute(const char *name)
{
    const BikeModel *model = bike_model_find(name);
    if (model)
        return model;
    const char *want = name && std::strstr(name, "125") ? "125" : "250f";
    for (int i = 0; g_bike_models[i] && !model; i++)
        if (std::strstr(g_bike_models[i]->name, want))
            model = g_bike_models[i];
    if (!model)
        model = g_bike_models[0];
    con_printf("bike info for '%.20s' not found using '%.20s' instead", name ? name : "",
               model->name);
    return model;
}

// A texture name from outside when it passes the file-name check, else the
// model's own.
void choose_texture_name(char (&dst)[BIKE_TEXTURE_NAME_BYTES], const char *given,
                         const char *model_default, int slot)
{
    const char *name = model_default;
    if (given) {
        if (vfs_name_is_safe(given))
            name = given;
        else
            con_printf("Warning: unusable texture name for rider %d ignored", slot);
    }
    // The static assertion at the top leaves room for VFS_NAME_MAX characters and the terminator;
    // a longer default from the model would be cut, not overrun the array.
    std::snprintf(dst, sizeof dst, "%s", name);
}

// A texture counts as present when the manager made it; without an OpenGL
// context (ids are always 0 then) when its file can be opened, so that the
// fallback below picks the same files with and without a display.
bool texture_present(const char *name, uint32_t id)
{
    if (id)
        return true;
    // With an OpenGL context an id of 0 means that loading failed, so the file is not looked for a
    // second time.
    if (tex_gl_available() || !name || !name[0])
        return false;
    if (name[0] == '!')  // full detail: the same file
        name++;
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return false;
    vfs_close(f);
    return true;
}

uint32_t load_texture(const char *name)
{
    return static_cast<uint32_t>(tex_load(name));
}

// The frame, side plates, fork upper, front plate, fork lower and swingarm
// with the bike texture's livery.
void load_bike_group(Bike *b)
{
    // The texture name passed with each part selects the livery's variant of that part, so this
    // must run again whenever bike_texture_name changes. The old pointers are simply overwritten,
    // as the cache owns the models.
    const BikeModel &m = b->model;
    const char *t = b->bike_texture_name;
    b->frame_model = bike_load_part_model(m.files[BIKE_FILE_FRAME_MODEL], t, 1);
    b->side_plates_model = bike_load_part_model(m.files[BIKE_FILE_SIDE_PLATES_MODEL], t, 1);
    b->fork_upper_model = bike_load_part_model(m.files[BIKE_FILE_FORK_UPPER_MODEL], t, 1);
    b->front_plate_model = bike_load_part_model(m.files[BIKE_FILE_FRONT_PLATE_MODEL], t, 1);
    b->fork_lower_model = bike_load_part_model(m.files[BIKE_FILE_FORK_LOWER_MODEL], t, 1);
    b->swingarm_model = bike_load_part_model(m.files[BIKE_FILE_SWINGARM_MODEL], t, 1);
}

void load_wheels_group(Bike *b)
{
    const BikeModel &m = b->model;
    const char *t = b->wheels_texture_name;
    b->front_wheel_model = bike_load_part_model(m.files[BIKE_FILE_FRONT_WHEEL_MODEL], t, 1);
    b->rear_wheel_model = bike_load_part_model(m.files[BIKE_FILE_REAR_WHEEL_MODEL], t, 1);
}

// The rider plate and the first-person body are optional: no warnings.
void load_rider_group(Bike *b)
{
    const BikeModel &m = b->model;
    const char *t = b->gear_texture_name;
    b->rider_plate_model = bike_load_part_model(m.files[BIKE_FILE_RIDER_PLATE_MODEL], t, 0);
    b->body_model = bike_load_part_model(m.files[BIKE_FILE_BODY_MODEL], t, 1);
    b->body_fp_model = bike_load_part_model(m.files[BIKE_FILE_BODY_FP_MODEL], t, 0);
}

void load_head_group(Bike *b)
{
    b->head_model = bike_load_part_model(b->model.files[BIKE_FILE_HEAD_MODEL],
                                         b->helmet_texture_name, 1);
}

// Back to the model's own texture of a group, loaded again.
uint32_t fall_back_to(char (&name)[BIKE_TEXTURE_NAME_BYTES], const char *model_default)
{
    // The array is taken by reference so that sizeof gives its real size. The stored name changes
    // along with the texture, because the part models and maps are looked up by it afterwards.
    std::snprintf(name, sizeof name, "%s", model_default);
    return load_texture(name);
}

// The normal and specular maps of a texture: by the livery's variant of the
// model's default name when the texture is a livery, else by the default.
void find_maps(const char *name, const char *model_default, uint32_t *normal_map,
               uint32_t *specular_map)
{
    // The \".foo\" ending is a placeholder that find_map replaces. With the default \"bike.png\"
    // and the texture \"bike-red-7.png\" the variant is \"bike-red.foo\", which leads to
    // \"bike-red_norm.seq\" and so on.
    char *variant = bike_variant_file_name(model_default, name, ".foo");
    const char *other = variant ? variant : model_default;
    *normal_map = static_cast<uint32_t>(bike_find_normal_map(name, other));
    *specular_map = static_cast<uint32_t>(bike_find_specular_map(name, other));
    // Freed only now because other may point into it. When the texture is no livery, variant is
    // null and free does nothing.
    std::free(variant);
}

// Part models from the model cache and textures from the texture manager,
// looked up by the names chosen above, group by group falling back to the
// model's own files; then the number plate and the normal and specular maps.
// Models and textures belong to their caches; without an OpenGL context
// every texture id is 0 and the models still load.
void load_part_models_and_textures(Bike *b)
{
    const BikeModel &m = b->model;
    b->gear_texture = load_texture(b->gear_texture_name);
    b->helmet_texture = load_texture(b->helmet_texture_name);
    b->bike_texture = load_texture(b->bike_texture_name);
    b->wheels_texture = load_texture(b->wheels_texture_name);

    load_bike_group(b);
    load_wheels_group(b);
    load_rider_group(b);
    load_head_group(b);

    // A missing texture or a missing main part replaces the whole group, so the livery's texture
    // does not end up on the model's own parts or the reverse. Parts that are not tested here,
    // such as the side plates, may stay null without causing a fallback.
    if (!texture_present(b->bike_texture_name, b->bike_texture) || !b->frame_model) {
        b->bike_texture = fall_back_to(b->bike_texture_name, m.files[BIKE_FILE_BIKE_TEXTURE]);
        load_bike_group(b);
    }
    // Either wheel missing is enough to bring both back to the model's own files, since they share
    // one texture.
    if (!texture_present(b->wheels_texture_name, b->wheels_texture) || !b->front_wheel_model ||
        !b->rear_wheel_model) {
        b->wheels_texture =
            fall_back_to(b->wheels_texture_name, m.files[BIKE_FILE_WHEELS_TEXTURE]);
        load_wheels_group(b);
    }
    if (!texture_present(b->gear_texture_name, b->gear_texture) || !b->body_model) {
        b->gear_texture = fall_back_to(b->gear_texture_name, m.files[BIKE_FILE_GEAR_TEXTURE]);
        load_rider_group(b);
    }
    if (!texture_present(b->helmet_texture_name, b->helmet_texture) || !b->head_model) {
        b->helmet_texture =
            fall_back_to(b->helmet_texture_name, m.files[BIKE_FILE_HELMET_TEXTURE]);
        load_head_group(b);
    }

    // Runs after the fallbacks, so the colours come from the texture really in use, and before the
    // plate is drawn with them. Without colour tags the white background and black digits set by
    // bike_create remain.
    bike_parse_plate_colours(tex_info_of(static_cast<int>(b->bike_texture)),
                             b->plate_background, b->plate_foreground);
    // The plate's size is measured as the growth of the global count while it is created, so
    // nothing else may load a texture between the two reads.
    const unsigned before = g_texture_memory;
    b->number_plate_texture = static_cast<uint32_t>(
        tex_create_number_plate(b->number, BIKE_PLATE_SIDE, BIKE_PLATE_SIDE,
                                b->plate_background, b->plate_foreground));
    b->number_plate_texture_bytes = b->number_plate_texture ? g_texture_memory - before : 0;

    find_maps(b->bike_texture_name, m.files[BIKE_FILE_BIKE_TEXTURE], &b->bike_normal_map,
              &b->bike_specular_map);
    find_maps(b->wheels_texture_name, m.files[BIKE_FILE_WHEELS_TEXTURE], &b->wheels_normal_map,
              &b->wheels_specular_map);
    find_maps(b->gear_texture_name, m.files[BIKE_FILE_GEAR_TEXTURE], &b->gear_normal_map,
              &b->gear_specular_map);
    find_maps(b->helmet_texture_name, m.files[BIKE_FILE_HELMET_TEXTURE], &b->helmet_normal_map,
              &b->helmet_specular_map);
}

void release_number_plate(Bike *b)
{
    tex_delete(static_cast<int>(b->number_plate_texture));
    // The count may have been zeroed since (a race start does): it never
    // goes below 0.
    const int64_t bytes = b->number_plate_texture_bytes;
    // With 4096 bytes for the plate, a count of 10000 drops to 5904, while a count of 1000 becomes
    // 0 instead of wrapping round as an unsigned value.
    if (bytes > 0)
        g_texture_memory =
            bytes < g_texture_memory ? g_texture_memory - static_cast<unsigned>(bytes) : 0;
    b->number_plate_texture = 0;
    b->number_plate_texture_bytes = 0;
}

// The collision shapes of the bike: private copies, one per part.
void load_shapes(Bike *b)
{
    const BikeModel &m = b->model;
    b->frame_shape = shape_load_copy(m.files[BIKE_FILE_FRAME_SHAPE]);
    b->fork_upper_shape = shape_load_copy(m.files[BIKE_FILE_FORK_UPPER_SHAPE]);
    b->fork_lower_shape = shape_load_copy(m.files[BIKE_FILE_FORK_LOWER_SHAPE]);
    b->swingarm_shape = shape_load_copy(m.files[BIKE_FILE_SWINGARM_SHAPE]);
    b->rider_shape = shape_load_copy(m.files[BIKE_FILE_RIDER_SHAPE]);
    b->front_wheel_shape = shape_load_copy(m.files[BIKE_FILE_FRONT_WHEEL_SHAPE]);
    b->rear_wheel_shape = shape_load_copy(m.files[BIKE_FILE_REAR_WHEEL_SHAPE]);
}

void free_shapes(Bike *b)
{
    // The copies belong to this bike alone, and each is released as one block. A pointer that is
    // null passes through free harmlessly, and clearing them allows a second call.
    CollisionShape **shapes[] = {&b->frame_shape,    &b->fork_upper_shape, &b->fork_lower_shape,
                                 &b->swingarm_shape, &b->rider_shape,      &b->front_wheel_shape,
                                 &b->rear_wheel_shape};
    for (CollisionShape **s : shapes) {
        std::free(*s);
        *s = nullptr;
    }
}

// A touch test can leave contact joints in this group. They describe a trial position, so they are
// dropped before the next trial or physics step can use them.
void empty_contact_group()
{
    if (g_contact_group)
        dJointGroupEmpty(g_contact_group);
}

}  // namespace

// The caller owns the result and releases it with bike_free. A null texture name selects the
// model's own file, and a null number gives an empty plate text. Running out of memory ends the
// program instead of returning null.
Bike *bike_create(const char *model_name, int slot, const char *number_text,
                  const char *gear_texture, const char *helmet_texture,
                  const char *bike_texture, const char *wheels_texture)
{
    const BikeModel *model = find_model_or_substitute(model_name);

    auto *b = static_cast<Bike *>(mem_alloc_or_die(sizeof(Bike)));
    std::memset(b, 0, sizeof *b);
    for (int i = 0; i < 3; i++) {
        b->plate_background[i] = 255;
        b->plate_foreground[i] = 0;
    }
    // The bike works from its own copy of the model record, so changes to it do not reach the
    // shared table.
    b->model = *model;
    b->engine_inertia = model->engine_inertia;

    load_shapes(b);
    choose_texture_name(b->gear_texture_name, gear_texture,
                        model->files[BIKE_FILE_GEAR_TEXTURE], slot);
    choose_texture_name(b->helmet_texture_name, helmet_texture,
                        model->files[BIKE_FILE_HELMET_TEXTURE], slot);
    choose_texture_name(b->bike_texture_name, bike_texture,
                        model->files[BIKE_FILE_BIKE_TEXTURE], slot);
    choose_texture_name(b->wheels_texture_name, wheels_texture,
                        model->files[BIKE_FILE_WHEELS_TEXTURE], slot);
    std::snprintf(b->number, sizeof b->number, "%s", number_text ? number_text : "");
    load_part_models_and_textures(b);

    // The bodies come first because the joints attach to them and take their anchors from the rest
    // positions.
    create_bodies(b);
    create_joints(b);

    create_array(&b->gate_ticks, 4);
    create_array(&b->line_buffers[0], BIKE_LINE_SAMPLE_BYTES);
    create_array(&b->line_buffers[1], BIKE_LINE_SAMPLE_BYTES);
    create_array(&b->route, BIKE_LINE_SAMPLE_BYTES);

    bike_init_settings(b);
    // Summed from the finished bodies, not from the model's fields, so it agrees with what the
    // solver moves, including the split rider mass.
    b->total_mass = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dMass mass;
        dBodyGetMass(b->bodies[i], &mass);
        b->total_mass += static_cast<float>(mass.mass);
    }
    // Needs the bodies, the mount joint and the arrays, so it comes after all of them are made.
    bike_reset_pose(b);
    b->slot = slot;
    return b;
}

// Accepts null and returns null in every case, so a caller can write bike = bike_free(bike). Part
// models and shared textures stay with their caches; the number plate was made for this bike and
// is deleted with it.
Bike *bike_free(Bike *bike)
{
    if (!bike)
        return nullptr;
    // Destroying a body does not destroy the joints attached to it, so the joints go separately,
    // and first.
    for (int i = 0; i < BIKE_JOINT_COUNT; i++)
        if (bike->joints[i])
            dJointDestroy(bike->joints[i]);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        if (bike->bodies[i])
            dBodyDestroy(bike->bodies[i]);
    array_release(&bike->gate_ticks);
    array_release(&bike->line_buffers[0]);
    array_release(&bike->line_buffers[1]);
    array_release(&bike->route);
    release_number_plate(bike);
    free_shapes(bike);
    std::free(bike);
    return nullptr;
}

// Fills in the adjustable setup from the model: ranges start at their middle, damping at the
// model's value. bike_reset_pose does not touch these values, so a changed setup survives a reset.
void bike_init_settings(Bike *bike)
{
    const BikeModel &m = bike->model;
    // Tooth counts below 3 are raised to 3, which rules out a division by zero. A 50-tooth rear
    // and a 13-tooth front sprocket give a final drive of about 3.85.
    const float rear = m.rear_sprocket_teeth > 3 ? m.rear_sprocket_teeth : 3;
    const float front = m.countershaft_teeth > 3 ? m.countershaft_teeth : 3;
    bike->final_drive = rear / front;
    bike->fork_compression = m.fork_compression_damping;
    bike->fork_rebound = m.fork_rebound_damping;
    bike->shock_compression = m.shock_compression_damping;
    bike->shock_rebound = m.shock_rebound_damping;
    bike->fork_spring = (m.fork_spring_min + m.fork_spring_max) / 2;
    bike->fork_preload = (m.fork_preload_min + m.fork_preload_max) / 2;
    bike->shock_spring = (m.shock_spring_min + m.shock_spring_max) / 2;
    bike->shock_preload = (m.shock_preload_min + m.shock_preload_max) / 2;
    bike->fork_air = m.fork_air_gap[0];
    bike->leveling = 20;
    bike->roll_damping = 60;
    bike->roll_limit_angle = static_cast<float>(kPi / 4);
    bike->roll_limit_factor = 10;
    bike->steering_damping = 45;
    bike->steering_strength = 75;
    bike->max_steering_force = 400;
    bike->rider_vertical_spring = 0.5f;
    bike->rider_vertical_damping = 0.5f;
    bike->rider_forward_spring = 0.5f;
    bike->rider_forward_damping = 0.5f;
    bike->front_brake_torque = 250;
    bike->rear_brake_torque = 250;
    bike->auto_clutch_rpm = 5000;
    // The slow speed plus 15, capped at 30: a slow speed of 10 would give 25, one of 20 would give
    // 30.
    bike->max_dab_speed = BIKE_SLOW_SPEED + 15 < 30 ? BIKE_SLOW_SPEED + 15 : 30;
    bike->direct_steering = 1;
    bike->slow_damping_speed = 0;
    bike->slow_damping_factor = 1;
    bike->landing_damping_falloff = 0.25f;
    bike->landing_damping_factor = 2;
    bike->flags = BIKE_FLAGS_DEFAULT;
}

// Puts the bodies at the model's rest positions around the world origin and clears the race,
// route, control and crash state. The setup, textures, slot and total mass are kept. To stand the
// bike on a track, turn and shift it afterwards.
void bike_reset_pose(Bike *bike)
{
    const BikeModel &m = bike->model;
    for (int body : kResetOrder)
        place_at_rest(bike->bodies[body], rest_position(m, body));

    bike->gates_passed = 0;
    bike->gear = 0;
    bike->last_shift = 0;
    // Only the counts go to 0; the arrays keep their memory for reuse.
    bike->gate_ticks.count = 0;
    bike->line_buffers[0].count = 0;
    bike->line_buffers[1].count = 0;
    bike->route.count = 0;
    bike->route_segment = 0;
    bike->route_target = 0;
    bike->route_advance_tick = 0;
    bike->recovery = 0;
    bike->personality = 0;
    bike->reaction_time = 0;
    bike->throttle_memory = 0;
    // Lies far before a tick count that starts at 0, so no curve limit looks recent.
    bike->curve_limit_tick = -999999;
    std::memset(bike->chosen_ids, 0, sizeof bike->chosen_ids);
    bike->recovery_best_distance = 0;
    bike->recovery_progress_tick = 0;
    bike->escape_until_tick = 0;
    std::memset(bike->escape_point, 0, sizeof bike->escape_point);
    bike->escapes = 0;
    bike->line_buffer_invalid = 0;
    bike->throttle = 0;
    bike->clutch = 0;
    bike->front_brake = 0;
    bike->rear_brake = 0;
    bike->steer = 0;
    bike->dab = 0;
    bike->foot_down = 0;
    bike->back_up = 0;
    bike->lean = 0;
    bike->drive_angle = 0;
    bike->engine_speed = 0;
    bike->bump_timer = 0;
    bike->finished = 0;
    bike->rider_down = 0;
    // bike_check_ejection works only while this is 0, so clearing it arms the check again after a
    // crash.
    bike->crash_timer = 0;
    // bike_check_ejection compares the rider's speed with an entry of this ring. Zeros match the
    // speed of a bike at rest; leftover values would look like a violent jolt and throw the rider
    // off.
    std::memset(bike->rider_velocity_ring, 0, sizeof bike->rider_velocity_ring);
    bike->last_contact_tick = -1;
    bike->landing_multiplier = 1;

    // Besides the position, this attaches the mount joint again, which an ejection had detached.
    bike_put_rider_on_frame(bike);

    // bike_replace_on_ground starts from these positions. bike_translate and bike_rotate do not
    // update them, so after this call they describe the rest pose.
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *p = dBodyGetPosition(bike->bodies[i]);
        for (int k = 0; k < 3; k++)
            bike->stored_positions[i][k] = static_cast<float>(p[k]);
    }
    std::memset(bike->joint_feedback, 0, sizeof bike->joint_feedback);
    std::memset(&bike->front_wheel.feedback, 0, sizeof bike->front_wheel.feedback);
    std::memset(&bike->rear_wheel.feedback, 0, sizeof bike->rear_wheel.feedback);
}

// Moves all bodies by the same amount, so no joint is stretched. Rotations and velocities stay as
// they are.
void bike_translate(Bike *bike, float dx, float dy, float dz)
{
    for (dBodyID body : bike->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dBodySetPosition(body, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// Turns the bike about the world origin, not about its own centre, and overwrites each body's
// rotation instead of adding to it. It therefore suits only a bike fresh from bike_reset_pose,
// before any shift. A quarter turn about y carries a body at (0, 2, -3) to (-3, 2, 0).
void bike_rotate(Bike *bike, float ax, float ay, float az, float angle)
{
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID body : bike->bodies) {
        const dReal *p = dBodyGetPosition(body);
        dVector3 q;
        // The product goes into a separate vector because p points at the body's live position,
        // which must not change while it is being read.
        dMultiply0_331(q, r, p);
        dBodySetRotation(body, r);
        dBodySetPosition(body, q[0], q[1], q[2]);
    }
}

// The library leaves disabled bodies out of its steps, so the bike stays where it is until
// bike_enable_bodies.
void bike_disable_bodies(Bike *bike)
{
    for (dBodyID body : bike->bodies)
        dBodyDisable(body);
}

void bike_enable_bodies(Bike *bike)
{
    for (dBodyID body : bike->bodies)
        dBodyEnable(body);
}

// Holds one set of velocities for bike_restore_velocities; a second save overwrites the first.
// Positions and rotations are not part of it.
void bike_save_velocities(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const dReal *v = dBodyGetLinearVel(bike->bodies[i]);
        const dReal *w = dBodyGetAngularVel(bike->bodies[i]);
        for (int k = 0; k < 3; k++) {
            bike->saved_linear_velocity[i][k] = static_cast<float>(v[k]);
            bike->saved_angular_velocity[i][k] = static_cast<float>(w[k]);
        }
    }
}

void bike_restore_velocities(Bike *bike)
{
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *v = bike->saved_linear_velocity[i];
        const float *w = bike->saved_angular_velocity[i];
        dBodySetLinearVel(bike->bodies[i], v[0], v[1], v[2]);
        dBodySetAngularVel(bike->bodies[i], w[0], w[1], w[2]);
    }
}

// Moves the bike from its stored positions to where the frame's present velocity would take it in
// n ticks, raised as a whole if the rear rim would be under the terrain. Rotations and velocities
// are untouched, and no collision other than this one height is tested.
void bike_replace_on_ground(Bike *bike, int n)
{
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal *v = dBodyGetLinearVel(frame);
    const dReal *r = dBodyGetRotation(frame);  // 3 x 4, row-major
    // This is a time in seconds despite its name: at 20 ft/s and 0.5 s the bike moves 10 ft.
    const double ticks = n * g_tick_seconds;
    const float d[3] = {static_cast<float>(v[0] * ticks), static_cast<float>(v[1] * ticks),
                        static_cast<float>(v[2] * ticks)};
    // The bottom of the rear rim: down the frame's y axis by the rim radius.
    const float *rear = bike->stored_positions[BIKE_BODY_REAR_WHEEL];
    const float rim = bike->rear_wheel.rim_radius;
    float p[3];
    // Element k * 4 + 1 picks the second column of the 3 x 4 matrix, the frame's y axis in world
    // space. Using it instead of plain world down keeps the point on the rim when the bike leans.
    for (int k = 0; k < 3; k++)
        p[k] = static_cast<float>(rear[k] + d[k] - r[k * 4 + 1] * rim);
    const float ground = terrain_height_at(g_terrain, p[0], p[2]);
    // The lift only raises: ground at 12.5 under a rim at 12.2 gives 0.3, while a rim above the
    // ground gives 0 and the bike is not pulled down.
    const float lift = ground > p[1] ? ground - p[1] : 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        const float *s = bike->stored_positions[i];
        dBodySetPosition(bike->bodies[i], s[0] + d[0], s[1] + d[1] + lift, s[2] + d[2]);
    }
}

// Tries the height y, then steps of 0.25 ft, until touches reports no contact. The result is the
// number of steps: 3 means the bike stands 0.75 ft above the given y. On -1 it is left at the
// highest position tried. Each try resets the race state too, so this is for placing a bike, not
// for moving one in mid-race.
int bike_place_clear_of_ground(Bike *bike, float x, float y, float z, float angle,
                               int (*touches)(Bike *bike))
{
    for (int lifts = 0; lifts <= BIKE_PLACE_MAX_LIFTS; lifts++) {
        // Every try starts again from the rest pose because bike_rotate turns about the origin and
        // would swing an already shifted bike away from x and z.
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 1, 0, angle);
        bike_translate(bike, x, y, z);
        const int touched = touches(bike);
        // Empties the group before the result is looked at, so both the success and the retry path
        // leave no trial contacts behind.
        empty_contact_group();
        if (!touched)
            return lifts;
        if (lifts < BIKE_PLACE_MAX_LIFTS)
            y += 0.25f;
    }
    log_printf("Bike of rider %d still touches the ground %d ft up\n", bike->slot,
               BIKE_PLACE_MAX_LIFTS / 4);
    return -1;
}

// Unlike bike_place_clear_of_ground this keeps the pose, velocities and race state and only raises
// the bike where it is. On -1 the bike stays raised by the full BIKE_PLACE_MAX_LIFTS steps.
int bike_lift_clear_of_ground(Bike *bike, int (*touches)(Bike *bike))
{
    for (int lifts = 0;; lifts++) {
        const int touched = touches(bike);
        empty_contact_group();
        if (!touched)
            return lifts;
        if (lifts == BIKE_PLACE_MAX_LIFTS)
            return -1;
        bike_translate(bike, 0, 0.25f, 0);
    }
}

// Approximates the ring by 16 small spheres, one every 22.5 degrees around the x axis, plus a
// sphere for the hub. The total is hub_mass + ring_mass, and placing the ring's share at the rim
// radius gives the wheel its large spin inertia.
void bike_set_wheel_mass(dBodyID wheel_body, float rim_radius, float tube_radius, float ring_mass,
                         float hub_radius, float hub_mass)
{
    dMass total, ring;
    dMassSetSphereTotal(&total, hub_mass, hub_radius);
    dMassSetSphereTotal(&ring, ring_mass / 16, tube_radius);
    dMassTranslate(&ring, 0, rim_radius, 0);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, kPi / 8);
    for (int i = 0; i < 16; i++) {
        dMassAdd(&total, &ring);
        // Turns the sphere's centre together with its inertia about the origin, so the same mass
        // moves on to the next place on the rim after each addition.
        dMassRotate(&ring, step);
    }
    set_centred_mass(wheel_body, &total);
}

// Joins the base name without its extension, the livery tag of the texture and the suffix.
// \"frame.zm\" with \"skins/bike-red-7.png\" and \".zm\" gives \"frame-red.zm\". Returns null when
// there is no tag or no extension to replace; otherwise the caller frees the result.
char *bike_variant_file_name(const char *base, const char *texture_name, const char *suffix)
{
    if (!base || !texture_name)
        return nullptr;
    const char *dot = std::strrchr(base, '.');
    // A dot followed by a slash belongs to a folder name, as in \"v1.2/frame\", and is not an
    // extension.
    if (!dot || std::strchr(dot, '/'))
        return nullptr;
    const char *slash = std::strrchr(texture_name, '/');
    const char *component = slash ? slash + 1 : texture_name;
    // The tag runs from the first dash up to but not including the second, within the last path
    // component only. A name with a single dash, such as \"bike-red.png\", is therefore not a
    // livery.
    const char *first = std::strchr(component, '-');
    const char *second = first ? std::strchr(first + 1, '-') : nullptr;
    if (!second)
        return nullptr;
    if (!suffix)
        suffix = "";
    const size_t stem = static_cast<size_t>(dot - base);
    const size_t tag = static_cast<size_t>(second - first);
    const size_t tail = std::strlen(suffix);
    auto *out = static_cast<char *>(mem_alloc_or_die(stem + tag + tail + 1));
    std::memcpy(out, base, stem);
    std::memcpy(out + stem, first, tag);
    // The extra byte copies the suffix's terminator, which also ends the joined string.
    std::memcpy(out + stem + tag, suffix, tail + 1);
    return out;
}

// model_get of a name built from outside input (a texture name's livery):
// only a name that passes the file-name check is looked up.
static Model *get_checked_model(const char *name)
{
    return vfs_name_is_safe(name) ? model_get(name) : nullptr;
}

// For a livery texture this looks for the variant beside the part, then in the texture's own
// folder, and does not go back to the plain file. It returns null instead, and
// load_part_models_and_textures decides whether to switch the group to the model's own texture.
// The returned model belongs to the cache.
Model *bike_load_part_model(const char *file, const char *texture_name, int warn)
{
    if (!file || !file[0])
        return nullptr;
    char *variant = texture_name ? bike_variant_file_name(file, texture_name, ".zm") : nullptr;
    if (!variant) {
        Model *model = model_get(file);
        if (!model && warn)
            con_printf("Warning: Can't load %.900s", file);
        return model;
    }
    Model *model = get_checked_model(variant);
    if (!model) {
        const char *slash = std::strrchr(texture_name, '/');
        if (slash) {
            // The livery's folder holds its own part files.
            const char *own_slash = std::strrchr(variant, '/');
            // Keeps only the file name of the variant, dropping its folder or, when there is no
            // folder, a leading '@'. For the texture \"skins/bike-red-7.png\" the second try is
            // \"skins/frame-red.zm\".
            const char *leaf =
                own_slash ? own_slash + 1 : (variant[0] == '@' ? variant + 1 : variant);
            // The added 1 keeps the slash at the end of the folder part.
            const size_t folder = static_cast<size_t>(slash - texture_name) + 1;
            const size_t length = folder + std::strlen(leaf);
            auto *path = static_cast<char *>(mem_alloc_or_die(length + 1));
            std::memcpy(path, texture_name, folder);
            std::memcpy(path + folder, leaf, std::strlen(leaf) + 1);
            model = get_checked_model(path);
            if (!model && warn)
                con_printf("Warning: Can't load %.450s or %.450s", variant, path);
            std::free(path);
        } else if (warn) {
            con_printf("Warning: Can't load %.900s", variant);
        }
    }
    std::free(variant);
    return model;
}

// The first of name's and then other's maps that loads: the extension (from
// the last '.' of the last path component; none: appended) replaced by each
// suffix in turn.
static int find_map(const char *name, const char *other, const char *const suffixes[3])
{
    const char *names[2] = {name, other};
    for (const char *n : names) {
        if (!n || !n[0])
            continue;
        const char *slash = std::strrchr(n, '/');
        // Starting at the last slash keeps a dot in a folder name from being taken for the
        // extension.
        const char *dot = std::strrchr(slash ? slash : n, '.');
        // The order sets the preference: .seq wins over .png, and .png over .ppm. All three are
        // tried for name before other gets its turn, so a map made for the exact texture comes
        // first.
        for (int i = 0; i < 3; i++) {
            char *candidate = dot ? str_replace_suffix(n, dot, suffixes[i]) : nullptr;
            int id;
            if (candidate) {
                id = tex_load(candidate);
                std::free(candidate);
            } else {
                std::string appended = std::string(n) + suffixes[i];
                id = tex_load(appended.c_str());
            }
            if (id)
                return id;
        }
    }
    return 0;
}

int bike_find_normal_map(const char *name, const char *other)
{
    // The lookup is skipped only when shaders are on but lack a second texture unit; with shaders
    // off it still runs. The specular lookup below needs a third unit in the same way.
    if (g_shaders_enabled && g_texture_units < 2)
        return 0;
    static const char *const suffixes[3] = {"_norm.seq", "_norm.png", "_norm.ppm"};
    return find_map(name, other, suffixes);
}

int bike_find_specular_map(const char *name, const char *other)
{
    if (g_shaders_enabled && g_texture_units < 3)
        return 0;
    static const char *const suffixes[3] = {"_spec.seq", "_spec.png", "_spec.ppm"};
    return find_map(name, other, suffixes);
}

// One "[tag" followed by "r,g,b": all three numbers or nothing changes.
static void parse_plate_tag(const char *info, const char *tag, uint8_t colour[3])
{
    const char *at = std::strstr(info, tag);
    if (!at)
        return;
    float rgb[3];
    // The numbers go into a local array first, so a tag with only one or two of them leaves the
    // colour as it was.
    if (std::sscanf(at + std::strlen(tag), "%f,%f,%f", &rgb[0], &rgb[1], &rgb[2]) != 3)
        return;
    // The %f conversion also accepts \"nan\" and \"inf\". NaN would pass the clamp below
    // unchanged, and converting it to an integer is undefined.
    for (float v : rgb)
        if (!std::isfinite(v))
            return;
    for (int i = 0; i < 3; i++) {
        // Values are limited to 0..1 and the fraction is cut off after scaling: \"1,0.5,-2\"
        // becomes 255, 127, 0.
        const float v = rgb[i] < 0 ? 0 : (rgb[i] > 1 ? 1 : rgb[i]);
        colour[i] = static_cast<uint8_t>(static_cast<int>(v * 255));
    }
}

// The two tags are independent: either may be missing or malformed, and that colour then keeps the
// value the caller put in.
void bike_parse_plate_colours(const char *info, uint8_t background[3], uint8_t foreground[3])
{
    if (!info)
        return;
    parse_plate_tag(info, "[numberbackground:", background);
    parse_plate_tag(info, "[numberforeground:", foreground);
}

// Ends a crash or a reset by setting the rider at its rest offset in the frame's present pose and
// closing the mount joint. It leaves the rider's velocity as it is.
void bike_put_rider_on_frame(Bike *b)
{
    const BikeModel &m = b->model;
    dBodyID frame = b->bodies[BIKE_BODY_FRAME];
    dBodyID rider = b->bodies[BIKE_BODY_RIDER];
    dVector3 p;
    // The difference of the two rest positions is the rider's offset in the frame's own axes,
    // because both bodies rest unrotated. The call turns it with the frame, so it also holds for a
    // bike lying on its side.
    dBodyGetRelPointPos(frame, m.rider_pos[0] - m.frame_pos[0], m.rider_pos[1] - m.frame_pos[1],
                        m.rider_pos[2] - m.frame_pos[2], p);
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    // Attached only once the rider is in place, since the solver would otherwise pull hard to
    // close the gap. The order rider, frame must match create_joints, because the joint keeps its
    // anchor and axes separately for its first and second body.
    dJointAttach(b->joints[BIKE_JOINT_RIDER_MOUNT], rider, frame);
}
