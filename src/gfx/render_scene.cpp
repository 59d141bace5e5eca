// One frame of the world: marshals, the sky cube, fog, terrain, riders with
// their fades, statues, billboards, faded riders and the debug racing lines.
#include "gfx/render.h"

#include "gfx/bikegfx.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/shader.h"
#include "gfx/glcaps.h"
#include "gfx/tex.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "sim/physics.h"
#include "track/terrain.h"
#include "track/track.h"

#include <GL/gl.h>
#include <algorithm>
#include <cmath>

RenderSettings g_render_settings;
int g_stat_billboards;
int g_stat_texture_changes;
// Raised and lowered only around each faded rider in render_scene; render_static_objects reads it
// as its material alpha.
float g_rider_fade = 1.0f;

// A remote rider whose newest state is this old is no longer shown.
static constexpr int32_t STALE_TICKS = 128;

float render_ghost_fade(float distance, float fade_distance)
{
    // Written as a negation so that a NaN also returns 1, and so that zero never reaches the
    // division. With a fade distance of 10, 5 ft gives 0, 7.5 ft gives 0.5 and 10 ft gives 1.
    if (!(fade_distance > 0.0f))
        return 1.0f;
    const float half = fade_distance * 0.5f;
    return std::clamp((distance - half) / (fade_distance - half), 0.0f, 1.0f);
}

int render_start_flagger_frame(double now, double t0, float walk_time, float *fraction)
{
    // The walk begins one second after t0. With t0 = 5 and a walk time of 4, now = 8 gives (8 - 6)
    // / 4 = 0.5. A walk time of 0 turns the walk into a jump instead of a division by zero.
    double f = walk_time > 0 ? (now - (t0 + 1.0)) / walk_time : (now >= t0 + 1.0 ? 1.0 : 0.0);
    f = std::clamp(f, 0.0, 1.0);
    if (fraction)
        *fraction = (float)f;
    if (now < t0 + 0.1)
        return 0;
    if (now < t0 + 0.4)
        return 1;
    if (now < t0 + 1.0)
        return 2;
    // Tested before falling through to 3, so with a walk time of 0 the walking texture is never
    // chosen.
    if (now >= t0 + 1.0 + walk_time)
        return 4;
    return 3;
}

int render_lap_board_frame(int leader_gates, int first_lap_gates, int lap_gates, int final_lap, int half_lap)
{
    int lap = 0;
    // With 12 first-lap gates and 10 per lap, the lap becomes 1 at 11 gates and 2 at 21. Before
    // that, or with no lap gates to divide by, it stays 0.
    if (leader_gates + 1 >= first_lap_gates && lap_gates > 0)
        lap = (leader_gates - first_lap_gates + 1) / lap_gates + 1;
    if (lap >= final_lap)
        return 3;
    // The order of the tests decides ties: with a final lap of 2 and a half lap of 1, lap 1 shows
    // the last-lap board, not the half-way one.
    if (final_lap == lap + 1)
        return 2;
    if (lap == half_lap)
        return 1;
    return 0;
}

// A remote rider of an online race whose newest state is at least 1 s old.
static bool remote_is_stale(int slot)
{
    if (!g_race_online || g_race_control[slot] != RACE_CONTROL_REMOTE || slot == g_race_online->own_slot)
        return false;
    // Without a last_update table the newest state counts as tick 0, so the rider turns stale once
    // the race reaches STALE_TICKS.
    const int32_t last = g_race_online->last_update ? g_race_online->last_update[slot] : 0;
    return g_race_tick - last >= STALE_TICKS;
}

static void set_marshal_texture(Billboard *b, int texture)
{
    // This is called each frame, so an unchanged texture must return here or its animation would
    // restart every time.
    if (b->texture == texture)
        return;
    tex_stop_animation(b->texture);
    tex_start_animation(texture, g_race_tick);
    b->texture = texture;
}

static Billboard *billboard_at(int index)
{
    // An index outside the list gives null, which the callers take to mean that there is no such
    // billboard and skip it. The pointer goes straight into the shared array.
    if (index < 0 || index >= (int)g_billboards.count)
        return nullptr;
    return (Billboard *)g_billboards.items + index;
}

static void update_marshals()
{
    if (g_first_lap_gate_count + g_lap_gate_count <= 0)
        return;
    if (Billboard *b = billboard_at(g_start_flagger.billboard)) {
        const double now = g_race_tick * g_tick_seconds;
        // The settle time is cut to whole seconds: settling at 7.6 s starts the flagger's schedule
        // at 7.
        const double t0 = std::floor(g_race_settle_tick * g_tick_seconds);
        float f;
        const int frame = render_start_flagger_frame(now, t0, g_start_flagger.walk_time, &f);
        const float *s = g_start_flagger.start, *e = g_start_flagger.end;
        b->x = s[0] + f * (e[0] - s[0]);
        b->z = s[2] + f * (e[2] - s[2]);
        // The height values of start and end are offsets above the ground, so x and z must be set
        // before the terrain is sampled.
        b->y = terrain_height_at(g_terrain, b->x, b->z) + s[1] + f * (e[1] - s[1]);
        set_marshal_texture(b, g_start_flagger.textures[frame]);
    }
    if (Billboard *b = billboard_at(g_lap_flagger.billboard)) {
        // The first entry of the race order is the leader; an empty order counts as 0 gates.
        const int n = g_race_order_count > 0 ? g_race_order[0].gates : 0;
        const int frame = render_lap_board_frame(n, g_first_lap_gate_count, g_lap_gate_count, g_race_final_lap,
                                                 g_race_half_lap);
        set_marshal_texture(b, g_lap_flagger.textures[frame]);
    }
    // The flags are rebuilt from nothing each frame, so a warning ends by itself once no rider
    // near it has an incident pending. The flagger loop below needs them complete.
    for (int i = 0; i < g_checkpoint_count; i++)
        g_checkpoints[i].rider_down = 0;
    for (int k = 0; k < g_race_order_count; k++) {
        const int slot = g_race_order[k].slot;
        if (slot < 0 || slot >= RACE_MAX_SLOTS || !g_race_bikes[slot] || remote_is_stale(slot))
            continue;
        if (!bike_incident_pending(g_race_bikes[slot]))
            continue;
        int i = g_race_order[k].gates;
        const int first = g_first_lap_gate_count;
        if (i >= first) {
            if (g_lap_gate_count <= 0)
                continue;
            // The table holds the first lap's gates followed by one further lap, which repeats.
            // With 12 and 10 gates, a count of 25 gives 12 + 13 % 10 = 15.
            i = first + (i - first) % g_lap_gate_count;
        }
        int checkpoint = g_lap_gates[i];
        // Entries of TRACK_NO_SEGMENT or more carry the checkpoint index with that amount added,
        // so it is taken off again.
        if (checkpoint >= TRACK_NO_SEGMENT)
            checkpoint -= TRACK_NO_SEGMENT;
        if (checkpoint >= 0 && checkpoint < g_checkpoint_count)
            g_checkpoints[checkpoint].rider_down = 1;
    }
    for (int i = 0; i < g_flaggers.count; i++) {
        const Flagger *fl = (const Flagger *)g_flaggers.items + i;
        Billboard *b = billboard_at(fl->billboard);
        if (!b)
            continue;
        bool alert = false;
        for (int c : fl->checkpoints)
            if (c >= 0 && c < g_checkpoint_count && g_checkpoints[c].rider_down)
                alert = true;
        set_marshal_texture(b, alert ? fl->alert_texture : fl->normal_texture);
    }
}

void render_slot_fades(float fades[])
{
    // The first occupied slot under local control is the reference for the distance fades; without
    // one, offline riders stay fully visible.
    int local = -1;
    for (int s = 0; s < RACE_MAX_SLOTS && local < 0; s++)
        if (g_race_bikes[s] && g_race_control[s] == RACE_CONTROL_LOCAL)
            local = s;
    const RaceOnline *online = g_race_online;
    const int own = online ? online->own_slot : -1;
    const bool own_valid = own >= 0 && own < RACE_MAX_SLOTS && g_race_bikes[own];
    const bool own_out = own_valid && race_out_of_contention(g_race_bikes[own]);
    for (int s = 0; s < RACE_MAX_SLOTS; s++) {
        fades[s] = 1.0f;
        if (!g_race_bikes[s] || g_race_control[s] != RACE_CONTROL_REMOTE)
            continue;
        // Offline, the fade follows the distance between the two bikes' frame bodies. Online, it
        // is either 0 or 1.
        if (!online) {
            if (local < 0)
                continue;
            const dReal *a = dBodyGetPosition(bike_get_frame_body(g_race_bikes[local]));
            const dReal *b = dBodyGetPosition(bike_get_frame_body(g_race_bikes[s]));
            const float dx = (float)(a[0] - b[0]), dy = (float)(a[1] - b[1]), dz = (float)(a[2] - b[2]);
            fades[s] = render_ghost_fade(std::sqrt(dx * dx + dy * dy + dz * dz),
                                         g_render_settings.ghost_fade_distance);
        } else if (own_valid &&
                   ((s != own && remote_is_stale(s)) || (!own_out && race_out_of_contention(g_race_bikes[s])))) {
            // Hidden are other riders with stale state, and riders out of contention while the own
            // rider is still in it. Once the own rider is out too, those show again. Without a
            // valid own bike nobody is hidden.
            fades[s] = 0.0f;
        }
    }
}

// The sky cube round the eye: five faces of the track's sky, corners inside
// the far plane.
static void draw_sky()
{
    // Four sides and the top; there is no bottom face. The face order must match that of
    // g_sky_textures.
    static const float corners[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    static const float uv[4][2] = {
        {1 / 128.0f, 1 / 128.0f}, {1 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 127 / 128.0f}, {127 / 128.0f, 1 / 128.0f}};
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    glPushMatrix();
    // The corners end up 2886 * sqrt(3), about 4998.7 ft, from the eye, just inside the 5000 ft
    // far plane. The cube is centred on the eye because render_scene calls this before it
    // translates the matrix.
    glScalef(2886.0f, 2886.0f, 2886.0f);
    glColor4f(1, 1, 1, 1);
    for (int f = 0; f < TRACK_SKY_SIDES; f++) {
        glBindTexture(GL_TEXTURE_2D, (GLuint)g_sky_textures[f]);
        g_stat_texture_changes++;
        glBegin(GL_QUADS);
        for (int c = 0; c < 4; c++) {
            glTexCoord2fv(uv[c]);
            glVertex3fv(corners[f][c]);
        }
        glEnd();
    }
    glPopMatrix();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

static void setup_sun()
{
    // The w of 0 makes this a directional light. GL transforms the position by the model-view
    // matrix current at the call, so the camera rotation must already be loaded.
    const float pos[4] = {g_lighting.sun[0], g_lighting.sun[1], g_lighting.sun[2], 0.0f};
    const float amb[4] = {g_lighting.ambient[0], g_lighting.ambient[1], g_lighting.ambient[2], 1.0f};
    const float sun[4] = {g_lighting.sun_colour[0], g_lighting.sun_colour[1], g_lighting.sun_colour[2], 1.0f};
    const float global[4] = {g_lighting.global_ambient[0], g_lighting.global_ambient[1],
                             g_lighting.global_ambient[2], 1.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, pos);
    glLightfv(GL_LIGHT0, GL_AMBIENT, amb);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_SPECULAR, sun);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, GL_TRUE);
}

static int bike_mode(int slot, int first_person_slot)
{
    // A first-person slot of -1 matches no slot, so everyone is drawn normally; the hide setting
    // affects only the rider whose view this is.
    if (slot != first_person_slot)
        return BIKEGFX_MODE_NORMAL;
    return g_render_settings.hide_rider ? BIKEGFX_MODE_HIDDEN : BIKEGFX_MODE_FIRST_PERSON;
}

// The racing lines of the auto pilot, brighter near the camera.
static void draw_racing_lines(const float eye[3])
{
    if (!g_line_candidates)
        return;
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    for (int seg = 0; seg < g_first_lap_segment_count; seg++)
        for (int c = 0; c < TRACK_LINE_CANDIDATES; c++) {
            const LineCandidate &lc = g_line_candidates[seg * TRACK_LINE_CANDIDATES + c];
            if (!lc.samples || lc.sample_count <= 0)
                continue;
            glBegin(GL_LINE_STRIP);
            for (int i = 0; i < lc.sample_count; i++) {
                const float *p = bikegfx_line_sample_position(lc.samples, i);
                const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
                const float d2 = dx * dx + dy * dy + dz * dz;
                // The alpha drops with the squared distance: 0.9 at 10 ft, 0.1 at 30 ft, and the
                // floor of 0.0625 from about 30.6 ft on.
                glColor4f(1, 1, 1, std::clamp(1.0f - 0.001f * d2, 0.0625f, 1.0f));
                glVertex3fv(p);
            }
            glEnd();
        }
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

void render_billboards(const float eye[3], const float basis[9]);

// Radius round the frame body that holds bike and rider, with room for a
// thrown rider's limbs, ft.
static constexpr float RIDER_BOUND = 8.0f;

// 1 when a rider may show in the view: its bounding sphere is not wholly
// outside the frustum. Drawing one that cannot be seen changes no pixel.
static bool rider_in_view(const Bike *bike, const float eye[3], const float basis[9])
{
    const dReal *p = dBodyGetPosition(bike_get_frame_body(bike));
    const float u[3] = {(float)p[0] - eye[0], (float)p[1] - eye[1], (float)p[2] - eye[2]};
    const float x = u[0] * basis[0] + u[1] * basis[3] + u[2] * basis[6];
    const float y = u[0] * basis[1] + u[1] * basis[4] + u[2] * basis[7];
    const float z = -(u[0] * basis[2] + u[1] * basis[5] + u[2] * basis[8]);  // ahead
    // Behind the eye by more than the radius means wholly out of view. There is no test against
    // the far plane.
    if (z < -RIDER_BOUND)
        return false;
    // Side planes through the eye with normals (1, -w) / |.| in the x-z and
    // y-z planes.
    const float w = g_view_half_width, h = g_view_half_height;
    // Both sides are multiplied by the normal's length to avoid a division. With w = 1 and z =
    // 100, the bound is about 11.3, so x = 110 is kept and x = 112 is dropped. The half extents
    // must come from this frame's render_set_projection.
    if ((std::fabs(x) - w * z) > RIDER_BOUND * std::sqrt(1 + w * w))
        return false;
    if ((std::fabs(y) - h * z) > RIDER_BOUND * std::sqrt(1 + h * h))
        return false;
    return true;
}

void render_scene(const float eye[3], const float basis[9], float fov, int first_person_slot)
{
    g_stat_model_triangles = g_stat_model_vertices = 0;
    g_stat_billboards = g_stat_texture_changes = g_stat_shader_changes = 0;
    // Marshals go first, so that an animation started this frame is covered by the update below
    // and moved billboards are sorted where they now stand.
    update_marshals();
    tex_update_animations(g_race_tick);

    for (int i = 0; i < 3; i++)
        g_camera_pos[i] = eye[i];
    for (int i = 0; i < 9; i++)
        g_camera_basis[i] = basis[i];
    const float view[3] = {-basis[2], -basis[5], -basis[8]};
    const bool track = g_track_dir != nullptr && g_terrain;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (track) {
        // ground_update_textures is passed only the terrain, so the camera is stored in
        // g_ground_textures before the call.
        for (int i = 0; i < 3; i++) {
            g_ground_textures.camera_position[i] = eye[i];
            g_ground_textures.view_direction[i] = view[i];
        }
        ground_update_textures(g_terrain);
    }

    render_set_projection(viewport[2], viewport[3], fov);
    float m[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Copying the rows of the basis into the columns of m transposes it. For a rotation that is
    // the inverse, so the matrix takes world directions to eye space.
    for (int c = 0; c < 3; c++)
        for (int r = 0; r < 3; r++)
            m[c * 4 + r] = basis[c * 3 + r];
    glLoadMatrixf(m);
    if (g_shaders_enabled)
        shader_set_envmat(basis);

    // The test must be enabled even with GL_ALWAYS, because GL writes no depth while it is off.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_TRUE);
    if (g_render_settings.flat_shading) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
        draw_sky();
    }
    // Enabled only after the sky, which therefore stays free of fog.
    if (g_fog_density > 0)
        glEnable(GL_FOG);

    // From here on coordinates are world positions; the sky needed the rotation alone.
    glTranslatef(-eye[0], -eye[1], -eye[2]);
    // The mesh overlaps itself over hills: nearer fans must win whatever
    // order the quadtree emits them in.
    glDepthFunc(GL_LEQUAL);
    if (track)
        ground_draw_terrain(g_terrain, eye, view);

    setup_sun();
    glDepthFunc(GL_LEQUAL);
    // Texels with an alpha of 0.75 or less are cut out of riders and statues. The test must be off
    // again before the billboards and faded riders, since a rider at fade 0.5 would vanish
    // entirely.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.75f);

    float fades[RACE_MAX_SLOTS];
    render_slot_fades(fades);
    // Worked out once and used by both rider loops: fully visible riders draw now, and partly
    // faded ones wait until after the billboards so that they blend over them.
    bool visible[RACE_MAX_SLOTS];
    for (int s = 0; s < RACE_MAX_SLOTS; s++)
        visible[s] = g_race_bikes[s] && rider_in_view(g_race_bikes[s], eye, basis);
    for (int s = 0; s < RACE_MAX_SLOTS; s++)
        if (visible[s] && fades[s] >= 1.0f)
            bikegfx_draw_bike(g_race_bikes[s], bike_mode(s, first_person_slot), eye);

    render_static_objects(eye);
    glDisable(GL_ALPHA_TEST);

    render_billboards(eye, basis);

    for (int s = 0; s < RACE_MAX_SLOTS; s++)
        if (visible[s] && fades[s] > 0.0f && fades[s] < 1.0f) {
            g_rider_fade = fades[s];
            bikegfx_draw_bike(g_race_bikes[s], bike_mode(s, first_person_slot), eye);
            // Put back at once, since the statues of the next frame read it as well.
            g_rider_fade = 1.0f;
        }
    if (g_shaders_enabled)
        shader_use(SHADER_FIXED);
    if (g_debug_level == 2)
        draw_racing_lines(eye);

    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    // The flares are placed in eye space at distance 1, so the camera matrix has to go before they
    // are drawn.
    glLoadIdentity();
    // Left so: the overlays drawn next never lose against the world's depth.
    glDepthFunc(GL_ALWAYS);
    render_lens_flares(eye, basis);
}
