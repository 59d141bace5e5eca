// The loading and title screen: the title picture on black, an optional
// message at the top left and the build label in the bottom-right corner.
// The title screen is this with no message; the track load and the race
// start show it with their stage between opening and closing a frame.
#pragma once

// Per program: the texture of "!@title.ppm", loaded at start-up; 0 = none.
extern int g_tex_title;

// Draws the whole screen. The caller has begun the frame and set the
// projection. A message that is not empty (NULL counts as empty) is drawn
// and written to the log, once per call. The build label is left to the
// menu's backdrop while a menu page (other than the console) is open over
// the title. Main thread, context current.
void screen_draw_loading(const char *message);

// One whole frame of the loading screen in the game window: begins the
// frame (nothing while the window is hidden), sets the projection, draws,
// presents; a window that is gone asks for the shutdown. For the track load
// and the race start between their stages.
void screen_show_loading(const char *message);

// The label drawn in the bottom-right corner.
extern const char *const SCREEN_BUILD_LABEL;
