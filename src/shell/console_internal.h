// What the console's two files share: the command bodies (console_commands.cpp)
// that the line dispatch (console.cpp) calls, and the argument scanner.
#pragma once

// Reads numbers from the start of `text` the way sscanf reads "%f"/"%d"
// conversions separated by white space: `kinds` holds one 'f' (float) or
// 'd' (int) per value, `out` the matching float* or int*. Stops at the first
// text that is no number; ints beyond the int range are clamped. Returns
// the values stored (the rest of `out` is untouched).
int con_scan_numbers(const char *text, const char *kinds, void *const *out);

// The command bodies: `args` is the text right after the command word (""
// for exact commands). Each returns what con_execute_line returns.
int con_cmd_save_track_info(const char *args);
int con_cmd_render_stats(const char *args);
int con_cmd_toggle_spy(const char *args);
int con_cmd_billboard_window(const char *args);
int con_cmd_pipe(const char *args);
int con_cmd_name_demo(const char *args);
int con_cmd_camera_angle(const char *args);
int con_cmd_fov(const char *args);
int con_cmd_frame_histogram(const char *args);
int con_cmd_force_reload(const char *args);
int con_cmd_read_setup(const char *args);
int con_cmd_write_setup(const char *args);
int con_cmd_add_key(const char *args);
int con_cmd_delete_key(const char *args);
int con_cmd_clear_keys(const char *args);
int con_cmd_list_keys(const char *args);
int con_cmd_toggle_keycam(const char *args);
