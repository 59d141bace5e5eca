#include "platform/window.h"

#include "platform/log.h"

#include <SDL.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void win_message_box(const char *title, const char *text)
{
    fprintf(stderr, "%s: %s%s", title, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    log_printf("%s: %s%s", title, text, (*text && text[strlen(text) - 1] == '\n') ? "" : "\n");
    // Test runs and scripted runs set VANTARO_NO_MESSAGE_BOX: a box on a
    // virtual display would wait for a click that never comes.
    const char *no_box = getenv("VANTARO_NO_MESSAGE_BOX");
    if (no_box && *no_box)
        return;
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, text, nullptr);
}
