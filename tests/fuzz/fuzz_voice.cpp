// Engine voices: the bundle of fuzz_sound (a ".braap" with its SOUNDTABLE and
// samples in one folder) set up as a rider's voice from a texture name, as a
// race start does, whose '-' parts are cut back until a definition opens;
// then the voice plays a few blocks across the rpm and load range.
#include "fuzz_support.h"
#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    fuzz_unpack(data, size, "snd");
    static EngineVoice voice;
    voice = EngineVoice{};
    sound_setup_engine_voice(&voice, nullptr, "@snd/t-alt1-red.png");
    uint8_t out[SOUND_MAX_BLOCK];
    const struct {
        float rpm, load;
        int n;
    } blocks[] = {{0, 0, 300}, {1000, 1, 2000}, {9000, 0.5f, SOUND_MAX_BLOCK}, {20000, -1, 100}, {500, 2, 1}};
    for (const auto &b : blocks)
        sound_render_block(&voice, b.rpm, b.load, b.n, out);
    sound_free_engine_voice(&voice);
    sound_free_tables();
    return 0;
}
