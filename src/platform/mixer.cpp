/*
 * Turns playing voices into one block of output: each voice holds a left and a right node, and
 * every linked node adds its samples, scaled through a loudness table, to an accumulator that is
 * clipped at the end. Volume and pan decide a node's level, and the level decides which global
 * list holds it, so a level may change only while the node is unlinked. Play and stop merely set
 * flags; mixer_render acts on them, and after mixing it copies the left position to the right node
 * and unlinks ended voices. Sample data is shared between duplicates by a reference count.
 */
#include "platform/mixer.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Table L is the running count of a Bresenham accumulator that adds L per
// step and counts each pass of 32, read before the step: entry 128 + j holds
// floor((j - 1) * L / 32), mirrored below 128, and entry 0 the full
// floor(127 * L / 32).
struct LevelTables {
    int8_t table[MIX_LEVELS][256];
};

constexpr LevelTables build_level_tables()
{
    // Value initialization leaves row 0 all zero, so only levels from 1 up need filling. The
    // largest magnitude is 123 (127 * 31 / 32), which fits int8_t.
    LevelTables t{};
    for (int level = 1; level < MIX_LEVELS; level++) {
        t.table[level][128] = 0;
        for (int j = 1; j < 128; j++) {
            int f = (j - 1) * level / 32;
            // At level 16, sample 192 has j = 64 and gives 63 * 16 / 32 = 31, while its mirror,
            // sample 64, gives -31.
            t.table[level][128 + j] = (int8_t)f;
            t.table[level][128 - j] = (int8_t)-f;
        }
        // Sample 0 lies 128 below the midpoint and has no partner above it, so the loop cannot
        // reach it.
        t.table[level][0] = (int8_t)-(127 * level / 32);
    }
    return t;
}

// Evaluated at compile time, so no set-up call has to come before the first render.
constexpr LevelTables k_tables = build_level_tables();

}  // namespace

// Per program: loudness lists of left and right nodes, one head per level.
// A playing voice's left node is in the left list of its level, its right
// node (stereo only) in the right list of its level; new nodes go in front.
static MixNode *s_lists[2][MIX_LEVELS];

const int8_t *mixer_level_table(int level)
{
    if (level <= 0 || level >= MIX_LEVELS)
        return nullptr;
    return k_tables.table[level];
}

// Expects volume and pan already clamped, as the setters do. The two pan factors add up to 0xFFFF,
// so panning moves loudness from one side to the other. Full volume at pan 0 gives 15 on both
// sides; at pan -0x8000 it gives 31 left and 0 right.
void mixer_levels(int volume, int pan, int *left, int *right)
{
    uint32_t v = (uint32_t)volume;
    *left = (int)(((uint32_t)(0x7FFF - pan) * v) >> 26);
    *right = (int)(((uint32_t)(pan + 0x8000) * v) >> 26);
}

// ---- loudness lists --------------------------------------------------------------

static int node_side(const MixNode *node)
{
    // The side is not stored: it follows from the node's address inside its voice, so node->voice
    // must point to the voice that contains the node.
    return node == &node->voice->nodes[0] ? 0 : 1;
}

// The node must not be in a list already, or its old neighbours would keep pointing at it.
static void mixer_link_node(MixNode *node)
{
    MixNode **head = &s_lists[node_side(node)][node->level];
    node->prev = nullptr;
    node->next = *head;
    if (*head)
        (*head)->prev = node;
    *head = node;
}

// A node without a predecessor is taken to be the head of the list for its current level. Changing
// level while linked would therefore overwrite the head of the wrong list.
static void mixer_unlink_node(MixNode *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        s_lists[node_side(node)][node->level] = node->next;
    if (node->next)
        node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

// The right node of a mono voice is never linked; linking and unlinking test the same flag, which
// must not change while the voice plays.
static void mixer_link_voice(MixVoice *voice)
{
    mixer_link_node(&voice->nodes[0]);
    if (voice->flags & MIX_STEREO)
        mixer_link_node(&voice->nodes[1]);
}

static void mixer_unlink_voice(MixVoice *voice)
{
    mixer_unlink_node(&voice->nodes[0]);
    if (voice->flags & MIX_STEREO)
        mixer_unlink_node(&voice->nodes[1]);
}

// ---- voices ----------------------------------------------------------------------

static SoundData *sound_data_alloc(int length)
{
    // One block: the record, then the samples with 3 spare bytes of silence.
    SoundData *data = (SoundData *)malloc(sizeof(SoundData) + (size_t)length + 3);
    if (!data)
        return nullptr;
    // The creator holds the first share; each duplicate adds one.
    data->reference_count = 1;
    data->length = length;
    data->samples = (uint8_t *)(data + 1);
    memset(data->samples + length, 128, 3);
    return data;
}

static void sound_data_release(SoundData *data)
{
    if (--data->reference_count <= 0)
        free(data);
}

MixVoice *mixer_sound_create(const MixTarget *target, int n, const uint8_t *samples, int rate)
{
    if (!target || target->rate <= 0 || n <= 0 || rate < 0)
        return nullptr;
    // Samples per output sample in 64 bits: a long sound at a high output
    // rate overflows 32.
    int64_t len = rate ? (int64_t)n * target->rate / rate : n;
    // The margin below INT_MAX keeps the length plus the spare bytes within int range.
    if (len <= 0 || len > INT_MAX - 64)
        return nullptr;
    SoundData *data = sound_data_alloc((int)len);
    MixVoice *voice = (MixVoice *)calloc(1, sizeof(MixVoice));
    if (!data || !voice) {
        free(data);
        free(voice);
        return nullptr;
    }
    uint8_t *out = data->samples;
    if (!samples) {
        memset(out, 128, (size_t)len);
    } else if (len == n) {
        memcpy(out, samples, (size_t)n);
    } else {
        // Output sample k takes input sample floor(k * n / len).
        int64_t step = n / len, remainder = n % len, source = 0, acc = 0;
        // Steps through the floor division without multiplying: acc collects the remainder and
        // moves the source on when it reaches len. With n = 3 and len = 5, the source indexes are
        // 0, 0, 1, 1, 2.
        for (int64_t k = 0; k < len; k++) {
            out[k] = samples[source];
            source += step;
            acc += remainder;
            if (acc >= len) {
                source++;
                acc -= len;
            }
        }
    }
    voice->data = data;
    voice->nodes[0].voice = voice;
    voice->nodes[1].voice = voice;
    voice->output_rate = target->rate;
    voice->rate = target->rate;
    // Flags and volume must be set before mixer_set_pan, which reads the stereo flag and then
    // derives both levels from the volume.
    voice->flags = target->stereo ? MIX_STEREO : 0;
    voice->volume = 0x7FFF;
    mixer_set_pan(voice, 0);
    mixer_set_loop(voice, 0);
    return voice;
}

MixVoice *mixer_voice_duplicate(MixVoice *voice)
{
    if (!voice)
        return nullptr;
    MixVoice *copy = (MixVoice *)malloc(sizeof(MixVoice));
    if (!copy)
        return nullptr;
    *copy = *voice;
    copy->data->reference_count++;
    // The copy is in no list. With MIX_PLAYING kept, freeing it or changing its volume would
    // unlink nodes that were never linked.
    copy->flags &= (uint8_t) ~(MIX_PLAYING | MIX_RESTART | MIX_ENDED);
    for (MixNode &node : copy->nodes) {
        // The plain copy still points at the original voice, which would give wrong sides and mix
        // the wrong voice.
        node.voice = copy;
        node.next = node.prev = nullptr;
        node.level_in_use = 0;
    }
    return copy;
}

void mixer_voice_free(MixVoice *voice)
{
    if (!voice)
        return;
    // Unlinking comes first, since the lists would otherwise keep pointers into freed memory.
    if (voice->flags & MIX_PLAYING)
        mixer_unlink_voice(voice);
    sound_data_release(voice->data);
    free(voice);
}

int mixer_voice_play(MixVoice *voice)
{
    if (!voice)
        return 0;
    voice->flags |= MIX_RESTART;
    // Cancels a stop that no render has carried out yet.
    voice->flags &= (uint8_t)~MIX_ENDED;
    // A voice that is already playing stays where it is; linking it twice would corrupt the list.
    if (!(voice->flags & MIX_PLAYING)) {
        voice->flags |= MIX_PLAYING;
        mixer_link_voice(voice);
    }
    return 1;
}

int mixer_voice_stop(MixVoice *voice)
{
    if (!voice)
        return 0;
    // Only a mark: the voice stays linked, and MIX_PLAYING stays set, until the next render has
    // faded it out.
    voice->flags |= MIX_ENDED;
    return 1;
}

int mixer_set_rate(MixVoice *voice, int rate)
{
    if (!voice)
        return 0;
    // A negative rate would walk the read position backwards out of the sound.
    voice->rate = rate > 0 ? rate : 0;
    return 1;
}

int mixer_set_volume(MixVoice *voice, int volume)
{
    if (!voice)
        return 0;
    bool playing = voice->flags & MIX_PLAYING;
    // The nodes must leave their lists while the old levels are still in place, because unlinking
    // finds the list head by level. level_in_use is left alone, so the renderer can see that the
    // level has changed.
    if (playing)
        mixer_unlink_voice(voice);
    voice->volume = volume < 0 ? 0 : volume > 0x7FFF ? 0x7FFF : volume;
    int left, right;
    mixer_levels(voice->volume, voice->pan, &left, &right);
    voice->nodes[0].level = (uint8_t)left;
    voice->nodes[1].level = (uint8_t)right;
    if (playing)
        mixer_link_voice(voice);
    return 1;
}

int mixer_set_pan(MixVoice *voice, int pan)
{
    if (!voice)
        return 0;
    // A mono voice has no right node to render, so all its loudness goes to the left one.
    if (pan < -0x8000 || !(voice->flags & MIX_STEREO))
        voice->pan = -0x8000;
    else if (pan > 0x7FFF)
        voice->pan = 0x7FFF;
    else
        voice->pan = pan;
    // Goes through mixer_set_volume with the volume unchanged to recompute both levels and relink
    // a playing voice.
    return mixer_set_volume(voice, voice->volume);
}

int mixer_set_loop(MixVoice *voice, int flag)
{
    if (!voice)
        return 0;
    if (flag)
        voice->flags |= MIX_LOOP;
    else
        voice->flags &= (uint8_t)~MIX_LOOP;
    return 1;
}

int mixer_voice_position(const MixVoice *voice)
{
    if (!voice || (voice->flags & (MIX_PLAYING | MIX_RESTART)) != MIX_PLAYING)
        return 0;
    return (int)voice->nodes[0].position;
}

int mixer_voice_write(MixVoice *voice, int m, const uint8_t *data, int offset)
{
    if (!voice || !data)
        return 0;
    SoundData *sound = voice->data;
    int64_t ring = sound->length;
    if (m <= 0)
        return 1;
    int64_t start = (int64_t)offset;
    // With a ring of 100, m = 250 and offset 10, the first 150 bytes are skipped and start becomes
    // 160, then 60. The last 100 bytes go to 60..99 and then 0..59.
    if (m > ring) {
        data += m - ring;
        start += m - ring;
        m = (int)ring;
    }
    start %= ring;
    // The C++ remainder keeps the sign of the dividend: offset -10 in a ring of 100 gives -10,
    // which becomes 90 here.
    if (start < 0)
        start += ring;
    int64_t first = m < ring - start ? m : ring - start;
    memcpy(sound->samples + start, data, (size_t)first);
    memcpy(sound->samples, data + first, (size_t)(m - first));
    return 1;
}

// ---- rendering --------------------------------------------------------------------

// Per-voice stepping through the samples: `step` whole samples plus a 32-bit
// fraction per output sample, the carry adding one more.
struct Stepper {
    uint32_t step;
    uint32_t fraction_step;
};

// Splits rate / output_rate into a whole step and a 32-bit fraction using 32-bit arithmetic only.
// For 33075 Hz on a 22050 Hz target the step is 1 and the fraction step 2147471550, just under
// half of 2^32. The rounding is downwards, so the product cannot overflow.
static Stepper voice_stepper(const MixVoice *voice)
{
    uint32_t rate = (uint32_t)(voice->rate > 0 ? voice->rate : 0);
    uint32_t out = (uint32_t)voice->output_rate;
    return {rate / out, (rate % out) * (0x80000000u / out) * 2u};
}

static void voice_end(MixVoice *voice, uint64_t *position, uint32_t *fraction)
{
    voice->flags |= MIX_ENDED;
    *position = 0;
    *fraction = 0;
}

// Mixes `count` output samples of one node into `acc`, or advances it
// silently when it is not audible.
static void mixer_mix_node(MixNode *node, int *acc, int count, bool audible)
{
    MixVoice *voice = node->voice;
    const uint8_t *s = voice->data->samples;
    const uint64_t len = (uint64_t)voice->data->length;
    const bool loop = voice->flags & MIX_LOOP;
    const Stepper st = voice_stepper(voice);
    uint64_t pos = node->position;
    uint32_t frac = node->fraction;
    if (pos >= len)
        pos = 0;

    // Being inaudible or ended counts as a change to level 0, so both fade through the same path
    // as a volume change.
    int target = audible && !(voice->flags & MIX_ENDED) ? node->level : 0;
    int old = node->level_in_use;
    int n = 0;

    // Finish the old level up to the waveform's next midpoint crossing.
    if (old > 0 && (target != old || (voice->flags & MIX_RESTART))) {
        const int8_t *table = k_tables.table[old];
        const uint8_t half = s[pos] & 0x80;
        // Bit 7 tells which side of the midpoint a sample is on. For samples 200, 150, 120 the
        // first two still sound at the old level and the new level begins at 120. The block's end
        // also stops this loop.
        while (n < count && (s[pos] & 0x80) == half) {
            acc[n++] += table[s[pos]];
            pos += st.step;
            uint32_t f = frac + st.fraction_step;
            // An unsigned sum smaller than before means that the fraction wrapped, which is the
            // carry into the whole position.
            pos += f < frac;
            frac = f;
            if (pos >= len) {
                pos = 0;
                frac = 0;
                if (!loop)
                    voice->flags |= MIX_ENDED;
                break;
            }
        }
    }

    node->level_in_use = (uint8_t)target;
    // The rewind waits until the old sound has been finished above. The flag itself stays set,
    // because the voice's other node must see it too.
    if (voice->flags & MIX_RESTART) {
        pos = 0;
        frac = 0;
    }

    if (!(voice->flags & MIX_ENDED) && n < count) {
        if (target > 0) {
            const int8_t *table = k_tables.table[target];
            // The playback rate equals the output rate here, so whole runs can be added without
            // fraction steps. A looping sound of 100 samples at position 90 with 25 to fill takes
            // a run of 10, wraps, then takes 15.
            if (st.step == 1 && st.fraction_step == 0) {
                // At the output rate: runs up to the end of the samples.
                while (n < count) {
                    uint64_t run = len - pos;
                    if (run > (uint64_t)(count - n))
                        run = (uint64_t)(count - n);
                    const uint8_t *src = s + pos;
                    int *dst = acc + n;
                    for (uint64_t i = 0; i < run; i++)
                        dst[i] += table[src[i]];
                    n += (int)run;
                    pos += run;
                    if (pos >= len) {
                        if (!loop) {
                            voice_end(voice, &pos, &frac);
                            break;
                        }
                        pos = 0;
                    }
                }
            } else {
                for (; n < count; n++) {
                    acc[n] += table[s[pos]];
                    pos += st.step;
                    uint32_t f = frac + st.fraction_step;
                    pos += f < frac;
                    frac = f;
                    if (pos >= len) {
                        if (!loop) {
                            voice_end(voice, &pos, &frac);
                            break;
                        }
                        // A remainder rather than a subtraction, since one step can be longer than
                        // a short sound. The fraction is kept so that the loop stays in time.
                        pos %= len;
                    }
                }
            }
        } else {
            uint64_t rate = (uint64_t)(voice->rate > 0 ? voice->rate : 0);
            // Skips the rest of the block in one calculation: 512 output samples at 11025 Hz on a
            // 22050 Hz target advance the position by 256. The 64-bit product avoids overflow.
            pos += (uint64_t)(count - n) * rate / (uint64_t)voice->output_rate;
            frac = 0;
            if (pos >= len) {
                if (loop)
                    pos %= len;
                else
                    voice_end(voice, &pos, &frac);
            }
        }
    }
    // The position is below the sound's length again by now, so it fits 32 bits.
    node->position = (uint32_t)pos;
    node->fraction = frac;
}

static int clamp_sample(int v, int lo, int hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

void mixer_render(const MixTarget *target)
{
    const int count = target->samples;
    const bool stereo = target->stereo;
    // The nodes add to the accumulators, so these must start from zero in every block.
    memset(target->left, 0, sizeof(int) * (size_t)count);
    if (stereo)
        memset(target->right, 0, sizeof(int) * (size_t)count);

    // Loudest first, one left node then one right node of each level.
    int channels = target->channels;
    for (int level = MIX_LEVELS - 1; level >= 0; level--) {
        MixNode *l = s_lists[0][level];
        MixNode *r = stereo ? s_lists[1][level] : nullptr;
        // Both sides draw on the same channel budget in turn. With 3 channels and two centred
        // stereo voices at level 15, the second voice's right node is advanced silently. Level 0
        // nodes use up no channel.
        while (l || r) {
            if (l) {
                bool audible = channels > 0 && level > 0;
                mixer_mix_node(l, target->left, count, audible);
                channels -= audible;
                l = l->next;
            }
            if (r) {
                bool audible = channels > 0 && level > 0;
                mixer_mix_node(r, target->right, count, audible);
                channels -= audible;
                r = r->next;
            }
        }
    }

    // The left channel drives the position of both; ended voices leave.
    for (int level = 0; level < MIX_LEVELS; level++) {
        // Every playing voice has a left node linked, so walking the left lists alone reaches each
        // voice once.
        MixNode *node = s_lists[0][level];
        while (node) {
            // Read beforehand, because unlinking clears the node's own next pointer.
            MixNode *next = node->next;
            MixVoice *voice = node->voice;
            // Cleared only after all mixing, when both nodes have acted on the restart.
            voice->flags &= (uint8_t)~MIX_RESTART;
            voice->nodes[1].position = node->position;
            voice->nodes[1].fraction = node->fraction;
            if (voice->flags & MIX_ENDED) {
                voice->flags &= (uint8_t) ~(MIX_ENDED | MIX_PLAYING);
                mixer_unlink_voice(voice);
                // Nothing is sounding any more: a later play starts cleanly
                // instead of finishing a stale half-wave.
                voice->nodes[0].level_in_use = 0;
                voice->nodes[1].level_in_use = 0;
            }
            node = next;
        }
    }

    // Clipping to 127 on both sides keeps the scaled result within -32512..32512. A sum of 160
    // from two loud voices becomes 127 and is written as 32512.
    if (target->bits16) {
        int16_t *out = (int16_t *)target->output;
        for (int i = 0; i < count; i++) {
            *out++ = (int16_t)(clamp_sample(target->left[i], -127, 127) * 256);
            if (stereo)
                *out++ = (int16_t)(clamp_sample(target->right[i], -127, 127) * 256);
        }
    } else {
        // Adding 128 moves the signed sum back to unsigned samples: -128 becomes 0, silence 128
        // and 127 becomes 255.
        uint8_t *out = (uint8_t *)target->output;
        for (int i = 0; i < count; i++) {
            *out++ = (uint8_t)(clamp_sample(target->left[i], -128, 127) + 128);
            if (stereo)
                *out++ = (uint8_t)(clamp_sample(target->right[i], -128, 127) + 128);
        }
    }
}
