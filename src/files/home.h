// The search folders: the user's home folder (settings, saves, the log) and
// the install folder (the game data), in that order. "@" names are looked up
// relative to them. Main thread only.
#pragma once

// Per program: the search folders, each ending in "/", NULL-terminated; at
// most two. Built on the first home_search_folder call and never freed.
extern const char *g_search_folders[3];
// Per program: how many search folders exist; -1 until they are built.
extern int g_search_folder_count;

// Search folder `index` (0 = home folder, then the install folder; a folder
// that cannot be determined is left out and the later ones move up), or NULL
// for an index outside the list. Builds the list on first use:
//   home    = $XDG_DATA_HOME (absolute), else $HOME/.local/share, + "/Vantaro/"
//   install = $KT_HOME (when set and not empty) + "/", else the executable's
//             folder + "/".
// The returned text lives until the program ends.
const char *home_search_folder(int index);

// The home folder (index 0) when one could be determined, else NULL. Unlike
// home_search_folder(0) this never returns the install folder.
const char *home_folder();

// a + b in a new block (free() it), every backslash turned into '/' and runs
// of '/' collapsed into one. NULL when a or b is NULL or memory fails.
char *home_join_path(const char *a, const char *b);

// Creates the home folder and opens it in the desktop's file manager
// ("xdg-open", started directly, never through a shell). Does nothing when no
// home folder is known; a failed start is logged.
void home_open_folder();

// Test hook: forgets the search folders so that the next query builds them
// again from the environment. Never called by the game.
void home_reset_for_test();
