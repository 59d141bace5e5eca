/*
 * Parses championship definitions, scores their events and keeps the finishing positions between
 * runs. At loading, each listed series file goes through series_parse, then series_read_standings,
 * and lands in g_series. After an event, series_record_event_result turns the race order into
 * finishers, series_store_result turns those into positions, and series_write_standings saves
 * them. Only positions are saved; round ranks are recomputed from them by
 * series_compute_round_ranks. The track list has to be filled before loading, because a series
 * that names an unknown track is refused.
 */
#include "race/series.h"

#include "files/vfs.h"
#include "gfx/tex.h"
#include "race/lap.h"
#include "race/race.h"
#include "sim/bike.h"
#include "track/track.h"
#include "util/util.h"
#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

std::vector<SeriesRecord> g_series;
int g_series_selected;
int g_series_running = -1;
int g_series_running_event = -1;

// The product is now 2184 * 60 * 128 = 16773120; raising SERIES_MAX_MINUTES beyond what a race
// takes stops the build here.
static_assert(SERIES_MAX_MINUTES * 60 * 128 <= RACE_MAX_TIME_LIMIT, "a series time limit is one a race takes");
// Widening to long long before the multiplication keeps the check itself from overflowing; the
// product is now 1000000 * 1000 = 1000000000.
static_assert((long long)SERIES_MAX_POINTS * SERIES_MAX_EVENTS <= 2147483647, "standings totals fit an int");

namespace {

constexpr int TEXT_MAX = 1023;

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A text in double quotes (blanks allowed), else one word; at most 1023
// bytes. False at the end of the file or for an unterminated quote.
bool read_text(VfsFile *f, std::string *out)
{
    int c;
    while ((c = vfs_peekc(f)) >= 0 && is_blank(c))
        vfs_getc(f);
    if (c < 0)
        return false;
    out->clear();
    if (c == '"') {
        vfs_getc(f);
        // Bytes past the limit are still consumed, only not stored, so the next field starts after
        // the closing quote.
        while ((c = vfs_getc(f)) >= 0 && c != '"')
            if ((int)out->size() < TEXT_MAX)
                out->push_back((char)c);
        return c == '"';
    }
    while ((c = vfs_peekc(f)) >= 0 && !is_blank(c)) {
        vfs_getc(f);
        if ((int)out->size() < TEXT_MAX)
            out->push_back((char)c);
    }
    return !out->empty();
}

bool read_int(VfsFile *f, int *v) { return vfs_scanf(f, "%d", v) == 1; }

bool read_points(VfsFile *f, int *v)
{
    return read_int(f, v) && *v >= -SERIES_MAX_POINTS && *v <= SERIES_MAX_POINTS;
}

// The match is exact and case-sensitive; -1 means no track has this folder, and null entries are
// skipped.
int track_index(const std::string &folder)
{
    for (int i = 0; i < g_track_count; i++)
        if (g_track_dirs[i] && folder == g_track_dirs[i])
            return i;
    return -1;
}

bool ends_with(const char *s, const char *suffix)
{
    size_t n = strlen(s), m = strlen(suffix);
    return n >= m && strcmp(s + n - m, suffix) == 0;
}

}  // namespace

int series_parse(VfsFile *f, const char *file_name, SeriesRecord *out)
{
    // The record is built locally and moved out at the end, so a failure at any field leaves *out
    // untouched.
    SeriesRecord s{};
    std::string text;
    if (!read_text(f, &text))
        return 0;
    s.title = str_pool_intern(text.c_str());
    if (g_debug_level)
        log_printf("series %s (%s)\n", file_name, s.title);
    // Room for the 1023 bytes that %1023s may store plus the closing zero; the two numbers have to
    // change together.
    char skill[TEXT_MAX + 1];
    if (vfs_scanf(f, "%d %1023s", &s.rider_count, skill) != 2)
        return 0;
    // The player takes index N after the series riders, so N stops one short of the slot count.
    if (s.rider_count < 0 || s.rider_count > SERIES_MAX_SLOTS - 1)
        return 0;
    s.skill = strcmp(skill, "Novice") == 0 ? 0 : strcmp(skill, "Amateur") == 0 ? 1 : 2;
    for (int i = 0; i < s.rider_count; i++)
        if (!read_int(f, &s.rider_numbers[i]))
            return 0;
    if (!read_int(f, &s.event_count) || s.event_count < 0 || s.event_count > SERIES_MAX_EVENTS)
        return 0;
    s.events.resize((size_t)s.event_count);
    for (SeriesEvent &e : s.events) {
        // Zeroing matters for the points tables: only 40 of their 160 entries are read below, so a
        // finish at position 40 or later scores 0.
        e = SeriesEvent{};
        std::string track;
        if (!read_text(f, &text) || !read_text(f, &track))
            return 0;
        e.title = str_pool_intern(text.c_str());
        e.track = track_index(track);
        if (e.track < 0)
            return 0;
        if (g_debug_level)
            log_printf("  event %s (%s)\n", track.c_str(), e.title);
        if (vfs_scanf(f, "%d %d", &e.minutes, &e.laps) != 2)
            return 0;
        if (e.minutes < 0 || e.minutes > SERIES_MAX_MINUTES || e.laps < 0 || e.laps > RACE_MAX_LAPS)
            return 0;
        for (int i = 0; i < SERIES_TABLE_READ; i++)
            if (!read_points(f, &e.moto_points[i]))
                return 0;
        for (int i = 0; i < SERIES_TABLE_READ; i++)
            if (!read_points(f, &e.round_points[i]))
                return 0;
        // Every rider not yet placed is behind everyone.
        std::fill(std::begin(e.position), std::end(e.position), s.rider_count);
    }
    s.standings_name = std::string("@") + file_name + "_standings";
    *out = std::move(s);
    return 1;
}

// Adds up moto points event by event and, when a round closes, picks the best remaining rider for
// each rank. With moto points 25, 22, 20, rider 0 finishing first then second has 47, and rider 1
// finishing second then first has 47 too; rider 1 gets rank 0 for the better closing event.
// Positions index moto_points, so they must already be within 0..N.
void series_compute_round_ranks(SeriesRecord *s)
{
    const int riders = s->rider_count + 1;
    long long sums[SERIES_MAX_SLOTS] = {};
    for (int ev = 0; ev < s->completed && ev < s->event_count; ev++) {
        SeriesEvent &e = s->events[(size_t)ev];
        for (int i = 0; i < riders; i++)
            sums[i] += e.moto_points[e.position[i]];
        // No round closes here: the sums carry over to the next event and this event's round_rank
        // stays unwritten.
        if (e.round_points[0] == 0)
            continue;
        // A flag marks the riders already ranked: any sum is a real one.
        bool taken[SERIES_MAX_SLOTS] = {};
        for (int rank = 0; rank < riders; rank++) {
            int best = -1;
            for (int i = 0; i < riders; i++) {
                if (taken[i])
                    continue;
                // A full tie fails both tests and keeps the earlier candidate, which is how the
                // lower index wins.
                if (best < 0 || sums[i] > sums[best] ||
                    (sums[i] == sums[best] && e.position[i] < e.position[best]))
                    best = i;
            }
            e.round_rank[best] = rank;
            taken[best] = true;
        }
        std::fill(sums, sums + riders, 0);
    }
}

void series_read_standings(SeriesRecord *s)
{
    s->completed = 0;
    VfsFile *f = vfs_open(s->standings_name.c_str(), "rb");
    if (f) {
        // Numbers go to a scratch array first, so an event cut short keeps its default positions
        // and is not counted.
        for (int ev = 0; ev < s->event_count; ev++) {
            int pos[SERIES_MAX_SLOTS];
            bool whole = true;
            for (int i = 0; i <= s->rider_count && whole; i++)
                whole = read_int(f, &pos[i]);
            if (!whole)
                break;
            SeriesEvent &e = s->events[(size_t)ev];
            // Clamping before subtracting keeps an extreme negative number from overflowing. With
            // N = 2, a stored 0 becomes position 0 and a stored 9 becomes position 2.
            for (int i = 0; i <= s->rider_count; i++)
                e.position[i] = std::clamp(pos[i], 1, s->rider_count + 1) - 1;
            s->completed++;
        }
        vfs_close(f);
    }
    series_compute_round_ranks(s);
}

int series_write_standings(const SeriesRecord *s)
{
    VfsFile *f = vfs_save_begin(s->standings_name.c_str());
    bool ok = f != nullptr;
    for (int ev = 0; ok && ev < s->completed; ev++) {
        const SeriesEvent &e = s->events[(size_t)ev];
        for (int i = 0; ok && i <= s->rider_count; i++)
            ok = vfs_printf(f, "%d ", e.position[i] + 1) > 0;
        ok = ok && vfs_puts(f, "\n") >= 0;
    }
    // A save that was begun ends in exactly one of abort or commit, and the commit result still
    // decides success.
    if (f && !ok)
        vfs_save_abort(f);
    else if (f)
        ok = vfs_save_commit(f) != 0;
    if (!ok) {
        con_printf("Can't write standings\n");
        log_printf("Can't write standings %s\n", s->standings_name.c_str());
    }
    return ok ? 1 : 0;
}

int series_load_all()
{
    // Emptying the list first keeps a repeated load from adding the same series twice.
    series_free_all();
    const char *const *names = vfs_list_names();
    for (int n = 0; names && names[n]; n++) {
        if (!ends_with(names[n], ".series"))
            continue;
        std::string at = std::string("@") + names[n];
        VfsFile *f = vfs_open(at.c_str(), "rb");
        if (!f)
            continue;
        SeriesRecord s;
        int ok = series_parse(f, names[n], &s);
        vfs_close(f);
        if (!ok) {
            if (g_debug_level)
                log_printf("series %s dropped\n", names[n]);
            continue;
        }
        series_read_standings(&s);
        g_series.push_back(std::move(s));
    }
    g_series_selected = 0;
    g_series_running = -1;
    g_series_running_event = -1;
    return 1;
}

void series_store_result(SeriesRecord *s, int event, const SeriesFinisher *order, int count)
{
    if (event < 0 || event >= s->event_count || s->completed != event)
        return;
    SeriesEvent &e = s->events[(size_t)event];
    const int n = s->rider_count;
    std::fill(std::begin(e.position), std::end(e.position), n);
    int p = 0;
    char number[16];
    // Only matched series riders and a counting player use up a place. With N = 2, rider numbers 5
    // and 7, and the order robot 5, a player who does not count, robot 7, the robots get positions
    // 0 and 1 and the player keeps 2.
    for (int k = 0; k < count; k++) {
        const SeriesFinisher &r = order[k];
        if (r.local_human && r.human_counts)
            e.position[n] = std::min(p++, n);
        if (!r.robot || !r.number)
            continue;
        for (int i = 0; i < n; i++) {
            // Plates are compared as text, so a plate reading "07" does not match rider number 7.
            snprintf(number, sizeof number, "%d", s->rider_numbers[i]);
            if (strcmp(number, r.number) == 0) {
                e.position[i] = std::min(p++, n);
                break;
            }
        }
    }
    s->completed++;
    series_compute_round_ranks(s);
}

void series_record_event_result()
{
    // The running event is copied and cleared before any check, so every early return leaves
    // nothing running.
    const int running = g_series_running, event = g_series_running_event;
    g_series_running = -1;
    g_series_running_event = -1;
    if (running < 0 || running >= (int)g_series.size())
        return;
    SeriesRecord *s = &g_series[(size_t)running];
    if (s->completed != event)
        return;
    const RaceOrderEntry *order = g_results_final ? g_final_order : g_race_order;
    const int count = std::clamp((int)g_race_order_count, 0, RACE_MAX_SLOTS);
    SeriesFinisher finishers[RACE_MAX_SLOTS];
    int used = 0;
    for (int k = 0; k < count; k++) {
        const int slot = order[k].slot;
        if (slot < 0 || slot >= RACE_MAX_SLOTS)
            continue;
        Bike *bike = g_race_bikes[slot];
        SeriesFinisher &r = finishers[used++];
        r.local_human = g_race_control[slot] == RACE_CONTROL_LOCAL;
        r.human_counts = g_results_final || (bike && bike->finished && race_cutting_penalty(bike) == 0);
        r.robot = g_race_control[slot] == RACE_CONTROL_AUTO;
        // The plate text is only borrowed until series_store_result returns; a slot without a bike
        // gives null and matches no series number.
        r.number = bike ? bike_get_number_text(bike) : nullptr;
    }
    series_store_result(s, event, finishers, used);
    series_write_standings(s);
}

void series_free_all()
{
    g_series.clear();
    g_series.shrink_to_fit();
    // These three are indices tied to g_series, so they are reset together with it.
    g_series_selected = 0;
    g_series_running = -1;
    g_series_running_event = -1;
}
