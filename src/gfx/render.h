// The world frame: the perspective projection every frame starts from, the
// linear depth of the depth buffer, the sky, terrain, riders, statues,
// billboards and lens flares of one frame, and screenshots.
//
// Main thread only; everything that draws needs a current context. The
// pure parts (fades, billboard keys, sorting and batching, screenshot
// numbers, flare visibility) are exposed for the tests.
#pragma once

#include <cstdint>

struct Billboard;
struct Statue;

// Per program: half extents of the view on the plane at distance 1, written
// by render_set_projection and read by every overlay (HUD, menus, editor).
extern float g_view_half_width;
extern float g_view_half_height;

// The player's settings the world frame reads, copied in by the shell
// before each frame (the graphics layer does not read the settings module).
struct RenderSettings {
    float fov = 110.0f;                  // degrees, horizontal angle of a 4:3 view
    float model_detail = 100.0f;         // statues farther than 20 * detail^2 ft hidden while <= 10
    float ghost_fade_distance = 10.0f;   // ft
    int hide_rider = 0;                  // "Hide 1st Person Rider"
    int lens_flare = 1;                  // "Enable Lens Flares"
    int billboard_lookahead = 8;
    float first_person_height = 0.0f;    // 0..1
    float first_person_angle = 0.0f;     // degrees 0..40
    int flat_shading = 0;                // "--fugly": no sky, colour cleared
};
extern RenderSettings g_render_settings;

// Per frame: statistics, zeroed at the start of render_scene.
extern int g_stat_billboards;
extern int g_stat_texture_changes;
// 1 except while a faded rider is drawn (its material alpha).
extern float g_rider_fade;

// Viewport (0, 0, width, height) and a frustum from 0.25 ft to 5000 ft whose
// horizontal angle is `fov_degrees` for a 4:3 view (wider windows widen the
// view, narrower ones keep the horizontal angle); writes the half extents
// and leaves the model-view matrix at identity. Needs a current context.
void render_set_projection(int width, int height, float fov_degrees);

// The half extents render_set_projection writes for that size and angle,
// without GL.
void render_view_half_extents(int width, int height, float fov_degrees, float *half_width,
                              float *half_height);

// Eye distance of a depth-buffer value z (0..1) as a fraction of the depth
// range: 0 at the near plane, 1 at the far plane.
float render_depth_to_distance(float z);

// ---- the frame -------------------------------------------------------------------------

// Draws the world from `eye` with `basis` (row-major, columns right, up,
// back): marshals, animations, ground textures, projection with `fov`, sky,
// fog, terrain, riders (slot `first_person_slot` drawn as the first-person
// body or hidden; -1 none), statues, billboards, faded riders and lens
// flares. Writes g_camera_pos and g_camera_basis. Leaves the depth function
// at GL_ALWAYS, so that what is drawn over the world afterwards is not cut
// by it.
void render_scene(const float eye[3], const float basis[9], float fov, int first_person_slot);

// Every statue, opaque pass then reflective pass (also the editor view).
void render_static_objects(const float camera[3]);
// One statue; pass 0 opaque, 1 reflective.
void render_static_object(Statue *statue, const float camera[3], int pass);

// Tests and draws the sun's flares against the colour and depth buffers
// (skipped unless the setting is on and the track has flares).
void render_lens_flares(const float camera[3], const float basis[9]);
// Visibility 0..1 of flare `index` in the last render_lens_flares (0 for an
// index outside the track's flares).
float render_flare_visibility(int index);

// Saves the frame as "@screenshotNNN.png": "Saved \"screenshotNNN.png\"" on
// the console, or "Can't save screenshotNNN.png" when the buffer or the file
// could not be made. 1 saved.
int render_save_screenshot();

// ---- the pure parts -------------------------------------------------------------------

// The fade of a replayed rider `distance` ft from the local rider with fade
// distance D: clamp((d - D/2) / (D/2), 0, 1); 1 when D <= 0.
float render_ghost_fade(float distance, float fade_distance);

// The fade of every slot (160 floats) from the race state (see the frame).
void render_slot_fades(float fades[]);

// The start flagger's texture index 0..4 at race time `now` (s) with the
// settle time t0 (whole seconds) and the walk time, and its walk fraction.
int render_start_flagger_frame(double now, double t0, float walk_time, float *fraction);
// The lap board's texture index (0 normal, 1 half-way, 2 last lap, 3 race
// over) for the leader's gate count.
int render_lap_board_frame(int leader_gates, int first_lap_gates, int lap_gates, int final_lap, int half_lap);

// The depth key of a point along the camera's back axis v, shifted by `e`:
// floor((v . p + e) * 1024 + 2^24).
int32_t render_billboard_key(const float v[3], const float p[3], float e);
// Ascending stable four-pass byte radix sort of `count` indices by keys[i];
// `scratch` holds count ints.
void render_radix_sort(int *indices, int count, const int32_t *keys, int *scratch);
// 1 when billboard I hides part of W as seen from camera c (ground plane,
// right axis r).
int render_billboards_overlap(const Billboard *w, const Billboard *i, const float c[3], const float r[3]);
// Texture batching over the sorted list (count entries) with lookahead L.
void render_batch_billboards(int *order, int count, const Billboard *boards, int lookahead, const float c[3],
                             const float r[3]);
// Fills `order` with the kept billboards back to front (returns the count):
// keys written into the records.
int render_sort_billboards(Billboard *boards, int count, const float camera[3], const float v[3], int *order,
                           int *scratch);

// The screenshot number after the names of a listing (NULL-terminated): one
// past the largest "screenshot<digits>" number, 1 when there is none.
// Numbers are bounded (at most 9 digits count).
int render_next_screenshot_number(const char *const *names);
