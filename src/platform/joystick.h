// Joysticks, wheels and pedals (SDL joysticks) and, on request, the mouse as
// a relative device: input devices of platform/input.h whose axes can be
// bound and whose buttons queue events.
//
// Joysticks are named after their place in SDL's list, "Joystick 1",
// "Joystick 2", ..., cleaned of blanks and dots ("Joystick1"), so the aliases
// "joystick-a-x" ... resolve whatever the product is; the product name is
// logged. Absolute axes read -0x7FFF..0x7FFF. Main thread only.
#pragma once

#include <cstddef>

struct TovaWindow;

constexpr int DI_MAX_AXES = 100;
constexpr int DI_MAX_BUTTONS = 500;

// While the window opens: adds every attached joystick (and the relative
// mouse "Mouse" when the option "dinputsticksonly" is off) to the window, and
// the thirteen mouse and joystick aliases. 0 when the option "dinput" is off
// or SDL's joystick subsystem cannot start.
int di_open_devices(TovaWindow *window);

// The device name for an instance name: blanks and dots removed, then "#2",
// "#3", ... appended while a device of the window has that name. Writes at
// most size bytes (terminated).
void di_make_name(TovaWindow *window, const char *instance_name, char *out, size_t size);
