// The "lighting" file: sun, ambient light, sky images, lens flares and fog.
#include "track/track.h"

#include "files/vfs.h"
#include "gfx/tex.h"
#include "track/terrain.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Turns a line-based lighting text into shared state: sun and ambient values, sky textures, lens
// flares and fog. track_read_lighting resets that state, feeds lines one by one to apply_line,
// then normalises the sun and copies the light values into g_terrain_light. Flare elements gather
// in a LensFlare held by the reader and reach g_lens_flares only when a position line closes the
// flare. Texture ids come from g_track_loaders, so its callbacks have to be set before reading or
// the ids stay 0.
GrowArray g_lens_flares;
TrackLighting g_lighting;
int g_sky_textures[TRACK_SKY_SIDES];
int g_sky_env_texture;
float g_fog_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
float g_fog_density;

// The sun here is not a unit vector; normalise_sun scales it, and its fallback length has to match
// these three numbers.
static const TrackLighting DEFAULT_LIGHTING = {
    {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}, {0.5f, 0.5f, 0.5f}, {0.2f, 0.2f, 0.2f}};

// Index i must mean the same side here, in SKY_DEFAULTS and in g_sky_textures, so a reorder has to
// touch all three.
static const char *const SKY_KEYWORDS[TRACK_SKY_SIDES] = {"sky_n", "sky_e", "sky_s", "sky_w", "sky_u"};
static const char *const SKY_DEFAULTS[TRACK_SKY_SIDES] = {"@sky-n.ppm", "@sky-e.ppm", "@sky-s.ppm",
                                                          "@sky-w.ppm", "@sky-u.ppm"};

// A null name gives 0, which lets callers pass the result of checked_name straight in.
static int load_texture(const char *name)
{
    return name && g_track_loaders.texture ? g_track_loaders.texture(name) : 0;
}

// Needed because sscanf reads "nan" and "inf" as valid floats.
static bool all_finite(const float *v, int n)
{
    for (int i = 0; i < n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// Parses " [ %f %f %f ] " into out; false (out unchanged) unless all three
// numbers are there and finite.
static bool parse_vector(const char *argument, float out[3])
{
    float v[3];
    // The result counts conversions only, so "[ 1 2 3" without its closing bracket still yields 3
    // and is accepted.
    if (sscanf(argument, " [ %f %f %f ] ", &v[0], &v[1], &v[2]) != 3 || !all_finite(v, 3))
        return false;
    memcpy(out, v, sizeof(v));
    return true;
}

// The texture name argument, or NULL (with a warning) when it fails the name check.
static const char *checked_name(const char *argument)
{
    if (!vfs_name_is_safe(argument)) {
        con_printf("Warning: lighting: bad file name '%.900s' ignored", argument);
        return nullptr;
    }
    return argument;
}

static void normalise_sun()
{
    float *v = g_lighting.sun;
    float length = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // The negated test also catches NaN, for which every ordered comparison is false. Finite input
    // can still overflow: 1e30 squared does not fit a float.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        // A zero (or overflowing) vector has no direction: keep the default.
        memcpy(v, DEFAULT_LIGHTING.sun, sizeof(g_lighting.sun));
        length = sqrtf(3.0f);
    }
    // For example 0 3 4 has length 5 and becomes 0 0.6 0.8.
    for (int i = 0; i < 3; i++)
        v[i] /= length;
}

// Applies one line; false when its keyword is unknown (the reading ends).
static bool apply_line(char *line, LensFlare *flare)
{
    // Trailing blanks and the line break have to go, since the argument may be a file name that is
    // used up to its end.
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
        line[--n] = 0;
    char *keyword = line;
    while (*keyword == ' ' || *keyword == '\t')
        keyword++;
    if (!*keyword)
        return true;
    // Splits in place: "ambient  [ 1 1 1 ]" becomes "ambient" and "[ 1 1 1 ]". With no argument
    // the pointer rests on the terminator, so it is an empty string and not null.
    char *argument = keyword;
    while (*argument && *argument != ' ' && *argument != '\t')
        argument++;
    if (*argument) {
        *argument++ = 0;
        while (*argument == ' ' || *argument == '\t')
            argument++;
    }

    if (strcmp(keyword, "sun_vector") == 0) {
        parse_vector(argument, g_lighting.sun);
    } else if (strcmp(keyword, "sun_color") == 0) {
        parse_vector(argument, g_lighting.sun_colour);
    } else if (strcmp(keyword, "ambient") == 0) {
        parse_vector(argument, g_lighting.ambient);
    } else if (strcmp(keyword, "global_ambient") == 0) {
        parse_vector(argument, g_lighting.global_ambient);
    } else if (strcmp(keyword, "sky_env") == 0) {
        g_sky_env_texture = load_texture(checked_name(argument));
    } else if (strcmp(keyword, "flare_element") == 0) {
        float v[6];
        char name[TRACK_NAME_BYTES];
        // Seven conversions: two, three and one numbers, then the name. The width 1023 requires
        // name to hold at least 1024 bytes with its terminator.
        if (sscanf(argument, " [ %f %f ] [ %f %f %f ] %f %1023s", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                   name) != 7)
            return true;
        if (!all_finite(v, 6)) {
            con_print("Warning: lighting: flare element with a bad number ignored");
            return true;
        }
        if (flare->element_count >= TRACK_MAX_FLARE_ELEMENTS)
            return true;
        int k = flare->element_count++;
        flare->ab[k][0] = v[0];
        flare->ab[k][1] = v[1];
        flare->colour[k][0] = v[2];
        flare->colour[k][1] = v[3];
        flare->colour[k][2] = v[4];
        flare->size[k] = v[5];
        // A refused name gives texture 0, but the element keeps its slot.
        flare->texture[k] = load_texture(checked_name(name));
    } else if (strcmp(keyword, "flare_point") == 0 || strcmp(keyword, "flare_vector") == 0) {
        if (parse_vector(argument, flare->position)) {
            flare->kind = strcmp(keyword, "flare_point") == 0 ? 0 : 1;
            array_append(&g_lens_flares, flare);
        }
        // Runs even when the vector was malformed, so the elements of a dropped flare do not leak
        // into the next one.
        memset(flare, 0, sizeof(*flare));
        flare->kind = 1;
    } else if (strcmp(keyword, "fog") == 0) {
        float v[4];
        if (sscanf(argument, " [ %f %f %f ] %f ", &v[0], &v[1], &v[2], &v[3]) == 4) {
            // The line counts as a whole: one bad number leaves both colour and density as they
            // were.
            if (all_finite(v, 4) && v[3] >= 0.0f) {
                g_fog_colour[0] = v[0];
                g_fog_colour[1] = v[1];
                g_fog_colour[2] = v[2];
                g_fog_colour[3] = 1.0f;
                g_fog_density = v[3];
            } else {
                con_print("Warning: lighting: fog with a bad number ignored");
            }
        }
    } else {
        for (int i = 0; i < TRACK_SKY_SIDES; i++) {
            if (strcmp(keyword, SKY_KEYWORDS[i]) == 0) {
                g_sky_textures[i] = load_texture(checked_name(argument));
                return true;
            }
        }
        con_printf("Error reading lighting: Unknown identifier '%.950s'\n", keyword);
        return false;
    }
    return true;
}

void track_read_lighting(const char *path)
{
    g_lighting = DEFAULT_LIGHTING;
    array_release(&g_lens_flares);
    array_create(&g_lens_flares, (int)sizeof(LensFlare));
    memset(g_sky_textures, 0, sizeof(g_sky_textures));
    g_sky_env_texture = 0;
    g_fog_density = 0.0f;

    VfsFile *f = path ? vfs_open(path, "rb") : nullptr;
    if (f) {
        // Lives across lines because a flare is spread over several; elements with no closing
        // position line are dropped at the end.
        LensFlare flare;
        memset(&flare, 0, sizeof(flare));
        flare.kind = 1;
        char line[TRACK_NAME_BYTES];
        while (vfs_gets(f, line, (int)sizeof(line)))
            if (!apply_line(line, &flare))
                break;
        vfs_close(f);
    }
    // Also without a file: the sun is always handed out as a unit vector.
    normalise_sun();
    memcpy(g_terrain_light.sun, g_lighting.sun, sizeof g_terrain_light.sun);
    memcpy(g_terrain_light.sun_colour, g_lighting.sun_colour, sizeof g_terrain_light.sun_colour);
    memcpy(g_terrain_light.ambient, g_lighting.ambient, sizeof g_terrain_light.ambient);
    if (!f)
        return;
    // Runs after the whole file is read, so a default is loaded only for a side that was not named
    // or whose image gave 0.
    for (int i = 0; i < TRACK_SKY_SIDES; i++)
        if (!g_sky_textures[i])
            g_sky_textures[i] = load_texture(SKY_DEFAULTS[i]);
    if (!g_sky_env_texture)
        g_sky_env_texture = load_texture("@sky-env.ppm");
    if (g_track_loaders.fog)
        g_track_loaders.fog(g_fog_colour, g_fog_density);
}
