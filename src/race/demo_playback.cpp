// Demo playback: parsing the header, reading frames, skipping and rewinding.
#include "race/demo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/vfs.h"
#include "platform/log.h"
#include "race/lap.h"
#include "race/race.h"
#include "race/race_internal.h"
#include "sim/physics.h"
#include "sim/bike.h"
#include "sim/roost.h"
#include "track/track.h"
#include "util/util.h"

// Turns a recorded race back into race state: the text header fills the rider table and the race
// limits, and the stream then stays open at the first frame for demo_read. Opening closes an
// earlier demo, clears the tables and stores the handle once the whole header has parsed, so a set
// handle means that the rider count, version and frame offset belong together. Seeking needs those
// three, because frames have one fixed size and the frame of tick t starts t frames after the
// offset.
VfsFile *g_demo_play_file = nullptr;
int32_t g_demo_version = 0;
int32_t g_demo_rider_count = 0;
const char *g_demo_track = nullptr;
int64_t g_demo_frames_offset = 0;
DemoRider g_demo_riders[DEMO_MAX_RIDERS];

namespace {

void clear_tables()
{
    g_demo_track = nullptr;
    for (DemoRider &r : g_demo_riders)
        r = DemoRider{};
}

// One line that must end in a line feed, without it. 0 at the end of data,
// for a line without its line feed, or for one of DEMO_LINE_BYTES - 1 or
// more characters.
bool read_line(VfsFile *f, char line[DEMO_LINE_BYTES])
{
    if (!vfs_gets(f, line, DEMO_LINE_BYTES))
        return false;
    const size_t n = strlen(line);
    if (n == 0 || line[n - 1] != '\n')
        return false;
    line[n - 1] = 0;
    return true;
}

// Up to `max` decimal integers after "KT", separated by spaces; the count
// read (stops at the first field that is not a number in int range).
int parse_header(const char *line, int32_t *out, int max)
{
    if (line[0] != 'K' || line[1] != 'T')
        return 0;
    // The version follows "KT" directly; later fields need a separator. Base 10 keeps a leading
    // zero from meaning octal: "KT05 2 7680 3 1792" gives 5, 2, 7680, 3 and 1792.
    const char *p = line + 2;
    int count = 0;
    while (count < max) {
        if (count > 0) {
            if (*p != ' ' && *p != '\t')
                break;
            while (*p == ' ' || *p == '\t')
                p++;
        }
        char *end = nullptr;
        // strtol sets errno on overflow but does not reset it, and long may be wider than 32 bits,
        // hence both the ERANGE and the range test below.
        errno = 0;
        const long v = strtol(p, &end, 10);
        if (end == p || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            break;
        out[count++] = (int32_t)v;
        p = end;
    }
    return count;
}

// A texture field: empty is the model's own; otherwise it must pass the
// one name check.
bool take_name(const char *text, const char **out)
{
    if (!text[0]) {
        *out = nullptr;
        return true;
    }
    if (!vfs_name_is_safe(text))
        return false;
    *out = str_pool_intern(text);
    return true;
}

// Cuts the line at its bars in place, so the caller's text changes. Absent fields stay null and
// count as empty. Names are interned because the caller reads the next line into the same buffer.
// A refusal can leave r half filled; demo_playback_open then clears the table.
bool parse_rider(char *line, DemoRider *r)
{
    char *fields[5] = {};
    char *p = line;
    for (int i = 0; i < 5 && p; i++) {
        fields[i] = p;
        char *bar = strchr(p, '|');
        if (bar) {
            *bar = 0;
            p = bar + 1;
        } else {
            p = nullptr;
        }
    }
    r->bike = fields[0] && fields[0][0] ? str_pool_intern(fields[0]) : nullptr;
    const char **textures[4] = {&r->rider_texture, &r->bike_texture, &r->wheels_texture,
                                &r->helmet_texture};
    for (int i = 0; i < 4; i++)
        if (!take_name(fields[i + 1] ? fields[i + 1] : "", textures[i]))
            return false;
    return true;
}

bool track_name_ok(const char *name)
{
    return name[0] && name[0] != '@' && name[0] != '!' && !strchr(name, '/') &&
           vfs_name_is_safe(name);
}

bool open_and_parse(VfsFile *f)
{
    char line[DEMO_LINE_BYTES];
    if (!read_line(f, line))
        return false;
    int32_t h[5] = {0, 0, 0, 0, DEMO_DEFAULT_START_TICK};
    const int fields = parse_header(line, h, 5);
    if (fields < 3)
        return false;
    const int version = h[0], riders = h[1];
    if (version != 4 && version != 5)
        return false;
    if (riders < 0 || riders > DEMO_MAX_RIDERS) {
        log_printf("Demo header names %d riders; refused\n", riders);
        return false;
    }
    if (h[2] < 0 || h[2] > RACE_MAX_TIME_LIMIT || h[3] < 0 || h[3] > RACE_MAX_LAPS) {
        log_printf("Demo header asks for a race of %d ticks and %d laps; refused\n", h[2], h[3]);
        return false;
    }
    if (!read_line(f, line) || !track_name_ok(line))
        return false;
    g_demo_track = str_pool_intern(line);
    for (int i = 0; i < riders; i++) {
        if (!read_line(f, line) || !parse_rider(line, &g_demo_riders[i]))
            return false;
        if (!read_line(f, line))
            return false;
        const size_t keep = strnlen(line, DEMO_NUMBER_BYTES - 1);
        memcpy(g_demo_riders[i].number, line, keep);
        g_demo_riders[i].number[keep] = 0;
    }
    g_demo_frames_offset = (int64_t)vfs_tell(f);
    g_demo_rider_count = riders;
    g_demo_version = version;
    g_race_time_limit = h[2];
    g_race_laps = h[3];
    g_race_start_tick = h[4];
    return true;
}

}  // namespace

int demo_playback_open()
{
    demo_playback_close();
    clear_tables();
    std::string name;
    if (g_demo_file_arg) {
        if (!vfs_name_is_safe(g_demo_file_arg))
            return 0;
        name = g_demo_file_arg;
    } else if (g_time_trial) {
        name = std::string("@") + (g_track_dir ? g_track_dir : "") + "/fastlap.ktdemo";
    } else {
        name = DEMO_DEFAULT_FILE;
    }
    g_demo_rider_count = 0;
    VfsFile *f = vfs_open(name.c_str(), "rb");
    if (!f)
        return 0;
    if (!open_and_parse(f)) {
        clear_tables();
        g_demo_rider_count = 0;
        vfs_close(f);
        return 0;
    }
    g_demo_play_file = f;
    return 1;
}

// The rider and track texts stay in place until the next open clears them; the count of 0 is what
// marks them as unused.
void demo_playback_close()
{
    if (g_demo_play_file)
        vfs_close(g_demo_play_file);
    g_demo_play_file = nullptr;
    g_demo_rider_count = 0;
}

int demo_read(uint8_t *out, int size)
{
    if (!g_demo_play_file || size <= 0)
        return 0;
    return (int)vfs_read(g_demo_play_file, out, (size_t)size);
}

void demo_seek(double seconds)
{
    if (!g_demo_play_file || g_demo_record_file || !std::isfinite(seconds))
        return;
    // One bike that is not replayed is enough to refuse, since moving the file would not move that
    // bike.
    for (int slot = 0; slot < RACE_MAX_SLOTS; slot++)
        if (g_race_bikes[slot] && g_race_control[slot] != RACE_CONTROL_REMOTE)
            return;

    // Kept as a double until the range tests below have passed, so a huge jump cannot overflow the
    // tick. From tick 1000, 2 seconds gives 1256.
    const double target = g_race_tick + seconds / g_tick_seconds;
    if (g_demo_accurate_skip && seconds > 0) {
        if (!(target < 2147483647.0))
            return;
        const int32_t until = (int32_t)target;
        const int saved = g_roost_frequency;
        g_roost_frequency = 0;
        while (g_race_tick < until)
            race_tick();
        g_roost_frequency = saved;
        return;
    }

    if (!(target - 2 < 2147483000.0))
        return;
    // The clamp keeps the target at tick 2 or later, so a frame before it can be read as well:
    // from tick 300, going back 5 seconds gives -340 and ends at tick 2.
    int64_t n = (int64_t)(target - 2);
    if (n < 0)
        n = 0;
    const int32_t tick = (int32_t)(n + 2);
    // The frames of the two ticks up to the new one: the second gives the
    // pose, both the motion, as sequential playback would have them.
    const int64_t frame_bytes = (int64_t)g_demo_rider_count * demo_frame_size(g_demo_version);
    // Done before any race state changes, so a failure needs no undoing. For target 1256, n is
    // 1254 and the file moves to frame 1255; frames 1255 and 1256 are then read in turn.
    if (!vfs_seek(g_demo_play_file, g_demo_frames_offset + (n + 1) * frame_bytes))
        return;

    if (tick < g_race_tick) {
        for (int slot = 0; slot < RACE_MAX_SLOTS; slot++) {
            Bike *b = g_race_bikes[slot];
            if (!b)
                continue;
            // Missed positions at the end go too, so that progress ends on a real crossing: ticks
            // 500, -1, 900 rewound to 700 leave one gate. Results must be reopened here, or
            // race_update_results would return without rebuilding the order.
            for (int p = lap_get_progress(b); p > 0; p = lap_get_progress(b)) {
                const int32_t last = lap_gate_tick(b, p - 1);
                if (last != -1 && last <= tick)
                    break;
                lap_set_progress(b, p - 1);
                g_results_final = 0;
            }
        }
        race_update_results();
    }
    g_race_tick = tick - 1;
    race_read_demo_frame();
    g_race_tick = tick;
    race_read_demo_frame();
}
