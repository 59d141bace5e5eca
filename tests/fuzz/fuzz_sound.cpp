// Engine sound definitions: a ".braap" file and the SOUNDTABLE and raw sample
// files it names, as one bundle.
#include "files/vfs.h"
#include "fuzz_support.h"
#include "sound/sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_setup();
    fuzz_unpack(data, size, "snd");
    EngineParams p{};
    p.bias_count = p.scale_count = 1;
    sound_set_pipe_taps(&p, 1, 1, 0, 0, 15);
    if (VfsFile *f = vfs_open("@snd/t.braap", "rb")) {
        sound_read_braap(&p, f);
        vfs_close(f);
    }
    // A "bias" or "scale" line without numbers leaves no values: the voice
    // set-up (fuzz_voice) gives such a definition one of each, a voice is
    // never played without.
    if (p.table && p.bias_count > 0 && p.scale_count > 0) {
        // Play the table a little at a few engine states.
        static EngineVoice voice;
        voice = EngineVoice{};
        voice.params = p;
        voice.firing_rate = 10;
        const SoundTableCell *c = &p.table->cells[0];
        for (SoundPlayer &pl : voice.players)
            pl = SoundPlayer{c->samples, c->sample_count, 0, 0, 0};
        uint8_t out[SOUND_MAX_BLOCK];
        for (float rpm : {0.0f, 3000.0f, 12000.0f})
            sound_render_block(&voice, rpm, 0.5f, 2000, out);
    }
    sound_free_tables();
    return 0;
}
