// The bodies of the console commands and the camera keyframes.
#include "files/vfs.h"
#include "platform/log.h"
#include "race/demo.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "shell/console.h"
#include "shell/console_internal.h"
#include "shell/hud.h"
#include "shell/loop.h"
#include "sim/bike.h"
#include "sound/sound.h"
#include "track/discover.h"
#include "track/track.h"
#include "util/util.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

// The longest name of a file that a command reads or writes, "@setups/"
// included.
static constexpr size_t CON_FILE_NAME_MAX = 1023;

// One cursor walks through the text, and `stored` indexes both `kinds` and `out`, so `out` needs a
// pointer of the right type for each letter. With "ff", the text "12 abc" stores 12 and returns 1.
// A null text counts as empty and stores nothing.
int con_scan_numbers(const char *text, const char *kinds, void *const *out)
{
    const char *p = text ? text : "";
    int stored = 0;
    for (; kinds[stored]; stored++) {
        char *end = nullptr;
        if (kinds[stored] == 'f') {
            // strtof and strtol skip leading white space and leave `end` at `p` when they find no
            // number, which is what the stop test relies on. strtof also accepts "nan" and "inf",
            // so a caller that needs finite values must check for them.
            const float v = strtof(p, &end);
            if (end == p)
                break;
            *(float *)out[stored] = v;
        } else {
            long v = strtol(p, &end, 10);
            if (end == p)
                break;
            // strtol saturates at the range of long, which can be wider than int, so the clamp has
            // to come before the cast: 3000000000 becomes 2147483647.
            v = std::min<long>(std::max<long>(v, INT_MIN), INT_MAX);
            *(int *)out[stored] = (int)v;
        }
        // The next number starts right where this one ended, so "1-2" read with "dd" gives 1 and
        // -2.
        p = end;
    }
    return stored;
}

// Null when g_view_slot is out of range or its slot holds no bike. A bike in return also proves
// that g_view_slot lies in 0..RACE_MAX_SLOTS-1, which con_cmd_pipe and con_cmd_read_setup rely on
// when they index other arrays with it.
static Bike *con_viewed_bike()
{
    return g_view_slot >= 0 && g_view_slot < RACE_MAX_SLOTS ? g_race_bikes[g_view_slot] : nullptr;
}

// ---- track info ---------------------------------------------------------------------------

// The display name of `dir` in the track list, the folder itself when it
// is not listed.
static const char *con_track_list_name(const char *dir)
{
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs[i] && strcmp(g_track_dirs[i], dir) == 0)
            return g_track_names[i] ? g_track_names[i] : dir;
    return dir;
}

// Returns 1 only if no vfs_printf reported an error. A failed write does not stop the later ones;
// the caller discards the file as a whole.
static int con_write_track_info(VfsFile *f, const char *dir)
{
    int ok = vfs_printf(f, "dir=%s\n", dir) >= 0;
    ok &= vfs_printf(f, "longname=%s\n", con_track_list_name(dir)) >= 0;
    ok &= vfs_printf(f, "firstlap=%d\n", g_first_lap_gate_count) >= 0;
    ok &= vfs_printf(f, "normallap=%d\n", g_lap_gate_count) >= 0;
    ok &= vfs_printf(f, "gatecount=%d\n", g_start_gate_count) >= 0;
    ok &= vfs_printf(f, "hash=") >= 0;
    // Two lower-case hex digits per byte without separators; the padding keeps the length fixed,
    // so byte 10 is written as "0a".
    for (uint8_t byte : g_track_digest)
        ok &= vfs_printf(f, "%02x", byte) >= 0;
    ok &= vfs_printf(f, "\n") >= 0;
    return ok;
}

int con_cmd_save_track_info(const char *)
{
    const char *dir = g_track_dir;
    // Without a track folder there is no name to build, so the command ends without a message.
    if (!dir)
        return 1;
    const std::string name = std::string("@") + dir + ".trackinfo";
    VfsFile *f = vfs_save_begin(name.c_str());
    // After an abort the handle must not be committed. Clearing it skips the commit below and
    // leads to the error message.
    if (f && !con_write_track_info(f, dir)) {
        vfs_save_abort(f);
        f = nullptr;
    }
    if (f && vfs_save_commit(f)) {
        con_printf("Track info saved to %s.trackinfo\n", dir);
    } else {
        con_printf("Error writing track info\n");
        log_printf("Can't write %s\n", name.c_str());
    }
    return 1;
}

// ---- switches ------------------------------------------------------------------------------

int con_cmd_render_stats(const char *)
{
    // This only turns the display on. Using the command again while it is on restarts the maxima.
    g_cfg_draw_render_stats = 1;
    hud_reset_render_stats();
    return 1;
}

int con_cmd_toggle_spy(const char *)
{
    g_spy_mode = !g_spy_mode;
    con_printf(g_spy_mode ? "Spy mode ON\n" : "Spy mode OFF\n");
    return 1;
}

int con_cmd_billboard_window(const char *args)
{
    // The scanner writes straight into the global. Without a number in `args` the old value stays,
    // and the message simply reports it.
    void *out[] = {&g_billboard_lookahead};
    con_scan_numbers(args, "d", out);
    con_printf("Billboard optimization window is now %d\n", g_billboard_lookahead);
    return 1;
}

int con_cmd_force_reload(const char *)
{
    g_track_reload_pending = 1;
    con_printf("Track will be reloaded on next restart\n");
    return 1;
}

int con_cmd_toggle_keycam(const char *)
{
    g_keycam_enabled = !g_keycam_enabled;
    con_printf(g_keycam_enabled ? "Keycam mode ON\n" : "Keycam mode OFF\n");
    return 1;
}

// Prints the buckets on one console line and then zeroes them, so each use shows what was counted
// since the one before.
int con_cmd_frame_histogram(const char *)
{
    char line[CON_LINE_BYTES];
    int used = 0;
    for (int i = 0; i < LOOP_HISTOGRAM_BUCKETS; i++) {
        // The labels halve from bucket to bucket: 128, 64, 32 and so on.
        const int n = snprintf(line + used, sizeof line - (size_t)used, "%d=%d ", 128 >> i, g_frame_time_histogram[i]);
        // snprintf returns the length the whole entry would need, so a sum reaching the buffer
        // size means it was cut. `used` then still marks the end of the last complete entry, and
        // the terminator written there drops the partial one.
        if (n < 0 || used + n >= (int)sizeof line)
            break;
        used += n;
    }
    line[used] = '\0';
    con_print(line);
    // Buckets that did not fit on the line are cleared as well.
    for (int &bucket : g_frame_time_histogram)
        bucket = 0;
    return 1;
}

// ---- camera -----------------------------------------------------------------------------------

int con_cmd_camera_angle(const char *args)
{
    if (!con_viewed_bike())
        return 0;
    float yaw = 0, pitch = 0;
    void *out[] = {&yaw, &pitch};
    // Both angles must be present. The finite test is needed besides the count because the scanner
    // takes "nan" and "inf" as numbers, and they would otherwise reach the camera angles.
    if (con_scan_numbers(args, "ff", out) < 2 || !std::isfinite(yaw) || !std::isfinite(pitch)) {
        con_printf("Usage: camangle <yaw> <pitch>\n");
        return 1;
    }
    // Degrees become radians here: a yaw of 90 is stored as about 1.5708.
    g_free_camera_yaw = (float)(yaw * kPi / 180.0);
    g_free_camera_pitch = (float)(pitch * kPi / 180.0);
    // The rates are cleared together with the angles, so that no earlier turn carries on from the
    // new aim.
    g_free_camera_yaw_rate = 0;
    g_free_camera_pitch_rate = 0;
    con_printf("Camera aimed\n");
    return 1;
}

int con_cmd_fov(const char *args)
{
    if (ui_set_slider_from_text(&g_cfg_fov, args))
        con_printf("fov set\n");
    else
        con_printf("Usage: fov <degrees>\n");
    return 1;
}

// ---- engine sound and demo --------------------------------------------------------------------

int con_cmd_pipe(const char *args)
{
    Bike *bike = con_viewed_bike();
    if (!bike)
        return 0;
    const char *engine = bike_get_engine_class(bike);
    const bool four_stroke = engine && (strcmp(engine, "250f") == 0 || strcmp(engine, "450f") == 0);
    // The defaults depend on the engine class; a null class gets the second set. Arguments replace
    // them from the left, so "3" on a "450f" gives length 3 but keeps spread 0.918207, gain -0.85
    // and the full tap range. Each call starts from these defaults and not from the values set
    // last.
    float length = four_stroke ? 5.0f : 1.75f;
    float spread = four_stroke ? 0.918207f : 0.3f;
    float gain = four_stroke ? -0.85f : -0.75f;
    int first = 0, last = SOUND_TAPS - 1;
    void *out[] = {&length, &spread, &gain, &first, &last};
    con_scan_numbers(args, "fffdd", out);
    // The taps keep every delay inside the ring whatever the length.
    sound_set_pipe_taps(&g_engine_voices[g_view_slot].params, length, spread, gain, first, last);
    con_printf("Pipe updated\n");
    return 1;
}

int con_cmd_name_demo(const char *args)
{
    demo_name_command(args);
    return 1;
}

// ---- named setups -------------------------------------------------------------------------------

// The name after the command without the white space around it; false when
// "@setups/" and the name would pass CON_FILE_NAME_MAX. The folder part and
// the name check are cfg_read_setup's and cfg_write_setup's.
static bool con_setup_name(const char *args, std::string *name)
{
    // `args` must not be null. Only the ends are trimmed, so "  fast mx " becomes "fast mx". The
    // casts matter because isspace is undefined for negative char values.
    const char *p = args;
    while (*p && isspace((unsigned char)*p))
        p++;
    size_t n = strlen(p);
    while (n > 0 && isspace((unsigned char)p[n - 1]))
        n--;
    name->assign(p, n);
    // "@setups/" takes 8 characters, which leaves 1015 for the name. An empty name passes this
    // test.
    return strlen("@setups/") + n <= CON_FILE_NAME_MAX;
}

int con_cmd_read_setup(const char *args)
{
    std::string name;
    if (con_setup_name(args, &name) && cfg_read_setup(name.c_str()))
        con_printf("Setup updated\n");
    else
        con_printf("Error reading setup\n");
    // This and the hook below run after a failed read too.
    g_mp_description_dirty = 1;
    Bike *bike = con_viewed_bike();
    // The bike test comes first because it vouches for the index into g_race_control. A viewed
    // bike that is not under local control keeps its setup.
    if (bike && g_race_control[g_view_slot] == RACE_CONTROL_LOCAL && g_race_hooks.apply_local_setup)
        g_race_hooks.apply_local_setup(bike);
    return 1;
}

int con_cmd_write_setup(const char *args)
{
    std::string name;
    if (con_setup_name(args, &name) && cfg_write_setup(name.c_str()))
        con_printf("Setup written\n");
    else
        con_printf("Error writing setup\n");
    return 1;
}

// ---- keyframes ----------------------------------------------------------------------------------

static bool con_keyframes_ready()
{
    // Creates the array on first use. An array with another element size is released first, which
    // drops its contents, since the code below casts `items` to CameraKeyframe.
    if (g_camera_keyframes.element_size == (int32_t)sizeof(CameraKeyframe))
        return true;
    array_release(&g_camera_keyframes);
    return array_create(&g_camera_keyframes, (int)sizeof(CameraKeyframe)) != 0;
}

// Captures the free camera, the field of view and the race tick as one key. The list stays sorted
// by tick, which con_delete_keyframe's search depends on.
int con_add_keyframe()
{
    if (!con_keyframes_ready())
        return 0;
    CameraKeyframe k = {};
    for (int i = 0; i < 3; i++)
        k.position[i] = g_free_camera_pos[i];
    // The heading turn followed by the pitch.
    const double y = g_free_camera_yaw, p = g_free_camera_pitch;
    // The quaternion is stored as x, y, z, w and is the product of a turn about y by the yaw and
    // one about x by the pitch, hence the half angles. Yaw 90 degrees with pitch 0 gives (0,
    // 0.707, 0, 0.707).
    k.rotation[0] = (float)(cos(y / 2) * sin(p / 2));
    k.rotation[1] = (float)(sin(y / 2) * cos(p / 2));
    k.rotation[2] = (float)(-sin(y / 2) * sin(p / 2));
    k.rotation[3] = (float)(cos(y / 2) * cos(p / 2));
    k.fov = (float)g_cfg_fov.value;
    k.tick = g_race_tick;
    const CameraKeyframe *keys = (const CameraKeyframe *)g_camera_keyframes.items;
    int at = 0;
    // With `<=` a new key goes behind those of the same tick: for ticks 10, 20, 20, 30 a new 20
    // gets index 3.
    while (at < g_camera_keyframes.count && keys[at].tick <= k.tick)
        at++;
    // The append only makes room at the end. It may move the storage, so `keys` must not be used
    // after it and `items` is read again.
    if (!array_append(&g_camera_keyframes, &k))
        return 0;
    CameraKeyframe *grown = (CameraKeyframe *)g_camera_keyframes.items;
    // `count` already includes the new entry, so count - 1 - at old keys move up by one. With 5
    // entries and `at` 3 that is one key. The ranges can overlap, which rules out memcpy.
    memmove(grown + at + 1, grown + at, (size_t)(g_camera_keyframes.count - 1 - at) * sizeof(CameraKeyframe));
    grown[at] = k;
    return 1;
}

// Removes the key nearest in time to the current race tick.
void con_delete_keyframe()
{
    GrowArray *a = &g_camera_keyframes;
    // A single key goes whatever its tick, and an empty list stays empty.
    if (a->count <= 1) {
        a->count = 0;
        return;
    }
    const CameraKeyframe *keys = (const CameraKeyframe *)a->items;
    const int32_t n = g_race_tick;
    int i = 0;
    // Afterwards `i` is the first key later than the current tick, or `count` if there is none.
    while (i < a->count && keys[i].tick <= n)
        i++;
    int victim;
    // Between two keys the closer one goes, and a tie takes the earlier: at tick 15 with keys at
    // 10 and 20, 5 <= 5 picks 10. The differences are formed in 64 bits so that distant ticks
    // can't overflow.
    if (i == 0)
        victim = 0;
    else if (i == a->count)
        victim = a->count - 1;
    else
        victim = (int64_t)n - keys[i - 1].tick <= (int64_t)keys[i].tick - n ? i - 1 : i;
    array_remove_at(a, victim);
}

int con_cmd_add_key(const char *)
{
    if (con_add_keyframe())
        con_printf("Keyframe added\n");
    else
        con_printf("Keyframe not added\n");
    return 1;
}

int con_cmd_delete_key(const char *)
{
    con_delete_keyframe();
    con_printf("Keyframe deleted\n");
    return 1;
}

int con_cmd_clear_keys(const char *)
{
    // Only the count is reset. The element size still matches, so con_keyframes_ready keeps the
    // array for the next key.
    g_camera_keyframes.count = 0;
    con_printf("Keyframes cleared\n");
    return 1;
}

int con_cmd_list_keys(const char *)
{
    const CameraKeyframe *keys = (const CameraKeyframe *)g_camera_keyframes.items;
    for (int i = 0; i < g_camera_keyframes.count; i++) {
        const CameraKeyframe &k = keys[i];
        con_printf("pos = { %.2f, %.2f, %.2f }, rot = { %.2f, %.2f, %.2f, %.2f }, time = %.2f\n", k.position[0],
                   k.position[1], k.position[2], k.rotation[0], k.rotation[1], k.rotation[2], k.rotation[3],
                   k.tick * g_tick_seconds);
    }
    return 1;
}
