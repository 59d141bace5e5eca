// The tile surface table: "tileinfo", "texturelist" and tile transitions.
#include "track/terrain_internal.h"

#include "files/vfs.h"
#include "gfx/image.h"
#include "gfx/tex.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns a "tileinfo" or "texturelist" file into the per-tile tables of a Terrain: ground image or
// texture, friction and rolling-resistance curves over speed, roost emitters and transition codes.
// For "tileinfo", lines fill one WorkTile, and "addtile" copies it into the next slot and resets
// it; "texturelist" fills one slot per line directly. Both readers collect short tile names in a
// local array and work out the transitions after the last tile, since a name may refer to a tile
// that comes later. tile_count is the next free slot as well as the loop limit.
void terrain_default_roost_type(RoostType *r)
{
    r->mode = 0;
    r->texture = 0;
    r->count = 10.0f;
    r->dig = 1.0f;
    r->slip_threshold = 4.0f;
    r->slow_angle = 1.5707964f;
    r->fast_angle = 0.19634955f;
    r->slow_speed = 0.0f;
    r->fast_speed = 64.0f;
    r->size = 0.25f;
    r->grow = 4.0f;
    r->drag = 0.5f;
    r->vscale = 1.0f;
    r->randomize = 15.0f;
    for (int i = 0; i < 4; i++)
        r->colour[i] = 255;
    r->fade[0] = 0;
    r->fade[1] = 0;
    r->fade[2] = 0;
    r->fade[3] = -2;
}

// Returns a pointer into `name`, so the result lives only as long as that text. "@tiles/dirt.png"
// and "@dirt.png" both give "dirt.png"; the '@' needs its own test only where no '/' cuts it off.
const char *terrain_tile_name_of(const char *name)
{
    const char *slash = strrchr(name, '/');
    if (slash)
        return slash + 1;
    return name[0] == '@' ? name + 1 : name;
}

// Texture ids come from the texture manager (0 without a context); names are
// checked before they are opened.
static int load_texture_id(const char *name)
{
    if (!vfs_name_is_safe(name)) {
        con_printf("Warning: bad file name '%.900s'", name);
        return 0;
    }
    return tex_load(name);
}

// The texture every emitter starts with (0 without a context).
static const char *const DEFAULT_ROOST_TEXTURE = "@roost.png";

// Fills either *pixels with its size or *texture, never both, depending on the ground method. The
// outputs are cleared first, so a failed load returns 0 with null and zeros that can be stored as
// they are. The pixel block passes to the caller; work_tile_discard releases it with free().
int terrain_load_ground_image(const Terrain *t, const char *name, uint8_t **pixels, int *width,
                              int *height, int *texture)
{
    *pixels = nullptr;
    *width = 0;
    *height = 0;
    *texture = 0;
    if (!vfs_name_is_safe(name)) {
        con_printf("Warning: bad file name '%.900s'", name);
        return 0;
    }
    if (t->ground_texture_method != TERRAIN_METHOD_SOFTWARE) {
        *texture = load_texture_id(name);
        return *texture != 0;
    }
    // As the texture manager's images: "!" keeps full detail, otherwise the
    // detail setting drops top levels; sizes become powers of two.
    int detail = g_texture_detail;
    if (name[0] == '!') {
        name++;
        detail = 0;
        // The shortened name is the one that gets opened, so it has to pass the check again: the
        // first check saw it with the '!' in front.
        if (!vfs_name_is_safe(name)) {
            con_printf("Warning: bad file name '%.900s'", name);
            return 0;
        }
    }
    int w = 0, h = 0;
    uint8_t *block = tex_read_image(name, detail, &w, &h);
    if (!block)
        return 0;
    *pixels = block;
    *width = w;
    *height = h;
    return 1;
}

// ---- tile transitions -----------------------------------------------------------

// Index of the first name whose base (up to its '.') is the start of `text`
// followed by '-'; -1 when none. *dash gets the position of that '-'.
static int find_base_match(const char *text, const char *const *names, int count, size_t *dash)
{
    // Names are tried in index order, so of two tiles with the same base the lower index wins.
    // Null entries are tiles without a name.
    for (int i = 0; i < count; i++) {
        const char *candidate = names[i];
        if (!candidate)
            continue;
        size_t m = 0;
        // Also stops at the candidate's NUL, because text[m] is non-zero there and the two differ.
        // "dirt-grass-0110.png" against "dirt.png" stops at m = 4, with '-' in the text and '.' in
        // the candidate.
        while (text[m] && text[m] == candidate[m])
            m++;
        if (text[m] == '-' && candidate[m] == '.') {
            *dash = m;
            return i;
        }
    }
    return -1;
}

// Packs the first tile's index from bit 16 up, the second's from bit 8 and a four-bit mask at the
// bottom. With "dirt.png" at 2 and "grass.png" at 5, "dirt-grass-0110.png" gives (2 << 16) | (5 <<
// 8) | 6 = 132358. -1 means the name starts with no known tile, -256 that only its first part is
// known.
int terrain_parse_tile_transition(const char *name, const char *const *names, int count)
{
    if (!name)
        return -1;
    size_t dash = 0;
    int a = find_base_match(name, names, count, &dash);
    if (a < 0)
        return -1;
    // The second part starts after the '-' that ends the first tile's name,
    // so first tiles whose names hold a '-' work too.
    const char *rest = name + dash + 1;
    // With "dirt.png" at 2, "dirt-alt1.png" gets 2 in both places, the same code that
    // compute_transitions gives tile 2 itself.
    if (strncmp(rest, "alt", 3) == 0 && rest[3] >= '0' && rest[3] <= '9')
        return (a << 16) | (a << 8);
    size_t dash2 = 0;
    int b = find_base_match(rest, names, count, &dash2);
    if (b < 0)
        return -256;
    const char *bits = rest + dash2 + 1;
    int mask = 0;
    // Takes the leftmost digit first, so "0110" runs through 0, 1, 3, 6. Any other character among
    // the first four, the closing NUL included, sets the mask back to 0 and ends the loop; what
    // follows the fourth digit is ignored.
    for (int i = 0; i < 4; i++) {
        if (bits[i] == '1')
            mask = (mask << 1) | 1;
        else if (bits[i] == '0')
            mask <<= 1;
        else {
            mask = 0;
            break;
        }
    }
    return (a << 16) | (b << 8) | mask;
}

static void compute_transitions(Terrain *t, char *const *names)
{
    for (int i = 0; i < t->tile_count; i++) {
        int d = -1;
        if (names[i])
            d = terrain_parse_tile_transition(names[i], names, t->tile_count);
        // Only -1 is replaced, by the tile's own index in both places. -256 is stored as it is and
        // stays negative.
        t->tile_transitions[i] = d == -1 ? ((i << 16) | (i << 8)) : d;
    }
}

static char *copy_text(const char *text)
{
    size_t n = strlen(text) + 1;
    char *copy = (char *)mem_alloc_or_die(n);
    memcpy(copy, text, n);
    return copy;
}

// ---- tileinfo ----------------------------------------------------------------------

struct WorkTile {
    // Owned by the work tile until store_tile hands it to the terrain.
    uint8_t *image;
    int width, height, texture;
    // The argument of the "texture" line as given; store_tile passes on just its short form.
    char *name;
    float friction[TERRAIN_CURVE_POINTS];
    float friction_speed[TERRAIN_CURVE_POINTS];
    int friction_count;
    float roll[TERRAIN_CURVE_POINTS][2];
    float roll_speed[TERRAIN_CURVE_POINTS];
    int roll_count;
    RoostType roost[TERRAIN_ROOST_TYPES];
    int roost_count;
    int roost_texture;  // default emitter texture, kept across tiles
};

// Overwrites image and name without freeing them, so both must have been handed on or be null
// already, as store_tile leaves them. roost_texture must be set before the first call; it is
// carried across the memset so that the default texture is loaded once per file.
static void work_tile_reset(WorkTile *w)
{
    int roost_texture = w->roost_texture;
    memset(w, 0, sizeof *w);
    w->roost_texture = roost_texture;
    for (int i = 0; i < TERRAIN_CURVE_POINTS; i++) {
        // A tile without "friction" or "roll_resist" lines is stored with these flat curves.
        w->friction[i] = 1.0f;
        w->roll[i][0] = 5.0f;
        w->roll[i][1] = 15.0f;
    }
    w->friction_speed[0] = 1.0f;
    w->roll_speed[0] = 1.0f;
    for (int i = 0; i < TERRAIN_ROOST_TYPES; i++) {
        terrain_default_roost_type(&w->roost[i]);
        w->roost[i].texture = roost_texture;
    }
}

static void work_tile_discard(WorkTile *w)
{
    free(w->image);
    free(w->name);
    w->image = nullptr;
    w->name = nullptr;
}

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

static bool finite_all(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The low 8 bits of the value truncated toward zero, for any finite value.
static uint8_t low_byte_of(double v)
{
    // Reduced with fmod before the cast, because converting a double outside the range of uint8_t
    // is undefined. 300 gives 44; -1 gives -1 + 256 = 255.
    double m = std::fmod(std::trunc(v), 256.0);
    if (m < 0)
        m += 256.0;
    return (uint8_t)m;
}

// The order matters: s_roost_keys and the `fields` array in apply_roost_token are indexed by it,
// and the range tests there need count to randomize, r to a and fade_r to fade_a to stay unbroken
// runs.
enum RoostKey {
    KEY_TEXTURE, KEY_SPLASH, KEY_COUNT, KEY_DIG, KEY_SLIP_THRESHOLD, KEY_SLOW_ANGLE,
    KEY_FAST_ANGLE, KEY_SLOW_SPEED, KEY_FAST_SPEED, KEY_SIZE, KEY_GROW, KEY_DRAG, KEY_VSCALE,
    KEY_RANDOMIZE, KEY_R, KEY_G, KEY_B, KEY_A, KEY_FADE_R, KEY_FADE_G, KEY_FADE_B, KEY_FADE_A,
    // The number of keys, whereas KEY_COUNT is the key named "count".
    KEY_COUNT_OF
};

static const char *const s_roost_keys[KEY_COUNT_OF] = {
    "texture", "splash", "count", "dig", "slip_threshold", "slow_angle", "fast_angle",
    "slow_speed", "fast_speed", "size", "grow", "drag", "vscale", "randomize",
    "r", "g", "b", "a", "fade_r", "fade_g", "fade_b", "fade_a",
};

static void apply_roost_token(RoostType *r, const char *token)
{
    int key = -1;
    const char *value = nullptr;
    for (int k = 0; k < KEY_COUNT_OF && key < 0; k++) {
        size_t n = strlen(s_roost_keys[k]);
        // The '=' must follow the key at once, which keeps "r" from matching "randomize=5".
        if (strncmp(token, s_roost_keys[k], n) == 0 && token[n] == '=') {
            key = k;
            value = token + n + 1;
        }
    }
    if (key < 0) {
        con_printf("tileinfo warning: unknown roost parameter '%.40s'\n", token);
        return;
    }
    if (key == KEY_TEXTURE) {
        r->texture = load_texture_id(value);
        return;
    }
    char *end = nullptr;
    double number = strtod(value, &end);
    // strtod leaves `end` at `value` when it finds no number, and it accepts "inf" and "nan",
    // hence both tests.
    bool ok = end != value && std::isfinite(number);
    if (key == KEY_SPLASH) {
        // Zero or an unreadable value leaves the mode the caller set, without a warning.
        if (ok && number != 0.0)
            r->mode = 2;
        return;
    }
    if (!ok) {
        con_printf("tileinfo warning: bad %s\n", s_roost_keys[key]);
        // A bad value does not leave the default in place: the field is set to 0.
        number = 0.0;
    }
    float *fields[] = {&r->count, &r->dig, &r->slip_threshold, &r->slow_angle, &r->fast_angle,
                       &r->slow_speed, &r->fast_speed, &r->size, &r->grow, &r->drag, &r->vscale,
                       &r->randomize};
    if (key >= KEY_COUNT && key <= KEY_RANDOMIZE) {
        *fields[key - KEY_COUNT] = (float)number;
    } else if (key >= KEY_R && key <= KEY_A) {
        r->colour[key - KEY_R] = low_byte_of(number);
    } else {
        // The number is divided by 128 and kept as a signed byte: "fade_a=-256" gives -2, low byte
        // 254, stored as -2, which equals the default.
        r->fade[key - KEY_FADE_R] = (int8_t)low_byte_of(number * (1.0 / 128.0));
    }
}

// Splits a "roost" argument into tokens (double quotes group, and are dropped).
static void parse_roost(RoostType *r, const char *arg)
{
    char token[1024];
    size_t length = 0;
    bool quoted = false, have = false;
    for (const char *p = arg;; p++) {
        char c = *p;
        bool separator = c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\b';
        // The closing NUL ends the last token even inside an open quote. A quoted blank is kept,
        // so texture="my dust.png" arrives as one token.
        if (c == 0 || (separator && !quoted)) {
            if (have) {
                token[length] = 0;
                apply_roost_token(r, token);
            }
            length = 0;
            have = false;
            if (c == 0)
                return;
            continue;
        }
        // Set before the quote test, so a bare pair of quotes still counts as a token, though an
        // empty one.
        have = true;
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        // Leaves room for the NUL; characters beyond that are dropped and the token is still
        // applied.
        if (length + 1 < sizeof token)
            token[length++] = c;
    }
}

// Takes over the image and name of `w` and leaves both null. Needs tile_count below
// TERRAIN_MAX_TILES, which the reading loop ensures.
static void store_tile(Terrain *t, WorkTile *w, char **names)
{
    // Sorts the points by rising speed, each value moving with its speed: given speeds 20 and then
    // 5, the curve ends as 5, 20. Only the points read are sorted, since the unused tail holds
    // zero speeds that would otherwise move to the front.
    for (int i = 0; i < w->friction_count; i++)
        for (int j = i + 1; j < w->friction_count; j++)
            if (w->friction_speed[i] > w->friction_speed[j]) {
                float v = w->friction[i], s = w->friction_speed[i];
                w->friction[i] = w->friction[j];
                w->friction_speed[i] = w->friction_speed[j];
                w->friction[j] = v;
                w->friction_speed[j] = s;
            }
    for (int i = 0; i < w->roll_count; i++)
        for (int j = i + 1; j < w->roll_count; j++)
            if (w->roll_speed[i] > w->roll_speed[j]) {
                float a = w->roll[i][0], b = w->roll[i][1], s = w->roll_speed[i];
                w->roll[i][0] = w->roll[j][0];
                w->roll[i][1] = w->roll[j][1];
                w->roll_speed[i] = w->roll_speed[j];
                w->roll[j][0] = a;
                w->roll[j][1] = b;
                w->roll_speed[j] = s;
            }
    int n = t->tile_count;
    t->tile_images[n] = w->image;
    t->tile_image_width[n] = w->width;
    t->tile_image_height[n] = w->height;
    t->tile_textures[n] = w->texture;
    memcpy(t->friction_values[n], w->friction, sizeof w->friction);
    memcpy(t->friction_speeds[n], w->friction_speed, sizeof w->friction_speed);
    memcpy(t->roll_resist[n], w->roll, sizeof w->roll);
    memcpy(t->roll_resist_speeds[n], w->roll_speed, sizeof w->roll_speed);
    memcpy(t->roost_types[n], w->roost, sizeof w->roost);
    // A tile without a "texture" line keeps a null name, so name indices still equal tile indices.
    names[n] = w->name ? copy_text(terrain_tile_name_of(w->name)) : nullptr;
    free(w->name);
    w->image = nullptr;
    w->name = nullptr;
    t->tile_count = n + 1;
}

// Cuts `line` in place into a keyword and the rest, so an argument may contain blanks. Settings
// gather in `w` until "addtile", which stores the tile and starts the next from defaults.
static void apply_tileinfo_line(Terrain *t, WorkTile *w, char *line, char **names)
{
    char *p = line;
    while (is_blank(*p))
        p++;
    if (!*p)
        return;
    char *keyword = p;
    while (*p && !is_blank(*p))
        p++;
    if (*p) {
        char *end = p;
        p++;
        *end = 0;
        while (*p == ' ' || *p == '\t')
            p++;
    }
    char *arg = p;
    arg[strcspn(arg, "\r\n")] = 0;

    if (strcmp(keyword, "texture") == 0) {
        // A second "texture" line replaces the first, so the old image and name are released here.
        // The new name is kept even when its image fails to load, so transition names can still
        // refer to this tile.
        free(w->image);
        free(w->name);
        terrain_load_ground_image(t, arg, &w->image, &w->width, &w->height, &w->texture);
        w->name = copy_text(arg);
    } else if (strcmp(keyword, "friction") == 0) {
        float v[2];
        // A line that fails is dropped whole and the count stays, so the curve has no gaps. The
        // finite test is needed because %f also reads "inf" and "nan".
        if (sscanf(arg, "%f %f", &v[0], &v[1]) < 2 || !finite_all(v, 2)) {
            con_printf("tileinfo warning: bad friction parameters\n");
        } else if (w->friction_count >= TERRAIN_CURVE_POINTS) {
            con_printf("tileinfo warning: too many friction points\n");
        } else {
            w->friction[w->friction_count] = v[0] > 0.0f ? v[0] : 0.0f;
            w->friction_speed[w->friction_count] =
                v[1] > TERRAIN_MIN_CURVE_SPEED ? v[1] : TERRAIN_MIN_CURVE_SPEED;
            w->friction_count++;
        }
    } else if (strcmp(keyword, "roll_resist") == 0) {
        float v[3];
        if (sscanf(arg, "%f %f %f", &v[0], &v[1], &v[2]) < 3 || !finite_all(v, 3)) {
            con_printf("tileinfo warning: bad roll_resist parameters\n");
        } else if (w->roll_count >= TERRAIN_CURVE_POINTS) {
            con_printf("tileinfo warning: too many roll_resist points\n");
        } else {
            w->roll[w->roll_count][0] = v[0] > 0.0f ? v[0] : 0.0f;
            w->roll[w->roll_count][1] = v[1] > 0.0f ? v[1] : 0.0f;
            w->roll_speed[w->roll_count] =
                v[2] > TERRAIN_MIN_CURVE_SPEED ? v[2] : TERRAIN_MIN_CURVE_SPEED;
            w->roll_count++;
        }
    } else if (strcmp(keyword, "roost") == 0) {
        if (w->roost_count >= TERRAIN_ROOST_TYPES) {
            con_printf("tileinfo warning: too many roost types\n");
        } else {
            RoostType *r = &w->roost[w->roost_count++];
            terrain_default_roost_type(r);
            r->texture = w->roost_texture;
            r->mode = 1;
            parse_roost(r, arg);
        }
    } else if (strcmp(keyword, "addtile") == 0) {
        store_tile(t, w, names);
        work_tile_reset(w);
    } else {
        con_printf("tileinfo warning: Unknown identifier '%.950s'\n", keyword);
    }
}

// Returns 1 whatever the lines hold, since bad ones only give warnings. Settings after the last
// "addtile" are discarded.
int terrain_read_tileinfo(Terrain *t, VfsFile *f)
{
    char *names[TERRAIN_MAX_TILES] = {};
    WorkTile *w = (WorkTile *)mem_alloc_or_die(sizeof(WorkTile));
    memset(w, 0, sizeof *w);
    w->roost_texture = load_texture_id(DEFAULT_ROOST_TEXTURE);
    work_tile_reset(w);
    t->tile_count = 0;
    char line[1024];
    // The count is tested before a line is read, so store_tile has a free slot; once the table is
    // full, the remaining lines stay unread.
    while (t->tile_count < TERRAIN_MAX_TILES && vfs_gets(f, line, sizeof line))
        apply_tileinfo_line(t, w, line, names);
    work_tile_discard(w);
    free(w);
    compute_transitions(t, names);
    for (int i = 0; i < TERRAIN_MAX_TILES; i++)
        free(names[i]);
    return 1;
}

// ---- texturelist --------------------------------------------------------------------

int terrain_read_texturelist(Terrain *t, VfsFile *f)
{
    // Starts all null, so the closing loop can free each entry whether or not a tile used it.
    char *names[TERRAIN_MAX_TILES] = {};
    t->tile_count = 0;
    int roost_texture = load_texture_id(DEFAULT_ROOST_TEXTURE);
    char line[1023];
    while (t->tile_count < TERRAIN_MAX_TILES && vfs_gets(f, line, sizeof line)) {
        line[strcspn(line, "\r\n")] = 0;
        char *p = line;
        // The test of *p is needed because strchr also finds the terminating NUL, which would
        // carry the loop past the end.
        while (*p && strchr(" \t\v\f", *p))
            p++;
        if (!*p)
            continue;
        float v[3] = {1.0f, 5.0f, 15.0f};
        int used = 0;
        const char *name = p;
        // %n does not count in the result, so three numbers give 3. The blank before it moves
        // `used` up to the name: for "0.8 5 15 dirt.png" it is 9.
        if (sscanf(p, "%f %f %f %n", &v[0], &v[1], &v[2], &used) == 3 && used > 0) {
            name = p + used;
            if (!finite_all(v, 3)) {
                v[0] = 1.0f;
                v[1] = 5.0f;
                v[2] = 15.0f;
            }
        } else {
            // A partial match has already changed v: "3dirt.png" puts 3 into v[0] before the
            // second number fails.
            v[0] = 1.0f;
            v[1] = 5.0f;
            v[2] = 15.0f;
        }
        int n = t->tile_count;
        for (int i = 0; i < TERRAIN_CURVE_POINTS; i++) {
            // Equal values at every point make the curve flat; the speeds follow the same pattern
            // as in work_tile_reset.
            t->friction_values[n][i] = v[0];
            t->friction_speeds[n][i] = 0.0f;
            t->roll_resist[n][i][0] = v[1];
            t->roll_resist[n][i][1] = v[2];
            t->roll_resist_speeds[n][i] = 0.0f;
        }
        t->friction_speeds[n][0] = 1.0f;
        t->roll_resist_speeds[n][0] = 1.0f;
        for (int i = 0; i < TERRAIN_ROOST_TYPES; i++) {
            terrain_default_roost_type(&t->roost_types[n][i]);
            t->roost_types[n][i].texture = roost_texture;
        }
        // Turns on one emitter with default settings; the other slots stay at mode 0.
        t->roost_types[n][0].mode = 1;

        size_t length = strlen(name);
        // Two extra bytes, for the '@' and the NUL.
        char *texture = (char *)mem_alloc_or_die(length + 2);
        texture[0] = '@';
        memcpy(texture + 1, name, length + 1);
        terrain_load_ground_image(t, texture, &t->tile_images[n], &t->tile_image_width[n],
                                  &t->tile_image_height[n], &t->tile_textures[n]);
        free(texture);
        names[n] = copy_text(terrain_tile_name_of(name));
        t->tile_count = n + 1;
    }
    compute_transitions(t, names);
    for (int i = 0; i < TERRAIN_MAX_TILES; i++)
        free(names[i]);
    return 1;
}
