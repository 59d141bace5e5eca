// Demo recording and the riders of the demo being played.
#include "race/demo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "files/vfs.h"
#include "platform/log.h"
#include "race/race.h"
#include "sim/physics.h"
#include "sim/bike.h"
#include "sim/snapshot.h"
#include "track/track.h"
#include "util/util.h"

// Records a race as a text header followed by fixed-size snapshots, and connects the race to demo
// recording, playback and roost through g_race_hooks. demo_record_start opens the file and writes
// the riders, demo_record_frame appends one snapshot per recorded bike, and demo_record_stop
// closes the file and gives it the name that demo_name_command stored. is_recorded picks the
// riders for the header and again for the frames. Nothing but the snapshots is written per frame,
// so the set of recorded slots and their order must not change while a recording runs.
const char *const DEMO_DEFAULT_FILE = "@demos/default.ktdemo";

// Null means that nothing is being recorded; the frame functions then return without writing.
VfsFile *g_demo_record_file = nullptr;
// An empty text means no rename. demo_name_command accepts at most DEMO_NAME_MAX characters,
// extension included, so the terminator fits.
char g_demo_name[DEMO_NAME_MAX + 9];
const char *g_demo_file_arg = nullptr;
int32_t g_demo_accurate_skip = 0;

namespace {

// Which recording file is open, for the rename at the end.
bool g_recording_default = false;

bool is_recorded(int slot)
{
    if (!g_race_bikes[slot])
        return false;
    const int c = g_race_control[slot];
    if (!g_race_online)
        return c == RACE_CONTROL_LOCAL || c == RACE_CONTROL_AUTO;
    // Online, the local bike is recorded only while this player holds a race slot; without one,
    // just remote and automatic bikes are.
    if (g_race_online->race_slot < RACE_NO_SLOT)
        return c == RACE_CONTROL_LOCAL || c == RACE_CONTROL_REMOTE || c == RACE_CONTROL_AUTO;
    return c == RACE_CONTROL_REMOTE || c == RACE_CONTROL_AUTO;
}

// A name as a description field: texts that would break the line format
// are written as empty (the model's own).
const char *field(const char *s)
{
    if (!s)
        return "";
    // One bad character empties the whole text, so "a|b" becomes "" and not "ab".
    for (const char *p = s; *p; p++)
        if (*p == '|' || *p == '\n' || *p == '\r')
            return "";
    return s;
}

std::string track_file(const char *name)
{
    return std::string("@") + (g_track_dir ? g_track_dir : "") + "/" + name;
}

}  // namespace

int demo_rider_look(int rider, RaceRiderLook *out)
{
    if (rider < 0 || rider >= g_demo_rider_count || rider >= DEMO_MAX_RIDERS)
        return 0;
    const DemoRider &r = g_demo_riders[rider];
    out->number = r.number;
    out->bike = r.bike;
    out->rider_texture = r.rider_texture;
    out->helmet_texture = r.helmet_texture;
    out->bike_texture = r.bike_texture;
    out->wheels_texture = r.wheels_texture;
    return 1;
}

int demo_frame_size(int version)
{
    // 0 marks a version that can't be read. Recording writes SNAPSHOT_BYTES per bike, which
    // matches version 5 and the KT05 header.
    return version == 5 ? SNAPSHOT_BYTES : (version == 4 ? SNAPSHOT_V4_BYTES : 0);
}

// ---- recording ------------------------------------------------------------------------------

void demo_record_start()
{
    if (g_demo_record_file)
        demo_record_stop();
    const std::string name = g_time_trial ? track_file("lastlap.ktdemo") : DEMO_DEFAULT_FILE;
    VfsFile *f = vfs_open(name.c_str(), "wb");
    if (!f) {
        con_printf("Can't record the demo: can't write '%s'\n", name.c_str());
        log_printf("Can't record the demo: can't write '%s'\n", name.c_str());
        return;
    }
    g_demo_record_file = f;
    g_recording_default = !g_time_trial;

    int riders = 0;
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        riders += is_recorded(slot);
    vfs_printf(f, "KT05 %d %d %d %d\n", riders, (int)g_race_time_limit, (int)g_race_laps,
               (int)g_race_start_tick);
    vfs_printf(f, "%s\n", field(g_track_dir));
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        if (!is_recorded(slot))
            continue;
        const Bike *b = g_race_bikes[slot];
        RaceRiderLook look = {};
        look.rider_texture = bike_get_body_texture_name(b);
        look.bike_texture = bike_get_bike_texture_name(b);
        look.wheels_texture = bike_get_wheels_texture_name(b);
        look.helmet_texture = bike_get_helmet_texture_name(b);
        if (g_race_online && g_race_online->rider_look) {
            RaceRiderLook online = {};
            if (g_race_online->rider_look(slot, &online)) {
                look.rider_texture = online.rider_texture;
                look.bike_texture = online.bike_texture;
                look.wheels_texture = online.wheels_texture;
                look.helmet_texture = online.helmet_texture;
            }
        }
        vfs_printf(f, "%s|%s|%s|%s|%s\n%s\n", field(bike_get_model_name(b)),
                   field(look.rider_texture), field(look.bike_texture), field(look.wheels_texture),
                   field(look.helmet_texture), field(bike_get_number_text(b)));
    }
    vfs_flush(f);
}

void demo_record_stop()
{
    if (!g_demo_record_file)
        return;
    // The file is closed before the rename below; a failed close is logged and the rename is still
    // tried.
    if (!vfs_close(g_demo_record_file))
        log_printf("Demo recording was not written completely\n");
    g_demo_record_file = nullptr;
    if (g_demo_name[0]) {
        const std::string to = std::string("@demos/") + g_demo_name;
        // Only the default recording is renamed. For a time trial file the test stops before
        // vfs_rename and reports the failure.
        if (!g_recording_default || !vfs_rename(DEMO_DEFAULT_FILE, to.c_str())) {
            con_printf("Can't rename the demo to '%.900s'\n", g_demo_name);
            log_printf("Can't rename the demo to '%.900s'\n", g_demo_name);
        }
        // Cleared even when the rename failed, so a name applies to one recording only.
        g_demo_name[0] = 0;
    }
}

void demo_record_frame()
{
    VfsFile *f = g_demo_record_file;
    if (!f)
        return;
    // Online races record a past tick instead of the current one.
    if (g_race_online) {
        demo_record_frame_delayed();
        return;
    }
    uint8_t s[SNAPSHOT_BYTES];
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        if (!is_recorded(slot))
            continue;
        snapshot_encode(g_race_bikes[slot], s);
        vfs_write(f, s, sizeof s);
    }
    vfs_flush(f);
}

void demo_record_frame_delayed()
{
    VfsFile *f = g_demo_record_file;
    if (!f || !g_race_online)
        return;
    // At tick 500 with a delay of 100 this would write tick 400. Nothing is written until the
    // delayed tick reaches 0.
    const int32_t t = g_race_tick - DEMO_ONLINE_DELAY;
    if (t < 0)
        return;
    const RaceOnline *o = g_race_online;
    uint8_t s[SNAPSHOT_BYTES];
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
        if (!is_recorded(slot))
            continue;
        snapshot_at_tick(slot, s, t);
        // A bike other than our own with no update for a second or more gets part of its snapshot
        // zeroed. The record is still written in full size, which keeps the following bikes in
        // place.
        if (slot != o->own_slot && o->last_update &&
            (g_race_tick - o->last_update[slot]) * g_tick_seconds >= 1.0) {
            memset(s, 0, 9);
            s[37] = s[38] = 0;
        }
        vfs_write(f, s, sizeof s);
    }
    vfs_flush(f);
}

// Only stores the name and returns 1 when it was accepted; the file itself is renamed when the
// recording stops. A refused name leaves an earlier one in force.
int demo_name_command(const char *args)
{
    if (g_time_trial || !g_demo_record_file) {
        con_printf("Not currently recording a demo\n");
        return 0;
    }
    const char *p = args ? args : "";
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = 0;
    while (p[n] && p[n] != ' ' && p[n] != '\t' && p[n] != '\n' && p[n] != '\r')
        n++;
    if (n + 8 > 1024) {
        con_printf("Name too long\n");
        return 0;
    }
    // Only the first word counts. An empty one turns into the bare extension below, which is why n
    // is tested again afterwards.
    std::string name(p, n);
    static const char kExt[] = ".ktdemo";
    // The comparison is case sensitive: "race1" becomes "race1.ktdemo", and "a.KTDEMO" gets the
    // extension added as well.
    if (name.size() < sizeof kExt - 1 ||
        name.compare(name.size() - (sizeof kExt - 1), sizeof kExt - 1, kExt) != 0)
        name += kExt;
    // Only a plain file name in the demos folder: no folder part, no "@" or
    // full-detail mark, nothing the one name check refuses.
    if (n == 0 || name.find('/') != std::string::npos || name[0] == '@' || name[0] == '!' ||
        name.size() > (size_t)DEMO_NAME_MAX || !vfs_name_is_safe(name.c_str())) {
        con_printf("Bad demo name\n");
        return 0;
    }
    memcpy(g_demo_name, name.c_str(), name.size() + 1);
    con_printf("Demo name updated\n");
    return 1;
}
