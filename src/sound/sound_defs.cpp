// Engine sound set-up: the built-in waveforms and parameter blocks, the
// ".braap" definition files, and the SOUNDTABLE sample tables with their
// cached raw sample files.
#include "sound/sound.h"

#include "files/vfs.h"
#include "platform/audio.h"
#include "platform/log.h"
#include "race/race.h"
#include "sim/bike.h"
#include "util/util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

// Prepares engine voices for the synthesiser. Set-up builds the default blocks once, copies the
// one for the engine class into the voice, lets a definition file change that copy, and only then
// points the silent players at the resulting table. A table line goes through the table list,
// whose cells point into the sample cache. Voices thus borrow tables and tables borrow samples, so
// sound_free_tables must run only when no voice using a file table will be synthesised again. The
// race hooks drive the same set-up and release by slot.
EngineVoice g_engine_voices[160];
SoundTable *g_sound_tables = nullptr;

// One built-in wave covers one firing, so a cell's cycle length is 1 and the whole array is a
// single slice.
static constexpr int kWaveLength = 1024;
// Start offsets of one cell: far more than any table needs, few enough that a
// hostile file cannot exhaust memory.
static constexpr int kMaxStartOffsets = 65536;

static bool s_waveforms_ready = false;
static float s_wave_four[2][kWaveLength];  // quiet (x 0.25) and full
static float s_wave_two[2][kWaveLength];
static SoundTableCell s_cells_four[2], s_cells_two[2];
static SoundTable s_table_four, s_table_two;
// Templates: a voice takes a copy by value, so a definition file read into one voice leaves the
// defaults of the others alone.
static EngineParams s_block_four, s_block_two, s_block_50;

// Sample files by pooled name, read once for the whole run.
static std::unordered_map<const char *, std::vector<float>> s_sample_cache;

static void build_table(SoundTable *table, SoundTableCell cells[2], float wave[2][kWaveLength],
                        const char *name)
{
    for (int c = 0; c < 2; c++) {
        cells[c] = SoundTableCell{wave[c], kWaveLength, 1, nullptr, 0, 0.0f, (float)c};
    }
    *table = SoundTable{nullptr, name, cells, 1, 2};
}

static void build_block(EngineParams *p, const SoundTable *table, float firings, float low,
                        float high, float pipe_length, float pipe_spread, float pipe_gain)
{
    *p = EngineParams{};
    p->table = table;
    p->firings_per_rev = firings;
    p->low_torque = low;
    p->high_torque = high;
    p->min_rpm = 1000.0f;
    sound_set_pipe_taps(p, pipe_length, pipe_spread, pipe_gain, 0, 15);
    // A single neutral entry: the synthesis takes the firing count modulo these counts, so neither
    // list may be empty.
    p->bias[0] = 0.0f;
    p->scale[0] = 1.0f;
    p->bias_count = 1;
    p->scale_count = 1;
}

static void build_builtins()
{
    if (s_waveforms_ready)
        return;
    // Dividing by 1023 makes the last sample land on x = 1. There |sin| has the same value as at x
    // = 0, about 0.5, so the four-stroke wave starts and ends near zero and successive firings
    // join without a step.
    for (int j = 0; j < kWaveLength; j++) {
        double x = j / 1023.0;
        double w4 = (std::fabs(std::sin(3.0 * kPi * x + 0.5246)) - 0.5) * 0.5;
        double w2 = 0.0;
        // The burst fills the first quarter only and its envelope falls to 0 at x = 0.25: two
        // periods for the four-stroke, one for the two-stroke, whose wave is silent afterwards.
        if (x < 0.25) {
            w4 += std::sin(16.0 * kPi * x) * (1.0 - 4.0 * x);
            w2 = std::sin(8.0 * kPi * x) * (1.0 - 4.0 * x);
        }
        s_wave_four[0][j] = (float)(w4 * 0.25);
        s_wave_four[1][j] = (float)w4;
        s_wave_two[0][j] = (float)(w2 * 0.25);
        s_wave_two[1][j] = (float)w2;
    }
    build_table(&s_table_four, s_cells_four, s_wave_four, "default_four_stroke");
    build_table(&s_table_two, s_cells_two, s_wave_two, "default_two_stroke");
    build_block(&s_block_four, &s_table_four, 0.5f, -2.5f, 2.5f, 5.0f, 0.918f, -0.85f);
    build_block(&s_block_two, &s_table_two, 1.0f, -3.5f, 3.5f, 1.75f, 0.3f, -0.75f);
    build_block(&s_block_50, &s_table_two, 1.0f, -3.5f, 1.5f, 1.75f, 0.3f, -0.75f);
    s_waveforms_ready = true;
}

void sound_set_pipe_taps(EngineParams *params, float length, float spread, float gain, int first,
                         int last)
{
    int f = std::clamp(first, 0, SOUND_TAPS - 1);
    // A last tap below the first is raised to it, so at least one tap is set and n is never 0.
    int l = std::clamp(last, f, SOUND_TAPS - 1);
    int n = l - f + 1;
    // The last tap is shortened by exactly m, so limiting m to the length keeps a long spread from
    // making that length negative.
    float m = std::min(length, spread);
    for (int i = f; i <= l; i++) {
        int t = i - f;
        float len = length;
        // Taps shorten slightly faster than linearly, which makes their delays uneven. For 5 ft,
        // spread 0.918 and 16 taps, tap 0 keeps 5 ft and tap 15 gets 5 - (15 + 1) * 0.918 / 16 =
        // 4.082 ft. A single tap skips this, as l - f would divide by zero.
        if (n > 1) {
            float u = (float)t / (float)(l - f);
            len = length - ((float)t + u * u) * m / (float)n;
        }
        // Sound runs down the pipe and back, hence the factor 2: 5 ft gives 386 samples and 4.082
        // ft gives 315 after truncation.
        double samples = 2.0 * (double)len * SOUND_RATE / SOUND_SPEED_FT_S;
        // A delay outside the ring would read a sample being written (0) or
        // wrap around to the future; NaN and infinities land on the ends too.
        int d = 1;
        if (samples >= SOUND_RING - 1)
            d = SOUND_RING - 1;
        else if (samples >= 1.0)
            d = (int)samples;
        // Stored as an offset, so the synthesis adds it to the write position and masks: 386
        // becomes 32382, which wraps to 386 samples back.
        params->pipe_delay[i] = SOUND_RING - d;
        params->pipe_gain[i] = std::isfinite(gain) ? gain / (float)n : 0.0f;
    }
}

// ---- sample tables --------------------------------------------------------------------

static void free_table(SoundTable *table)
{
    if (!table)
        return;
    // Also takes a half-read table: its cells were zeroed on allocation, so offsets not yet read
    // are null. The samples stay, since the cache owns them and other cells may share them.
    if (table->cells) {
        for (int i = 0; i < table->rows * table->columns; i++)
            free(table->cells[i].start_offsets);
        free(table->cells);
    }
    free(table);
}

// The samples of a raw signed 16-bit little-endian file, cached by name; NULL
// when it cannot be opened or holds no sample.
static const std::vector<float> *load_samples(const char *name)
{
    // The map compares pointers, not text, so every lookup must go through the interned name.
    const char *key = str_pool_intern(name);
    auto found = s_sample_cache.find(key);
    if (found != s_sample_cache.end())
        return &found->second;
    VfsFile *f = vfs_open(name, "rb");
    if (!f)
        return nullptr;
    std::vector<float> samples;
    uint8_t buffer[8192];
    size_t got;
    bool odd = false;
    uint8_t low = 0;
    // The low byte and the odd flag outlive each read, so a sample split between two buffers is
    // still joined. A lone last byte is dropped, and input past the sample limit is ignored.
    while ((int)samples.size() < SOUND_MAX_FILE_SAMPLES && (got = vfs_read(f, buffer, sizeof buffer)) > 0) {
        for (size_t i = 0; i < got && (int)samples.size() < SOUND_MAX_FILE_SAMPLES; i++) {
            if (!odd) {
                low = buffer[i];
            } else {
                // Bytes 00 80 make -32768 and so -1.0; FF 7F make 32767, just under 1.
                int16_t v = (int16_t)(uint16_t)(low | (buffer[i] << 8));
                samples.push_back((float)v / 32768.0f);
            }
            odd = !odd;
        }
    }
    vfs_close(f);
    // A failure is not cached, so a later request tries the file again.
    if (samples.empty())
        return nullptr;
    // Cells keep the vector's data pointer. Adding entries to an unordered_map does not move
    // existing ones, so those pointers hold until the cache is cleared, provided no cached vector
    // is resized.
    return &(s_sample_cache[key] = std::move(samples));
}

static bool read_float(VfsFile *f, float *out)
{
    return vfs_scanf(f, "%f", out) == 1 && std::isfinite(*out);
}

// Reads one cell's start offsets, cycle length and sample file. False after
// a console line naming the cell.
static bool read_cell(VfsFile *f, SoundTableCell *cell, int row, int column)
{
    std::vector<int> starts;
    for (;;) {
        int v;
        if (vfs_scanf(f, "%d", &v) != 1 || (int)starts.size() >= kMaxStartOffsets) {
            con_printf("(%d, %d) Bad remap entry", row, column);
            return false;
        }
        if (v == -1)
            break;
        // Kept raw for now: the cycle length that limits the offsets comes after the list in the
        // file.
        starts.push_back(v);
    }
    float cycle = 0.0f;
    char file[1024];
    file[0] = 0;
    // The width 1023 leaves room for the terminator in file. A cycle below 1 is refused because
    // the length is later a divisor; a fraction is cut, so 4.7 counts as 4 firings.
    if (vfs_scanf(f, "%f %1023s", &cycle, file) != 2 || !std::isfinite(cycle) ||
        cycle < 1.0f || cycle > 1e7f || !vfs_name_is_safe(file)) {
        con_printf("(%d, %d) Error reading '%.512s'", row, column, file);
        return false;
    }
    const std::vector<float> *samples = load_samples(file);
    if (!samples) {
        con_printf("(%d, %d) Error reading '%.512s'", row, column, file);
        return false;
    }
    cell->samples = samples->data();
    cell->sample_count = (int)samples->size();
    cell->cycle_length = (int)cycle;
    cell->start_count = (int)starts.size();
    cell->start_offsets = nullptr;
    if (!starts.empty()) {
        cell->start_offsets =
            (uint32_t *)mem_alloc_array_or_die(starts.size(), sizeof(uint32_t));
        // Reducing here keeps each offset inside the recording: with 8 firings, an entry of 10
        // becomes 2.
        for (size_t i = 0; i < starts.size(); i++)
            cell->start_offsets[i] = (uint32_t)starts[i] % (uint32_t)cell->cycle_length;
    }
    return true;
}

// The file order is fixed: the two sizes, all row keys, all column keys, then the cells row by
// row. The synthesis searches both key lists as ascending, so the file must list them that way.
static SoundTable *parse_table(VfsFile *f, const char *name)
{
    int rows = 0, columns = 0;
    if (vfs_scanf(f, " SOUNDTABLE %d %d", &rows, &columns) != 2 || rows < 1 ||
        rows > SOUND_TABLE_MAX_SIZE || columns < 1 || columns > SOUND_TABLE_MAX_SIZE)
        return nullptr;
    SoundTable *table = (SoundTable *)mem_alloc_or_die(sizeof(SoundTable));
    *table = SoundTable{nullptr, name, nullptr, rows, columns};
    table->cells = (SoundTableCell *)mem_alloc_array_or_die((size_t)rows * columns,
                                                            sizeof(SoundTableCell));
    // Null offsets in cells not yet reached are what lets free_table clean up after an error at
    // any cell.
    memset(table->cells, 0, sizeof(SoundTableCell) * rows * columns);
    std::vector<float> row_keys(rows), column_keys(columns);
    bool ok = true;
    for (int r = 0; r < rows && ok; r++)
        ok = read_float(f, &row_keys[r]);
    for (int c = 0; c < columns && ok; c++)
        ok = read_float(f, &column_keys[c]);
    for (int r = 0; r < rows && ok; r++) {
        for (int c = 0; c < columns && ok; c++) {
            SoundTableCell *cell = &table->cells[r * columns + c];
            ok = read_cell(f, cell, r, c);
            cell->row_key = row_keys[r];
            cell->column_key = column_keys[c];
        }
    }
    if (!ok) {
        free_table(table);
        return nullptr;
    }
    return table;
}

const SoundTable *sound_load_table(const char *name)
{
    for (SoundTable *t = g_sound_tables; t; t = t->next) {
        if (strcmp(t->name, name) == 0)
            return t;
    }
    SoundTable *table = nullptr;
    if (vfs_name_is_safe(name)) {
        VfsFile *f = vfs_open(name, "rb");
        if (f) {
            table = parse_table(f, str_pool_intern(name));
            vfs_close(f);
        }
    }
    if (!table) {
        con_printf("Error reading '%.512s'", name);
        return nullptr;
    }
    // Only complete tables join the list. Earlier tables keep their addresses, so voices already
    // using them are unaffected.
    table->next = g_sound_tables;
    g_sound_tables = table;
    return table;
}

void sound_free_tables()
{
    while (g_sound_tables) {
        SoundTable *next = g_sound_tables->next;
        free_table(g_sound_tables);
        g_sound_tables = next;
    }
    s_sample_cache.clear();
}

// ---- ".braap" files ---------------------------------------------------------------------

// The rest of `line` after the first word when that word is `keyword`
// followed by white space or the end; NULL otherwise.
static const char *after_keyword(const char *line, const char *keyword)
{
    while (*line == ' ' || *line == '\t')
        line++;
    size_t n = strlen(keyword);
    if (strncmp(line, keyword, n) != 0)
        return nullptr;
    unsigned char next = (unsigned char)line[n];
    if (next != 0 && !isspace(next))
        return nullptr;
    return line + n;
}

// Up to `max` finite numbers from `text`, stopping at the first that is not
// one. The count read.
static int read_numbers(const char *text, float *out, int max)
{
    int n = 0;
    while (n < max) {
        char *end;
        double v = strtod(text, &end);
        if (end == text || !std::isfinite(v))
            break;
        out[n++] = (float)v;
        text = end;
    }
    return n;
}

static void read_pipe_line(EngineParams *params, const char *text)
{
    // Numbers that are left out keep these values: "pipe 3" means length 3 with spread 0.918 and
    // gain -0.85 on all taps.
    float v[3] = {5.0f, 0.918f, -0.85f};
    int taps[2] = {0, 15};
    int got = read_numbers(text, v, 3);
    // Tap numbers count only after three good numbers. "pipe 3 0.5 -0.6 0 7" sets taps 0 to 7 at
    // -0.075 each, and a second line can then give taps 8 to 15 another pipe.
    if (got == 3) {
        // Skip the three numbers read, then the integer taps.
        const char *p = text;
        for (int i = 0; i < 3; i++) {
            char *end;
            strtod(p, &end);
            p = end;
        }
        for (int i = 0; i < 2; i++) {
            char *end;
            long t = strtol(p, &end, 10);
            if (end == p)
                break;
            // Clamped while still a long, so that narrowing to int cannot change a huge value into
            // a valid tap.
            taps[i] = (int)std::clamp(t, -1000L, 1000L);
            p = end;
        }
    }
    sound_set_pipe_taps(params, v[0], v[1], v[2], taps[0], taps[1]);
}

static void trim(std::string *s)
{
    size_t a = 0, b = s->size();
    while (a < b && isspace((unsigned char)(*s)[a]))
        a++;
    while (b > a && isspace((unsigned char)(*s)[b - 1]))
        b--;
    *s = s->substr(a, b - a);
}

void sound_read_braap(EngineParams *params, VfsFile *f)
{
    // Zero gain on all 16 taps removes the class default's pipe, so a file without a pipe line has
    // no echo. The other parameters keep the values they had.
    sound_set_pipe_taps(params, 1.0f, 1.0f, 0.0f, 0, 15);
    char line[1024];
    while (vfs_gets(f, line, sizeof line)) {
        size_t len = strlen(line);
        if (len > 0 && line[len - 1] != '\n') {
            // Over-long line: the rest is not a line of its own.
            int c;
            while ((c = vfs_getc(f)) != -1 && c != '\n') {
            }
        }
        char *hash = strchr(line, '#');
        if (hash)
            *hash = 0;
        const char *rest;
        float v;
        if ((rest = after_keyword(line, "pipe"))) {
            read_pipe_line(params, rest);
        } else if ((rest = after_keyword(line, "minrpm"))) {
            if (read_numbers(rest, &v, 1))
                params->min_rpm = v;
        } else if ((rest = after_keyword(line, "lowtorque"))) {
            if (read_numbers(rest, &v, 1))
                params->low_torque = v;
        } else if ((rest = after_keyword(line, "hightorque"))) {
            if (read_numbers(rest, &v, 1))
                params->high_torque = v;
        } else if ((rest = after_keyword(line, "bias"))) {
            // The list is replaced, not extended, and a line without numbers leaves a count of 0.
            // A caller must restore at least one entry before synthesis, as
            // sound_setup_engine_voice does.
            params->bias_count = read_numbers(rest, params->bias, SOUND_MAX_BIAS);
        } else if ((rest = after_keyword(line, "scale"))) {
            params->scale_count = read_numbers(rest, params->scale, SOUND_MAX_BIAS);
        } else if ((rest = after_keyword(line, "soundtable"))) {
            std::string name(rest);
            trim(&name);
            const SoundTable *table = sound_load_table(name.c_str());
            if (table)
                params->table = table;
        }
    }
}

// ---- voices -----------------------------------------------------------------------------

VfsFile *sound_open_default_braap(const Bike *bike)
{
    if (!bike)
        return nullptr;
    const char *cls = bike_get_engine_class(bike);
    if (!cls)
        return nullptr;
    static const char *const kClasses[] = {"50", "125", "250f", "250", "450f"};
    for (const char *c : kClasses) {
        if (strcmp(cls, c) == 0) {
            std::string name = std::string("@default") + c + ".braap";
            return vfs_open(name.c_str(), "rb");
        }
    }
    return nullptr;
}

// The definition file for a texture name: its last part with the extension
// replaced by ".braap", then cut back one '-' part at a time; the class
// default when none opens.
static VfsFile *open_braap_for(const Bike *bike, const char *texture)
{
    if (!texture || !texture[0])
        return sound_open_default_braap(bike);
    if (texture[0] == '!')
        texture++;
    std::string name(texture);
    size_t last_part = name.find_last_of('/');
    last_part = last_part == std::string::npos ? 0 : last_part + 1;
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot < last_part)
        return sound_open_default_braap(bike);
    name.resize(dot);
    for (;;) {
        std::string file = name + ".braap";
        // A refused name is only skipped; the shorter ones are still tried.
        if (vfs_name_is_safe(file.c_str())) {
            VfsFile *f = vfs_open(file.c_str(), "rb");
            if (f)
                return f;
        }
        size_t dash = name.find_last_of('-');
        // A dash in a directory name must not be cut, or the search would leave the texture's own
        // directory.
        if (dash == std::string::npos || dash < last_part)
            return sound_open_default_braap(bike);
        name.resize(dash);
    }
}

// Zero weight makes the players silent until the first firing restarts them. It needs the final
// table, so it runs after the definition file is read.
static void reset_players(EngineVoice *voice)
{
    const SoundTableCell *first = &voice->params.table->cells[0];
    for (SoundPlayer &p : voice->players)
        p = SoundPlayer{first->samples, first->sample_count, 0.0f, 0, 0};
}

void sound_setup_engine_voice(EngineVoice *voice, const Bike *bike, const char *texture_name)
{
    build_builtins();
    voice->sound = nullptr;
    if (g_audio_device) {
        std::vector<uint8_t> silence(SOUND_RING, 128);
        voice->sound = audio_sound_create(g_audio_device, SOUND_RING, silence.data(), 0);
        if (voice->sound) {
            audio_sound_set_loop(voice->sound, 1);
            // Stays at 0 until the first sound_synthesize_engine call works out the distance.
            audio_sound_set_volume(voice->sound, 0);
            audio_sound_play(voice->sound);
        }
    }
    memset(voice->ring, 0, sizeof voice->ring);
    // Used only up to the first firing: at 10 Hz that comes after about 4410 samples.
    voice->firing_rate = 10.0f;
    voice->level = 1.0f;
    voice->last_rpm = 1000.0f;
    // With play at 0 this gives sound_samples_due -6615, so nothing is made until the play
    // position passes 6615.
    voice->write_pos = SOUND_START_WRITE;
    voice->firing_phase = 0;
    voice->firing_count = 0;

    // The "50" test comes first. A final 'f', as in "250f", or no class at all selects the
    // four-stroke block; the rest, such as "125", are two-strokes.
    const char *cls = bike ? bike_get_engine_class(bike) : nullptr;
    if (cls && strcmp(cls, "50") == 0)
        voice->params = s_block_50;
    else if (!cls || (cls[0] && cls[strlen(cls) - 1] == 'f'))
        voice->params = s_block_four;
    else
        voice->params = s_block_two;

    const char *texture = texture_name ? texture_name : (bike ? bike_get_bike_texture_name(bike) : nullptr);
    VfsFile *f = open_braap_for(bike, texture);
    if (f) {
        sound_read_braap(&voice->params, f);
        vfs_close(f);
    }
    if (voice->params.bias_count < 1) {
        voice->params.bias[0] = 0.0f;
        voice->params.bias_count = 1;
    }
    if (voice->params.scale_count < 1) {
        voice->params.scale[0] = 1.0f;
        voice->params.scale_count = 1;
    }
    reset_players(voice);
}

void sound_free_engine_voice(EngineVoice *voice)
{
    if (voice->sound)
        audio_sound_free(voice->sound);
    voice->sound = nullptr;
}

static void hook_bike_created(int slot, const Bike *bike, const char *bike_texture)
{
    sound_setup_engine_voice(&g_engine_voices[slot], bike, bike_texture);
}

static void hook_bike_freeing(int slot) { sound_free_engine_voice(&g_engine_voices[slot]); }

// Set-up puts the level back to 1, so a level set before the slot's bike is created is lost.
static void hook_engine_level(int slot, float level) { g_engine_voices[slot].level = level; }

void sound_install_race_hooks()
{
    g_race_hooks.bike_created = hook_bike_created;
    g_race_hooks.bike_freeing = hook_bike_freeing;
    g_race_hooks.engine_level = hook_engine_level;
}
