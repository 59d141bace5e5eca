// What the game data offers: the track folders and the recorded demos, found
// once at start-up from the names of the file index.
#pragma once

// Per program: the track folders ("rabbithill", "tracks/x", ...) and their
// display names (first line of the folder's "desc", else the folder), in
// display-name order. Both lists own their texts; g_track_count entries.
extern char **g_track_dirs;
extern char **g_track_names;
extern int g_track_count;

// Per program: the demo files ("demos/....ktdemo") and their display names
// (between the last '/' and the last '.'), in index order.
extern char **g_demo_files;
extern char **g_demo_names;
extern int g_demo_count;

// Lists every folder holding "terrain.hf" or "terrain.hf.gz" (a folder with
// both is listed twice), reads each display name and sorts by it ignoring
// case (an exchange sort: equal names keep their order). With `debug` logs
// "folder -> name" for each. Returns the number of tracks; replaces any
// earlier list.
int discover_tracks(int debug);

// Lists every name under "demos/" ending in ".ktdemo". Returns the count;
// replaces any earlier list.
int discover_demos(int debug);

// 1 when `folder` is one of the discovered track folders (exact match).
// Folders named on the command line or by a peer must pass this.
int discover_is_track(const char *folder);

// Frees both lists.
void discover_free();
