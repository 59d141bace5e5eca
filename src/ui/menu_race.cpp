// The pages that start races: New Race, Time Trial, Playback Race, Points
// Series and the series event page with its standings.
#include "gfx/text.h"
#include "platform/log.h"
#include "race/race.h"
#include "race/series.h"
#include "settings/cfg.h"
#include "sim/physics.h"
#include "track/discover.h"
#include "ui/menu_internal.h"
#include "util/util.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// Shared by the New Race, Time Trial, Playback and Points Series pages, so its rect belongs to
// whichever of them was drawn last. The same goes for Start on its two pages and for the page
// buttons on the two list pages.
UiButton s_back_main{"Back to Main Menu", {}};
UiButton s_start{"Start", {}};
UiButton s_prev{"Prev Page", {}}, s_next{"Next Page", {}};

// New Race: back, start, track, record, skill, minutes, laps, 40 gates.
constexpr int NEW_RACE_ITEMS = 7 + CFG_GATE_COUNT;
// One place more than there are items, for the null that ends the list. An item's index here is
// also its g_menu_cursor value in the draw and handle functions.
UiRect *s_new_race_hover[NEW_RACE_ITEMS + 1];
UiRect *s_time_trial_hover[6];

// Playback: back, mode, prev, 20 demos, next.
int s_demo_page;
// Labels are borrowed pointers into g_demo_names, and a null label marks an empty row. The item
// numbers 3..22 and 23 used for this page are written out and rest on MENU_PICKER_ROWS being 20.
UiButton s_demo_rows[MENU_PICKER_ROWS];
UiRect *s_playback_hover[MENU_PICKER_ROWS + 5];

// Points Series: back, prev, 20 titles, next.
int s_series_page;
UiButton s_series_rows[MENU_PICKER_ROWS];
UiRect *s_series_list_hover[MENU_PICKER_ROWS + 4];

// Series event page.
UiButton s_back_series{"Back to Points Series List", {}};
UiButton s_enter_event{"Enter Next Event", {}};
UiButton s_practice_event{"Practice Next Event", {}};
UiButton s_reset_points{"Reset Points", {}};
UiRect *s_series_event_hover[5];

void leave_online_play()
{
    if (g_menu_hooks.leave_online_play)
        g_menu_hooks.leave_online_play();
}

// Every race start of these pages goes through here. Without a hook nothing starts and the result
// is 0.
int call_race_start(const int32_t *kinds, int play_demo, int record, int32_t time_limit, int32_t laps, int skill)
{
    if (!g_menu_hooks.race_start)
        return 0;
    return g_menu_hooks.race_start(kinds, play_demo, record, time_limit, laps, skill);
}

bool is_pressed(UiButton *b, int code)
{
    return ui_is_button_pressed(b, code) != 0;
}

// Enter, keypad enter, space or a click on the Track choice opens the
// picker; other keys step it.
void handle_track_choice(int code)
{
    // A choice has no press test of its own, so a temporary button with a copy of its rect stands
    // in for it. On a press the function returns before the choice sees the same key and steps as
    // well.
    UiButton as_button{nullptr, g_track_choice.rect};
    if (ui_is_button_pressed(&as_button, code)) {
        menu_open_picker(&g_track_choice, "Choose Track", menu_set_picked_choice);
        return;
    }
    ui_handle_choice_input(&g_track_choice, code);
}

void draw_green_start(int highlighted, const MenuLayout &l)
{
    const UiColourPair &c = highlighted ? UI_GREEN_NOTE_STRONG : UI_GREEN_NOTE;
    ui_draw_label(&s_start, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f, c.text, c.box);
}

// Rows of a list page: alternating toggles, empty rows hidden.
void draw_rows(UiButton *rows, int first_item, MenuLayout *l, float step, bool toggles)
{
    // The cursor moves down for empty rows too, so a short page keeps its height and Next Page
    // stays in place. Hiding the rect of an empty row keeps the mouse from hitting the spot where
    // a fuller page had an entry.
    for (int row = 0; row < MENU_PICKER_ROWS; row++) {
        ui_advance_cursor(l->cursor, l->scale, 0, -step);
        UiButton *b = &rows[row];
        if (!b->label) {
            ui_hide_rect(&b->rect);
            continue;
        }
        const int hi = g_menu_cursor == first_item + row;
        if (toggles)
            ui_draw_toggle(b, hi, l->cursor, l->scale, UI_WIDE_ROW, 0.0f, row % 2 == 1);
        else
            ui_draw_button(b, hi, l->cursor, l->scale, UI_WIDE_ROW, 0.0f);
    }
}

// ---- playback rows --------------------------------------------------------------------

int playback_shown(int item)
{
    // Only the demo rows can be skipped. Prev Page and Next Page can be reached on every page, and
    // menu_fill_demo_page clamps what they ask for.
    if (item < 3 || item > 22)
        return 1;
    return s_demo_rows[item - 3].label != nullptr;
}

// ---- series list rows ---------------------------------------------------------------------

int series_pages() { return menu_page_count((int)g_series.size()); }

void fill_series_page(int page)
{
    // The upper bound is at least 0 because menu_page_count gives 1 even for no series. The labels
    // set below point at the titles in g_series without a copy, so the rows have to be filled
    // again when that list changes.
    s_series_page = std::clamp(page, 0, series_pages() - 1);
    for (int row = 0; row < MENU_PICKER_ROWS; row++) {
        const size_t i = (size_t)(s_series_page * MENU_PICKER_ROWS + row);
        s_series_rows[row].label = i < g_series.size() ? g_series[i].title : nullptr;
        if (!s_series_rows[row].label)
            ui_hide_rect(&s_series_rows[row].rect);
    }
}

int series_list_shown(int item)
{
    // Unlike the playback page, the page buttons exist only where there is a page to go to. With
    // 45 series there are 3 pages: page 0 has only Next, page 1 both, page 2 only Prev.
    if (item == 1)
        return s_series_page > 0;
    if (item == 22)
        return s_series_page < series_pages() - 1;
    if (item >= 2 && item <= 21)
        return s_series_rows[item - 2].label != nullptr;
    return 1;
}

// Borrowed pointer into g_series, null when the selection is out of range. It holds only as long
// as the list is not resized.
SeriesRecord *selected_series()
{
    if (g_series_selected < 0 || g_series_selected >= (int)g_series.size())
        return nullptr;
    return &g_series[(size_t)g_series_selected];
}

// ---- standings ----------------------------------------------------------------------------

// The events of round r: [first, last].
struct RoundSpan {
    // Indices into SeriesRecord::events, both ends included. Rounds follow each other without
    // gaps, so the next one starts at last + 1.
    int first, last;
};

// Splits the events into rounds: an event closes a round when its first place earns round points,
// and the last event closes one in any case. If round_points[0] is 0, 25, 0, 25, 0 over five
// events, the spans are 0..1, 2..3 and 4..4. Rounds beyond max_spans are neither written nor
// counted in the result.
int series_rounds(const SeriesRecord *s, RoundSpan *spans, int max_spans)
{
    int rounds = 0, first = 0;
    for (int ev = 0; ev < s->event_count; ev++) {
        const bool closes = s->events[(size_t)ev].round_points[0] != 0 || ev == s->event_count - 1;
        if (!closes)
            continue;
        if (rounds < max_spans)
            spans[rounds] = {first, ev};
        rounds++;
        first = ev + 1;
    }
    return std::min(rounds, max_spans);
}

// Round points of entrant i in round r (0 when the round is not complete).
int round_points_of(const SeriesRecord *s, const RoundSpan &span, int i)
{
    // A round counts once its last event is among the completed ones. With the span 2..3 and
    // completed at 3, only event 2 is done and the round still gives 0.
    if (span.last >= s->completed)
        return 0;
    const SeriesEvent &e = s->events[(size_t)span.last];
    // Ranks start at 0 and index the points table directly, so the clamp keeps the read inside it.
    const int rank = std::clamp(e.round_rank[i], 0, SERIES_MAX_SLOTS - 1);
    return e.round_points[rank];
}

// One line of the table while it is sorted. Entrants 0..rider_count - 1 are the series riders, and
// rider_count itself is the player.
struct StandingRow {
    int entrant;
    int total;
    int last_rank;  // round rank in the last round counted
};

}  // namespace

// ---- public race-page operations -----------------------------------------------------------

int menu_compare_standing_rows(const void *pa, const void *pb)
{
    const StandingRow *a = (const StandingRow *)pa, *b = (const StandingRow *)pb;
    // More points come first, then the better (lower) rank in the last round. For 45 points each,
    // the entrant who won that round stands above the one who came second in it.
    if (a->total != b->total)
        return a->total > b->total ? -1 : 1;
    if (a->last_rank != b->last_rank)
        return a->last_rank < b->last_rank ? -1 : 1;
    // Series order (the player last) keeps equal rows stable.
    return a->entrant < b->entrant ? -1 : a->entrant > b->entrant ? 1 : 0;
}

// Sorts the entrants by their points after the first `rounds` rounds and returns how many rounds
// the whole series has, whatever was asked for. order, and totals if given, need room for
// rider_count + 1 values. A bad index returns 0 and leaves both untouched.
int menu_standings_order(int index, int rounds, int *order, int *totals)
{
    if (index < 0 || index >= (int)g_series.size())
        return 0;
    const SeriesRecord *s = &g_series[(size_t)index];
    RoundSpan spans[SERIES_MAX_EVENTS];
    const int count = series_rounds(s, spans, SERIES_MAX_EVENTS);
    rounds = std::clamp(rounds, 0, count);
    StandingRow rows[SERIES_MAX_SLOTS];
    const int n = s->rider_count + 1;
    // The tie-break uses the last completed round among those asked for. While there is none, all
    // rows have total 0 and rank 0, and the entrant number alone sets the order.
    int last_done = -1;
    for (int r = 0; r < rounds; r++)
        if (spans[r].last < s->completed)
            last_done = r;
    for (int i = 0; i < n; i++) {
        rows[i].entrant = i;
        rows[i].total = 0;
        for (int r = 0; r < rounds; r++)
            rows[i].total += round_points_of(s, spans[r], i);
        rows[i].last_rank = last_done >= 0 ? s->events[(size_t)spans[last_done].last].round_rank[i] : 0;
    }
    qsort(rows, (size_t)n, sizeof rows[0], menu_compare_standing_rows);
    for (int i = 0; i < n; i++) {
        order[i] = rows[i].entrant;
        if (totals)
            totals[i] = rows[i].total;
    }
    return count;
}

// Writes the text of one table cell and returns 1, or leaves it empty and returns 0 for bad
// arguments or a round not yet begun. A one-event round shows points and rank, as in "25 (1)". A
// longer one lists the finishing places, as in "25 (2-1)".
int menu_standings_cell(int index, int entrant, int round, char *out, int size)
{
    if (size < 1)
        return 0;
    out[0] = '\0';
    if (index < 0 || index >= (int)g_series.size())
        return 0;
    const SeriesRecord *s = &g_series[(size_t)index];
    RoundSpan spans[SERIES_MAX_EVENTS];
    const int count = series_rounds(s, spans, SERIES_MAX_EVENTS);
    if (round < 0 || round >= count || entrant < 0 || entrant > s->rider_count)
        return 0;
    const RoundSpan &span = spans[round];
    // With this test passed, a one-event round is known to be complete, so the branch below needs
    // no check of its own.
    if (span.first >= s->completed)
        return 0;
    const int events = span.last - span.first + 1;
    if (events == 1) {
        const int rank = s->events[(size_t)span.last].round_rank[entrant];
        snprintf(out, (size_t)size, "%d (%d)", round_points_of(s, span, entrant), rank + 1);
        return 1;
    }
    std::string text;
    if (span.last < s->completed)
        text = std::to_string(round_points_of(s, span, entrant)) + " (";
    else
        text = "- (";
    // An unfinished round ends in an open dash. For events 2..4 with two of them done and
    // positions 2 and 0, the text is "- (3-1-)": the dash for event 4 is added before the loop
    // finds that it has no result.
    for (int ev = span.first; ev <= span.last; ev++) {
        if (ev > span.first)
            text += "-";
        if (ev < s->completed)
            text += std::to_string(s->events[(size_t)ev].position[entrant] + 1);
        else
            break;
    }
    text += ")";
    snprintf(out, (size_t)size, "%s", text.c_str());
    return 1;
}

// Starts the race with the line-up of the page, then rotates that line-up for the next one. The
// slots after the page's gates are passed as 0.
void menu_start_new_race()
{
    int32_t kinds[RACE_MAX_SLOTS] = {};
    for (int g = 0; g < CFG_GATE_COUNT; g++)
        kinds[g] = g_cfg_gate_kinds[g].index;
    menu_switch_page(MENU_CLOSED);
    leave_online_play();
    // The minutes become a tick count: 10 minutes at a tick of 1/128 s are 76800.
    call_race_start(kinds, 0, g_cfg_record.index, (int32_t)(g_cfg_minutes.value * 60 / g_tick_seconds),
                    (int32_t)g_cfg_laps.value, g_cfg_robot_skill.index);
    // The second modulo makes a negative setting usable, since % keeps the sign in C++: with 160
    // slots, -1 becomes 159. The kind in slot i moves to slot i + r, wrapping at the end. This
    // comes after the start, so the race just started has the line-up that was on the page.
    const int r = ((g_rotate_lineup % RACE_MAX_SLOTS) + RACE_MAX_SLOTS) % RACE_MAX_SLOTS;
    int32_t rotated[RACE_MAX_SLOTS];
    for (int i = 0; i < RACE_MAX_SLOTS; i++)
        rotated[(i + r) % RACE_MAX_SLOTS] = kinds[i];
    // A kind that the gate's choice does not offer is left out, and the gate keeps its old
    // setting. The index therefore stays within the options.
    for (int g = 0; g < CFG_GATE_COUNT; g++)
        if (rotated[g] >= 0 && rotated[g] < g_cfg_gate_kinds[g].option_count)
            g_cfg_gate_kinds[g].index = rotated[g];
}

// Plays demo d of the whole list, not of the page shown. An index out of range is ignored, and
// without the hook the menu stays open after the message.
void menu_play_demo(int d)
{
    if (d < 0 || d >= g_demo_count)
        return;
    if (!g_menu_hooks.set_demo_file) {
        con_printf("Demo playback is not available\n");
        log_printf("Demo playback is not available\n");
        return;
    }
    int32_t kinds[RACE_MAX_SLOTS] = {};
    int record = 0;
    std::string path = std::string("@") + g_demo_files[d];
    // In this mode a human rides along with the demo, in the first gate set to human or in gate 0
    // if there is none. In the other mode all slots stay 0 and nothing is recorded.
    if (g_cfg_playback_mode.index == 1) {
        int slot = 0;
        for (int g = 0; g < CFG_GATE_COUNT; g++)
            if (g_cfg_gate_kinds[g].index == RACE_KIND_HUMAN) {
                slot = g;
                break;
            }
        kinds[slot] = RACE_KIND_HUMAN;
        record = g_cfg_record.index;
        // The recording goes to this file: never truncate the demo played.
        if (record && strcasecmp(path.c_str(), "@demos/default.ktdemo") == 0) {
            con_printf("Can't record and play from same file - recording disabled\n");
            log_printf("Can't record and play from same file - recording disabled\n");
            record = 0;
        }
    }
    // The file has to be set before the race starts. It is taken back after the start while the
    // path string is still alive, so the hook's side is not left with a demo for a later race.
    g_menu_hooks.set_demo_file(path.c_str());
    menu_switch_page(MENU_CLOSED);
    leave_online_play();
    call_race_start(kinds, 1, record, 0, 10, g_cfg_robot_skill.index);
    g_menu_hooks.set_demo_file(nullptr);
}

// Start slot for the k-th rider to be placed, k from 0, in a series with n riders besides the
// player. Small fields use every second slot from 6, larger ones spread outwards from 10: k = 0,
// 1, 2 gives 10, 9, 11.
int menu_series_gate(int n, int k)
{
    static const int small[] = {6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 0};
    static const int large[] = {10, 9, 11, 8, 12, 7, 13, 6, 14, 5, 15, 4, 16, 3, 17, 2, 18, 1, 19, 0};
    if (n <= 14 && k < (int)(sizeof small / sizeof small[0]))
        return small[k];
    // This table holds each of the slots 0..19 once, so going on from 20 gives no slot twice until
    // the limit is reached.
    if (n > 14 && k < 20)
        return large[k];
    // Past the table the slots go on in order: 20, 21, ... 159.
    const int slot = n <= 14 ? 40 + (k - 16) : 20 + (k - 20);
    return std::min(slot, RACE_MAX_SLOTS - 1);
}

// Starts the next open event and returns 1, or 0 for a bad index or a finished series. It does not
// note the series as running: the event page does that for Enter and leaves it out for Practice.
int menu_start_series_event(int index)
{
    if (index < 0 || index >= (int)g_series.size())
        return 0;
    SeriesRecord *s = &g_series[(size_t)index];
    if (s->completed >= s->event_count)
        return 0;
    const int n = s->rider_count;
    int32_t kinds[RACE_MAX_SLOTS] = {};
    // Before the first event there is no result to go by, so the riders take slots 0..n - 1 in
    // series order and the player takes slot n.
    if (s->completed == 0) {
        for (int i = 0; i < n; i++)
            kinds[i] = RACE_KIND_SERIES + s->rider_numbers[i];
        kinds[n] = RACE_KIND_HUMAN;
    } else {
        const SeriesEvent &prev = s->events[(size_t)s->completed - 1];
        int k = 0;
        // Places are handed out from the last finisher of the previous event to the winner. With n
        // = 3 the last one gets k = 0 and slot 6, the next ones 8 and 10, and the winner 12.
        // Entrants with the same position follow in series order, the player last.
        for (int p = n; p >= 0; p--)
            for (int i = 0; i <= n; i++) {
                // Positions beyond the field count as last place, so such an entrant still gets a
                // slot.
                if (std::min(prev.position[i], n) != p)
                    continue;
                kinds[menu_series_gate(n, k++)] = i < n ? RACE_KIND_SERIES + s->rider_numbers[i] : RACE_KIND_HUMAN;
            }
    }
    const SeriesEvent &e = s->events[(size_t)s->completed];
    // The start call has no argument for the track, so it travels in the shared choice and has to
    // be set first. The New Race and Time Trial pages show this track afterwards.
    g_track_choice.index = e.track;
    leave_online_play();
    // Rounded to the nearest tick, so a quotient such as 11999.9999 gives 12000 and does not lose
    // a tick.
    call_race_start(kinds, 0, g_cfg_record.index, (int32_t)std::lround(e.minutes * 60 / g_tick_seconds), e.laps,
                    s->skill);
    return 1;
}

void menu_fill_demo_page(int page)
{
    const int pages = menu_page_count(g_demo_count);
    // Callers may ask for one page too far either way: -1 gives page 0, and a page past the end
    // gives the last one. With 45 demos page 2 fills rows 0..4, and the other 15 are hidden.
    s_demo_page = std::clamp(page, 0, pages - 1);
    for (int row = 0; row < MENU_PICKER_ROWS; row++) {
        const int i = s_demo_page * MENU_PICKER_ROWS + row;
        s_demo_rows[row].label = i < g_demo_count ? g_demo_names[i] : nullptr;
        if (!s_demo_rows[row].label)
            ui_hide_rect(&s_demo_rows[row].rect);
    }
}

int menu_demo_page() { return s_demo_page; }
int menu_series_page() { return s_series_page; }

// Builds the hover lists and fills the first page of both list pages. The entries must stand in
// the order of the cursor values that the draw and handle functions use: a new item means changing
// all three.
void menu_race_init()
{
    UiRect **h = s_new_race_hover;
    *h++ = &s_back_main.rect;
    *h++ = &s_start.rect;
    *h++ = &g_track_choice.rect;
    *h++ = &g_cfg_record.rect;
    *h++ = &g_cfg_robot_skill.rect;
    *h++ = &g_cfg_minutes.rect;
    *h++ = &g_cfg_laps.rect;
    for (int g = 0; g < CFG_GATE_COUNT; g++)
        *h++ = &g_cfg_gate_kinds[g].rect;
    *h = nullptr;
    UiRect *tt[] = {&s_back_main.rect, &s_start.rect, &g_track_choice.rect, &g_cfg_ghost_fade_distance.rect,
                    &g_cfg_time_trial_abort.rect, nullptr};
    std::copy(std::begin(tt), std::end(tt), s_time_trial_hover);
    s_playback_hover[0] = &s_back_main.rect;
    s_playback_hover[1] = &g_cfg_playback_mode.rect;
    s_playback_hover[2] = &s_prev.rect;
    for (int i = 0; i < MENU_PICKER_ROWS; i++)
        s_playback_hover[3 + i] = &s_demo_rows[i].rect;
    s_playback_hover[23] = &s_next.rect;
    s_playback_hover[24] = nullptr;
    s_series_list_hover[0] = &s_back_main.rect;
    s_series_list_hover[1] = &s_prev.rect;
    for (int i = 0; i < MENU_PICKER_ROWS; i++)
        s_series_list_hover[2 + i] = &s_series_rows[i].rect;
    s_series_list_hover[22] = &s_next.rect;
    s_series_list_hover[23] = nullptr;
    UiRect *ev[] = {&s_back_series.rect, &s_enter_event.rect, &s_practice_event.rect, &s_reset_points.rect,
                    nullptr};
    std::copy(std::begin(ev), std::end(ev), s_series_event_hover);
    menu_fill_demo_page(0);
    fill_series_page(0);
}

// Null for a page that is not one of the five handled here.
UiRect *const *menu_race_hover_list(int page)
{
    switch (page) {
    case MENU_NEW_RACE: return s_new_race_hover;
    case MENU_TIME_TRIAL: return s_time_trial_hover;
    case MENU_PLAYBACK: return s_playback_hover;
    case MENU_SERIES_LIST: return s_series_list_hover;
    case MENU_SERIES_EVENT: return s_series_event_hover;
    default: return nullptr;
    }
}

// ---- New Race --------------------------------------------------------------------------------

void menu_draw_new_race()
{
    MenuLayout l;
    menu_page_frame("New Race", &l);
    ui_draw_button(&s_back_main, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    glPushMatrix();
    // The settings column starts level with the back button, so both the matrix and the layout
    // cursor are put back after Start is drawn. glPopMatrix alone would leave l.cursor one line
    // too low.
    float col[2] = {l.cursor[0], l.cursor[1]};
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    draw_green_start(g_menu_cursor == 1, l);
    glPopMatrix();
    l.cursor[0] = col[0];
    l.cursor[1] = col[1];
    ui_advance_cursor(l.cursor, l.scale, 15.5f, 0);
    const float w = 27.17f, split = 0.375f;
    ui_draw_choice(&g_track_choice, g_menu_cursor == 2, l.cursor, l.scale, w, 0.0f, split);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_choice(&g_cfg_record, g_menu_cursor == 3, l.cursor, l.scale, w, 0.0f, split);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_choice(&g_cfg_robot_skill, g_menu_cursor == 4, l.cursor, l.scale, w, 0.0f, split);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_slider(&g_cfg_minutes, g_menu_cursor == 5, l.cursor, l.scale, w, 0.0f, split);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_slider(&g_cfg_laps, g_menu_cursor == 6, l.cursor, l.scale, w, 0.0f, split);
    ui_end_transform();

    // The gates have a transform of their own, begun only after the page's transform has ended.
    MenuLayout g;
    ui_begin_menu(42, 4.6667f, -13.5f, g.cursor, g.scale);
    for (int column = 0; column < 2; column++) {
        glPushMatrix();
        float start[2] = {g.cursor[0], g.cursor[1]};
        if (column == 1)
            ui_advance_cursor(g.cursor, g.scale, 28.0f, 0);
        for (int row = 0; row < 20; row++) {
            // The gates run down the first column and then the second: column 1, row 3 is gate 23,
            // which is menu item 30.
            const int gate = column * 20 + row;
            if (row > 0)
                ui_advance_cursor(g.cursor, g.scale, 0, -UI_LINE_STEP);
            ui_draw_choice(&g_cfg_gate_kinds[gate], g_menu_cursor == 7 + gate, g.cursor, g.scale, 18.6667f, 0.0f,
                           0.33f);
        }
        glPopMatrix();
        g.cursor[0] = start[0];
        g.cursor[1] = start[1];
    }
    ui_end_transform();
}

void menu_handle_new_race(int code)
{
    menu_navigate(code, NEW_RACE_ITEMS - 1);
    switch (g_menu_cursor) {
    case 0:
        if (is_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
        break;
    case 1:
        if (is_pressed(&s_start, code))
            menu_start_new_race();
        break;
    case 2: handle_track_choice(code); break;
    case 3: ui_handle_choice_input(&g_cfg_record, code); break;
    case 4: ui_handle_choice_input(&g_cfg_robot_skill, code); break;
    case 5: ui_handle_slider_input(&g_cfg_minutes, code); break;
    case 6: ui_handle_slider_input(&g_cfg_laps, code); break;
    // The items from 7 on are the gates. menu_navigate's upper limit keeps the index inside the
    // gate array.
    default: ui_handle_choice_input(&g_cfg_gate_kinds[g_menu_cursor - 7], code); break;
    }
}

// ---- Time Trial ------------------------------------------------------------------------------

void menu_draw_time_trial()
{
    MenuLayout l;
    menu_page_frame("Time Trial", &l);
    ui_draw_button(&s_back_main, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    draw_green_start(g_menu_cursor == 1, l);
    ui_advance_cursor(l.cursor, l.scale, 0.33f, -2.375f);
    const float w = UI_WIDE_ROW, split = 0.4f;
    ui_draw_choice(&g_track_choice, g_menu_cursor == 2, l.cursor, l.scale, w, 0.0f, split);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_slider(&g_cfg_ghost_fade_distance, g_menu_cursor == 3, l.cursor, l.scale, w, 0.0f, split);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_choice(&g_cfg_time_trial_abort, g_menu_cursor == 4, l.cursor, l.scale, w, 0.0f, split);
    ui_end_transform();
}

void menu_handle_time_trial(int code)
{
    menu_navigate(code, 4);
    switch (g_menu_cursor) {
    case 0:
        if (is_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
        break;
    case 1:
        if (is_pressed(&s_start, code)) {
            menu_switch_page(MENU_CLOSED);
            leave_online_play();
            // A time trial passes no line-up, no recording and a time limit of 0. The robot skill
            // is the value set on the New Race page, as this page does not show it.
            call_race_start(nullptr, 0, 0, 0, RACE_TIME_TRIAL_LAPS, g_cfg_robot_skill.index);
        }
        break;
    case 2: handle_track_choice(code); break;
    case 3: ui_handle_slider_input(&g_cfg_ghost_fade_distance, code); break;
    default: ui_handle_choice_input(&g_cfg_time_trial_abort, code); break;
    }
}

// ---- Playback Race ---------------------------------------------------------------------------

void menu_draw_playback()
{
    MenuLayout l;
    menu_page_frame("Playback Race", &l);
    ui_draw_button(&s_back_main, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    glPushMatrix();
    // The mode choice sits to the right of the back button. Matrix and cursor then return
    // together, so the list below is placed from the left edge again.
    float keep[2] = {l.cursor[0], l.cursor[1]};
    ui_advance_cursor(l.cursor, l.scale, 21.99f, 0);
    ui_draw_choice(&g_cfg_playback_mode, g_menu_cursor == 1, l.cursor, l.scale, 20.33f, 0.0f, 0.5f);
    glPopMatrix();
    l.cursor[0] = keep[0];
    l.cursor[1] = keep[1];
    ui_advance_cursor(l.cursor, l.scale, 0.33f, -2.0f);
    ui_draw_button(&s_prev, g_menu_cursor == 2, l.cursor, l.scale, UI_WIDE_ROW, 0.0f);
    draw_rows(s_demo_rows, 3, &l, 1.25f, true);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_button(&s_next, g_menu_cursor == 23, l.cursor, l.scale, UI_WIDE_ROW, 0.0f);
    ui_end_transform();
}

void menu_handle_playback(int code)
{
    menu_navigate_skipping(code, 23, playback_shown);
    const int c = g_menu_cursor;
    if (c == 0) {
        if (is_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
    } else if (c == 1) {
        ui_handle_choice_input(&g_cfg_playback_mode, code);
    } else if (c == 2 || c == 23) {
        if (is_pressed(c == 2 ? &s_prev : &s_next, code))
            menu_fill_demo_page(s_demo_page + (c == 2 ? -1 : 1));
    } else if (s_demo_rows[c - 3].label && is_pressed(&s_demo_rows[c - 3], code)) {
        menu_play_demo(s_demo_page * MENU_PICKER_ROWS + c - 3);
    }
}

// ---- Points Series ---------------------------------------------------------------------------

void menu_draw_series_list()
{
    MenuLayout l;
    menu_page_frame("Points Series", &l);
    ui_draw_button(&s_back_main, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0.33f, -2.0f);
    // A hidden page button still keeps its line, because the cursor moves by the same steps
    // whether it is drawn or not. Its rect is also used by the playback page and has to be hidden
    // here.
    if (series_list_shown(1))
        ui_draw_button(&s_prev, g_menu_cursor == 1, l.cursor, l.scale, UI_WIDE_ROW, 0.0f);
    else
        ui_hide_rect(&s_prev.rect);
    draw_rows(s_series_rows, 2, &l, UI_LINE_STEP, false);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    if (series_list_shown(22))
        ui_draw_button(&s_next, g_menu_cursor == 22, l.cursor, l.scale, UI_WIDE_ROW, 0.0f);
    else
        ui_hide_rect(&s_next.rect);
    ui_end_transform();
}

void menu_handle_series_list(int code)
{
    menu_navigate_skipping(code, 22, series_list_shown);
    const int c = g_menu_cursor;
    // After Next Page leads to the last page the cursor still stands on item 22, which is now
    // hidden. Keys do nothing there until the cursor moves.
    if (!series_list_shown(c))
        return;
    if (c == 0) {
        if (is_pressed(&s_back_main, code))
            menu_switch_page(MENU_MAIN);
    } else if (c == 1 || c == 22) {
        if (is_pressed(c == 1 ? &s_prev : &s_next, code)) {
            fill_series_page(s_series_page + (c == 1 ? -1 : 1));
            g_menu_cursor = std::clamp(g_menu_cursor, 0, 22);
        }
    } else if (is_pressed(&s_series_rows[c - 2], code)) {
        // Index in the whole list: page 1 with the cursor at 2 selects series 20. It is set before
        // the switch because the event page finds its series through it.
        g_series_selected = s_series_page * MENU_PICKER_ROWS + c - 2;
        menu_switch_page(MENU_SERIES_EVENT);
    }
}

// ---- series event page -------------------------------------------------------------------------

static void draw_bar(float x0, float x1, float r, float g, float b, float a)
{
    ui_fill_rect(r, g, b, a, x0, 0, x1, 1);
}

// Draws the table in blocks of eight rounds, one below the other. s must point into g_series,
// since its index is taken from the pointer difference. The drawing position moves down and is not
// restored, which leaves that to the caller.
static void draw_standings(const SeriesRecord *s)
{
    RoundSpan spans[SERIES_MAX_EVENTS];
    const int rounds = series_rounds(s, spans, SERIES_MAX_EVENTS);
    const int n = s->rider_count + 1;
    int order[SERIES_MAX_SLOTS], totals[SERIES_MAX_SLOTS];
    char cell[64];
    const int index = (int)(s - g_series.data());
    // At least one block is drawn, also for a series without rounds. Each block is sorted by the
    // points up to its own last round: with 11 rounds the first shows rounds 1..8 and their
    // totals, the second rounds 9..11 and the totals of all 11.
    for (int block = 0; block * 8 < std::max(rounds, 1); block++) {
        const int last_round = std::min((block + 1) * 8, rounds);
        menu_standings_order(index, last_round, order, totals);
        draw_bar(0, 57, 0, 0, 0, 0.5f);
        text_draw_centered(1, 1, 1, 1, 0, 3, "No.");
        text_draw_centered(1, 1, 1, 1, 3, 6, "Total");
        for (int r = block * 8; r < last_round; r++) {
            snprintf(cell, sizeof cell, "Rd %d", r + 1);
            const float x = 6.0f + 6.0f * (float)(r - block * 8);
            text_draw_centered(1, 1, 1, 1, x, x + 6, cell);
        }
        for (int row = 0; row < n; row++) {
            glTranslatef(0, -1.0f, 0);
            if (row % 2 == 1)
                draw_bar(0, 57, 1, 1, 1, 0.25f);
            const int e = order[row];
            // The player has no entry in rider_numbers, so the number comes from the settings, in
            // a bluish tint that makes the row stand out.
            if (e < s->rider_count) {
                snprintf(cell, sizeof cell, "%d", s->rider_numbers[e]);
                text_draw_centered(1, 1, 1, 1, 0, 3, cell);
            } else {
                text_draw_centered(0.75f, 0.75f, 1, 1, 0, 3, g_cfg_number.text ? g_cfg_number.text : "");
            }
            snprintf(cell, sizeof cell, "%d", totals[row]);
            text_draw_centered(1, 1, 1, 1, 3, 6, cell);
            for (int r = block * 8; r < last_round; r++) {
                menu_standings_cell(index, e, r, cell, sizeof cell);
                const float x = 6.0f + 6.0f * (float)(r - block * 8);
                if (cell[0])
                    text_draw_centered(1, 1, 1, 1, x, x + 6, cell);
            }
        }
        glTranslatef(0, -1.5f, 0);
    }
}

void menu_draw_series_event()
{
    SeriesRecord *s = selected_series();
    MenuLayout l;
    // Without a valid selection the page still draws its buttons, with an empty title and no
    // table, so the way back remains.
    menu_page_frame(s ? s->title : "", &l);
    ui_draw_button(&s_back_series, g_menu_cursor == 0, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    const UiColourPair &green = g_menu_cursor == 1 ? UI_GREEN_NOTE_STRONG : UI_GREEN_NOTE;
    ui_draw_label(&s_enter_event, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f, green.text, green.box);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_button(&s_practice_event, g_menu_cursor == 2, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 0, -UI_LINE_STEP);
    ui_draw_button(&s_reset_points, g_menu_cursor == 3, l.cursor, l.scale, UI_STANDARD_WIDTH, 0.0f);
    ui_advance_cursor(l.cursor, l.scale, 2.333334f, -2.0f);
    if (s) {
        char line[1024];
        if (s->completed < s->event_count)
            snprintf(line, sizeof line, "Next Event: %.900s", s->events[(size_t)s->completed].title);
        else
            snprintf(line, sizeof line, "%.900s Final Standings", s->title);
        draw_bar(0, 38, 0, 0, 0, 0.5f);
        text_draw_centered(1, 1, 1, 1, 0, 38, line);
        glTranslatef(0, -1.5f, 0);
        // At two thirds the 57 units of the table's bars become 38, the width of the title bar
        // above.
        glScalef(2.0f / 3.0f, 2.0f / 3.0f, 1.0f);
        draw_standings(s);
    }
    ui_end_transform();
}

void menu_handle_series_event(int code)
{
    menu_navigate(code, 3);
    SeriesRecord *s = selected_series();
    switch (g_menu_cursor) {
    case 0:
        if (is_pressed(&s_back_series, code))
            menu_switch_page(MENU_SERIES_LIST);
        break;
    case 1:
        // A series that is already running cannot be entered again from here. The running series
        // and event are noted only when the start succeeds, with the event number read before it.
        if (s && g_series_running != g_series_selected && is_pressed(&s_enter_event, code)) {
            menu_switch_page(MENU_CLOSED);
            const int event = s->completed;
            const int index = g_series_selected;
            if (menu_start_series_event(index)) {
                g_series_running = index;
                g_series_running_event = event;
            }
        }
        break;
    case 2:
        if (s && is_pressed(&s_practice_event, code)) {
            menu_switch_page(MENU_CLOSED);
            // The same event, line-up and track as Enter, but g_series_running is left as it was.
            menu_start_series_event(g_series_selected);
        }
        break;
    default:
        if (s && is_pressed(&s_reset_points, code)) {
            // The old results need no clearing for the table, as it reads only events below
            // completed. The ranks are computed again after the count is 0.
            s->completed = 0;
            series_compute_round_ranks(s);
        }
        break;
    }
}
