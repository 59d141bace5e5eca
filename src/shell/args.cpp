/*
 * Turns argv into settings by moving one cursor through a long else-if chain: each pass of the
 * loop tries the option names in order, and the first match consumes its argument and, for a
 * valued option, the value. Results go either into ArgsValues or straight into globals of other
 * modules, so options read before an error or an early return keep their effect. args_defaults has
 * to run before args_scan, because the scan writes only the fields whose options appear.
 */
#include "shell/args.h"

#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "platform/log.h"
#include "settings/cfg.h"
#include "track/terrain.h"
#include "util/util.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

constexpr int ARGS_SLOTS = 160;

int args_match_option(ArgScanner *s, const char *name, const char **value)
{
    // Once options have ended every test fails here, which lets the rest of the chain fall through
    // to the plain-argument branch.
    if (s->remaining <= 0 || s->options_ended)
        return 0;
    const char *a = *s->next;
    auto take = [&]() {
        s->next++;
        s->remaining--;
    };
    if (!value) {
        if (strcmp(a, name) != 0)
            return 0;
        take();
        return 1;
    }
    // Only valued tests look for "--", so a flag test leaves it in place for the next valued one.
    // Returning 0 after taking it is not a plain mismatch: the cursor has moved, and the caller
    // must check remaining again before reading *next.
    if (strcmp(a, "--") == 0) {
        s->options_ended = 1;
        take();
        return 0;
    }
    size_t n = strlen(name);
    if (strcmp(a, name) == 0) {
        take();
        *value = nullptr;
        // The following argument is taken as the value whatever it looks like: in "--width
        // --height" the text "--height" becomes the width's value.
        if (s->remaining > 0) {
            *value = *s->next;
            take();
        }
        return 1;
    }
    // The '=' check keeps a name from matching a longer option that begins with it. "--width="
    // matches with an empty value, not NULL.
    if (strncmp(a, name, n) == 0 && a[n] == '=') {
        take();
        *value = a + n + 1;
        return 1;
    }
    return 0;
}

void args_defaults(ArgsValues *v)
{
    *v = ArgsValues{};
    // The value-initialisation above has zeroed everything, so only fields with another default
    // need a line here. The -1 values let a reader tell "not given" from an explicit 0.
    v->colour_depth = 16;
    v->show_pause = 1;
    v->show_hud = 1;
    v->chase_center[0] = 0.0f;
    v->chase_center[1] = 2.52f;
    v->chase_center[2] = 0.52f;
    v->roost_frequency = -1;
    v->erode = -1.0f;
}

static int args_int(const char *text, int *out)
{
    // Trailing text is ignored, so "12abc" gives 12. A null text fails, which is how a missing
    // value is reported by callers that test only this result.
    return text && sscanf(text, "%d", out) == 1;
}

// A number that can reach the simulation or a clock: finite only.
static int args_float(const char *text, float *out)
{
    // "%f" also accepts "nan" and "inf", hence the finite test. In that case *out has already been
    // written although 0 is returned, so callers must use it only on success.
    return text && sscanf(text, "%f", out) == 1 && std::isfinite(*out);
}

// The leading decimal digits, 0 when there are none.
static int args_leading_digits(const char *text)
{
    // strtol skips blanks and accepts a sign; the second factor cancels that. "24x" gives 24,
    // while "-5" and " 7" give 0.
    return (int)strtol(text, nullptr, 10) * (text[0] >= '0' && text[0] <= '9');
}

// The audio, server, password and demo file strings are pointers into argv, so argv must outlive
// v; the track directory is what str_pool_intern returns.
int args_scan(ArgsValues *v, int argc, char **argv, FILE *errors)
{
    // With argc of 0 or 1 remaining is 0, so the loop never reads through argv + 1.
    ArgScanner s{argc > 1 ? argc - 1 : 0, argv + 1, 0};
    auto bad = [&](const char *option) {
        fprintf(errors, "Bad arg for %s\n", option);
        return 1;
    };
    while (s.remaining > 0) {
        const char *val = nullptr;
        int i;
        float f;
        if (args_match_option(&s, "--fugly", nullptr)) {
            v->flat_shading = 1;
        } else if (args_match_option(&s, "--nosound", nullptr)) {
            v->nosound = 1;
        } else if (args_match_option(&s, "--novertexarrays", nullptr)) {
            g_opt_no_vertex_arrays = 1;
        } else if (args_match_option(&s, "--learn", nullptr)) {
            v->learn = 1;
        } else if (args_match_option(&s, "--nolearn", nullptr)) {
            v->learn = 0;
        } else if (args_match_option(&s, "--nommx", nullptr)) {
            if (g_cpu_has_mmx)
                log_printf("Ignoring MMX\n");
            g_cpu_has_mmx = 0;
        } else if (args_match_option(&s, "--debug", nullptr)) {
            g_debug_level = 1;
        } else if (args_match_option(&s, "--super-debug", nullptr)) {
            g_debug_level = 2;
        } else if (args_match_option(&s, "--practice", nullptr)) {
            v->practice = 1;
        } else if (args_match_option(&s, "--warp", nullptr)) {
            v->warp = 1;
        } else if (args_match_option(&s, "--texture-detail", &val)) {
            if (!args_int(val, &i))
                return bad("--texture-detail");
            // Sets both levels, so order matters: a --ground-texture-detail given later overrides
            // the ground part, one given earlier is overwritten.
            g_texture_detail = g_ground_texture_detail = std::clamp(i, 0, 4);
        } else if (args_match_option(&s, "--ground-texture-detail", &val)) {
            if (!args_int(val, &i))
                return bad("--ground-texture-detail");
            g_ground_texture_detail = std::clamp(i, 0, 4);
        } else if (args_match_option(&s, "--roostfrequency", &val)) {
            if (!args_int(val, &i))
                return bad("--roostfrequency");
            v->roost_frequency = std::clamp(i, 0, 1000);
        } else if (args_match_option(&s, "--erode", &val)) {
            if (!args_float(val, &f))
                return bad("--erode");
            v->erode = std::clamp(f, 0.0f, 1.0f);
        } else if (args_match_option(&s, "--detail", &val)) {
            if (!args_float(val, &f))
                return bad("--detail");
            g_terrain_detail = f;
        } else if (args_match_option(&s, "--max-detail-distance", &val)) {
            if (!args_float(val, &f))
                return bad("--max-detail-distance");
        } else if (args_match_option(&s, "--lod-scale", &val)) {
            if (!args_float(val, &f))
                return bad("--lod-scale");
            // The lower bound keeps the scale above zero: "0" or a negative number becomes
            // 0.000001.
            g_lod_scale = std::clamp(f, 0.000001f, 1000000.0f);
        } else if (args_match_option(&s, "--lod-bias", &val)) {
            if (!args_float(val, &f))
                return bad("--lod-bias");
            g_lod_bias = f;
        } else if (args_match_option(&s, "--lock-fps", &val)) {
            // At or below 0 the lock is off; a rate below one frame per
            // second would sleep for ever between frames.
            if (!args_float(val, &f) || (f > 0.0f && f < 1.0f))
                return bad("--lock-fps");
            v->lock_fps = f > 0.0f ? f : 0.0f;
        } else if (args_match_option(&s, "--fake-lag", &val)) {
            if (!args_float(val, &f))
                return bad("--fake-lag");
            // The option is in milliseconds and the field in seconds: 250 gives 0.25, and 5000 is
            // capped at 1.
            v->fake_lag_seconds = std::clamp(f * 0.001f, 0.0f, 1.0f);
        } else if (args_match_option(&s, "--fake-loss", &val)) {
            if (!args_int(val, &i))
                return bad("--fake-loss");
            v->fake_loss_percent = std::clamp(i, 0, 100);
        } else if (args_match_option(&s, "--record-audio", &val)) {
            if (!val)
                return bad("--record-audio");
            v->record_audio = val;
        } else if (args_match_option(&s, "--record-video", nullptr)) {
            v->record_video = 1;
        } else if (args_match_option(&s, "--rotate-lineup", &val)) {
            if (!val)
                return bad("--rotate-lineup");
            // The remainder of a negative number is negative in C++, so the slot count is added
            // before the second remainder: -1 gives 159, and 160 gives 0. Text that is no number
            // leaves the field alone without an error.
            if (args_int(val, &i))
                v->rotate_lineup = (i % ARGS_SLOTS + ARGS_SLOTS) % ARGS_SLOTS;
        } else if (args_match_option(&s, "--editor", nullptr)) {
            v->editor = 1;
        } else if (args_match_option(&s, "--hidden-pause", nullptr)) {
            v->show_pause = 0;
        } else if (args_match_option(&s, "--hidden-hud", nullptr)) {
            v->show_hud = 0;
        } else if (args_match_option(&s, "--bikes", &val)) {
            // The option is matched in valued form so that its number is consumed too; otherwise
            // the number would be taken for the demo file.
            fprintf(errors, "--bikes doesn't do anything anymore\n");
        } else if (args_match_option(&s, "--width", &val)) {
            if (!val)
                return bad("--width");
            // Only a missing value is an error; an unreadable one keeps the current width. The
            // height works the same way.
            if (args_int(val, &i))
                g_cfg_xres = std::clamp(i, 64, 16384);
        } else if (args_match_option(&s, "--height", &val)) {
            if (!val)
                return bad("--height");
            if (args_int(val, &i))
                g_cfg_yres = std::clamp(i, 64, 16384);
        } else if (args_match_option(&s, "--depth", &val)) {
            if (!val)
                return bad("--depth");
            // Text without leading digits counts as 0 and so ends up as 16.
            v->colour_depth = std::clamp(args_leading_digits(val), 16, 32);
        } else if (args_match_option(&s, "--draw-fps", &val)) {
            if (!val)
                return bad("--draw-fps");
            g_cfg_draw_fps = args_leading_digits(val);
        } else if (args_match_option(&s, "--draw-time", &val)) {
            if (!val)
                return bad("--draw-time");
            g_cfg_draw_time = args_leading_digits(val);
        } else if (args_match_option(&s, "--draw-ping", &val)) {
            if (!val)
                return bad("--draw-ping");
            g_cfg_draw_ping = args_leading_digits(val);
        } else if (args_match_option(&s, "--draw-render-stats", &val)) {
            if (!val)
                return bad("--draw-render-stats");
            g_cfg_draw_render_stats = args_leading_digits(val);
        } else if (args_match_option(&s, "--accurate-skip", nullptr)) {
            v->accurate_skip = 1;
        } else if (args_match_option(&s, "--track", &val)) {
            if (!val)
                return bad("--track");
            v->track_dir = str_pool_intern(val);
        } else if (args_match_option(&s, "--connect", &val)) {
            if (!val)
                return bad("--connect");
            // The prefix is 8 characters long, so "vantaro:host" yields a pointer to "host" inside
            // the same argument.
            v->server_name = strncmp(val, "vantaro:", 8) == 0 ? val + 8 : val;
        } else if (args_match_option(&s, "--password", &val)) {
            if (!val)
                return bad("--password");
            v->password = val;
        } else if (args_match_option(&s, "--chase-center", &val)) {
            // Parsed into a local array first, so a list with a missing or non-finite number, such
            // as "0,2.5", leaves v->chase_center unchanged.
            float c[3];
            if (!val || sscanf(val, "%f,%f,%f", &c[0], &c[1], &c[2]) != 3 || !std::isfinite(c[0]) ||
                !std::isfinite(c[1]) || !std::isfinite(c[2]))
                return bad("--chase-center");
            memcpy(v->chase_center, c, sizeof c);
        } else if (args_match_option(&s, "--open-home", nullptr)) {
            v->open_home = 1;
            // Stops at once: arguments after this one are neither applied nor checked.
            return 0;
        } else if (args_match_option(&s, "--glfinish", nullptr)) {
            v->glfinish = 1;
        } else if (args_match_option(&s, "--print-orientation", nullptr)) {
            v->print_orientation = 1;
        } else if (s.remaining > 0) {
            const char *a = *s.next;
            s.next++;
            s.remaining--;
            // After "--" a leading '-' is allowed, so "-- -run" names the demo file "-run".
            if (a[0] == '-' && !s.options_ended) {
                fprintf(errors, "bad option '%s'\n", a);
                return 1;
            }
            if (v->demo_file) {
                fprintf(errors, "Too many files!\n");
                return 1;
            }
            v->demo_file = a;
        }
    }
    return -1;
}
