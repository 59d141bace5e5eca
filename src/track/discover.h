// What the game data offers: the track folders and the recorded demos, found
// once at start-up from the names of the file index.
#pragma once

#include "track/track.h"  // the track list itself: g_track_dirs, track_is_discovered


// Per program: the demo files ("demos/....ktdemo") and their display names
// (between the last '/' and the last '.'), in index order.
extern char **g_demo_files;
extern char **g_demo_names;
extern int g_demo_count;

// Lists every folder holding "terrain.hf" or "terrain.hf.gz" (a folder with
// both is listed twice), reads each display name and sorts by it ignoring
// case (an exchange sort: equal names keep their order) into the track list
// of track/track.h. With `debug` logs "folder -> name" for each. Returns the
// number of tracks; replaces any earlier list.
int discover_tracks(int debug);

// Why `folder` (a track folder name from outside, "--track") is not a track
// of the list, in words for the user: "no track folder of that name is
// installed", or "its folder has no terrain.hf" when files under "<folder>/"
// exist but no height field. NULL when it is a listed track.
const char *discover_track_problem(const char *folder);

// Lists every name under "demos/" ending in ".ktdemo". Returns the count;
// replaces any earlier list.
int discover_demos(int debug);

// Frees both lists.
void discover_free();
