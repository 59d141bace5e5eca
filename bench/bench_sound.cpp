// Cost of the engine sound per second of sound, as a ratio to real time
// ("realtime_x": seconds made per second of one core): every voice
// synthesises its share of each 1/64 s frame from the generated 450f table
// with its pipe, writes it into its looping platform sound, and the readback
// driver mixes the 16 audible channels at the recording rate.
#include "sound/sound.h"

#include "files/vfs.h"
#include "platform/audio.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <vector>

namespace {

void BM_EngineVoices(benchmark::State &state)
{
    const int voices = (int)state.range(0);
    setenv("KT_HOME", VANTARO_GAME_DIR, 1);
    vfs_reset_for_test();
    g_audio_device = audio_open_readback(nullptr, 88320, 690);
    if (!g_audio_device) {
        state.SkipWithError("no readback device");
        return;
    }
    VfsFile *f = vfs_open("@default450f.braap", "rb");
    for (int v = 0; v < voices; v++) {
        sound_setup_engine_voice(&g_engine_voices[v], nullptr, nullptr);
        if (f) {
            vfs_seek(f, 0);
            sound_read_braap(&g_engine_voices[v].params, f);
        }
    }
    if (f)
        vfs_close(f);
    uint8_t block[SOUND_MAX_BLOCK];
    int frame = 0;
    for (auto _ : state) {
        // One frame: 689 samples per voice, two race ticks of mixing.
        for (int v = 0; v < voices; v++) {
            EngineVoice *voice = &g_engine_voices[v];
            float rpm = 3000.0f + (float)((frame * 37 + v * 911) % 9000);
            sound_render_block(voice, rpm, (v % 3) * 0.5f, 689, block);
            audio_sound_write(voice->sound, 689, block, (voice->write_pos - 689) & (SOUND_RING - 1));
            audio_sound_set_rate(voice->sound, 44100 + (v * 997) % 4000 - 2000);
            audio_sound_set_volume(voice->sound, 2000 + (v * 4409) % 30000);
        }
        benchmark::DoNotOptimize(audio_render_block(g_audio_device));
        benchmark::DoNotOptimize(audio_render_block(g_audio_device));
        frame++;
    }
    for (int v = 0; v < voices; v++)
        sound_free_engine_voice(&g_engine_voices[v]);
    audio_close(g_audio_device);
    g_audio_device = nullptr;
    state.counters["realtime_x"] =
        benchmark::Counter((double)state.iterations() / 64.0, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_EngineVoices)->Arg(40)->Arg(160)->Unit(benchmark::kMillisecond);

}  // namespace
