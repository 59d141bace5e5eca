// The five GLSL programs of per-pixel lighting (with normal and specular maps)
// and environment-mapped reflections, and switching between them by slot.
//
// Slots: 0 fixed function, 1 "lit", 2 "env", 3 "norm_lit", 4 "norm_env",
// 5 "norm_spec_lit". Texture unit 0 holds the surface texture, unit 1 the
// normal map, unit 2 the specular map; texture coordinate set 1 carries the
// vertex tangent. Inputs are the fixed-function state: light 0 (directional),
// the front material, the light-model ambient and the fog.
#pragma once

constexpr int SHADER_SLOTS = 6;
constexpr int SHADER_FIXED = 0;
constexpr int SHADER_LIT = 1;
constexpr int SHADER_ENV = 2;
constexpr int SHADER_NORM_LIT = 3;
constexpr int SHADER_NORM_ENV = 4;
constexpr int SHADER_NORM_SPEC_LIT = 5;

// Per frame: program switches made by shader_use (reset by whoever shows it).
extern int g_stat_shader_changes;

// Builds slots 1..5 and binds their samplers ("nmap" to unit 1, "smap" to
// unit 2), leaving slot 0 current. Needs glcaps_probe to have found fragment
// and vertex shaders (else 0 and nothing built). 1 when all five link; 0
// after deleting every program when one fails (the info logs are in the log).
int shader_build_programs();

// Compiles the two sources and links them into `slot` (1..5), logging
// non-empty info logs as "<stage> status for <name>:\n<log>". 1 on success;
// 0 after deleting all programs on failure or for a slot outside 1..5.
int shader_compile_link(int slot, const char *vertex_source, const char *fragment_source,
                        const char *name);

// Makes the slot's program current unless it already is, counting the
// change. Slots outside 0..5 are refused (nothing happens).
void shader_use(int slot);

// The current slot, 0..5.
int shader_current();

// The program object of slots 1..5, else 0.
unsigned shader_get_program(int slot);

// Uploads "envmat" to "env" and "norm_env": the camera basis (nine floats,
// row-major, whose columns are the camera's right, up and back axes in world
// coordinates) as the matrix from eye-space to world directions. Slot 0 is
// current afterwards.
void shader_set_envmat(const float basis[9]);

// Detaches and deletes every shader and program object; slot 0 is current.
void shader_delete_programs();
