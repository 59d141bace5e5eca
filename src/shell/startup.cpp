/*
 * Carries the g_cfg settings and the parsed ArgsValues into globals that the drawing, terrain,
 * race and sound code read. No state is kept here, so a later call simply overwrites what an
 * earlier one wrote. That makes the order matter: derived values come first, then the command line
 * may replace them.
 */
#include "shell/startup.h"

#include "editor/editor.h"
#include "gfx/camera.h"
#include "gfx/glcaps.h"
#include "gfx/ground.h"
#include "gfx/model.h"
#include "gfx/tex.h"
#include "race/ai.h"
#include "race/lines.h"
#include "race/mp_client.h"
#include "race/race.h"
#include "settings/cfg.h"
#include "shell/args.h"
#include "shell/loop.h"
#include "shell/view.h"
#include "sound/sound.h"
#include "sim/roost.h"
#include "track/terrain.h"
#include "track/track.h"
#include "ui/menu.h"

#include <algorithm>

int startup_ground_method(int render_texture_index)
{
    static constexpr int METHODS[] = {TERRAIN_METHOD_SOFTWARE, TERRAIN_METHOD_HARDWARE_COPY,
                                      TERRAIN_METHOD_HARDWARE_DIRECT};
    return render_texture_index >= 0 && render_texture_index < 3 ? METHODS[render_texture_index]
                                                                 : TERRAIN_METHOD_SOFTWARE;
}

void startup_derive_graphics_values()
{
    // A detail of 0 would ask for an infinitely fine terrain.
    g_terrain_detail = (float)(0.125 / std::max(g_cfg_ground_detail.value, 1.0));
    // The setting is turned round: 10 gives 0, 7 gives 3, and results are held within 0 to 10.
    g_ground_texture_detail = (int)std::clamp(10 - g_cfg_ground_texture_levels.value, 0.0, 10.0);
    // Each option doubles the size: index 0 gives 32, 3 gives 256, 5 gives 1024.
    g_ground_texture_size = 32 << std::clamp(g_cfg_ground_texture_dim.index, 0, 5);
    g_track_ground_method = startup_ground_method(g_cfg_render_texture.index);
    // Detail 100 gives 0, 50 gives 1, and 25 gives 1.5, which is cubed to 3.375. Cubing starts at
    // 1, so the scale has no jump there.
    const double scale = std::clamp(100 - g_cfg_model_detail.value, 0.0, 100.0) * 0.02;
    g_lod_scale = (float)(scale > 1 ? scale * scale * scale : scale);
    // Detail up to 10 gives 50, 20 gives 25, and 30 or more gives 0.
    g_lod_bias = (float)(50 - 50 * std::clamp((g_cfg_model_detail.value - 10) * 0.05, 0.0, 1.0));
    g_texture_detail = (int)std::clamp(10 - g_cfg_model_texture_detail.value, 0.0, 10.0);
    g_roost_frequency = (int)g_cfg_roost_density.value;
}

void startup_apply_driver_settings()
{
    // Copied before the switches below, so the copies keep the probed values even when shaders are
    // then turned off.
    g_cap_framebuffer_object = g_has_framebuffer_object;
    g_cap_shaders = g_shaders_enabled;
    if (g_cfg_ground_mipmaps.index == 0)
        g_has_generate_mipmap = 0;
    if (g_cfg_use_shader.index == 0) {
        g_shaders_enabled = 0;
        g_has_vertex_shader = 0;
    }
}

void startup_apply_options(const ArgsValues *a)
{
    g_opt_learn = a->learn;
    g_opt_practice = a->practice;
    // A negative value means not given and keeps the rate from startup_derive_graphics_values.
    if (a->roost_frequency >= 0)
        g_roost_frequency = a->roost_frequency;
    if (a->erode >= 0.0f)
        g_erode = a->erode;
    g_editor_enabled = a->editor;
    g_rotate_lineup = a->rotate_lineup;
    g_fake_lag_seconds = a->fake_lag_seconds;
    g_fake_loss_percent = a->fake_loss_percent;
    for (int i = 0; i < 3; i++)
        g_chase_camera.center[i] = a->chase_center[i];
    g_opt_print_orientation = a->print_orientation;
}

void startup_clock_options(const ArgsValues *a, LoopClockOptions *out)
{
    out->lock_fps = a->lock_fps;
    out->warp = a->warp;
}

void startup_install_race_pieces()
{
    ground_register();
    roost_set_deform_hook(ground_deform_brush);
    g_race_pieces.demos = g_race_pieces.roost = 1;
    ai_install_race_hooks();
    editor_install_race_hooks();
    sound_install_race_hooks();
}
