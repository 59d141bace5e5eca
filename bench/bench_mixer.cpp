// Cost of the software mixer per second of output, as a ratio to real time
// ("realtime_x": seconds of sound mixed per second of one core) and as
// milliseconds of mixing per second of sound ("ms_per_s"). The voices look
// like the engine sounds: 32768-sample looping rings played near 44100 Hz
// with Doppler shifts, spread over volumes and pans, on the default 16
// audible channels.
#include "platform/mixer.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <vector>

namespace {

struct Bench {
    std::vector<int> left, right;
    std::vector<uint8_t> out;
    MixTarget target{};
    std::vector<MixVoice *> voices;

    Bench(int rate, int samples, int voice_count)
    {
        left.resize(samples);
        right.resize(samples);
        out.resize((size_t)samples * 2);
        target = {out.data(), left.data(), right.data(), 16, 1, rate, samples, 0};
        std::vector<uint8_t> ring(32768);
        for (size_t i = 0; i < ring.size(); i++)
            ring[i] = (uint8_t)(128 + 100 * std::sin(i * 0.05) + 20 * std::sin(i * 0.31));
        for (int v = 0; v < voice_count; v++) {
            MixVoice *voice = mixer_sound_create(&target, (int)ring.size(), ring.data(), 0);
            mixer_set_loop(voice, 1);
            mixer_set_rate(voice, 44100 + (v * 997) % 9000 - 4500);
            mixer_set_pan(voice, (v * 7919) % 0xFFFF - 0x8000);
            mixer_set_volume(voice, 2000 + (v * 4409) % 30000);
            mixer_voice_play(voice);
            voices.push_back(voice);
        }
    }

    ~Bench()
    {
        for (MixVoice *v : voices)
            mixer_voice_free(v);
    }
};

void run(benchmark::State &state, int rate, int samples)
{
    Bench bench(rate, samples, (int)state.range(0));
    for (auto _ : state) {
        mixer_render(&bench.target);
        benchmark::DoNotOptimize(bench.out.data());
    }
    double block_seconds = (double)samples / rate;
    state.counters["realtime_x"] =
        benchmark::Counter(block_seconds * (double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["ms_per_s"] = benchmark::Counter(block_seconds * (double)state.iterations() / 1000.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// waveOut: 22050 Hz stereo, fragments of 1/64 s.
void BM_MixWaveOut(benchmark::State &state)
{
    run(state, 22050, 22050 / 64);
}

// Readback recording: 88320 Hz stereo, 690 samples per simulation step.
void BM_MixReadback(benchmark::State &state)
{
    run(state, 88320, 690);
}

}  // namespace

BENCHMARK(BM_MixWaveOut)->Arg(16)->Arg(64)->Arg(160);
BENCHMARK(BM_MixReadback)->Arg(16)->Arg(64)->Arg(160);
