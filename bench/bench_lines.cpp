// The race-start pruning of one first-lap segment holding 45 lines of the
// most samples a file may give each (4096): parallel lines that never
// cross (the sweep meets few sample pairs), random walks that cross early,
// and lines packed so tightly that every box overlaps and nothing crosses
// (the pair budget ends the test). Each iteration refills the table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "race/lines.h"
#include "track/track.h"

namespace {

enum Shape { PARALLEL = 0, WALKS = 1, PACKED = 2 };

void fill_table(int shape)
{
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return (float)(seed >> 8) / 16777216.0f;
    };
    for (int i = 0; i < TRACK_LINE_CANDIDATES; i++) {
        LineCandidate &c = g_line_candidates[i];
        lines_empty_candidate(&c);
        c.samples = (LineSample *)malloc(sizeof(LineSample) * LINES_MAX_SAMPLES);
        c.sample_count = LINES_MAX_SAMPLES;
        c.recorded_time1 = 500;
        c.recorded_time2 = 1000 + i;
        c.id = i + 1;
        float x = next() * 200, z = next() * 200;
        for (int k = 0; k < LINES_MAX_SAMPLES; k++) {
            LineSample &s = c.samples[k];
            if (shape == PARALLEL) {
                s = {10.0f * k, 1, 3.0f * i + 0.5f * next(), 30, 0};
            } else if (shape == WALKS) {
                s = {x, 1, z, 30, 0};
                x += 10 * (next() - 0.5f);
                z += 10 * (next() - 0.5f);
            } else {
                // Zigzags of the same tiny strip, 1e-6 ft apart.
                s = {(float)(k & 1), 1, 1e-6f * (float)i, 30, 0};
            }
        }
    }
}

void BM_LinesPrune(benchmark::State &state)
{
    g_first_lap_segment_count = 1;
    g_lap_segment_count = 1;
    g_line_candidates = (LineCandidate *)calloc(2 * TRACK_LINE_CANDIDATES, sizeof(LineCandidate));
    for (auto _ : state) {
        state.PauseTiming();
        fill_table((int)state.range(0));
        state.ResumeTiming();
        lines_prune();
    }
    lines_empty_all();
    free(g_line_candidates);
    g_line_candidates = nullptr;
}
BENCHMARK(BM_LinesPrune)->Arg(PARALLEL)->Arg(WALKS)->Arg(PACKED)->Unit(benchmark::kMillisecond);

}  // namespace
