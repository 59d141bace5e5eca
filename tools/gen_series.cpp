// The points series shipped with the game: championships over the shipped
// tracks, as ".series" text files read by the game's series loader.
#include "datagen.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One race of a series. The texts are pasted between quotation marks by quoted(), which escapes
// nothing, so a title or track must not contain a quotation mark itself.
struct EventSpec {
    const char *title;
    const char *track;
    int minutes, laps;
    // Set on the last moto of a round. It decides whether the event's second points table holds
    // real points or zeros.
    bool closes_round;
};

struct SeriesSpec {
    const char *file;
    const char *title;
    const char *skill;
    std::vector<int> riders;
    std::vector<EventSpec> events;
};

// Moto points by finishing position and round points by round rank: 25, 22,
// 20, 18, 16, 15 ... down to 1 at position 20, nothing after.
std::vector<int> points_table()
{
    // series_text() reads indices 0 to 39, so the table needs all 40 entries even though the loop
    // fills just the first 20.
    std::vector<int> p(40, 0);
    const int top[] = {25, 22, 20, 18, 16};
    // From the sixth place on the points are 20 - i: index 5 gives 15 and index 19 gives 1.
    for (int i = 0; i < 20; i++)
        p[i] = i < 5 ? top[i] : 20 - i;
    return p;
}

std::string quoted(const char *text) { return std::string("\"") + text + "\""; }

std::string series_text(const SeriesSpec &s)
{
    std::string out = quoted(s.title) + "\n";
    out += std::to_string(s.riders.size()) + " " + s.skill + "\n";
    // Ten numbers go on a line, and the last one ends its line however full it is: 19 riders break
    // after indices 9 and 18.
    for (size_t i = 0; i < s.riders.size(); i++)
        out += std::to_string(s.riders[i]) + (i + 1 == s.riders.size() || i % 10 == 9 ? "\n" : " ");
    out += std::to_string(s.events.size()) + "\n";
    const std::vector<int> moto = points_table();
    const std::vector<int> none(40, 0);
    for (const EventSpec &e : s.events) {
        out += quoted(e.title) + " " + quoted(e.track) + "\n";
        out += std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n";
        // Each event carries two tables of 40 numbers, moto points first and round points second.
        // A moto that leaves its round open still writes the second table, filled with zeros, so
        // the layout stays the same for every event.
        for (int pass = 0; pass < 2; pass++) {
            const std::vector<int> &table = pass == 0 ? moto : (e.closes_round ? moto : none);
            for (int i = 0; i < 40; i++)
                out += std::to_string(table[i]) + (i % 20 == 19 ? "\n" : " ");
        }
    }
    return out;
}

// Consecutive numbers from first: numbers(20, 9) gives 20 to 28. A count of zero gives an empty
// list.
std::vector<int> numbers(int first, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; i++)
        v.push_back(first + i);
    return v;
}

}  // namespace

bool datagen_generate()
{
    // Rider numbers are those of the robot profiles (20..99).
    const SeriesSpec series[] = {
        {"series/club_cup.series", "Club Cup", "Novice", numbers(20, 9),
         {{"Rabbit Hill Opener", "rabbithill", 0, 3, true},
          {"Test Track Sprint", "testtrack", 0, 3, true},
          {"Rabbit Hill Final", "rabbithill", 0, 5, true}}},
        {"series/twin_moto_championship.series", "Twin Moto Championship", "Amateur", numbers(30, 19),
         {{"Round 1 Moto 1", "rabbithill", 0, 4, false},
          {"Round 1 Moto 2", "rabbithill", 0, 4, true},
          {"Round 2 Moto 1", "testtrack", 5, 1, false},
          {"Round 2 Moto 2", "testtrack", 5, 1, true}}},
    };
    bool ok = true;
    // The call stands before "&& ok" so that a failed file doesn't keep the next one from being
    // written, while the failure still reaches the result.
    for (const SeriesSpec &s : series)
        ok = datagen_add_member(s.file, series_text(s)) && ok;
    return ok;
}
