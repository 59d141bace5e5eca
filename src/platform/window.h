// The game window. Only the message box exists so far.
#pragma once

// Shows a message box with the title and text, and the same on stderr and in
// the log. Blocks until dismissed when a display exists; without one it
// returns at once.
void win_message_box(const char *title, const char *text);
