// The start-up steps that turn the settings and the command line into the
// values the running game reads: the derived graphics values, the options
// that reach other modules' globals, and the clock's options. Each is called
// by main in its start-up order and by tests on their own.
//
// Order in main: the settings (settings/cfg.h), startup_derive_graphics_values,
// args_scan (whose detail options override the derived values), then
// startup_apply_options. Main thread only.
#pragma once

struct ArgsValues;
struct LoopClockOptions;

// The ground-texture method (TERRAIN_METHOD_SOFTWARE, _HARDWARE_COPY,
// _HARDWARE_DIRECT of gfx/ground.h) of a "Terrain Rendering Method" option
// index; an index outside 0..2 gives Software.
int startup_ground_method(int render_texture_index);

// The values derived from the graphics settings: terrain detail (0.125 /
// Ground Geometric Detail, which counts as at least 1), ground texture
// detail, size and method, model level of detail (scale and bias), model
// texture detail and the roost rate (Roost Density as an integer).
void startup_derive_graphics_values();

// Inside the first frame, after the driver was probed: the two capabilities
// copied for the graphics pages, then "Enable Ground Mipmaps" No turns off
// generated mipmaps and "Use Shader Programs" No the shader programs.
void startup_apply_driver_settings();

// The options of the command line that belong to other modules: learning and
// practice, roost rate and erosion (when given), the editor, the line-up
// rotation, the fake network conditions, the chase-camera centre and the
// printed camera poses.
void startup_apply_options(const ArgsValues *args);

// The frame clock's lock-fps rate and fast-forward from the options (the
// online fields are the loop's).
void startup_clock_options(const ArgsValues *args, LoopClockOptions *out);

// The race's pieces and neighbours the game runs with: the ground drawing's
// steps of every track load, roost that digs with the ground brush, demos,
// the auto pilot, the editor's and the engine sound's race hooks. Start-up,
// before the first race.
void startup_install_race_pieces();
