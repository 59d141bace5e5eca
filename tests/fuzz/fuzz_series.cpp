// Points series: a bundle of ".series" files and their "_standings" in one
// folder of the home folder, read as at start-up with the shipped series;
// then for each series the standings page (entrant order after each round
// and every cell of the first rounds), a result stored for its next event
// with the standings written, and everything read back.
#include "fuzz_support.h"
#include "race/series.h"
#include "ui/menu.h"

#include <filesystem>
#include <string>

static void standings_page(int index)
{
    const SeriesRecord &s = g_series[(size_t)index];
    int order[SERIES_MAX_SLOTS], totals[SERIES_MAX_SLOTS];
    const int rounds = menu_standings_order(index, 0, order, totals);
    char cell[256];
    for (int r = 0; r <= rounds; r++) {
        if (r > 8 && r < rounds)
            continue;
        menu_standings_order(index, r, order, totals);
        for (int e = 0; e <= s.rider_count && r < rounds; e++)
            menu_standings_cell(index, order[e], r, cell, sizeof cell);
    }
}

// The player first, then the series riders in reverse, one without a plate.
static void store_next_result(SeriesRecord *s)
{
    std::string plates[SERIES_MAX_SLOTS];
    SeriesFinisher order[SERIES_MAX_SLOTS + 1];
    int count = 0;
    order[count++] = {1, 1, 0, nullptr};
    for (int i = s->rider_count - 1; i >= 0 && count < SERIES_MAX_SLOTS; i--) {
        plates[i] = std::to_string(s->rider_numbers[i]);
        order[count++] = {0, 0, 1, i == 0 ? nullptr : plates[i].c_str()};
    }
    series_store_result(s, s->completed, order, count);
    series_write_standings(s);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string home = fuzz_game_setup();
    // The shipped series' standings of the previous input go.
    std::error_code error;
    std::filesystem::remove_all(home + "series", error);
    fuzz_unpack_at(data, size, home + "fz");
    series_load_all();
    for (int i = 0; i < (int)g_series.size(); i++) {
        standings_page(i);
        store_next_result(&g_series[(size_t)i]);
    }
    series_load_all();
    for (int i = 0; i < (int)g_series.size(); i++)
        standings_page(i);
    series_free_all();
    return 0;
}
